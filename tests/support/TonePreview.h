#pragma once

// A processor previewing its own optimised file, as the stand-alone program plays one: a stereo
// tone of seconds written to file at rate, opened, optimised and played from its start.

#include "MessageDispatch.h"
#include "TestWavFiles.h"

#include "audiofile/LoudnessAudioFile.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

inline void startTonePreview (LoudnessAudioProcessor& processor, const juce::File& file, double rate, double seconds)
{
    juce::AudioBuffer<float> samples (2, static_cast<int> (seconds * rate));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples.getNumSamples(); ++i)
            samples.setSample (c, i, 0.25f * std::sin (0.05f * static_cast<float> (i)) * (c == 0 ? 1.0f : 0.7f));

    ASSERT_TRUE (TestWavFiles::writeFloat (file, samples, rate));
    processor.optimizeAudioFile (file.getFullPathName());
    ASSERT_TRUE (processor.getAudioFile()->isOpen());
    processor.getAudioFile()->startPlaybackAt (processor.getPlaybackStateDefault(), 0);
    dispatch (20);
}
