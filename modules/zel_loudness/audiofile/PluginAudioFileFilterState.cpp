/*
 * Runs a linear gain ramp over successive audio blocks. Starting a fade only sets the counter and
 * the state; the samples are changed later, block by block, in applyFade, which is also what ends
 * the fade. The ramp length is passed in by the caller there but computed from the rate when a
 * fade is turned round, so both must come from the same sample rate for the gain to stay
 * continuous.
 */
#include "audiofile/PluginAudioFileFilterState.h"

#include <algorithm>
#include <chrono>
#include <thread>

void PluginAudioFileFilterState::startFadeIn (double rate)
{
    const std::lock_guard<std::mutex> lock (getMutex());

    switch (getState())
    {
        case AUDIO_FADE_STATE_NONE:
            fadeCounter = 0;
            setStateLocked (AUDIO_FADE_STATE_FADING_IN);
            break;

        case AUDIO_FADE_STATE_FADING_OUT:
            // Mirrors the counter so that the gain carries on. At 48000 Hz the length is 7200: a
            // fade-out with 1800 samples done has gain 0.75, and the counter becomes 5400, where
            // the fade-in's gain is 5400 / 7200 = 0.75 too.
            fadeCounter = fadeLength (rate) - fadeCounter;
            setStateLocked (AUDIO_FADE_STATE_FADING_IN);
            break;

        case AUDIO_FADE_STATE_FADING_IN:
            break;
    }
}

void PluginAudioFileFilterState::startFadeOut (double rate)
{
    const std::lock_guard<std::mutex> lock (getMutex());

    switch (getState())
    {
        case AUDIO_FADE_STATE_NONE:
            fadeCounter = 0;
            setStateLocked (AUDIO_FADE_STATE_FADING_OUT);
            break;

        case AUDIO_FADE_STATE_FADING_IN:
            fadeCounter = fadeLength (rate) - fadeCounter;
            setStateLocked (AUDIO_FADE_STATE_FADING_OUT);
            break;

        case AUDIO_FADE_STATE_FADING_OUT:
            break;
    }
}

void PluginAudioFileFilterState::applyFade (juce::AudioBuffer<float>& buffer, int length, bool fadeInAfterwards)
{
    if (getState() == AUDIO_FADE_STATE_NONE)
        return;

    const std::unique_lock<std::mutex> lock (getMutex(), std::try_to_lock);

    if (! lock.owns_lock())
    {
        buffer.clear();
        return;
    }

    applyFadeLocked (buffer, length, fadeInAfterwards);
}

void PluginAudioFileFilterState::applyFadeLocked (juce::AudioBuffer<float>& buffer, int length, bool fadeInAfterwards)
{
    const auto n = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();
    const auto fraction = [length] (int count) { return static_cast<float> (count) / static_cast<float> (length); };

    // The state is read again here because it may have changed between applyFade's unlocked check
    // and taking the mutex.
    if (getState() == AUDIO_FADE_STATE_FADING_IN)
    {
        if (fadeCounter < length)
        {
            const auto m = std::min (length - fadeCounter, n);

            // A buffer flagged as cleared is silent already, so scaling it is skipped, but the
            // counter still moves on.
            if (m > 0 && ! buffer.hasBeenCleared())
            {
                // With length 7200, counter 3600 and a block of 512, the gain starts at 0.5 and
                // rises by 1/7200 per sample; the next block begins at 4112 / 7200, one step after
                // this block's last sample.
                const auto start = fraction (fadeCounter);
                const auto step = (fraction (fadeCounter + m) - start) / static_cast<float> (m);

                for (int c = 0; c < channels; ++c)
                {
                    auto* samples = buffer.getWritePointer (c);

                    for (int k = 0; k < m; ++k)
                        samples[k] *= start + static_cast<float> (k) * step;
                }
            }

            fadeCounter += m;
        }

        if (fadeCounter >= length)
        {
            fadeCounter = 0;
            setStateLocked (AUDIO_FADE_STATE_NONE);
        }

        return;
    }

    if (getState() != AUDIO_FADE_STATE_FADING_OUT)
        return;

    if (fadeCounter < length)
    {
        const auto m = std::min (length - fadeCounter, n);

        if (m > 0 && ! buffer.hasBeenCleared())
        {
            const auto start = 1.0f - fraction (fadeCounter);
            const auto step = (start - (1.0f - fraction (fadeCounter + m))) / static_cast<float> (m);

            for (int c = 0; c < channels; ++c)
            {
                auto* samples = buffer.getWritePointer (c);

                for (int k = 0; k < m; ++k)
                    samples[k] *= start - static_cast<float> (k) * step;
            }
        }

        // The fade-out ends inside this block: at counter 7000 of 7200 with 512 samples, 200 are
        // ramped and the other 312 are silenced, which would otherwise sound at full gain.
        if (m < n)
            for (int c = 0; c < channels; ++c)
                buffer.clear (c, m, n - m);

        fadeCounter += m;

        if (fadeCounter < length)
            return;
    }
    else
    {
        // Nothing is left to ramp, for example when a fade-in was turned round before its first
        // block and the counter went from 0 to the full length.
        buffer.clear();
    }

    fadeCounter = 0;
    setStateLocked (fadeInAfterwards ? AUDIO_FADE_STATE_FADING_IN : AUDIO_FADE_STATE_NONE);
}

// Blocks the calling thread without looking at the state. The duration is written separately from
// fadeSeconds, so both need changing together.
void PluginAudioFileFilterState::waitForFadeOut()
{
    // The standard sleep resumes by itself after a signal interrupted it.
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
}
