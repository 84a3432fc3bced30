/*
 * Drives the streaming analyzer with synthetic sines whose level is known, and compares its levels
 * and its result with values worked out by hand. The path is the same throughout: prepare with a
 * channel count, settings and sample rate, pass ranges of a buffer to process, then read getLevels
 * and getResult. Each level is the weighted energy of one full window, summed over the channels,
 * converted to dB and kept if it passes the absolute gate. A failed prepare leaves the analyzer
 * unprepared, while reset keeps the settings and clears what was measured.
 */
#include "dsp/WeightedLevelAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;

// A sine of the given RMS level (dB) on the chosen channels, silence on the others.
juce::AudioBuffer<float> sineBuffer (int channels, int samples, double frequency, double rmsDb,
                                     std::vector<int> active = { 0 })
{
    juce::AudioBuffer<float> buffer (channels, samples);
    buffer.clear();
    // A sine's peak is the square root of 2 times its RMS, so -20 dB gives 0.1 * 1.414 = 0.1414.
    // Its mean square is then 0.01, which reads as -20.691 before the curve's gain.
    const auto amplitude = std::sqrt (2.0) * std::pow (10.0, rmsDb / 20.0);

    for (const auto c : active)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, static_cast<float> (amplitude * std::sin (2.0 * pi * frequency * i / rate)));

    return buffer;
}

// At 48 kHz these settings make a window of 19200 samples and a hop of 4800, the numbers behind
// the level counts in the tests below.
WeightedLevelSettings momentarySettings (int contour = 0)
{
    WeightedLevelSettings s;
    s.contour = contour;
    s.windowSeconds = 0.4;
    s.hopSeconds = 0.1;
    s.lowerPercentile = 0.1;
    s.upperPercentile = 0.95;
    s.absoluteGateDb = -70.0;
    return s;
}

// Takes the gain from the filter's own response, without normalisation, so the expected levels
// include what the curve does at that frequency, such as the roughly 0.7 dB that K-weighting adds
// at 1 kHz.
double curveGainDb (int contour, double frequency)
{
    WeightingCurveFilter filter;
    filter.prepare (1, contour, false, rate);
    return 20.0 * std::log10 (filter.getMagnitude (frequency));
}

// What an analysis of a whole buffer leaves behind.
struct Outcome
{
    std::vector<double> levels;
    WeightedLevelAnalysis result;
};

// Feeds the whole buffer in blocks of blockSize.
void feed (WeightedLevelAnalyzer& analyzer, const juce::AudioBuffer<float>& buffer, int blockSize)
{
    // The last block is cut to what remains, since process refuses a range beyond the buffer's
    // end. For example, 480000 samples in blocks of 777 end with a block of 591.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        EXPECT_TRUE (analyzer.process (buffer, start, std::min (blockSize, buffer.getNumSamples() - start)));
}

Outcome analyse (const juce::AudioBuffer<float>& buffer, const WeightedLevelSettings& s, int blockSize)
{
    WeightedLevelAnalyzer analyzer;
    EXPECT_TRUE (analyzer.prepare (buffer.getNumChannels(), s, rate));
    feed (analyzer, buffer, blockSize);
    return { analyzer.getLevels(), analyzer.getResult() };
}

// The steady level of a channel setup, from the last collected window.
double lastLevel (const Outcome& outcome)
{
    // Calling back on an empty vector is undefined, so a run without levels reads as minus
    // infinity.
    return outcome.levels.empty() ? -std::numeric_limits<double>::infinity() : outcome.levels.back();
}
} // namespace

TEST (WeightedLevelAnalyzer, ChannelWeightsFollowThePositions)
{
    // The weight 1.41 belongs to surround channels, and their position depends on the layout:
    // indices 2 and 3 of four channels, 3 and 4 of five, 4 and 5 otherwise. Index 3 is the LFE
    // outside the four- and five-channel layouts and counts 0. The lists run past the channel
    // count on purpose, so index 4 still gives 1.41 for mono; a negative index gives 0.
    const double s = 1.41;
    const std::vector<std::pair<int, std::vector<double>>> cases = {
        { 1, { 1, 1, 1, 0, s, s, 0 } },
        { 2, { 1, 1, 1, 0, s, s, 0 } },
        { 4, { 1, 1, s, s, 0 } },
        { 5, { 1, 1, 1, s, s, 0 } },
        { 6, { 1, 1, 1, 0, s, s, 0 } },
        { 8, { 1, 1, 1, 0, s, s, 0, 0 } },
    };

    for (const auto& [count, weights] : cases)
    {
        for (std::size_t i = 0; i < weights.size(); ++i)
            EXPECT_DOUBLE_EQ (channelWeight (static_cast<int> (i), count), weights[i]) << count << " channels, index " << i;

        EXPECT_EQ (channelWeight (-1, count), 0.0);
    }
}

