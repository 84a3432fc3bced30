// The views' column maths on a running engine: audio measured through the block processing and
// through the fast analysis, then read the way a frame reads it.

#include "gui/visualization/LoudnessHistogramColumns.h"
#include "gui/visualization/LoudnessHistoryColumns.h"
#include "gui/visualization/LoudnessLaneRanges.h"
#include "gui/visualization/LoudnessTransferColumns.h"

#include "engine/Loudness.h"
#include "engine/LoudnessDistributionType.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// Runs a one-channel engine on sine tones and checks that the column and lane classes show the
// levels the engine measured. Audio goes in through process() in chunks or through fastAnalyze()
// in one go, and the helpers then read the results back from the engine's history ring and
// histogram counts. Those reads happen under the engine's histogram mutex, taken in short scopes.
// The transfer test feeds no audio: it sets the level ranges and compares two builds of the output
// curve.
constexpr double rate = 16000.0;
constexpr auto type = LOUDNESS_TYPE_MOMENTARY;

std::unique_ptr<Loudness> makeEngine()
{
    auto engine = std::make_unique<Loudness>();
    engine->setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    // 64 samples are 4 ms at this rate and hold two whole periods of the 500 Hz tone (32 samples
    // each), so the blocks of a steady tone carry equal energy.
    engine->setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 64.0f);
    engine->setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, type, false);
    engine->setInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE, 2, false);
    engine->setBool (PLUGIN_PARAM_BOOL_RANGE_AUTO, true, false);
    engine->prepareToPlay (1, 1, true, rate);
    return engine;
}

// A 500 Hz tone of amplitude gain from the first sample, and gain x 10^(step / 20) from stepAt.
juce::AudioBuffer<float> tone (int samples, float gain, int stepAt, float stepDb)
{
    juce::AudioBuffer<float> buffer (1, samples);
    const auto raised = gain * std::pow (10.0f, stepDb / 20.0f);

    for (int i = 0; i < samples; ++i)
        buffer.setSample (0, i, (i < stepAt ? gain : raised)
                                    * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 500.0 * i / rate)));

    return buffer;
}

// The row points into the engine's ring and copies no values, so the caller holds the histogram
// lock for as long as it uses the row. Without a ring the values are null, which the tests assert
// against before they read.
LoudnessHistoryColumns::Row sourceRow (Loudness& engine)
{
    const auto& history = engine.getHistory();
    const auto* ring = history.recordRing (0, type, 0, false);
    return { ring != nullptr ? &ring->values : nullptr, ring != nullptr ? ring->pushCount : 0, history.getHistoryBlocks() };
}

// Frames 100 ms apart until the displayed source lane has settled.
LoudnessLevelRange settledSourceLane (Loudness& engine)
{
    // A simulated clock, captured by reference: the updates see 0, 100 .. 3900, so four seconds of
    // settling pass without waiting.
    double now = 0.0;
    LoudnessLaneRanges ranges ([&now] { return now; });

    for (int frame = 0; frame < 40; ++frame, now += 100.0)
    {
        // Taken anew for each frame, so the tests let go of their own lock before they call this
        // helper.
        const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
        ranges.update (LoudnessLaneRanges::Inputs::read (engine, false, 0, 0, 1, false));
    }

    return ranges.laneLevelRange (false, 0);
}

// The level at the centre of the fullest histogram column over -70 .. 0.
float histogramPeakLevel (Loudness& engine)
{
    const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
    const auto& set = engine.getHistory().getAnalysisSet();
    const auto& counts = set.slot (0, type, 0).getCounts();
    LoudnessHistogramColumns columns;
    const LoudnessHistogramColumns::Binning binning { set.getMinLevel(), set.getBinsPerDb(), set.getBinCount() };
    // 700 px at 1 px a column over 70 dB make columns of 0.1 dB, the factor in the return value.
    // Were column 470 the fullest, the level would be -70 + 470.5 x 0.1 = -22.95.
    EXPECT_TRUE (columns.resample (counts.data(), binning, { -70.0f, 0.0f }, 700.0f, 1.0f));
    const auto& values = columns.getValues();
    const auto fullest = std::max_element (values.begin(), values.end()) - values.begin();
    return -70.0f + (static_cast<float> (fullest) + 0.5f) * 0.1f;
}
} // namespace

