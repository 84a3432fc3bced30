/*
 * Checks the loudness equaliser from its settings to its sound: which filter sections it designs,
 * which responses it reports, how it moves to new settings block by block, and how it behaves
 * outside its prepared range. Settings go into a Loudness engine that the equaliser reads through
 * a pointer. A prepare call designs for the settings of that moment, and values written later are
 * taken up during processing. Free helpers work out gain, corner and Q from section coefficients,
 * independently of the reported responses. The settings update runs in channel 0's call and
 * reaches the other channels too, so channel 0 goes first.
 */
#include "engine/LoudnessEQ.h"

#include "AllocationCounter.h"
#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int blockLength = 480;

using Section = LoudnessEQ::Section;
using SectionList = LoudnessEQ::SectionList;

// H(e^jw) of one section, from its coefficients alone.
std::complex<double> sectionAt (const Section& s, double w)
{
    // This z is the one-sample delay, e^-jw, so the polynomials below use it in rising powers. At
    // w = 0 it is 1 and at w = pi it is -1, which is why DC and Nyquist gains reduce to plain sums
    // of coefficients.
    const auto z = std::exp (std::complex<double> (0.0, -w));
    const auto h = (s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 + s.a1 * z + s.a2 * z * z);
    // A blended section mixes the filter with the dry signal. Where h is 0, as at the centre of a
    // notch, only 1 - blend remains, so a blend of 0.5 leaves about -6.02 dB instead of silence.
    return s.blended ? s.blend * h + (1.0 - s.blend) : h;
}

double listMagnitude (const SectionList& list, double w)
{
    // Sections run in series, so their complex responses multiply. An empty list stays at 1, which
    // is 0 dB.
    std::complex<double> h { 1.0, 0.0 };

    for (int i = 0; i < list.count; ++i)
        h *= sectionAt (list.sections[static_cast<std::size_t> (i)], w);

    return std::abs (h);
}

// The list must not cancel the probed frequency completely, because log10 (0) would give minus
// infinity. The output gain is not part of the result, as it is not held in the sections.
double listGainDb (const SectionList& list, double frequency, double rate)
{
    return 20.0 * std::log10 (listMagnitude (list, 2.0 * pi * frequency / rate));
}

// The centre (or corner) frequency and Q of a second-order cookbook section, recovered from its
// coefficients: 1 + a2 = 2 / a0 gives cos w0 = -a1 / (1 + a2), and alpha (divided by A for a
// peak) is (1 - a2) / (1 + a2).
struct SecondOrderShape
{
    double frequency;
    double q;
};

// Pass the band's applied gain for a bell and leave it at 0 for a pass filter. It scales only
// alpha, and so only the Q: the frequency comes out right even with a wrong gain.
SecondOrderShape shapeOf (const Section& s, double rate, double peakGainDb = 0.0)
{
    const auto w0 = std::acos (-s.a1 / (1.0 + s.a2));
    // This is the cookbook's A, whose square is the linear peak gain, hence 40 and not 20. For 13
    // dB it is about 2.11, and leaving it out would make the recovered Q too large by that factor.
    const auto a = std::pow (10.0, peakGainDb / 40.0);
    const auto alpha = a * (1.0 - s.a2) / (1.0 + s.a2);
    return { w0 * rate / (2.0 * pi), std::sin (w0) / (2.0 * alpha) };
}

// The seed is fixed by each caller, so a test sees the same samples on every run with a given
// standard library. The amplitude stays within half of full scale.
std::vector<float> noise (int count, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    std::vector<float> samples (static_cast<std::size_t> (count));

    for (auto& x : samples)
        x = distribution (generator);

    return samples;
}