// The count is 0 below one window, then 1 + floor ((samples - window) / hop). For 480000 samples
// and a 0.4 s window that is 1 + 460800 / 4800 = 97. With 0.25 s the first level comes at 12000
// and the second at 16800, so 14400, although a multiple of the hop, adds nothing.
TEST (WeightedLevelAnalyzer, TakesALevelPerHopOnceTheWindowIsFull)
{
    const auto buffer = sineBuffer (1, 480000, 1000.0, -20.0);

    struct Case
    {
        double windowSeconds;
        int samples;
        std::size_t levels;
    };

    // The hop counts from the end of the first window, which need not be a multiple of it.
    const Case cases[] = { { 0.4, 19199, 0 },   { 0.4, 19200, 1 },   { 0.4, 23999, 1 },  { 0.4, 24000, 2 },
                           { 0.4, 28800, 3 },   { 0.4, 480000, 97 }, { 0.25, 11999, 0 }, { 0.25, 12000, 1 },
                           { 0.25, 14400, 1 },  { 0.25, 16800, 2 },  { 0.25, 480000, 98 } };

    for (const auto& c : cases)
    {
        auto settings = momentarySettings();
        settings.windowSeconds = c.windowSeconds;
        WeightedLevelAnalyzer analyzer;
        ASSERT_TRUE (analyzer.prepare (1, settings, rate));
        EXPECT_EQ (analyzer.getWindowSamples(), static_cast<int> (c.windowSeconds * rate));
        EXPECT_EQ (analyzer.getHopSamples(), 4800);
        ASSERT_TRUE (analyzer.process (buffer, 0, c.samples));
        EXPECT_EQ (analyzer.getLevels().size(), c.levels) << c.windowSeconds << " s window, " << c.samples << " samples";
        EXPECT_EQ (analyzer.getSampleCounter(), c.samples);
        // The count in the result is the number of collected levels, and getResult can be called
        // before there are any.
        EXPECT_EQ (analyzer.getResult().momentaryMeasurementCount, static_cast<int> (c.levels));
    }
}

// Compares doubles for exact equality, so the analysis has to go through the same arithmetic
// however the input is cut. Blocks of 4800 line up with the hop; blocks of 1000 and 777 make
// windows and hops end in the middle of a block.
TEST (WeightedLevelAnalyzer, BlockBoundariesDoNotChangeTheLevels)
{
    const auto buffer = sineBuffer (2, 480000, 440.0, -18.0, { 0, 1 });
    const auto whole = analyse (buffer, momentarySettings (3), 480000);
    ASSERT_EQ (whole.levels.size(), 97u);

    for (const int blockSize : { 4800, 1000, 777 })
    {
        const auto split = analyse (buffer, momentarySettings (3), blockSize);
        EXPECT_EQ (split.levels, whole.levels) << "blocks of " << blockSize;
        EXPECT_EQ (split.result.integratedLufs, whole.result.integratedLufs) << "blocks of " << blockSize;
    }
}

TEST (WeightedLevelAnalyzer, SteadySineGivesOneLevelUnderEveryCurve)
{
    constexpr double rmsDb = -20.0;

    for (int contour = 0; contour < 5; ++contour)
    {
        for (const double frequency : { 1000.0, 100.0 })
        {
            // 240000 samples give 1 + 220800 / 4800 = 47 levels. A window holds 400 whole cycles
            // at 1 kHz and 40 at 100 Hz, so its mean square does not depend on where it starts.
            const auto buffer = sineBuffer (1, 240000, frequency, rmsDb);
            const auto outcome = analyse (buffer, momentarySettings (contour), 4096);
            const auto expected = rmsDb - 0.691 + curveGainDb (contour, frequency);
            const auto& levels = outcome.levels;
            ASSERT_EQ (levels.size(), 47u);

            // After the filter's start-up every window reads the same.
            for (std::size_t i = 2; i < levels.size(); ++i)
                ASSERT_NEAR (levels[i], expected, 0.01) << "curve " << contour << ", " << frequency << " Hz, level " << i;

            const auto& result = outcome.result;
            // The first two levels may be off while the filter settles, but they cannot disturb
            // the percentiles. The ranks are 0.1 * 46 = 4.6 and 0.95 * 46 = 43.7, away from the
            // two lowest and the two highest of the sorted levels.
            EXPECT_NEAR (result.lowerPercentileLevelDb, expected, 0.01) << "curve " << contour;
            EXPECT_NEAR (result.upperPercentileLevelDb, expected, 0.01) << "curve " << contour;
            EXPECT_NEAR (result.distributionLevelDb, expected, 0.01) << "curve " << contour;
            EXPECT_EQ (result.contour, contour);
            EXPECT_TRUE (result.isValid());
        }
    }
}

