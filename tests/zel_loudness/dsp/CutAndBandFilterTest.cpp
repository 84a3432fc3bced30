/*
 * Runs a filter built from a high-pass, a low-pass and a band section and compares its output with
 * its own response curve, with separately designed coefficients or with a second filter. Filters
 * usually come from preparedFilter, which sizes them with prepare and then designs them with
 * applySettings; process returns a dry and wet pair, while processSelect returns one signal chosen
 * by mode. Section states survive from call to call, so a comparison that needs an unused filter
 * builds another one or calls clearStates first.
 */
#include "dsp/CutAndBandFilter.h"

#include "dsp/CutAndBandGlide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The phase is computed in double from i itself, so no rounding error builds up over long signals.
// 1000 Hz at 48000 repeats every 48 samples.
std::vector<float> sine (double frequency, double sampleRate, int count, float amplitude = 0.5f)
{
    std::vector<float> x (static_cast<std::size_t> (count));

    for (int i = 0; i < count; ++i)
        x[static_cast<std::size_t> (i)] = amplitude * static_cast<float> (std::sin (2.0 * pi * frequency * i / sampleRate));

    return x;
}

// RMS level in dB of the last `tail` samples.
double tailRmsDb (const float* x, int count, int tail)
{
    double sum = 0.0;

    for (int i = count - tail; i < count; ++i)
        sum += static_cast<double> (x[i]) * x[i];

    // Ten times the log of the mean square equals twenty times the log of the RMS, so no square
    // root is needed. An all-zero tail would give minus infinity, and tail must lie between 1 and
    // count.
    return 10.0 * std::log10 (sum / tail);
}

// prepare comes before applySettings because the sample rate decides both the frequency limits and
// the coefficients.
CutAndBandFilter preparedFilter (const CutAndBandSettings& s, double rate = 48000.0, int channels = 1, int block = 512)
{
    CutAndBandFilter f;
    f.prepare (channels, block, rate);
    f.applySettings (s);
    return f;
}
} // namespace

TEST (CutAndBandFilter, DefaultSettingsPassTheInputThrough)
{
    auto f = preparedFilter (CutAndBandSettings {});
    const auto x = sine (1000.0, 48000.0, 256);

    const auto out = f.process (0, x.data(), 256);
    // These compare addresses: with nothing to do, the filter hands back the caller's buffer and
    // copies no samples.
    EXPECT_EQ (out.dry, x.data());
    EXPECT_EQ (out.wet, x.data());

    for (const int mode : { 0, 1, 2, 3, 7 })
        EXPECT_EQ (f.processSelect (0, x.data(), 256, mode), x.data()) << "mode " << mode;

    EXPECT_FLOAT_EQ (f.getResponseDb (1000.0f), 0.0f);
}

TEST (CutAndBandFilter, DegenerateCallsReturnTheInputOrNothing)
{
    // The high-pass and the gain are on, so the pass-through results below come from the arguments
    // and not from idle settings. With two channels prepared, -1 and 2 are the nearest indices
    // outside the range.
    CutAndBandSettings s;
    s.highPassOn = true;
    s.outputGainDb = 6.0f;
    auto f = preparedFilter (s, 48000.0, 2);
    const auto x = sine (1000.0, 48000.0, 64);

    const auto none = f.process (0, nullptr, 64);
    EXPECT_EQ (none.dry, nullptr);
    EXPECT_EQ (none.wet, nullptr);
    EXPECT_EQ (f.processSelect (0, nullptr, 64, 3), nullptr);

    for (const int count : { 0, -5 })
    {
        const auto out = f.process (0, x.data(), count);
        EXPECT_EQ (out.dry, x.data());
        EXPECT_EQ (out.wet, x.data());
        EXPECT_EQ (f.processSelect (0, x.data(), count, 4), x.data());
    }

    // A channel that has no sections leaves the samples alone, whatever the output mode.
    for (const int channel : { -1, 2 })
    {
        const auto out = f.process (channel, x.data(), 64);
        EXPECT_EQ (out.wet, x.data());
        // Neither signal was changed, so wet minus dry is zero and mode 4 has to return silence,
        // not the input.
        const auto* difference = f.processSelect (channel, x.data(), 64, 4);

        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (difference[i], 0.0f);
    }

    CutAndBandFilter unprepared;
    EXPECT_FLOAT_EQ (unprepared.getResponseDb (1000.0f), 0.0f);
}