// An engine whose equaliser is flat (every band and cut filter off, weight 100 %) and whose
// settings glide in one block, with 480-sample blocks.
class LoudnessEQTest : public testing::Test
{
protected:
    // Every setting the tests rely on is written here, so they do not depend on the engine's
    // defaults. Nothing is prepared yet: a test first changes what it needs and then calls
    // prepare, or writes after prepare to watch the change being taken up.
    LoudnessEQTest()
    {
        setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0);
        setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, static_cast<float> (blockLength));
        // Zero times make a new setting arrive in full at the next update. Tests of gradual
        // movement override this with times of several blocks.
        setTiming (1, 0.0f, 0.0f);
        setFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, 0.0f);
        setFloat (PLUGIN_PARAM_FLOAT_EQ_WEIGHT, 100.0f);
        setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, 0.0f);
        setUtility (true, false, 0, 20.0f, 0.707f);
        setUtility (false, false, 0, 20000.0f, 0.707f);

        for (int b = 0; b < 8; ++b)
            setBand (b, false, LoudnessEQ::LOUDNESS_EQ_BAND_BELL, 1000.0f, 0.0f, 0.707f);
    }

    void setFloat (int index, float value) { engine.setFloat (index, false, value); }
    void setInt (int index, int value) { engine.setInt (index, value, false); }
    void setBool (int index, bool value) { engine.setBool (index, value, false); }

    // Ballistics type and the attack and release times in samples.
    void setTiming (int ballistics, float attackSamples, float releaseSamples)
    {
        setInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE, ballistics);
        setInt (PLUGIN_PARAM_INT_ATTACK_UNITS, 0);
        setInt (PLUGIN_PARAM_INT_RELEASE_UNITS, 0);
        setFloat (PLUGIN_PARAM_FLOAT_ATTACK, attackSamples);
        setFloat (PLUGIN_PARAM_FLOAT_RELEASE, releaseSamples);
    }

    // Writes one of the two cut filters, high-pass or low-pass. The slope is an index, not a
    // number of decibels: the design cases below use 0 for 12, 1 for 18, 3 for 36 and 4 for 48 dB
    // per octave.
    void setUtility (bool highPass, bool enabled, int slope, float frequency, float q)
    {
        setBool (highPass ? PLUGIN_PARAM_BOOL_EQ_UTIL_HP_ENABLED : PLUGIN_PARAM_BOOL_EQ_UTIL_LP_ENABLED, enabled);
        setInt (highPass ? PLUGIN_PARAM_INT_EQ_UTIL_HP_SLOPE : PLUGIN_PARAM_INT_EQ_UTIL_LP_SLOPE, slope);
        setFloat (highPass ? PLUGIN_PARAM_FLOAT_EQ_UTIL_HP_FREQ : PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_FREQ, frequency);
        setFloat (highPass ? PLUGIN_PARAM_FLOAT_EQ_UTIL_HP_Q : PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_Q, q);
    }

    // The band is counted from 0 and added to the index of band 1, so this needs each group of
    // eight band parameters to be consecutive in the parameter list. Band 2 here is therefore the
    // one the parameters call band 3.
    void setBand (int band, bool enabled, int type, float frequency, float gainDb, float q)
    {
        setBool (PLUGIN_PARAM_BOOL_EQ_BAND1_ENABLED + band, enabled);
        setInt (PLUGIN_PARAM_INT_EQ_BAND1_TYPE + band, type);
        setFloat (PLUGIN_PARAM_FLOAT_EQ_BAND1_FREQ + band, frequency);
        setFloat (PLUGIN_PARAM_FLOAT_EQ_BAND1_GAIN + band, gainDb);
        setFloat (PLUGIN_PARAM_FLOAT_EQ_BAND1_Q + band, q);
    }

    void prepare (int channels = 2, double rate = 48000.0) { eq.prepare (channels, rate, std::nullopt); }

    // Dereferences without a check. The equaliser returns null for a channel outside the prepared
    // range, so call this only after prepare and with a valid channel.
    const LoudnessEQ::ChannelFilter& channel (int c) const { return *eq.getChannelFilter (c); }
    const SectionList& processing (int c = 0) const { return channel (c).activeBank().processing; }

    // One block on every channel, channel 0 first; the outputs are returned per channel.
    std::vector<std::vector<float>> processBlock (const std::vector<float>& input)
    {
        std::vector<std::vector<float>> outputs;

        for (int c = 0; c < eq.getNumChannels(); ++c)
        {
            outputs.emplace_back (input.size());
            // The divisor of 1 leaves the input level alone. Any output sample type can be used by
            // calling processChannel directly; this helper is for float only.
            eq.processChannel (c, input.data(), outputs.back().data(), static_cast<int> (input.size()), 1.0);
        }

        return outputs;
    }

    // The engine is declared before the equaliser that points to it, so it is constructed first
    // and destroyed last. Swapping the two members would leave the equaliser with a pointer to a
    // dead engine during destruction.
    Loudness engine;
    LoudnessEQ eq { &engine };
};

//==================================================================================================
// Design

struct UtilityCase
{
    const char* name;
    bool highPass;
    int slope;
    float q;
    bool firstOrder;
    // The expected Q of each biquad in list order. A first-order section is not counted here,
    // because it has no Q.
    std::vector<double> qs;
};

TEST_F (LoudnessEQTest, UtilityFiltersSplitIntoButterworthSections)
{
    // A user Q of 1.414 is twice the neutral 0.707, and that factor of 2 is shared equally by the
    // biquads. With four of them each gets 2^(1/4), about 1.189, so their product is doubled as a
    // whole; a single biquad takes the full 2.
    const auto root4 = std::pow (2.0, 0.25);
    const UtilityCase cases[] = {
        { "48 dB/oct high-pass", true, 4, 0.707f, false, { 0.510, 0.601, 0.900, 2.563 } },
        { "48 dB/oct, Q doubled", true, 4, 1.414f, false, { 0.510 * root4, 0.601 * root4, 0.900 * root4, 2.563 * root4 } },
        { "18 dB/oct low-pass", false, 1, 0.707f, true, { 1.0 } },
        { "18 dB/oct, Q doubled", false, 1, 1.414f, true, { 2.0 } },
        { "12 dB/oct high-pass", true, 0, 0.707f, false, { 0.707 } },
        { "36 dB/oct low-pass", false, 3, 0.707f, false, { 0.518, 0.707, 1.932 } },
    };

    const double rate = 48000.0;
    const float corner = 1000.0f;

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        // Both cut filters are switched off first, since the previous case may have enabled the
        // other one and its sections would be counted as well.
        setUtility (true, false, 0, corner, 0.707f);
        setUtility (false, false, 0, corner, 0.707f);
        setUtility (test.highPass, true, test.slope, corner, test.q);
        prepare (1, rate);

        const auto& list = processing();
        // An odd-order filter puts its first-order section at index 0, so the biquads start at 1.
        // For 18 dB per octave that makes two sections in all: one real pole and one biquad with Q
        // 1.
        const auto firstBiquad = test.firstOrder ? 1 : 0;
        ASSERT_EQ (list.count, firstBiquad + static_cast<int> (test.qs.size()));

        if (test.firstOrder)
        {
            // A real pole at the corner: a1 = (k - 1) / (k + 1), k = tan (pi f / fs).
            const auto& s = list.sections[0];
            const auto k = std::tan (pi * corner / rate);
            // Zero second-order coefficients show that this section is truly first order. At 1000
            // Hz and 48 kHz, k is about 0.0655 and a1 about -0.877.
            EXPECT_EQ (s.b2, 0.0);
            EXPECT_EQ (s.a2, 0.0);
            EXPECT_NEAR (s.a1, (k - 1.0) / (k + 1.0), 1.0e-12);
        }

        for (std::size_t i = 0; i < test.qs.size(); ++i)
        {
            const auto& s = list.sections[static_cast<std::size_t> (firstBiquad) + i];
            const auto shape = shapeOf (s, rate);
            EXPECT_NEAR (shape.q, test.qs[i], 0.001) << "biquad " << i;
            EXPECT_NEAR (shape.frequency, corner, 0.01) << "biquad " << i;

            // A high-pass blocks DC, a low-pass the Nyquist frequency.
            const auto blocked = test.highPass ? s.b0 + s.b1 + s.b2 : s.b0 - s.b1 + s.b2;
            EXPECT_NEAR (blocked, 0.0, 1.0e-12) << "biquad " << i;
        }
    }
}