TEST (WeightedLevelAnalyzer, IntegratedLoudnessIsKWeightedWhateverTheCurve)
{
    const auto buffer = sineBuffer (1, 240000, 1000.0, -20.0);
    const auto kLevel = -20.0 - 0.691 + curveGainDb (0, 1000.0);

    for (const int contour : { 0, 2, 3 })
    {
        const auto result = analyse (buffer, momentarySettings (contour), 4096).result;
        EXPECT_NEAR (result.integratedLufs, kLevel, 0.05) << "curve " << contour;
    }
}

TEST (WeightedLevelAnalyzer, ChannelsAreWeightedByPosition)
{
    // Serves as the reference, so the offsets below contain channel weights alone; the filter gain
    // and the -0.691 cancel out.
    const auto mono = lastLevel (analyse (sineBuffer (1, 48000, 1000.0, -20.0), momentarySettings(), 48000));

    struct Case
    {
        const char* name;
        int channels;
        std::vector<int> active;
        double offsetDb;
    };

    // Energies add up across channels: two equal front channels double the energy, 10 * log10 (2)
    // = 3.01 dB, and one surround channel gives 10 * log10 (1.41) = 1.49 dB. The 5.1 centre has
    // weight 1 and matches mono.
    const Case cases[] = {
        { "stereo, both", 2, { 0, 1 }, 10.0 * std::log10 (2.0) },
        { "5.0 surround", 5, { 3 }, 10.0 * std::log10 (1.41) },
        { "quad rear", 4, { 2 }, 10.0 * std::log10 (1.41) },
        { "5.1 centre", 6, { 2 }, 0.0 },
        { "5.1 surround", 6, { 5 }, 10.0 * std::log10 (1.41) },
    };

    for (const auto& c : cases)
    {
        const auto level = lastLevel (analyse (sineBuffer (c.channels, 48000, 1000.0, -20.0, c.active), momentarySettings(), 48000));
        EXPECT_NEAR (level, mono + c.offsetDb, 1e-6) << c.name;
    }

    // The LFE of a 5.1 layout does not count at all.
    const auto lfe = analyse (sineBuffer (6, 48000, 1000.0, -20.0, { 3 }), momentarySettings(), 48000);
    // With weight 0 the sum has no energy and reads minus infinity, which the gate drops, so the
    // list stays empty although seven windows were filled.
    EXPECT_TRUE (lfe.levels.empty());
}

TEST (WeightedLevelAnalyzer, SilenceAndQuietMaterialGiveNoLevels)
{
    // The windows do fill up here; it is the gate that keeps their minus infinity out. The result
    // therefore equals an empty record and is not valid, rather than reporting a very low level.
    const auto silence = analyse (sineBuffer (2, 96000, 1000.0, -20.0, {}), momentarySettings(), 96000);
    const auto& result = silence.result;
    EXPECT_EQ (result.momentaryMeasurementCount, 0);
    EXPECT_EQ (result.distributionLevelDb, -std::numeric_limits<double>::infinity());
    EXPECT_EQ (result.lowerPercentileLevelDb, -std::numeric_limits<double>::infinity());
    EXPECT_EQ (result.upperPercentileLevelDb, -std::numeric_limits<double>::infinity());
    EXPECT_EQ (result.integratedLufs, -std::numeric_limits<float>::infinity());
    EXPECT_FALSE (result.isValid());

    // A level just below the gate is left out, one above it collected.
    const auto quiet = sineBuffer (1, 96000, 1000.0, -80.0);
    auto settings = momentarySettings();
    settings.absoluteGateDb = -70.0;
    EXPECT_TRUE (analyse (quiet, settings, 96000).levels.empty());
    settings.absoluteGateDb = -90.0;
    // The sine reads about -80 dB, 0.691 lower and raised again by nearly as much through
    // K-weighting. A gate of -90 lets each window through: 1 + (96000 - 19200) / 4800 = 17.
    EXPECT_EQ (analyse (quiet, settings, 96000).levels.size(), 17u);
}

