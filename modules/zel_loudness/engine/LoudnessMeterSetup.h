#pragma once

// Everything the engine's meter-set preparation and configuration read (Loudness::MeterSetup),
// taken at one moment, so that meter sets prepared on worker threads all measure alike while
// parameters change. The engine takes it holding the stream mutex (the channel layout is written
// under it).

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <optional>

struct LoudnessMeterSetup
{
    int blockSize = 0;
    std::uint8_t gainCorrection = 0;
    std::optional<juce::AudioChannelSet> layout;
    double sampleRate = 0.0;
    int weighting = 0;
    float rmsWindowMs = 0.0f;
    float momentaryWindowMs = 0.0f;
    float shortTermWindowMs = 0.0f;
    int adaptiveMode = 0;
    bool adaptiveEdges = false;
    float adaptiveThreshold = 0.0f;
};