struct BandCase
{
    const char* name;
    int type;
    float gainDb;
    float weightPercent;
    int sections;
    std::vector<std::pair<double, double>> probes; // frequency (Hz), expected gain of the list (dB)
};

TEST_F (LoudnessEQTest, BandGainsFollowTheirTypeAndTheWeight)
{
    const double rate = 48000.0;
    const double nyquist = rate / 2.0;
    // The gain is limited to 15 dB before the weight is applied, so 20 dB at weight 2 gives 15 * 2
    // = 30 dB, not 40 and not 15. Settings with no effect get no section at all: a weight of 0, a
    // notch whose gain is not negative, or a type outside the known ones. Shelves and tilts are
    // probed at DC and Nyquist, where they have reached their full gain.
    const BandCase cases[] = {
        { "bell limited to 15 dB", LoudnessEQ::LOUDNESS_EQ_BAND_BELL, 20.0f, 100.0f, 1, { { 1000.0, 15.0 } } },
        { "bell at weight 2", LoudnessEQ::LOUDNESS_EQ_BAND_BELL, 20.0f, 200.0f, 1, { { 1000.0, 30.0 } } },
        { "bell at weight 0", LoudnessEQ::LOUDNESS_EQ_BAND_BELL, 20.0f, 0.0f, 0, {} },
        { "bell cut", LoudnessEQ::LOUDNESS_EQ_BAND_BELL, -9.0f, 100.0f, 1, { { 1000.0, -9.0 } } },
        { "notch boost", LoudnessEQ::LOUDNESS_EQ_BAND_NOTCH, 3.0f, 100.0f, 0, {} },
        { "notch at 0 dB", LoudnessEQ::LOUDNESS_EQ_BAND_NOTCH, 0.0f, 100.0f, 0, {} },
        { "half notch", LoudnessEQ::LOUDNESS_EQ_BAND_NOTCH, -6.02f, 100.0f, 1, { { 1000.0, -6.02 }, { 0.0, 0.0 } } },
        { "tilt", LoudnessEQ::LOUDNESS_EQ_BAND_TILT, 6.0f, 100.0f, 2, { { 0.0, -6.0 }, { nyquist, 6.0 } } },
        { "low shelf", LoudnessEQ::LOUDNESS_EQ_BAND_LOW_SHELF, 6.0f, 100.0f, 1, { { 0.0, 6.0 }, { nyquist, 0.0 } } },
        { "high shelf", LoudnessEQ::LOUDNESS_EQ_BAND_HIGH_SHELF, -4.0f, 100.0f, 1, { { 0.0, 0.0 }, { nyquist, -4.0 } } },
        { "unknown type", 5, 6.0f, 100.0f, 0, {} },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        // The weight is written in every case, because the value of the case before would
        // otherwise carry over.
        setFloat (PLUGIN_PARAM_FLOAT_EQ_WEIGHT, test.weightPercent);
        setBand (0, true, test.type, 1000.0f, test.gainDb, 1.0f);
        // Preparing again designs at once for the new settings, so no block has to be processed
        // before the list can be read.
        prepare (1, rate);

        const auto& list = processing();
        ASSERT_EQ (list.count, test.sections);

        for (const auto& [frequency, gainDb] : test.probes)
            EXPECT_NEAR (listGainDb (list, frequency, rate), gainDb, 0.01) << frequency << " Hz";
    }
}

TEST_F (LoudnessEQTest, DesignDetailsOfNotchAndTilt)
{
    setBand (0, true, LoudnessEQ::LOUDNESS_EQ_BAND_NOTCH, 1000.0f, -6.02f, 1.0f);
    setBand (1, true, LoudnessEQ::LOUDNESS_EQ_BAND_TILT, 500.0f, 6.0f, 1.0f);
    prepare (1);

    const auto& list = processing();
    // One section for the notch and two for the tilt. They stand in band order, which the fixed
    // indices below depend on.
    ASSERT_EQ (list.count, 3);

    const auto& notch = list.sections[0];
    EXPECT_TRUE (notch.blended);
    // The blend is 1 - 10^(gain / 20): for -6.02 dB, 1 - 0.5 = 0.5. At the centre the notch itself
    // gives 0, so the dry share of 0.5 is all that is left.
    EXPECT_NEAR (notch.blend, 0.5, 0.001);
    EXPECT_NEAR (std::abs (sectionAt (notch, 2.0 * pi * 1000.0 / 48000.0)), 0.5, 0.001);

    // The tilt's low shelf cuts by the band gain and its high shelf boosts by it.
    const auto dbAt = [] (const Section& s, double w) { return 20.0 * std::log10 (std::abs (sectionAt (s, w))); };
    // Each shelf leaves the far end of the spectrum at 0 dB, so the two together run from -6 dB at
    // DC to +6 dB at Nyquist without disturbing each other there.
    EXPECT_FALSE (list.sections[1].blended);
    EXPECT_NEAR (dbAt (list.sections[1], 0.0), -6.0, 1.0e-6);
    EXPECT_NEAR (dbAt (list.sections[1], pi), 0.0, 1.0e-6);
    EXPECT_NEAR (dbAt (list.sections[2], 0.0), 0.0, 1.0e-6);
    EXPECT_NEAR (dbAt (list.sections[2], pi), 6.0, 1.0e-6);
}

TEST_F (LoudnessEQTest, AdaptiveQNarrowsWithTheGain)
{
    struct Case
    {
        bool adaptive;
        float q;
        double expected;
    };

    // At 13 dB the adaptive setting raises a Q of 1 to the square root of 10, about 3.16. The same
    // factor on a Q of 20 would give about 63, but the result is held at 20.
    const Case cases[] = { { false, 1.0f, 1.0 }, { true, 1.0f, std::sqrt (10.0) }, { true, 20.0f, 20.0 } };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (testing::Message() << "adaptive " << test.adaptive << ", Q " << test.q);
        setBool (PLUGIN_PARAM_BOOL_EQ_ADAPTIVE_Q, test.adaptive);
        setBand (0, true, LoudnessEQ::LOUDNESS_EQ_BAND_BELL, 1000.0f, 13.0f, test.q);
        prepare (1);

        ASSERT_EQ (processing().count, 1);
        // The band gain is passed on so that shapeOf can take A out of alpha. The tolerance is
        // relative, so the case with Q 20 is judged as strictly as the one with Q 1.
        EXPECT_NEAR (shapeOf (processing().sections[0], 48000.0, 13.0).q, test.expected, test.expected * 1.0e-4);
    }
}