// Each case changes one setting, the channel count or the rate of a preparation that would
// otherwise succeed. The two overflow cases exceed the int maximum of 2147483647: 50000 s is
// 2400000000 samples, and 44740 s is 2147520000, just past it. The window of one microsecond is
// 0.048 samples and rounds to 0.
TEST (WeightedLevelAnalyzer, PrepareRejectsUnusableSettings)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* name;
        std::function<void (WeightedLevelSettings&, int&, double&)> change;
    };

    const Case cases[] = {
        { "percentiles crossed", [] (auto& s, int&, double&) { s.lowerPercentile = 0.6; s.upperPercentile = 0.5; } },
        { "lower percentile negative", [] (auto& s, int&, double&) { s.lowerPercentile = -0.1; } },
        { "upper percentile above 1", [] (auto& s, int&, double&) { s.upperPercentile = 1.1; } },
        { "percentile NaN", [nan] (auto& s, int&, double&) { s.upperPercentile = nan; } },
        { "no channels", [] (auto&, int& channels, double&) { channels = 0; } },
        { "rate 0", [] (auto&, int&, double& r) { r = 0.0; } },
        { "rate NaN", [nan] (auto&, int&, double& r) { r = nan; } },
        { "rate infinite", [inf] (auto&, int&, double& r) { r = inf; } },
        { "window 0", [] (auto& s, int&, double&) { s.windowSeconds = 0.0; } },
        { "hop infinite", [inf] (auto& s, int&, double&) { s.hopSeconds = inf; } },
        { "gate NaN", [nan] (auto& s, int&, double&) { s.absoluteGateDb = nan; } },
        { "gate infinite", [inf] (auto& s, int&, double&) { s.absoluteGateDb = -inf; } },
        { "window beyond int samples", [] (auto& s, int&, double&) { s.windowSeconds = 50000.0; } },
        { "hop beyond int samples", [] (auto& s, int&, double&) { s.hopSeconds = 44740.0; } },
        { "window rounds to no samples", [] (auto& s, int&, double&) { s.windowSeconds = 1.0e-6; } },
        { "curve 5", [] (auto& s, int&, double&) { s.contour = 5; } },
        { "curve -1", [] (auto& s, int&, double&) { s.contour = -1; } },
    };

    const auto buffer = sineBuffer (2, 48000, 1000.0, -20.0, { 0, 1 });

    for (const auto& c : cases)
    {
        auto settings = momentarySettings();
        int channels = 2;
        double sampleRate = rate;
        c.change (settings, channels, sampleRate);

        WeightedLevelAnalyzer analyzer;
        // Preparing successfully first shows that a refused prepare also discards the earlier
        // setup; otherwise process would go on with the old settings.
        ASSERT_TRUE (analyzer.prepare (2, momentarySettings(), rate));
        EXPECT_FALSE (analyzer.prepare (channels, settings, sampleRate)) << c.name;
        EXPECT_FALSE (analyzer.isPrepared()) << c.name;
        EXPECT_FALSE (analyzer.process (buffer, 0, 48000)) << c.name;
        EXPECT_EQ (analyzer.getSampleCounter(), 0) << c.name;
    }

    // Half a sample rounds away from zero: 2.5 samples make a window of 3.
    WeightedLevelAnalyzer analyzer;
    auto settings = momentarySettings();
    // Rounding halves to the even number would give 2 for the window, so 2.5 tells the two rules
    // apart; 1.5 becomes 2 under both.
    settings.windowSeconds = 2.5 / rate;
    settings.hopSeconds = 1.5 / rate;
    ASSERT_TRUE (analyzer.prepare (1, settings, rate));
    EXPECT_EQ (analyzer.getWindowSamples(), 3);
    EXPECT_EQ (analyzer.getHopSamples(), 2);
}

// A channel count other than the prepared one, a range past the end, a negative start and a zero
// length are refused before the sample counter moves. With the start at the int maximum, start +
// length does not fit in an int, so the range check has to cope without that sum.
TEST (WeightedLevelAnalyzer, ProcessRejectsBuffersThatDoNotFit)
{
    WeightedLevelAnalyzer analyzer;
    ASSERT_TRUE (analyzer.prepare (2, momentarySettings(), rate));
    const auto stereo = sineBuffer (2, 1000, 1000.0, -20.0, { 0, 1 });
    const auto mono = sineBuffer (1, 1000, 1000.0, -20.0);

    EXPECT_FALSE (analyzer.process (mono, 0, 1000));
    EXPECT_FALSE (analyzer.process (stereo, 0, 1001));
    EXPECT_FALSE (analyzer.process (stereo, 500, 501));
    EXPECT_FALSE (analyzer.process (stereo, -1, 10));
    EXPECT_FALSE (analyzer.process (stereo, 0, 0));
    EXPECT_FALSE (analyzer.process (stereo, std::numeric_limits<int>::max(), 10));
    EXPECT_EQ (analyzer.getSampleCounter(), 0);

    // A range that ends exactly at the buffer's end is accepted. The counter adds the 500 samples
    // processed, not the position in the buffer.
    EXPECT_TRUE (analyzer.process (stereo, 500, 500));
    EXPECT_EQ (analyzer.getSampleCounter(), 500);

    WeightedLevelAnalyzer unprepared;
    EXPECT_FALSE (unprepared.process (stereo, 0, 1000));
}