TEST (CutAndBandFilter, PrepareClampsCountsAndSizesScratch)
{
    CutAndBandFilter f;
    f.prepare (-3, -10, 48000.0);
    EXPECT_EQ (f.getNumChannels(), 0);
    EXPECT_EQ (f.getBlockSize(), 0);
    EXPECT_TRUE (f.isDirty());

    f.prepare (2, 128, 48000.0);
    EXPECT_EQ (f.getScratchSize(), 128u);
    // ensureScratch only grows: a request for 64 keeps the 128 samples, while 300 raises the size
    // to exactly 300.
    f.ensureScratch (64);
    EXPECT_EQ (f.getScratchSize(), 128u);
    f.ensureScratch (300);
    EXPECT_EQ (f.getScratchSize(), 300u);

    for (int i = 0; i < CutAndBandFilter::sectionCount; ++i)
    {
        // Channel 1 is the last one prepared. Its sections start as pass-through: b0 is 1, and the
        // other coefficients and both states add up to 0.
        const auto& s = f.getSection (1, i);
        EXPECT_EQ (s.b0, 1.0f);
        EXPECT_EQ (s.b1 + s.b2 + s.a1 + s.a2 + s.z1 + s.z2, 0.0f);
    }
}

TEST (CutAndBandFilter, CutFrequenciesAreOrderedAndClamped)
{
    struct Case
    {
        double rate;
        float a, b, band;
        float highPass, lowPass, bandOut;
    };

    // With a rate, the lower field becomes the high-pass and the higher one the low-pass, each
    // kept between 20 Hz and 0.49 times the rate. In the third row 0.49 · 44100 = 21609 caps both
    // 30000 and the band's 40000, while 5 rises to 20. With rate 0 the values and the roles of the
    // fields stay as given, even when the high-pass ends up above the low-pass.
    const Case cases[] = {
        { 44100.0, 20000.0f, 90.0f, 1000.0f, 90.0f, 20000.0f, 1000.0f },
        { 44100.0, 90.0f, 20000.0f, 1000.0f, 90.0f, 20000.0f, 1000.0f }, // swapped fields: same filter
        { 44100.0, 30000.0f, 5.0f, 40000.0f, 20.0f, 21609.0f, 21609.0f },
        { 0.0, 30000.0f, 5.0f, 40000.0f, 5.0f, 30000.0f, 40000.0f }, // no rate: B high-pass, A low-pass
        { 0.0, 90.0f, 20000.0f, 1000.0f, 20000.0f, 90.0f, 1000.0f },
    };

    for (const auto& c : cases)
    {
        CutAndBandSettings s;
        s.cutFrequencyA = c.a;
        s.cutFrequencyB = c.b;
        s.bandFrequency = c.band;
        auto f = preparedFilter (s, c.rate);
        EXPECT_FLOAT_EQ (f.getHighPassFrequency(), c.highPass) << c.rate << " " << c.a << " " << c.b;
        EXPECT_FLOAT_EQ (f.getLowPassFrequency(), c.lowPass) << c.rate << " " << c.a << " " << c.b;
        EXPECT_FLOAT_EQ (f.getBandFrequency(), c.bandOut) << c.rate << " " << c.band;
    }

    // Mix is held to 0..1 and band Q to 0.2..20, and getSettings returns the clamped values, not
    // the ones passed in.
    CutAndBandSettings s;
    s.mix = 1.5f;
    s.bandQ = 0.01f;
    auto f = preparedFilter (s);
    EXPECT_FLOAT_EQ (f.getSettings().mix, 1.0f);
    EXPECT_FLOAT_EQ (f.getSettings().bandQ, 0.2f);
    s.mix = -1.0f;
    s.bandQ = 99.0f;
    f.applySettings (s);
    EXPECT_FLOAT_EQ (f.getSettings().mix, 0.0f);
    EXPECT_FLOAT_EQ (f.getSettings().bandQ, 20.0f);
}