TEST_F (LoudnessEQTest, FrequenciesStayWithinTheDesignableRange)
{
    const double rate = 44100.0;
    setUtility (false, true, 0, 30000.0f, 0.707f);
    setBand (0, true, LoudnessEQ::LOUDNESS_EQ_BAND_BELL, 5.0f, 6.0f, 1.0f);
    prepare (1, rate);

    const auto& list = processing();
    ASSERT_EQ (list.count, 2);
    // The bell asked for 5 Hz and is raised to 20 Hz. The low-pass asked for 30000 Hz, above the
    // Nyquist frequency of 22050 Hz, and is lowered to 98 % of it, 21609 Hz. Bands come before the
    // low-pass in the list.
    EXPECT_NEAR (shapeOf (list.sections[0], rate, 6.0).frequency, 20.0, 0.01);
    EXPECT_NEAR (shapeOf (list.sections[1], rate).frequency, 0.98 * 22050.0, 0.05);
}

TEST_F (LoudnessEQTest, TheFullestDesignHoldsEverySection)
{
    // Each cut filter at its steepest tested slope takes four biquads and each tilt takes two, so
    // the list holds 4 + 8 * 2 + 4 = 24 sections. A band type needing more than two sections would
    // need a larger maxSections.
    setUtility (true, true, 4, 30.0f, 0.707f);
    setUtility (false, true, 4, 18000.0f, 0.707f);

    for (int b = 0; b < 8; ++b)
        setBand (b, true, LoudnessEQ::LOUDNESS_EQ_BAND_TILT, 200.0f * static_cast<float> (b + 1), 3.0f, 1.0f);

    prepare (1);

    // Both lists of a bank must have room for the full design, the one used for audio and the one
    // used for display.
    EXPECT_EQ (processing().count, LoudnessEQ::maxSections);
    EXPECT_EQ (channel (0).activeBank().display.count, LoudnessEQ::maxSections);
}

TEST_F (LoudnessEQTest, GainRangeFollowsTheWeight)
{
    struct Case
    {
        float weightPercent;
        float minimum, maximum;
        float upperGain, lowerGain;
    };

    // At full weight the range is 30 dB either way and the two limit lines lie at 15 dB, which is
    // 10^(15 / 20) = 10^0.75. Half the weight halves all of these in decibels. At weight 0 the
    // lines meet at a gain of 1, but the range keeps 0.3 dB on either side and so never has zero
    // height.
    const Case cases[] = {
        { 100.0f, -30.0f, 30.0f, std::pow (10.0f, 0.75f), std::pow (10.0f, -0.75f) },
        { 50.0f, -15.0f, 15.0f, std::pow (10.0f, 0.375f), std::pow (10.0f, -0.375f) },
        { 0.0f, -0.3f, 0.3f, 1.0f, 1.0f },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.weightPercent);
        setFloat (PLUGIN_PARAM_FLOAT_EQ_WEIGHT, test.weightPercent);
        prepare (2);

        for (int c = 0; c < 2; ++c)
        {
            const auto range = eq.getGainRangeDb (c);
            EXPECT_NEAR (range.first, test.minimum, 1.0e-5f);
            EXPECT_NEAR (range.second, test.maximum, 1.0e-5f);

            // Response kinds 2 and 3 are the upper and lower limit lines, given as linear gain per
            // bin and not in decibels.
            const auto* upper = eq.getResponse (c, 2);
            const auto* lower = eq.getResponse (c, 3);
            ASSERT_NE (upper, nullptr);
            ASSERT_NE (lower, nullptr);

            // The lines are constant over frequency, so a sparse set of bins is enough.
            for (int k = 0; k < eq.getBinCount(); k += 511)
            {
                EXPECT_NEAR (upper[k], test.upperGain, 1.0e-5f);
                EXPECT_NEAR (lower[k], test.lowerGain, 1.0e-5f);
            }
        }
    }
}

//==================================================================================================
// Responses and processing

TEST_F (LoudnessEQTest, FlatSettingsPassAudioAtTheOutputGain)
{
    setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, 6.0f);
    // The band is enabled but at 0 dB, so it must add no section. The lists then stay empty and
    // the responses are exactly 1, which allows the equality test below.
    setBand (2, true, LoudnessEQ::LOUDNESS_EQ_BAND_BELL, 1000.0f, 0.0f, 1.0f);
    prepare (2);

    EXPECT_EQ (processing().count, 0);
    EXPECT_EQ (channel (0).activeBank().display.count, 0);
    // The output gain appears in the average gain but not in the responses, which stay at 1 in
    // spite of the 6 dB.
    EXPECT_FLOAT_EQ (eq.getAverageGainDb(), 6.0f);

    for (const auto kind : { 0, 1 })
    {
        const auto* response = eq.getResponse (1, kind);
        ASSERT_NE (response, nullptr);

        for (int k = 0; k < eq.getBinCount(); ++k)
            ASSERT_EQ (response[k], 1.0f) << "kind " << kind << ", bin " << k;
    }

    // The divisor scales the input before the gain.
    const auto input = noise (blockLength, 1);
    // A double output keeps the rounding of a float buffer out of the comparison, which is needed
    // for a tolerance of 1e-12.
    std::vector<double> output (input.size());
    eq.processChannel (0, input.data(), output.data(), blockLength, 2.0);

    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (output[i], input[i] / 2.0 * std::pow (10.0, 6.0 / 20.0), 1.0e-12) << i;
}