TEST (LoudnessVisualizationEngine, ProcessedAudioSettlesTheLanesAndStepsTheHistory)
{
    auto engine = makeEngine();
    engine->setPlaybackState (3);
    const auto blocks = engine->getHistory().getHistoryBlocks();
    // 200 blocks of 4 ms are 0.8 s, which gives the loud half about the 400 ms that momentary
    // loudness is measured over. With less, the newest value would still mix in quiet audio and
    // fall short of the 10 dB step.
    ASSERT_GT (blocks, 200);

    // Half the history at one level, then 10 dB louder.
    const auto samples = blocks * 64;
    auto buffer = tone (samples, 0.05f, samples / 2, 10.0f);
    constexpr int chunk = 512;

    // Only whole chunks are processed. A chunk is eight blocks, so up to seven blocks at the end
    // of the buffer can be left out.
    for (int start = 0; start + chunk <= samples; start += chunk)
    {
        juce::AudioBuffer<float> part (1, chunk);
        part.copyFrom (0, 0, buffer, 0, start, chunk);
        engine->process (1, 1, part, start);
        const std::lock_guard<LoudnessHistogramMutex> lock (engine->getHistogramMutex());
        engine->getHistory().flushAll (engine->elapsedTime() + 1.0e12);
    }

    // Declared outside the locked scope because the lane check needs both levels after the lock is
    // released.
    float loud = 0.0f, quiet = 0.0f;
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (engine->getHistogramMutex());
        const auto row = sourceRow (*engine);
        ASSERT_NE (nullptr, row.values);
        loud = row.at (row.c - 1);
        // The step lies near the middle of the row; 40 entries earlier the level is still purely
        // the quiet one.
        quiet = row.at (row.c / 2 - 40);
        ASSERT_TRUE (std::isfinite (loud));
        ASSERT_NEAR (10.0f, loud - quiet, 0.5f);

        // The history columns: the newest at the loud level, the first covered ones at the quiet one.
        const auto g = LoudnessHistoryColumns::Geometry::of (0.0f, 300.0f, 3.0f, row.c);
        LoudnessHistoryColumns columns;
        // Consumed while the lock is held, since the row still refers to the engine's own ring.
        columns.consume (row, g, type);
        EXPECT_NEAR (loud, columns.columnValue (columns.getColumnCount() - 2), 0.3f);
        EXPECT_NEAR (quiet, columns.columnValue (columns.getColumnCount() / 4), 0.3f);
    }

    // The lane settles around both levels.
    const auto lane = settledSourceLane (*engine);
    EXPECT_LE (lane.min, quiet);
    EXPECT_GE (lane.max, loud);
    // The two levels alone span 10 dB, so the lane may add less than 5 dB in all; one that stayed
    // wide would fail here.
    EXPECT_LT (lane.max - lane.min, 10.0f + 5.0f);
}

TEST (LoudnessVisualizationEngine, FastAnalysisPeaksTheHistogramAtTheTone)
{
    auto engine = makeEngine();
    // With the step at sample 0 and 0 dB high, the factor is 10^0 = 1 and all 20 s have the
    // amplitude 0.1.
    auto buffer = tone (static_cast<int> (rate * 20.0), 0.1f, 0, 0.0f);
    ASSERT_TRUE (engine->fastAnalyze (buffer));

    float level = 0.0f;
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (engine->getHistogramMutex());
        const auto row = sourceRow (*engine);
        ASSERT_NE (nullptr, row.values);
        level = row.at (row.c - 1);
    }
    ASSERT_TRUE (std::isfinite (level));
    // A column's centre lies at most 0.05 dB from a level inside it, which the tolerance has to
    // cover.
    EXPECT_NEAR (level, histogramPeakLevel (*engine), 0.1f);

    const auto lane = settledSourceLane (*engine);
    EXPECT_LE (lane.min, level);
    EXPECT_GE (lane.max, level);
    EXPECT_NEAR (3.0f, lane.max - lane.min, 0.2f) << "a steady tone shows 3 dB around its level";
}

TEST (LoudnessVisualizationEngine, TransferColumnsFollowTheOutputGain)
{
    auto engine = makeEngine();
    engine->setInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, LOUDNESS_DISTRIBUTION_SOURCE, false);
    engine->setInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);
    engine->setInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE, 0, false);
    // Source -45 .. -15 maps onto target -30 .. -20, a slope of 1/3. The 50 columns share 60 dB,
    // 1.2 dB each, so column 37 starts at -60 + 44.4 = -15.6 and comes out at -20 - 0.6 / 3 =
    // -20.2.
    engine->getSourceRanges().setMinFrom (type, 0, -45.0f);
    engine->getSourceRanges().setMaxFrom (type, 0, -15.0f);
    engine->getDistributionRanges().setMin (type, -30.0f);
    engine->getDistributionRanges().setMax (type, -20.0f);

    const LoudnessLevelRange range { -60.0f, 0.0f };
    // Both builds share this curve and get the output gain as a separate argument. If the curve
    // followed the gain as well, the columns would move by more than 3 dB.
    const auto curve = [&engine] (float x) { return engine->compressLoudness (x, x, nullptr, 0.0f); };
    const juce::Rectangle<float> strip (0.0f, 0.0f, 150.0f, 300.0f);

    LoudnessTransferColumns plain, raised;
    plain.build (strip, 3.0f, range, curve, engine->getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2));
    engine->setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, engine->getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2) + 3.0f);
    raised.build (strip, 3.0f, range, curve, engine->getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2));

    ASSERT_EQ (50, plain.getColumnCount());
    ASSERT_EQ (plain.getColumnCount(), raised.getColumnCount());

    for (int j = 0; j < plain.getColumnCount(); ++j)
    {
        EXPECT_NEAR (3.0f, raised.outputLevel (j) - plain.outputLevel (j), 1.0e-4f) << j;
        // The second of a column's four attributes is a share of the level range, so 3 dB of 60
        // moves it by 0.05.
        EXPECT_NEAR (3.0f / 60.0f, raised.getAttributes()[static_cast<std::size_t> (4 * j + 1)]
                                       - plain.getAttributes()[static_cast<std::size_t> (4 * j + 1)], 1.0e-5f);
    }

    // Column 37 starts at -15.6, inside the source range: it maps onto the target range.
    EXPECT_EQ (juce::String ("transfer function: -15.60 LUFS => -20.20 LUFS"), plain.hoverText (37, type));
}