TEST (CutAndBandFilter, SlopeChoicesSplitIntoSections)
{
    struct Case
    {
        int slope, order, biquads;
        bool firstOrder;
    };

    // Slopes 1 to 5 select orders 2, 3, 4, 6 and 8; the numbers outside that range fall back to
    // order 1. An order splits into order / 2 biquads, plus a first-order section when it is odd,
    // so slope 2 gives 3 = 2 + 1.
    const Case cases[] = { { 1, 2, 1, false }, { 2, 3, 1, true },  { 3, 4, 2, false }, { 4, 6, 3, false },
                           { 5, 8, 4, false }, { 0, 1, 0, true },  { 6, 1, 0, true },  { -2, 1, 0, true } };

    for (const auto& c : cases)
    {
        CutAndBandSettings s;
        // Both cuts are on, yet each corner can be read alone: 90 Hz and 20000 Hz lie so far apart
        // that one cut adds far less than the 0.02 dB tolerance at the other's corner.
        s.highPassOn = true;
        s.lowPassOn = true;
        s.highPassSlope = c.slope;
        s.lowPassSlope = c.slope;
        auto f = preparedFilter (s);
        EXPECT_EQ (f.getHighPassOrder(), c.order) << "slope " << c.slope;
        EXPECT_EQ (f.getHighPassBiquads(), c.biquads) << "slope " << c.slope;
        EXPECT_EQ (f.hasHighPassFirstOrder(), c.firstOrder) << "slope " << c.slope;
        EXPECT_EQ (f.getLowPassOrder(), c.order) << "slope " << c.slope;
        EXPECT_EQ (f.getLowPassBiquads(), c.biquads) << "slope " << c.slope;
        EXPECT_EQ (f.hasLowPassFirstOrder(), c.firstOrder) << "slope " << c.slope;

        // Butterworth: 3 dB down at the corner, for every order.
        EXPECT_NEAR (f.getResponseDb (90.0f), -3.0103f, 0.02f) << "slope " << c.slope;
        EXPECT_NEAR (f.getResponseDb (20000.0f), -3.0103f, 0.02f) << "slope " << c.slope;
    }

    // Order 3: the first-order section and one biquad of Q 1.
    CutAndBandSettings s;
    s.highPassOn = true;
    s.highPassSlope = 2;
    auto f = preparedFilter (s);
    BiquadCoefficientsF expected;
    designHighPassF (expected, 48000.0, 90.0f, 1.0f);
    const auto& biquad = f.getSection (0, CutAndBandFilter::highPassBiquadSection);
    EXPECT_FLOAT_EQ (biquad.b0, expected.b0);
    EXPECT_FLOAT_EQ (biquad.a1, expected.a1);
    EXPECT_FLOAT_EQ (biquad.a2, expected.a2);
    // This overwrites expected, so the biquad has to be compared before this call.
    designFirstOrderHighPassF (expected, 48000.0, 90.0f);
    const auto& first = f.getSection (0, CutAndBandFilter::highPassFirstOrderSection);
    EXPECT_FLOAT_EQ (first.b0, expected.b0);
    EXPECT_FLOAT_EQ (first.b1, expected.b1);
    EXPECT_FLOAT_EQ (first.a1, expected.a1);
}