// A fixture with both cut filters and five different band types active, already prepared for two
// channels. Tests that write settings in their body therefore start from this finished design and
// see a change, not a first design.
class LoudnessEQResponseTest : public LoudnessEQTest
{
protected:
    LoudnessEQResponseTest()
    {
        setUtility (true, true, 2, 40.0f, 0.8f);
        setUtility (false, true, 1, 16000.0f, 0.707f);
        setBand (0, true, LoudnessEQ::LOUDNESS_EQ_BAND_LOW_SHELF, 200.0f, -3.0f, 0.707f);
        setBand (1, true, LoudnessEQ::LOUDNESS_EQ_BAND_BELL, 1000.0f, 6.0f, 2.0f);
        setBand (2, true, LoudnessEQ::LOUDNESS_EQ_BAND_NOTCH, 5000.0f, -12.0f, 4.0f);
        setBand (3, true, LoudnessEQ::LOUDNESS_EQ_BAND_HIGH_SHELF, 8000.0f, 4.0f, 0.707f);
        setBand (4, true, LoudnessEQ::LOUDNESS_EQ_BAND_TILT, 3000.0f, -2.0f, 0.5f);
        prepare (2);
    }
};

TEST_F (LoudnessEQResponseTest, ResponsesAreThoseOfTheDesignedSections)
{
    // In the order the filters are set up: two biquads for the high-pass, one section each for low
    // shelf, bell, notch and high shelf, two for the tilt, and a first-order section plus a biquad
    // for the low-pass.
    ASSERT_EQ (processing().count, 2 + 1 + 1 + 1 + 1 + 2 + 2);
    const auto bins = eq.getBinCount();
    ASSERT_GE (bins, 2);

    for (int c = 0; c < 2; ++c)
    {
        const auto& bank = channel (c).activeBank();

        for (const auto& [kind, list] : { std::pair { 0, &bank.processing }, std::pair { 1, &bank.display } })
        {
            const auto* response = eq.getResponse (c, kind);
            ASSERT_NE (response, nullptr);

            for (int k = 0; k < bins; ++k)
            {
                // Bins are spaced evenly from DC to Nyquist with both ends included, so the
                // divisor is bins - 1. With at least two bins it cannot be 0.
                const auto expected = listMagnitude (*list, pi * k / (bins - 1));
                ASSERT_NEAR (response[k], expected, 1.0e-5 * std::max (1.0, expected)) << "kind " << kind << ", bin " << k;
            }
        }
    }
}

TEST_F (LoudnessEQResponseTest, FilteredSinesFollowTheResponse)
{
    const auto bins = eq.getBinCount();
    ASSERT_NE (eq.getResponse (0, 0), nullptr);
    // The response is copied because the loop prepares the equaliser again, and the returned
    // pointer is not relied on after that.
    const std::vector<float> response (eq.getResponse (0, 0), eq.getResponse (0, 0) + bins);

    for (const auto bin : { 3, 85, 427, 1280, 3000 })
    {
        SCOPED_TRACE (bin);
        // Preparing again for every bin starts each sine from cleared filter memories, so no
        // ringing of the previous one is measured.
        eq.prepare (1, 48000.0, std::nullopt);

        // Two seconds to settle, then the peak over one more second.
        const auto w = pi * bin / (bins - 1);
        // Together 144000 samples, exactly 300 blocks of 480, so the last call below does not read
        // or write past the end of the buffers.
        const int settle = 96000, measure = 48000;
        std::vector<double> input (static_cast<std::size_t> (settle + measure));

        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = std::sin (w * static_cast<double> (i));

        std::vector<double> output (input.size());

        for (int start = 0; start < static_cast<int> (input.size()); start += blockLength)
            eq.processChannel (0, input.data() + start, output.data() + start, blockLength, 1.0);

        auto peak = 0.0;

        for (auto i = static_cast<std::size_t> (settle); i < output.size(); ++i)
            peak = std::max (peak, std::abs (output[i]));

        const auto expected = static_cast<double> (response[static_cast<std::size_t> (bin)]);
        EXPECT_NEAR (peak, expected, 0.002 * expected + 1.0e-6);
    }
}

TEST_F (LoudnessEQResponseTest, PerChannelAndInterleavedFormsAgree)
{
    // Settings that glide over several blocks, so that redesigns and crossfades happen.
    setTiming (3, 1440.0f, 1440.0f);
    LoudnessEQ interleaved { &engine };
    interleaved.prepare (2, 48000.0, std::nullopt);

    const auto left = noise (blockLength, 2);
    const auto right = noise (blockLength, 3);
    std::vector<double> frames (2 * blockLength);

    for (int i = 0; i < blockLength; ++i)
    {
        frames[static_cast<std::size_t> (2 * i)] = left[static_cast<std::size_t> (i)];
        frames[static_cast<std::size_t> (2 * i + 1)] = right[static_cast<std::size_t> (i)];
    }

    for (int block = 0; block < 8; ++block)
    {
        SCOPED_TRACE (block);

        // Settings change before either form has processed the block, so both see them at the same
        // update. A write between the two would make them differ.
        if (block == 1)
        {
            setBand (1, true, LoudnessEQ::LOUDNESS_EQ_BAND_BELL, 1500.0f, -6.0f, 1.0f);
            setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, -3.0f);
        }

        // Band 2 was a notch, so this changes the structure of a section and not just its values.
        if (block == 4)
            setBand (2, true, LoudnessEQ::LOUDNESS_EQ_BAND_BELL, 5000.0f, 3.0f, 1.0f);

        std::vector<double> perChannel[2] = { std::vector<double> (blockLength), std::vector<double> (blockLength) };
        // Channel 0 must come first, as its call runs the update for both channels. The samples
        // are then compared for exact equality: both forms have to do the same arithmetic in the
        // same order.
        eq.processChannel (0, left.data(), perChannel[0].data(), blockLength, 1.0);
        eq.processChannel (1, right.data(), perChannel[1].data(), blockLength, 1.0);

        std::vector<double> out (frames.size());
        interleaved.processInterleaved (frames.data(), out.data(), blockLength, 1.0);

        for (int i = 0; i < blockLength; ++i)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ (out[static_cast<std::size_t> (2 * i + c)], perChannel[c][static_cast<std::size_t> (i)])
                    << "channel " << c << ", sample " << i;
    }

    EXPECT_EQ (interleaved.getChannelFilter (0)->active, channel (0).active);
}

