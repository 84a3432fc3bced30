#include "MutexHeldElsewhere.h"
#include "audiofile/PluginAudioFileFilterState.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
constexpr double rate = 48000.0;
constexpr int fadeSamples = 7200; // 0.15 s at 48 kHz

juce::AudioBuffer<float> ones (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, samples);

    return buffer;
}

class RecordingFade : public PluginAudioFileFilterState,
                      private StateMachine<AudioFadeState>::StateMachineListener
{
public:
    RecordingFade() { addStateListener (this); }
    ~RecordingFade() override { removeStateListener (this); }

    using PluginAudioFileFilterState::getMutex;

    std::vector<std::pair<AudioFadeState, AudioFadeState>> changes;

private:
    void stateMachineChanged (AudioFadeState oldState, AudioFadeState newState) override
    {
        changes.emplace_back (oldState, newState);
    }
};
} // namespace

TEST (PluginAudioFileFilterState, FadeLengthIsFifteenHundredthsOfTheRateTruncated)
{
    EXPECT_EQ (PluginAudioFileFilterState::fadeLength (48000.0), 7200);
    EXPECT_EQ (PluginAudioFileFilterState::fadeLength (44100.0), 6615);
    EXPECT_EQ (PluginAudioFileFilterState::fadeLength (22050.5), 3307);
}

TEST (PluginAudioFileFilterState, AFadeOutReversedHalfWayResumesFromTheSameGain)
{
    RecordingFade fade;
    fade.startFadeOut (rate);
    ASSERT_EQ (fade.getState(), AUDIO_FADE_STATE_FADING_OUT);

    auto out = ones (2, 1800);
    fade.applyFade (out, fadeSamples, true);
    EXPECT_EQ (fade.getFadeCounter(), 1800);
    EXPECT_FLOAT_EQ (out.getSample (1, 0), 1.0f);
    EXPECT_NEAR (out.getSample (1, 1799), 1.0f - 1799.0f / fadeSamples, 1.0e-5f);

    fade.startFadeIn (rate);
    EXPECT_EQ (fade.getState(), AUDIO_FADE_STATE_FADING_IN);
    EXPECT_EQ (fade.getFadeCounter(), 5400);

    // The fade-in picks up at 5400 / 7200 = 0.75, where the fade-out stood (1 - 1800 / 7200).
    auto in = ones (2, 1800);
    fade.applyFade (in, fadeSamples, false);
    EXPECT_FLOAT_EQ (in.getSample (0, 0), 0.75f);
    EXPECT_NEAR (in.getSample (0, 1799), 0.75f + 1799.0f / fadeSamples, 1.0e-5f);
    EXPECT_EQ (fade.getState(), AUDIO_FADE_STATE_NONE);
    EXPECT_EQ (fade.getFadeCounter(), 0);

    // And the same the other way round: a fade-in turned round at 1800 fades out from 0.25.
    fade.startFadeIn (rate);
    auto rising = ones (1, 1800);
    fade.applyFade (rising, fadeSamples, false);
    fade.startFadeOut (rate);
    EXPECT_EQ (fade.getFadeCounter(), 5400);
    auto falling = ones (1, 1);
    fade.applyFade (falling, fadeSamples, false);
    EXPECT_FLOAT_EQ (falling.getSample (0, 0), 0.25f);

    const std::vector<std::pair<AudioFadeState, AudioFadeState>> expected {
        { AUDIO_FADE_STATE_NONE, AUDIO_FADE_STATE_FADING_OUT },   { AUDIO_FADE_STATE_FADING_OUT, AUDIO_FADE_STATE_FADING_IN },
        { AUDIO_FADE_STATE_FADING_IN, AUDIO_FADE_STATE_NONE },    { AUDIO_FADE_STATE_NONE, AUDIO_FADE_STATE_FADING_IN },
        { AUDIO_FADE_STATE_FADING_IN, AUDIO_FADE_STATE_FADING_OUT },
    };
    EXPECT_EQ (fade.changes, expected);
}

TEST (PluginAudioFileFilterState, StartingTheRunningFadeAgainChangesNothing)
{
    RecordingFade fade;
    fade.startFadeIn (rate);
    auto block = ones (1, 100);
    fade.applyFade (block, fadeSamples, false);

    fade.startFadeIn (rate);
    EXPECT_EQ (fade.getFadeCounter(), 100);

    fade.startFadeOut (rate);
    fade.startFadeOut (rate);
    EXPECT_EQ (fade.getFadeCounter(), fadeSamples - 100);
    EXPECT_EQ (fade.changes.size(), 2u);
}

TEST (PluginAudioFileFilterState, AFadeOutEndingInsideABlockLeavesTheRestSilent)
{
    struct Case
    {
        bool fadeInAfterwards;
        AudioFadeState after;
    };

    for (const auto& test : { Case { false, AUDIO_FADE_STATE_NONE }, Case { true, AUDIO_FADE_STATE_FADING_IN } })
    {
        SCOPED_TRACE (test.fadeInAfterwards);
        RecordingFade fade;
        fade.startFadeOut (rate);

        auto first = ones (2, fadeSamples - 200);
        fade.applyFade (first, fadeSamples, test.fadeInAfterwards);
        ASSERT_EQ (fade.getState(), AUDIO_FADE_STATE_FADING_OUT);

        auto last = ones (2, 512);
        fade.applyFade (last, fadeSamples, test.fadeInAfterwards);

        for (int c = 0; c < 2; ++c)
        {
            EXPECT_NEAR (last.getSample (c, 0), 200.0f / fadeSamples, 1.0e-5f);
            EXPECT_NEAR (last.getSample (c, 199), 1.0f / fadeSamples, 1.0e-5f);
            EXPECT_GT (last.getSample (c, 199), 0.0f);

            for (int k = 200; k < 512; ++k)
                ASSERT_EQ (last.getSample (c, k), 0.0f) << k;
        }

        EXPECT_EQ (fade.getState(), test.after);
        EXPECT_EQ (fade.getFadeCounter(), 0);
    }
}

TEST (PluginAudioFileFilterState, AFadeOutAlreadyAtItsEndSilencesTheWholeBlock)
{
    RecordingFade fade;
    fade.startFadeOut (rate);
    auto block = ones (2, 64);
    fade.applyFade (block, 0, false);

    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (fade.getState(), AUDIO_FADE_STATE_NONE);
}

TEST (PluginAudioFileFilterState, WithoutAFadeTheBlockIsUntouched)
{
    RecordingFade fade;
    auto block = ones (2, 64);
    fade.applyFade (block, fadeSamples, true);

    EXPECT_EQ (block.getMagnitude (0, 64), 1.0f);
    EXPECT_EQ (block.getSample (1, 63), 1.0f);
    EXPECT_TRUE (fade.changes.empty());
}

TEST (PluginAudioFileFilterState, ABusyFadeMutexGivesASilentBlockInsteadOfWaiting)
{
    RecordingFade fade;
    fade.startFadeIn (rate);

    MutexHeldElsewhere<std::mutex> held (fade.getMutex());

    auto block = ones (2, 256);
    fade.applyFade (block, fadeSamples, false);
    EXPECT_EQ (block.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (fade.getFadeCounter(), 0);

    held.release();

    // Once the mutex is free the fade goes on where it stood.
    auto next = ones (1, 256);
    fade.applyFade (next, fadeSamples, false);
    EXPECT_EQ (next.getSample (0, 0), 0.0f);
    EXPECT_EQ (fade.getFadeCounter(), 256);
}