// The filtered signal and the response curve must agree: a steady sine comes out at the level
// the response predicts for every kind of section, mix and output mode.
TEST (CutAndBandFilter, ProcessedSineMatchesTheResponse)
{
    struct Case
    {
        const char* name;
        std::function<void (CutAndBandSettings&)> set;
        double frequency;
    };

    const Case cases[] = {
        { "high-pass 4th order", [] (auto& s) { s.highPassOn = true; s.highPassSlope = 3; s.cutFrequencyB = 400.0f; }, 200.0 },
        { "low-pass 3rd order", [] (auto& s) { s.lowPassOn = true; s.lowPassSlope = 2; s.cutFrequencyA = 2000.0f; }, 4000.0 },
        { "both cuts", [] (auto& s) { s.highPassOn = s.lowPassOn = true; s.cutFrequencyA = 300.0f; s.cutFrequencyB = 3000.0f; }, 1000.0 },
        { "peak", [] (auto& s) { s.bandOn = true; s.bandGainDb = 9.0f; s.bandQ = 2.0f; }, 1000.0 },
        { "low shelf", [] (auto& s) { s.bandOn = true; s.bandType = 1; s.bandGainDb = -8.0f; s.bandQ = 1.0f; }, 200.0 },
        { "high shelf", [] (auto& s) { s.bandOn = true; s.bandType = 2; s.bandGainDb = 6.0f; s.bandQ = 1.0f; }, 8000.0 },
        { "band-pass with gain", [] (auto& s) { s.bandOn = true; s.bandType = 3; s.bandGainDb = 4.0f; s.bandQ = 4.0f; }, 1200.0 },
        { "half mix", [] (auto& s) { s.highPassOn = true; s.cutFrequencyB = 2000.0f; s.mix = 0.5f; }, 1000.0 },
        { "output gain", [] (auto& s) { s.lowPassOn = true; s.cutFrequencyA = 1000.0f; s.outputGainDb = -6.0f; }, 1000.0 },
    };

    constexpr double rate = 48000.0;
    // Half a second lets the start-up transient die away before the last 4800 samples are
    // measured. Those 0.1 s hold whole cycles of each probe, from 20 at 200 Hz to 800 at 8000 Hz,
    // so the RMS does not depend on the phase.
    constexpr int count = 24000;

    for (const auto& c : cases)
    {
        CutAndBandSettings s;
        c.set (s);
        auto f = preparedFilter (s, rate, 1, count);
        const auto x = sine (c.frequency, rate, count);
        // The mixed output is the one to measure, because the response includes the mix and the
        // output gain.
        const auto* y = f.processSelect (0, x.data(), count, CutAndBandFilter::CUT_AND_BAND_OUTPUT_MIXED);
        const auto measured = tailRmsDb (y, count, 4800) - tailRmsDb (x.data(), count, 4800);
        EXPECT_NEAR (measured, f.getResponseDb (static_cast<float> (c.frequency)), 0.05) << c.name;
    }
}

TEST (CutAndBandFilter, BandSectionRuns)
{
    CutAndBandSettings s;
    s.bandOn = true;
    s.bandType = 3;
    // A gain of 0 dB must not switch a band-pass off, because it still removes what lies outside
    // the band. At 100 Hz, a tenth of the centre, Q 0.707 gives 0.707 · (10 - 0.1) = 7, or about
    // -17 dB, which is below the -15 limit.
    s.bandGainDb = 0.0f;
    auto bandPass = preparedFilter (s);
    EXPECT_NEAR (bandPass.getResponseDb (1000.0f), 0.0f, 1e-3f);
    EXPECT_LT (bandPass.getResponseDb (100.0f), -15.0f);
    EXPECT_NE (bandPass.getSection (0, CutAndBandFilter::bandSection).b0, 1.0f);

    // A peak this small is skipped: the section stays pass-through and wet equals dry.
    s.bandType = 0;
    s.bandGainDb = 5.0e-5f;
    auto peak = preparedFilter (s);
    EXPECT_EQ (peak.getSection (0, CutAndBandFilter::bandSection).b0, 1.0f);
    // A designed peak would have an a1 far from 0 even at this gain, so the zero shows that the
    // design was left out.
    EXPECT_EQ (peak.getSection (0, CutAndBandFilter::bandSection).a1, 0.0f);
    const auto x = sine (500.0, 48000.0, 128);
    const auto out = peak.process (0, x.data(), 128);

    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (out.wet[i], out.dry[i]);
}