TEST_F (LoudnessEQResponseTest, SplitCallsEqualOneLongCall)
{
    // With settled settings a block is only a length: the memories carry across calls.
    const int sizes[] = { 1, 31, blockLength, blockLength + 1, 3 * blockLength + 7 };
    auto total = 0;

    for (const auto size : sizes)
        total += size;

    const auto input = noise (total, 4);
    LoudnessEQ split { &engine };
    split.prepare (2, 48000.0, std::nullopt);

    for (int c = 0; c < 2; ++c)
    {
        std::vector<float> whole (input.size()), pieces (input.size());
        // Channel 0 runs through the whole signal before channel 1 starts. That is fine here
        // because nothing changes; with moving settings the channels would have to take turns
        // block by block.
        eq.processChannel (c, input.data(), whole.data(), total, 1.0);

        auto start = 0;

        for (const auto size : sizes)
        {
            split.processChannel (c, input.data() + start, pieces.data() + start, size, 1.0);
            start += size;
        }

        for (int i = 0; i < total; ++i)
            ASSERT_EQ (pieces[static_cast<std::size_t> (i)], whole[static_cast<std::size_t> (i)]) << "channel " << c << ", sample " << i;
    }
}

//==================================================================================================
// Block update

struct GlideCase
{
    const char* name;
    int ballistics;
    std::vector<float> gains; // the applied band gain after each block
};

TEST_F (LoudnessEQTest, BandGainGlidesOneBlockAtATime)
{
    std::vector<float> natural, inertial;

    for (int k = 1; k <= 12; ++k)
    {
        // 4800 samples are ten blocks. Natural ballistics cover a tenth of the remaining distance
        // each time: 0.6, 1.14, 1.626 dB and so on, without arriving within twelve blocks.
        // Inertial ballistics move by a fixed tenth of the 6 dB, reach the goal after ten blocks
        // and then stand still.
        natural.push_back (static_cast<float> (6.0 * (1.0 - std::pow (0.9, k))));
        inertial.push_back (std::min (6.0f, 0.6f * static_cast<float> (k)));
    }

    const GlideCase cases[] = { { "Natural: direct", 1, natural }, { "Inertial: direct", 3, inertial } };
    const auto input = noise (blockLength, 5);

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        setTiming (test.ballistics, 4800.0f, 4800.0f);
        setBand (0, true, LoudnessEQ::LOUDNESS_EQ_BAND_BELL, 1000.0f, 0.0f, 1.0f);
        prepare (2);
        // Written after prepare, so the gain starts from 0 dB and has to glide. Written before, it
        // would be designed straight away.
        setFloat (PLUGIN_PARAM_FLOAT_EQ_BAND1_GAIN, 6.0f);

        for (std::size_t block = 0; block < test.gains.size(); ++block)
        {
            SCOPED_TRACE (block);
            std::vector<float> out (input.size());
            eq.processChannel (0, input.data(), out.data(), blockLength, 1.0);

            // The update of channel 0's call redesigned channel 1 too, whenever the gain moved;
            // its own call fades the new design in.
            const auto moved = test.gains[block] != (block == 0 ? 0.0f : test.gains[block - 1]);
            EXPECT_NEAR (channel (1).applied.bands[0].gainDb, test.gains[block], 1.0e-4f);
            EXPECT_EQ (channel (1).swapPending, moved);
            eq.processChannel (1, input.data(), out.data(), blockLength, 1.0);

            for (int c = 0; c < 2; ++c)
            {
                EXPECT_FALSE (channel (c).swapPending);
                // By the end of its call a channel has finished fading, so the bank in use was
                // designed for the settings now applied.
                EXPECT_FLOAT_EQ (channel (c).activeBank().designSettings.bands[0].gainDb, channel (c).applied.bands[0].gainDb);
            }
        }
    }
}

TEST_F (LoudnessEQTest, SettledSettingsNeverRedesign)
{
    setBand (0, true, LoudnessEQ::LOUDNESS_EQ_BAND_BELL, 1000.0f, 4.0f, 1.0f);
    prepare (2);
    const auto input = noise (blockLength, 6);

    for (int block = 0; block < 4; ++block)
    {
        // The cast gives the null output a sample type, which a bare nullptr does not carry. No
        // output is needed, because only the bank state is of interest.
        eq.processChannel (0, input.data(), static_cast<float*> (nullptr), blockLength, 1.0);
        EXPECT_FALSE (channel (1).swapPending);
        eq.processChannel (1, input.data(), static_cast<float*> (nullptr), blockLength, 1.0);
        // Bank 0 is in use after prepare. A single redesign would have moved the channel to
        // another bank.
        EXPECT_EQ (channel (0).active, 0);
        EXPECT_FALSE (eq.takeResponseChanged (0));
    }
}

TEST_F (LoudnessEQTest, DitheredGlideQuantisesEveryChannelAlike)
{
    setTiming (0, 4800.0f, 4800.0f);
    setFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, 4.0f);
    setBand (0, true, LoudnessEQ::LOUDNESS_EQ_BAND_BELL, 1000.0f, 0.0f, 1.0f);
    prepare (3);
    setFloat (PLUGIN_PARAM_FLOAT_EQ_BAND1_GAIN, 5.3f);

    const auto input = noise (blockLength, 7);
    // One block is enough: the first call updates all three channels, and the outputs are not
    // needed.
    processBlock (input);

    // The goal is quantised to the 1 dB grid through the current 0 dB (5 or 6 dB, by the
    // block's offset), and a tenth of it is covered: never the unquantised 0.53 dB.
    const auto first = channel (0).applied.bands[0].gainDb;
    EXPECT_TRUE (std::abs (first - 0.5f) < 1.0e-5f || std::abs (first - 0.6f) < 1.0e-5f) << first;

    // Exact equality shows that the channels share one quantised goal. If each drew its own
    // offset, one could head for 5 dB and another for 6 dB, and their filters would drift apart.
    for (int c = 1; c < 3; ++c)
        EXPECT_EQ (channel (c).applied.bands[0].gainDb, first) << c;
}