// The second run must match the first exactly, so reset has to clear the filter memory, the partly
// filled window and the integrated measurement as well as the list. It needs no new prepare,
// because the settings stay.
TEST (WeightedLevelAnalyzer, ResetStartsTheAnalysisOver)
{
    const auto buffer = sineBuffer (2, 96000, 300.0, -23.0, { 0, 1 });
    WeightedLevelAnalyzer analyzer;
    ASSERT_TRUE (analyzer.prepare (2, momentarySettings (1), rate));
    feed (analyzer, buffer, 96000);
    // Both are copies, so they survive the reset they are compared against.
    const auto first = analyzer.getResult();
    const auto levels = analyzer.getLevels();

    analyzer.reset();
    EXPECT_EQ (analyzer.getSampleCounter(), 0);
    EXPECT_TRUE (analyzer.getLevels().empty());
    EXPECT_EQ (analyzer.getResult().integratedLufs, -std::numeric_limits<float>::infinity());

    ASSERT_TRUE (analyzer.process (buffer, 0, 96000));
    EXPECT_EQ (analyzer.getLevels(), levels);
    EXPECT_EQ (analyzer.getResult().integratedLufs, first.integratedLufs);
    EXPECT_EQ (analyzer.getResult().distributionLevelDb, first.distributionLevelDb);
}

TEST (WeightedLevelAnalyzer, ResultCarriesTheSettingsAndPercentiles)
{
    // A level that rises by 1 dB per hop: eleven windows of 1 to 11 dB above a base.
    auto settings = momentarySettings();
    // Equal window and hop make the windows adjoin without overlap, so each covers one 4800-sample
    // step and no level mixes two amplitudes. These values and the gate also differ from
    // momentarySettings, so the comparisons at the end show that the result takes them from the
    // settings.
    settings.windowSeconds = 0.1;
    settings.hopSeconds = 0.1;
    settings.absoluteGateDb = -60.0;
    juce::AudioBuffer<float> buffer (1, 11 * 4800);

    for (int step = 0; step < 11; ++step)
    {
        const auto amplitude = std::sqrt (2.0) * std::pow (10.0, (-40.0 + step) / 20.0);

        // A step is 100 whole cycles at 1 kHz, so restarting the phase at 0 joins the steps
        // without a jump.
        for (int i = 0; i < 4800; ++i)
            buffer.setSample (0, step * 4800 + i, static_cast<float> (amplitude * std::sin (2.0 * pi * 1000.0 * i / rate)));
    }

    settings.contour = 3; // A-weighting: 0 dB at 1 kHz
    const auto result = analyse (buffer, settings, 4800).result;
    ASSERT_EQ (result.momentaryMeasurementCount, 11);
    // Step 0 reads at the base, -40.691 dB, well above the gate of -60, so all eleven windows
    // count. Rank 0.1 * 10 = 1 is step 1, hence base + 1.0; rank 9.5 lies between steps 9 and 10,
    // hence base + 9.5. The distribution level is their midpoint, (1.0 + 9.5) / 2 = 5.25.
    const auto base = -40.0 - 0.691 + curveGainDb (3, 1000.0);
    EXPECT_NEAR (result.lowerPercentileLevelDb, base + 1.0, 0.05);
    EXPECT_NEAR (result.upperPercentileLevelDb, base + 9.5, 0.05);
    EXPECT_NEAR (result.distributionLevelDb, base + 5.25, 0.05);
    EXPECT_EQ (result.windowSeconds, 0.1);
    EXPECT_EQ (result.hopSeconds, 0.1);
    EXPECT_EQ (result.lowerPercentile, 0.1);
    EXPECT_EQ (result.upperPercentile, 0.95);
    EXPECT_EQ (result.absoluteGateDb, -60.0);
    EXPECT_EQ (result.contour, 3);
}