TEST (CutAndBandFilter, OutputModesSelectTheSignal)
{
    CutAndBandSettings s;
    s.outputGainDb = 6.0f;
    // 6 dB is a factor of about 1.995. It applies to dry as well as wet, which is why dry is
    // compared with x times gain below.
    const auto gain = std::pow (10.0f, 6.0f / 20.0f);
    const auto x = sine (1000.0, 48000.0, 128);

    // Every section off but a gain: wet equals dry, so the difference is silence.
    auto f = preparedFilter (s);
    const auto* difference = f.processSelect (0, x.data(), 128, CutAndBandFilter::CUT_AND_BAND_OUTPUT_DIFFERENCE);

    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (difference[i], 0.0f);

    s.highPassOn = true;
    s.cutFrequencyB = 4000.0f;
    s.mix = 0.5f;

    for (const int mode : { 0, 1, 2, 3, 4, 5 })
    {
        // process advances the section states, so the reference signals and the selected output
        // come from two filters with equal settings. A second run on one filter would start from
        // other states and differ.
        auto reference = preparedFilter (s);
        const auto signals = reference.process (0, x.data(), 128);
        const std::vector<float> dry (signals.dry, signals.dry + 128);
        const std::vector<float> wet (signals.wet, signals.wet + 128);

        auto g = preparedFilter (s);
        const auto* y = g.processSelect (0, x.data(), 128, mode);

        for (int i = 0; i < 128; ++i)
        {
            const auto k = static_cast<std::size_t> (i);
            ASSERT_FLOAT_EQ (dry[k], x[k] * gain);
            // Modes 2 and 5 keep this value: both return dry. Modes 0 and 1 both give the mix.
            float expected = dry[k];

            if (mode <= 1)
                expected = wet[k] * 0.5f + dry[k] * 0.5f;
            else if (mode == 3)
                expected = wet[k];
            else if (mode == 4)
                expected = wet[k] - dry[k];

            ASSERT_FLOAT_EQ (y[i], expected) << "mode " << mode << " sample " << i;
        }
    }
}

// Every setting that shapes the coefficients must trigger a redesign when it changes.
TEST (CutAndBandFilter, EveryDesignFieldTriggersARedesign)
{
    CutAndBandSettings base;
    // All sections are on and the band has a gain, since a change to a section that does not run
    // would leave the response as it was and prove nothing.
    base.highPassOn = base.lowPassOn = base.bandOn = true;
    base.cutFrequencyA = 8000.0f;
    base.cutFrequencyB = 200.0f;
    base.bandGainDb = 6.0f;

    const std::pair<const char*, std::function<void (CutAndBandSettings&)>> changes[] = {
        { "lowPassOn", [] (auto& s) { s.lowPassOn = false; } },
        { "bandOn", [] (auto& s) { s.bandOn = false; } },
        { "highPassOn", [] (auto& s) { s.highPassOn = false; } },
        { "cutFrequencyA", [] (auto& s) { s.cutFrequencyA = 6000.0f; } },
        { "cutFrequencyB", [] (auto& s) { s.cutFrequencyB = 300.0f; } },
        { "bandFrequency", [] (auto& s) { s.bandFrequency = 1200.0f; } },
        { "lowPassSlope", [] (auto& s) { s.lowPassSlope = 5; } },
        { "highPassSlope", [] (auto& s) { s.highPassSlope = 5; } },
        { "bandType", [] (auto& s) { s.bandType = 2; } },
        { "bandGainDb", [] (auto& s) { s.bandGainDb = 3.0f; } },
        { "bandQ", [] (auto& s) { s.bandQ = 3.0f; } },
    };

    for (const auto& [name, change] : changes)
    {
        auto f = preparedFilter (base);
        auto changed = base;
        change (changed);
        f.applySettings (changed);
        const auto fresh = preparedFilter (changed);

        // A stale coefficient shows up as a gap between the filter updated in place and one
        // designed from the changed settings. The probes are spread so that the changes reach
        // them: moving the high-pass from 200 to 300 Hz, for example, lowers the level at 150 Hz.
        for (const float probe : { 150.0f, 1000.0f, 1200.0f, 7000.0f, 12000.0f })
            EXPECT_NEAR (f.getResponseDb (probe), fresh.getResponseDb (probe), 1e-4f) << name << " at " << probe;
    }

    // A change within 1e-6 counts as none; the coefficients stay as designed.
    auto f = preparedFilter (base);
    const auto before = f.getSection (0, CutAndBandFilter::bandSection);
    auto tiny = base;
    // Floats just above 6 are about 4.8e-7 apart, so the sum is the next float after 6: a real
    // change, but within the tolerance.
    tiny.bandGainDb += 5.0e-7f;
    f.applySettings (tiny);
    EXPECT_EQ (f.getSection (0, CutAndBandFilter::bandSection).b0, before.b0);
}