TEST_F (LoudnessEQTest, OutputGainChangeOnlyRampsTheGain)
{
    setBand (0, true, LoudnessEQ::LOUDNESS_EQ_BAND_BELL, 1000.0f, 5.0f, 1.0f);
    prepare (2);

    const auto input = noise (blockLength, 8);
    // A first block fills the filter memories, so the comparison below would notice if they were
    // lost when the gain changes.
    processBlock (input);
    EXPECT_FALSE (eq.takeResponseChanged (0));

    // A copy of the bank, memories included, which goes on filtering by itself at unity gain. It
    // shows what the sections alone would give for the next block.
    auto reference = channel (0).activeBank();
    reference.outputGain = 1.0;
    const auto oldActive = channel (0).active;

    setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, -6.0f);
    const auto outputs = processBlock (input);

    // The same sections carry on with their memories; only the gain moves, linearly over the
    // block, from 0 dB to -6 dB.
    const auto newGain = std::pow (10.0, -6.0 / 20.0);

    for (int i = 0; i < blockLength; ++i)
    {
        // The ramp counts from 1, so the first sample has already moved by 1/480 and the last one
        // is exactly at the new gain. Halfway, at i = 239, e is 0.5 and the gain is (1 + 0.501) /
        // 2, about 0.751.
        const auto e = static_cast<double> (static_cast<float> (i + 1) / static_cast<float> (blockLength));
        const auto expected = ((1.0 - e) + e * newGain) * reference.process (input[static_cast<std::size_t> (i)]);
        ASSERT_NEAR (outputs[0][static_cast<std::size_t> (i)], expected, 1.0e-6) << i;
    }

    const auto& now = channel (0).activeBank();
    // Even a change of gain alone goes through another bank, although it holds the same sections.
    // Its memories must equal those of the copy after the same 480 samples.
    EXPECT_NE (channel (0).active, oldActive);
    EXPECT_NEAR (now.outputGain, newGain, 1.0e-12);
    ASSERT_EQ (now.processing.count, reference.processing.count);

    for (int i = 0; i < now.processing.count; ++i)
    {
        EXPECT_EQ (now.processing.sections[static_cast<std::size_t> (i)].b0, reference.processing.sections[static_cast<std::size_t> (i)].b0);
        EXPECT_EQ (now.processing.sections[static_cast<std::size_t> (i)].a1, reference.processing.sections[static_cast<std::size_t> (i)].a1);
        EXPECT_EQ (now.state[static_cast<std::size_t> (i)].s1, reference.state[static_cast<std::size_t> (i)].s1);
    }

    // The responses leave out the output gain, so nothing has changed for a display that draws
    // them.
    EXPECT_FALSE (eq.takeResponseChanged (0));
    EXPECT_FALSE (eq.takeResponseChanged (1));
    EXPECT_FLOAT_EQ (eq.getAverageGainDb(), -6.0f);
}

struct MemoryCase
{
    const char* name;
    int type;
    float frequency;
    bool memoriesKept;
};

TEST_F (LoudnessEQTest, RedesignsInheritMemoriesOnlyForTheSameStructure)
{
    const MemoryCase cases[] = {
        { "bell moved from 1000 to 1200 Hz", LoudnessEQ::LOUDNESS_EQ_BAND_BELL, 1200.0f, true },
        { "bell turned into a notch", LoudnessEQ::LOUDNESS_EQ_BAND_NOTCH, 1000.0f, false },
    };

    const auto input = noise (blockLength, 9);

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        setBand (0, true, LoudnessEQ::LOUDNESS_EQ_BAND_BELL, 1000.0f, -6.0f, 1.0f);
        prepare (1);
        processBlock (input);

        const auto before = channel (0).activeBank().state[0];
        // Without memories different from 0, a bank that kept them and one that cleared them could
        // not be told apart.
        ASSERT_NE (before.s1, 0.0);

        setBand (0, true, test.type, test.frequency, -6.0f, 1.0f);

        // A call without samples runs the update and switches banks at once.
        float none = 0.0f;
        // The pointers must be valid even for zero samples, since a null input makes the call
        // return without an update. No sample is filtered, so inherited memories can be compared
        // exactly with those before.
        eq.processChannel (0, &none, &none, 0, 1.0);

        const auto& now = channel (0);
        EXPECT_FALSE (now.swapPending);
        EXPECT_EQ (now.activeBank().processing.count, 1);
        EXPECT_EQ (now.activeBank().designSettings.bands[0].type, test.type);
        // Moving the bell keeps the section's structure, so its memories still fit and avoid a
        // jump. A notch is another kind of section, so it starts from 0.
        EXPECT_EQ (now.activeBank().state[0].s1, test.memoriesKept ? before.s1 : 0.0);
        EXPECT_EQ (now.activeBank().state[0].s2, test.memoriesKept ? before.s2 : 0.0);
        EXPECT_TRUE (eq.takeResponseChanged (0));
        // Reading the flag clears it, so each change is reported once.
        EXPECT_FALSE (eq.takeResponseChanged (0));
    }
}

