#pragma once

// The click-free fades of file playback: play fades in, stop and seek fade out, each over 0.15 s.
// The fade state (AudioFadeState) is a state machine; the fade counter says how many samples of
// the running fade are already done. A fade started while the opposite one runs continues from
// the gain that one reached, so reversing a half-done fade-out never jumps.
//
// Threads: startFadeIn and startFadeOut run on the message thread, applyFade on the audio thread
// for every rendered block. Both change the counter and the state together under the machine's
// mutex; the audio thread only try-locks it (see applyFade) and does nothing at all, without the
// mutex, while no fade runs.

#include "audiofile/StateMachine.h"

#include <juce_audio_basics/juce_audio_basics.h>

enum AudioFadeState
{
    AUDIO_FADE_STATE_NONE = 0,
    AUDIO_FADE_STATE_FADING_IN = 1,
    AUDIO_FADE_STATE_FADING_OUT = 2
};

class PluginAudioFileFilterState : public StateMachine<AudioFadeState>
{
public:
    static constexpr double fadeSeconds = 0.15;

    // The fade length in samples at rate, truncated.
    static int fadeLength (double rate) noexcept { return static_cast<int> (rate * fadeSeconds); }

    // None: a fade-in from silence. Fading out: turns round at the gain reached. Fading in: nothing.
    void startFadeIn (double rate);

    // None: a fade-out from full gain. Fading in: turns round at the gain reached. Fading out:
    // nothing.
    void startFadeOut (double rate);

    // Applies the running fade of length samples to buffer (all its channels) and moves the
    // counter on. A fade-in that completes returns the state to none; a fade-out silences what
    // follows its end and then returns to none, or to fading in when fadeInAfterwards is set. When
    // the machine's mutex is busy (a fade is being started at this moment), the buffer is silenced
    // and nothing moves on: the block is played as silence rather than waiting. Audio thread;
    // allocates nothing.
    void applyFade (juce::AudioBuffer<float>& buffer, int length, bool fadeInAfterwards);

    // Sleeps for the time a whole fade-out needs (150 ms), resuming after signal interruptions.
    static void waitForFadeOut();

    int getFadeCounter() const noexcept { return fadeCounter; }

protected:
    // Guarded by the machine's mutex.
    int fadeCounter = 0;

private:
    void applyFadeLocked (juce::AudioBuffer<float>& buffer, int length, bool fadeInAfterwards);
};