TEST (CutAndBandFilter, StatesCarryAcrossBlocksAndClear)
{
    CutAndBandSettings s;
    s.highPassOn = true;
    // Slope 4 is order 6, so three biquads have states to carry over the block border.
    s.highPassSlope = 4;
    s.cutFrequencyB = 500.0f;
    const auto x = sine (700.0, 48000.0, 1000);

    // One block of 1000 equals blocks of 300 + 700, which needs the states to carry over, and
    // a block longer than the prepared size grows the scratch.
    auto whole = preparedFilter (s, 48000.0, 1, 1000);
    const auto* a = whole.processSelect (0, x.data(), 1000, 3);
    const std::vector<float> one (a, a + 1000);
    auto split = preparedFilter (s, 48000.0, 1, 64);
    const auto* b1 = split.processSelect (0, x.data(), 300, 3);
    // The samples are copied before the next call, which may write its result to the same buffer.
    const std::vector<float> first (b1, b1 + 300);
    const auto* b2 = split.processSelect (0, x.data() + 300, 700, 3);

    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (first[static_cast<std::size_t> (i)], one[static_cast<std::size_t> (i)]);

    for (int i = 0; i < 700; ++i)
        ASSERT_EQ (b2[i], one[static_cast<std::size_t> (300 + i)]);

    // After clearStates the filter answers like a fresh one.
    split.clearStates();
    const auto* again = split.processSelect (0, x.data(), 1000, 3);

    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (again[i], one[static_cast<std::size_t> (i)]);
}

TEST (CutAndBandFilter, ChannelsKeepTheirOwnStates)
{
    CutAndBandSettings s;
    s.lowPassOn = true;
    s.cutFrequencyA = 1000.0f;
    auto f = preparedFilter (s, 48000.0, 2, 256);
    const auto x = sine (3000.0, 48000.0, 256);
    const std::vector<float> silence (256, 0.0f);

    // Channel 0 runs first so that its states are not zero. If channel 1 shared them, their decay
    // would be heard in its silence.
    f.process (0, x.data(), 256);
    const auto* quiet = f.processSelect (1, silence.data(), 256, 3);

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (quiet[i], 0.0f);
}

TEST (CutAndBandFilter, InitGlideRestsOnTheDefaults)
{
    CutAndBandGlide glide;
    // The values set here differ from the defaults, so a checked field that initGlide left alone
    // would fail below.
    glide.initialised = true;
    glide.current.bandGainDb = 4.0f;
    glide.lastTarget.mix = 0.2f;
    glide.dither = { 7, 99u, 0.3f };
    glide.increments[2] = 1.0f;

    CutAndBandFilter::initGlide (glide);
    EXPECT_FALSE (glide.initialised);
    EXPECT_EQ (glide.current.bandGainDb, 0.0f);
    EXPECT_EQ (glide.lastTarget.mix, 1.0f);
    EXPECT_EQ (glide.current.cutFrequencyB, 90.0f);
    // Block -1 and generator state 0 mean that nothing has been drawn yet, so the next draw seeds
    // the generator.
    EXPECT_EQ (glide.dither.blockId, -1);
    EXPECT_EQ (glide.dither.rngState, 0u);
    EXPECT_EQ (glide.increments[2], 0.0f);
}