TEST_F (LoudnessEQTest, NullOutputStillAdvancesTheFilter)
{
    setBand (0, true, LoudnessEQ::LOUDNESS_EQ_BAND_BELL, 1000.0f, 6.0f, 1.0f);
    prepare (1);
    LoudnessEQ twin { &engine };
    twin.prepare (1, 48000.0, std::nullopt);

    // The change makes this block a redesign with a fade, so the run without output has to go
    // through the same bank switch as its twin and not just the same filtering.
    setFloat (PLUGIN_PARAM_FLOAT_EQ_BAND1_GAIN, 3.0f);
    const auto input = noise (blockLength, 10);
    std::vector<float> out (input.size());
    eq.processChannel (0, input.data(), static_cast<float*> (nullptr), blockLength, 1.0);
    twin.processChannel (0, input.data(), out.data(), blockLength, 1.0);

    EXPECT_FALSE (channel (0).swapPending);
    EXPECT_EQ (channel (0).active, twin.getChannelFilter (0)->active);
    EXPECT_EQ (channel (0).activeBank().state[0].s1, twin.getChannelFilter (0)->activeBank().state[0].s1);
    // Guards against both filters agreeing only because neither of them ran.
    EXPECT_NE (channel (0).activeBank().state[0].s1, 0.0);
}

TEST_F (LoudnessEQResponseTest, ProcessingAllocatesNothing)
{
    setTiming (1, 960.0f, 960.0f);
    LoudnessEQ interleaved { &engine };
    interleaved.prepare (2, 48000.0, std::nullopt);

    // Long enough for an interleaved stereo block; the per-channel calls use just the first half.
    // All buffers are created before counting begins.
    const auto input = noise (2 * blockLength, 11);
    std::vector<float> outFloat (input.size());
    std::vector<double> inDouble (input.begin(), input.end()), outDouble (input.size());

    std::size_t allocations = 0;

    for (int block = 0; block < 6; ++block)
    {
        // Redesigns, a structure change and a gain-only change on the way. The parameter writes
        // themselves belong to whoever writes them, not to the audio path.
        setFloat (PLUGIN_PARAM_FLOAT_EQ_BAND2_GAIN, static_cast<float> (block));
        setInt (PLUGIN_PARAM_INT_EQ_BAND1_TYPE, block % 2 == 0 ? 1 : 0);
        setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, -static_cast<float> (block));

        // Created after the parameter writes and read at the end of each pass, so only the four
        // processing calls are counted. They cover float and double on both sides, per channel and
        // interleaved.
        const ScopedAllocationCounter counter;
        eq.processChannel (0, input.data(), outFloat.data(), blockLength, 1.0);
        eq.processChannel (1, inDouble.data(), outDouble.data(), blockLength, 1.0);
        interleaved.processInterleaved (input.data(), outDouble.data(), blockLength, 1.0);
        interleaved.processInterleaved (inDouble.data(), outFloat.data(), blockLength, 2.0);
        allocations += counter.count();
    }

    EXPECT_EQ (allocations, 0u);
}

//==================================================================================================
// Bounds

TEST_F (LoudnessEQTest, CallsOutsideThePreparedChannelsDoNothing)
{
    // Before prepare there are no channels: the average gain is 0 dB, there is no response, and
    // processing leaves the output as it was.
    EXPECT_EQ (eq.getAverageGainDb(), 0.0f);
    EXPECT_EQ (eq.getResponse (0, 0), nullptr);

    float frame[2] = { 0.25f, 0.5f };
    // The value 7 does not occur in the input, so any write to the output shows up.
    float out[2] = { 7.0f, 7.0f };
    eq.processInterleaved (frame, out, 1, 1.0);
    eq.processChannel (0, frame, out, 2, 1.0);
    EXPECT_EQ (out[0], 7.0f);

    setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, 6.0f);
    prepare (2);

    // The nearest invalid channels on either side of the prepared 0 and 1.
    for (const auto c : { -1, 2 })
    {
        SCOPED_TRACE (c);

        for (const auto kind : { 0, 1, 2, 3 })
            EXPECT_EQ (eq.getResponse (c, kind), nullptr);

        EXPECT_FALSE (eq.takeResponseChanged (c));
        EXPECT_EQ (eq.getChannelFilter (c), nullptr);
        // An invalid channel still gets a usable range of 30 dB either way. The extra parentheses
        // keep the commas inside the braces from splitting the macro's arguments.
        EXPECT_EQ (eq.getGainRangeDb (c), (std::pair<float, float> { -30.0f, 30.0f }));

        eq.processChannel (c, frame, out, 2, 1.0);
        EXPECT_EQ (out[0], 7.0f);
        EXPECT_EQ (out[1], 7.0f);
    }

    // A null input or a divisor that cannot divide changes nothing, not even the filter memories.
    eq.processChannel (0, static_cast<const float*> (nullptr), out, 2, 1.0);

    // NaN needs its own case because it compares false with everything, so a test for equality
    // with 0 would let it through.
    for (const auto divisor : { 0.0, std::nan ("") })
    {
        eq.processChannel (0, frame, out, 2, divisor);
        eq.processInterleaved (frame, out, 1, divisor);
    }

    EXPECT_EQ (out[0], 7.0f);
    EXPECT_EQ (channel (0).activeBank().state[0].s1, 0.0);
    EXPECT_FLOAT_EQ (eq.getAverageGainDb(), 6.0f);
}

TEST_F (LoudnessEQTest, WithoutASampleRateAudioPassesAtTheOutputGain)
{
    setBand (0, true, LoudnessEQ::LOUDNESS_EQ_BAND_BELL, 1000.0f, 6.0f, 1.0f);
    setUtility (true, true, 4, 100.0f, 0.707f);
    prepare (1, 0.0);

    // With a rate of 0 no frequency can be turned into an angle, so prepare leaves the channel
    // undesigned although a band and a cut filter are enabled.
    EXPECT_FALSE (channel (0).designed);

    const auto input = noise (blockLength, 12);

    for (int block = 0; block < 2; ++block)
    {
        std::vector<float> out (input.size());
        eq.processChannel (0, input.data(), out.data(), blockLength, 1.0);

        // The output gain is 0 dB, a factor of 1, so the samples must come through exactly. The
        // second block shows that this still holds once the channel is marked as designed.
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], input[i]) << "block " << block << ", sample " << i;
    }

    // The flag is set during processing, but the design it stands for is an empty list.
    EXPECT_TRUE (channel (0).designed);
    EXPECT_EQ (processing().count, 0);
}
} // namespace
