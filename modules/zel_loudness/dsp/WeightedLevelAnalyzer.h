#pragma once

// Measures how the short-window level of a recording is distributed under a weighting curve: a
// window slides over the weighted signal with a fixed hop, the window levels at or above the
// absolute gate are collected, and the result reports a lower and an upper percentile of them and
// their midpoint, plus the integrated loudness of the material from a channel-linked meter set.
// Levels are taken across block boundaries: the first when the first window is full, then one
// every hop.
//
// Works offline on whole buffers: prepare, then process the material in blocks of any length,
// then getResult. Processing allocates its scratch and the level list. Not synchronised.

#include "dsp/LoudnessMeterSet.h"
#include "dsp/WeightedLevelAnalysis.h"
#include "dsp/WeightedLevelSettings.h"
#include "dsp/WeightingCurveFilter.h"
#include "util/PluginRunningSum.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// The BS.1770 position weight of a channel: with 4 channels 1, 1, 1.41, 1.41; with 5 channels
// 1, 1, 1, 1.41, 1.41; otherwise 1, 1, 1, 0 (LFE), 1.41, 1.41 and 0 for channels beyond.
double channelWeight (int index, int channelCount) noexcept;

class WeightedLevelAnalyzer
{
public:
    // Starts a new analysis. False, leaving the analyser unprepared, for no channels, a rate,
    // window or hop that is not finite and positive (or rounds to no samples, or exceeds the int
    // range in samples), percentiles outside 0 <= lower <= upper <= 1, a non-finite gate or a
    // curve that cannot be designed.
    bool prepare (int channels, const WeightedLevelSettings& newSettings, double sampleRate);

    // Restarts the analysis with the current preparation.
    void reset();

    // Analyses numSamples samples of every channel from startSample. False, without effect, when
    // unprepared, for numSamples < 1 or startSample < 0, and for a buffer with fewer channels or
    // samples than that.
    bool process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    // The settings, the integrated loudness and, when any level was collected, the percentile
    // levels, their midpoint and the number of levels.
    WeightedLevelAnalysis getResult() const;

    bool isPrepared() const noexcept;
    const WeightedLevelSettings& getSettings() const noexcept { return settings; }
    int getNumChannels() const noexcept { return channels; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getWindowSamples() const noexcept { return windowSamples; }
    int getHopSamples() const noexcept { return hopSamples; }
    std::int64_t getSampleCounter() const noexcept { return sampleCounter; }
    const std::vector<double>& getLevels() const noexcept { return levels; }

private:
    void prepareMeters();

    WeightedLevelSettings settings;
    WeightingCurveFilter filter;
    LoudnessMeterSet meters;
    PluginRunningSum windowEnergy;
    double sampleRate = 0.0;
    int channels = 0;
    int windowSamples = 0;
    int hopSamples = 0;
    std::int64_t sampleCounter = 0;
    std::vector<double> scratch;
    std::vector<double> levels;
};
