/*
 * Exercises LoudnessContourFIR, a block-convolution filter that takes its kernel from stored
 * contour records and its gain, weight and phase mode from a Loudness engine. A test sets engine
 * parameters, optionally fills a TestKernelStore, calls prepare and then feeds processChannel.
 * Parameters set before prepare define the starting kernel; those set afterwards are picked up by
 * the next processing call, which crossfades from the active slot to the other one. With no stored
 * kernel the filter is a plain gain, which makes ramps readable sample by sample. Results are
 * compared with direct convolution, closed formulas or a second filter.
 */
#include "engine/LoudnessContourFIR.h"

#include "AllocationCounter.h"
#include "dsp/PluginMinimumPhase.h"
#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Kernels hold values a float represents exactly, as the stored records do.
std::vector<double> symmetricRandomKernel (int length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> value (-0.2f, 0.2f);
    std::vector<double> kernel (static_cast<size_t> (length));
    // Only the first half is drawn and each value is mirrored, because a record stores just that
    // half and relies on the symmetry.
    for (int i = 0; i <= length / 2; ++i)
        kernel[static_cast<size_t> (i)] = kernel[static_cast<size_t> (length - 1 - i)] = value (generator);
    // Must come after the loop, which also writes a random value to the centre.
    kernel[static_cast<size_t> (length / 2)] = 1.0;
    return kernel;
}

// A Hann-windowed low-pass of the given cutoff as a fraction of the rate: smooth enough to survive
// a change of rate.
std::vector<double> windowedLowPass (int length, double cutoff)
{
    std::vector<double> kernel (static_cast<size_t> (length));
    const auto centre = (length - 1) / 2;
    for (int i = 0; i < length; ++i)
    {
        const auto t = static_cast<double> (i - centre);
        // At the centre the quotient would be 0/0, so its limit of 2 * cutoff is used.
        const auto sinc = t == 0.0 ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * t) / (pi * t);
        // The window falls to 0 at both ends. The division needs a length of at least 2.
        const auto window = 0.5 - 0.5 * std::cos (2.0 * pi * i / (length - 1));
        // Rounding to float keeps this kernel identical to what kernelRecord stores.
        kernel[static_cast<size_t> (i)] = static_cast<float> (sinc * window);
    }
    return kernel;
}

std::vector<double> unitImpulse (int length)
{
    std::vector<double> kernel (static_cast<size_t> (length), 0.0);
    kernel[static_cast<size_t> (length / 2)] = 1.0;
    return kernel;
}

std::vector<double> noise (int length, unsigned seed)
{
    // A fixed seed repeats the same input, so filters compared with each other can be given
    // identical samples.
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    std::vector<double> samples (static_cast<size_t> (length));
    for (auto& s : samples)
        s = value (generator);
    return samples;
}

// Direct-form reference: samples before the start count as zero, and the output is cut to the
// input's length, so the tail after the last input sample is dropped. This matches what a filter
// returns for the same number of samples.
std::vector<double> convolve (const std::vector<double>& x, const std::vector<double>& h)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t j = 0; j < x.size(); ++j)
        for (size_t k = 0; k < h.size() && k <= j; ++k)
            y[j] += h[k] * x[j - k];
    return y;
}

// The stored form of an odd, symmetric kernel: the makeup, then the first half up to the centre.
std::vector<float> kernelRecord (float makeupDb, const std::vector<double>& kernel)
{
    // A 101-value kernel gives 1 + 51 = 52 floats. A one-value kernel gives two floats, or 8
    // bytes.
    std::vector<float> record { makeupDb };
    for (size_t i = 0; i <= kernel.size() / 2; ++i)
        record.push_back (static_cast<float> (kernel[i]));
    return record;
}

// A kernel store with one kernel per family for the flat contour type (0), which is the one the
// filter plays; it remembers every request.
struct TestKernelStore
{
    struct Request
    {
        int type, firstLevel, lastLevel;
        bool negative;
        double designRate;
    };

    // One record per sign of the contour weight. An empty vector means the store has no kernel for
    // that family.
    std::vector<float> positive, negative;
    std::vector<char> raw; // when set, answers every type-0 request with these bytes
    // Guards the request list during lookups. The tests read and clear the list without it, which
    // is fine only while no prepare is running.
    std::mutex mutex;
    std::vector<Request> requests;

    // The returned function captures this store by pointer and hands out pointers into its
    // vectors. The store must therefore outlive the filters that use it, and its records must not
    // change while a lookup result is still being read.
    LoudnessContourFIR::KernelLookup lookup()
    {
        return [this] (int type, int first, int last, bool isNegative, double rate)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                requests.push_back ({ type, first, last, isNegative, rate });
            }

            // An empty record is the answer for "no kernel"; it is not an error, unlike a record
            // of a wrong size.
            if (type != 0)
                return LoudnessContourFIR::KernelRecord {};

            if (! raw.empty())
                return LoudnessContourFIR::KernelRecord { raw.data(), raw.size() };

            const auto& record = isNegative ? negative : positive;
            // The size is given in bytes, not in floats.
            return record.empty() ? LoudnessContourFIR::KernelRecord {}
                                  : LoudnessContourFIR::KernelRecord { record.data(), record.size() * sizeof (float) };
        };
    }
};

// An engine whose channel values jump to their targets within one block, without dither, so that
// every parameter change is one kernel change.
class ContourFIR : public testing::Test
{
protected:
    // Zero attack and release make a changed gain or weight arrive within one block. Weight 100
    // plays the stored kernel alone, and phase mode 1 is the linear-phase form. Tests that need
    // glides or another mode override these values before calling prepare.
    ContourFIR()
    {
        engine.setFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, false, 0.0f);
        engine.setInt (PLUGIN_PARAM_INT_ATTACK_UNITS, 0, false);
        engine.setInt (PLUGIN_PARAM_INT_RELEASE_UNITS, 0, false);
        engine.setFloat (PLUGIN_PARAM_FLOAT_ATTACK, false, 0.0f);
        engine.setFloat (PLUGIN_PARAM_FLOAT_RELEASE, false, 0.0f);
        engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, 0.0f);
        setWeight (100.0f);
        setPhaseMode (1);
    }

    // The setters change only the engine. All filters of a test share it, so a change also reaches
    // a filter that was prepared earlier, at its next processing call.
    void setWeight (float percent) { engine.setFloat (PLUGIN_PARAM_FLOAT_CONTOUR_WEIGHT, false, percent); }
    void setGain (float db) { engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, db); }
    // Mode 0 is minimum phase without latency; mode 1 is linear phase, delayed by half the kernel.
    void setPhaseMode (int mode) { engine.setInt (PLUGIN_PARAM_INT_PHASE_MODE, mode, false); }

    // Every channel in turn, channel 0 first, one block at a time.
    static std::vector<double> run (LoudnessContourFIR& filter, const std::vector<double>& input, int blockLength,
                                    double divisor = 1.0)
    {
        std::vector<double> output (input.size(), 0.0);
        for (size_t at = 0; at < input.size(); at += static_cast<size_t> (blockLength))
        {
            // The last call is shortened to what is left: 300 samples in blocks of 64 end with a
            // call of 44.
            const auto n = static_cast<int> (std::min (input.size() - at, static_cast<size_t> (blockLength)));
            filter.processChannel (0, input.data() + at, output.data() + at, n, divisor);
        }
        return output;
    }

    Loudness engine;
    TestKernelStore store;
};

double maxDifference (const std::vector<double>& a, const std::vector<double>& b, size_t from = 0)
{
    // Compares up to the shorter length, so ranges of equal length have to be passed in for a full
    // check.
    double largest = 0.0;
    for (size_t i = from; i < std::min (a.size(), b.size()); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));
    return largest;
}
} // namespace

//==================================================================================================
TEST (LoudnessContourFIRSizes, FftSizesDesignRatesAndLevels)
{
    // The size is the smallest power of two not below twice the kernel length: 101 needs 202 and
    // gets 256, 128 fits 256 exactly, and 129 needs 258 and gets 512. Length 0 yields 1.
    for (const auto& [n, size] : std::vector<std::pair<int, int>> { { 0, 1 }, { 1, 2 }, { 2, 4 }, { 101, 256 }, { 128, 256 }, { 129, 512 } })
        EXPECT_EQ (LoudnessContourFIR::contourFftSize (n), size) << n;

    // A rate within about a thousandth of a hertz of a listed one uses that design; others, 0
    // included, fall back to 192000. So 48000.0005 maps to 48000, but 48000.002 does not.
    for (const auto& [rate, design] : std::vector<std::pair<double, double>> {
             { 48000.0005, 48000.0 }, { 44100.0, 44100.0 }, { 32000.0, 32000.0 }, { 22049.9995, 22050.0 },
             { 96000.0, 192000.0 }, { 48000.002, 192000.0 }, { 0.0, 192000.0 } })
        EXPECT_EQ (LoudnessContourFIR::designRateFor (rate), design) << rate;

    // The 11 entries cover types 0 to 10. The last two, like a negative type, have no levels.
    const int expectedLevels[] = { 1, 1, 1, 11, 11, 11, 1, 1, 1, 0, 0 };
    for (int type = 0; type < 11; ++type)
        EXPECT_EQ (LoudnessContourFIR::contourLevelCount (type), expectedLevels[type]) << type;
    EXPECT_EQ (LoudnessContourFIR::contourLevelCount (-1), 0);
}

TEST (LoudnessContourFIRKeys, LevelSelectionBySpl)
{
    // Eleven levels span 20 to 120 in steps of 10. For 87, (87 - 20) / 10 = 6.7 gives levels 6 and
    // 7 with fraction 0.7. Outside the span both indices sit on the nearest end, and NaN goes to
    // the first level. Exactly 20 already names level 1 as upper, but with fraction 0. With one
    // level or none there is nothing to blend.
    struct Case
    {
        int levels;
        float spl;
        int lower, upper;
        float fraction;
    };
    const Case cases[] = {
        { 11, 19.0f, 0, 0, 0.0f },   { 11, 125.0f, 10, 10, 0.0f }, { 11, 87.0f, 6, 7, 0.7f },
        { 11, 20.0f, 0, 1, 0.0f },   { 11, 119.5f, 9, 10, 0.95f }, { 11, 120.0f, 10, 10, 0.0f },
        { 11, -std::numeric_limits<float>::infinity(), 0, 0, 0.0f },
        { 11, std::numeric_limits<float>::infinity(), 10, 10, 0.0f },
        { 11, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0.0f },
        { 1, 87.0f, 0, 0, 0.0f },    { 0, 87.0f, 0, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.levels << " levels at " << c.spl);
        const auto blend = LoudnessContourFIR::selectLevels (c.levels, c.spl);
        EXPECT_EQ (blend.lower, c.lower);
        EXPECT_EQ (blend.upper, c.upper);
        EXPECT_NEAR (blend.fraction, c.fraction, 1.0e-5f);
    }
}

// The tolerance decides whether a parameter change leads to a new kernel. Default keys hold minus
// infinity, and the difference of two such values is NaN, so the comparison has to report them as
// equal in spite of that.
TEST (LoudnessContourFIRKeys, ValuesCountAsEqualBelowOneThousandth)
{
    const LoudnessContourFIR::KernelKey base { 0, 83.0f, 0.3f, -6.0f, 0.0f, false, false };

    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change) (LoudnessContourFIR::KernelKey&);
        bool equal;
    };
    const Case cases[] = {
        { "gain +0.0005 dB", [] (LoudnessContourFIR::KernelKey& k) { k.gain += 0.0005f; }, true },
        { "gain +0.002 dB", [] (LoudnessContourFIR::KernelKey& k) { k.gain += 0.002f; }, false },
        { "SPL +0.0005", [] (LoudnessContourFIR::KernelKey& k) { k.spl += 0.0005f; }, true },
        { "SPL +0.01", [] (LoudnessContourFIR::KernelKey& k) { k.spl += 0.01f; }, false },
        { "weight -0.002", [] (LoudnessContourFIR::KernelKey& k) { k.weight -= 0.002f; }, false },
        { "true gain +0.002", [] (LoudnessContourFIR::KernelKey& k) { k.trueGain += 0.002f; }, false },
        { "makeup", [] (LoudnessContourFIR::KernelKey& k) { k.makeup = true; }, false },
        { "bypass", [] (LoudnessContourFIR::KernelKey& k) { k.bypass = true; }, false },
        { "contour index", [] (LoudnessContourFIR::KernelKey& k) { k.contourIndex = 3; }, false },
    };

    for (const auto& c : cases)
    {
        // Each case starts from a fresh copy, so the changes do not add up.
        auto changed = base;
        c.change (changed);
        EXPECT_EQ (changed == base, c.equal) << c.name;
        // Equality is checked in both directions, since a tolerance written for one sign of the
        // difference would pass only one of them.
        EXPECT_EQ (base == changed, c.equal) << c.name;
    }

    // Two keys at minus infinity (an unprepared channel) are equal.
    EXPECT_TRUE (LoudnessContourFIR::KernelKey {} == LoudnessContourFIR::KernelKey {});
}

//==================================================================================================
TEST_F (ContourFIR, EmptyStoreGivesUnitKernelLengthInBothPhaseModes)
{
    for (const auto mode : { 0, 1 })
    {
        SCOPED_TRACE (mode);
        setPhaseMode (mode);
        LoudnessContourFIR filter (engine, store.lookup());
        // Clearing after construction leaves only the requests of this prepare call, not those of
        // the previous mode.
        store.requests.clear();
        filter.prepare (2, 48000.0, std::nullopt);

        // A length of 1 gives FFT size 2, 2 / 2 + 1 = 2 bins, a hop of 2 - 1 + 1 = 2 new samples
        // and no overlap.
        EXPECT_EQ (filter.getKernelLength(), 1);
        EXPECT_EQ (filter.getFftSize(), 2);
        EXPECT_EQ (filter.getBinCount(), 2);
        EXPECT_EQ (filter.getLatency(), 0);
        EXPECT_EQ (filter.getHopSize(), 2);
        EXPECT_EQ (filter.getOverlapLength(), 0);
        EXPECT_EQ (filter.getPhaseMode(), mode);

        // One request per type, level and family, each for one level at the design rate.
        EXPECT_EQ (store.requests.size(), 78u);
        for (const auto& r : store.requests)
        {
            EXPECT_EQ (r.firstLevel, r.lastLevel);
            EXPECT_EQ (r.designRate, 48000.0);
        }
    }
}

TEST_F (ContourFIR, PreparedResponsesAreFiniteAndEqualAcrossChannels)
{
    setWeight (30.0f);
    // Without a lookup argument the filter behaves as with an empty store, so weight 30 has no
    // shape to blend in.
    LoudnessContourFIR filter (engine);
    filter.prepare (2, 48000.0, std::nullopt);

    ASSERT_GT (filter.getBinCount(), 0);
    for (int c = 0; c < 2; ++c)
    {
        // Taking the flag also clears it, hence true and then false for the same channel.
        EXPECT_TRUE (filter.takeResponseChanged (c));
        EXPECT_FALSE (filter.takeResponseChanged (c));
        const auto* response = filter.getResponse (c, 0);
        ASSERT_NE (response, nullptr);
        for (int k = 0; k < filter.getBinCount(); ++k)
        {
            EXPECT_TRUE (std::isfinite (response[k]));
            EXPECT_GE (response[k], 0.0f);
            EXPECT_NEAR (response[k], filter.getResponse (0, 0)[k], 1.0e-6f);
        }
    }

    EXPECT_EQ (filter.getGainRangeDb(), std::make_pair (-30.0f, 30.0f));
    // A channel index outside the prepared range yields null or false instead of reading past the
    // channels.
    EXPECT_EQ (filter.getResponse (2, 0), nullptr);
    EXPECT_EQ (filter.getResponse (-1, 0), nullptr);
    EXPECT_FALSE (filter.takeResponseChanged (2));
    EXPECT_FALSE (filter.takeResponseChanged (-1));
}

// A contour the store has no kernel for stands in as the identity, so whatever its weight the
// filter is a plain gain, never silence.
TEST_F (ContourFIR, EmptyStoreKernelIsTheIdentityAtItsGainForEveryWeight)
{
    // The weight must drop out of the result: blending one identity with another leaves only the
    // gain, such as 10^(-6/20), about 0.501.
    struct Case
    {
        float weight, gainDb;
        double expected;
    };
    const Case cases[] = {
        { 0.0f, -6.0f, std::pow (10.0, -6.0 / 20.0) },
        { 100.0f, 0.0f, 1.0 },
        { 50.0f, 0.0f, 1.0 },
        { -50.0f, 6.0f, std::pow (10.0, 6.0 / 20.0) },
    };

    const auto input = noise (300, 7);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "weight " << c.weight << ", gain " << c.gainDb);
        setWeight (c.weight);
        setGain (c.gainDb);
        // The filter is created and prepared after the parameters are set, so it starts at the
        // target gain and no ramp disturbs the comparison.
        LoudnessContourFIR filter (engine);
        filter.prepare (3, 44100.0, std::nullopt);

        for (int ch = 0; ch < 3; ++ch)
            for (int k = 0; k < filter.getBinCount(); ++k)
                EXPECT_NEAR (filter.getResponse (ch, 0)[k], c.expected, 1.0e-6);

        // Each output sample is the input sample over the divisor times the kernel's one value.
        const auto output = run (filter, input, 64, 4.0);
        // With a one-value kernel no sample depends on an earlier one, so the boundaries between
        // the calls of 64 leave no trace.
        for (size_t i = 0; i < input.size(); ++i)
            EXPECT_NEAR (output[i], input[i] / 4.0 * c.expected, 1.0e-12);
    }
}

//==================================================================================================
TEST_F (ContourFIR, StoredKernelsSetLengthsAndSitCentred)
{
    // 61 stored values in a 101-value design: the shorter one starts 20 values in.
    store.positive = kernelRecord (0.0f, symmetricRandomKernel (101, 1));
    const auto shortKernel = symmetricRandomKernel (61, 2);
    store.negative = kernelRecord (0.0f, shortKernel);

    for (const auto mode : { 0, 1 })
    {
        setPhaseMode (mode);
        LoudnessContourFIR filter (engine, store.lookup());
        filter.prepare (1, 48000.0, std::nullopt);

        // The longest stored kernel sets the common length of 101. That gives 256 points, a hop of
        // 256 - 101 + 1 = 156, 256 / 2 + 1 = 129 bins and a linear-phase delay of (101 - 1) / 2 =
        // 50.
        EXPECT_EQ (filter.getKernelLength(), 101);
        EXPECT_EQ (filter.getFftSize(), 256);
        EXPECT_EQ (filter.getHopSize(), 156);
        EXPECT_EQ (filter.getBinCount(), 129);
        EXPECT_EQ (filter.getLatency(), mode == 1 ? 50 : 0);

        // The placement checks hold in both modes: the contour state keeps the centred kernel, and
        // the phase mode shows up only in the latency.
        const auto& placed = filter.getContourState (0).negativeKernels.at (0);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ (placed[static_cast<size_t> (i)], 0.0);
        for (int i = 0; i < 61; ++i)
            EXPECT_FLOAT_EQ (static_cast<float> (placed[static_cast<size_t> (20 + i)]),
                             static_cast<float> (shortKernel[static_cast<size_t> (i)]));
        // The kernel ends at 20 + 61 = 81; the rest of the FFT-sized buffer has to be zero
        // padding.
        for (int i = 81; i < 256; ++i)
            EXPECT_EQ (placed[static_cast<size_t> (i)], 0.0);

        // The identity state holds the unit impulse at the centre.
        EXPECT_EQ (filter.getContourState (LoudnessContourFIR::identityState).positiveKernels.at (0)[50], 1.0);
    }
}

TEST_F (ContourFIR, KernelsAreResampledFromTheDesignRate)
{
    // 199 values designed at 192 kHz become 100 at 96 kHz: the common length is then 101.
    const auto kernel = windowedLowPass (199, 0.02);
    store.positive = kernelRecord (0.0f, kernel);
    LoudnessContourFIR filter (engine, store.lookup());
    filter.prepare (1, 96000.0, std::nullopt);

    for (const auto& r : store.requests)
        EXPECT_EQ (r.designRate, 192000.0);

    EXPECT_EQ (filter.getDesignRate(), 192000.0);
    EXPECT_EQ (filter.getKernelLength(), 101);
    EXPECT_EQ (filter.getFftSize(), 256);
    EXPECT_EQ (filter.getLatency(), 50);

    // The rate ratio keeps the kernel's gain at low frequencies.
    const auto& placed = filter.getContourState (0).positiveKernels.at (0);
    // Half the rate means about half as many values, whose sum would halve the gain. A factor of
    // 192000 / 96000 = 2 makes up for it, so both magnitudes at 1000 Hz agree within a thousandth.
    const auto before = PluginMinimumPhase::magnitudeAt (kernel.data(), 199, 1000.0, 192000.0);
    const auto after = PluginMinimumPhase::magnitudeAt (placed.data(), 101, 1000.0, 96000.0);
    EXPECT_NEAR (after, before, 1.0e-3 * before);
}

TEST_F (ContourFIR, MalformedRecordFailsPrepareAndLeavesTheFilterInert)
{
    LoudnessContourFIR filter (engine, store.lookup());

    // Sizes 1 and 7 are not whole floats. Size 4 holds a makeup value but no kernel.
    for (const auto bytes : { 1, 4, 7 })
    {
        store.raw.assign (static_cast<size_t> (bytes), 0);
        EXPECT_THROW (filter.prepare (2, 48000.0, std::nullopt), std::length_error) << bytes;

        // The -5 marks samples that were not written: after a failed prepare the call returns
        // without touching the output, not even to clear it.
        std::vector<double> input (64, 1.0), output (64, -5.0);
        filter.processChannel (0, input.data(), output.data(), 64, 1.0);
        EXPECT_EQ (output, std::vector<double> (64, -5.0));
        EXPECT_EQ (filter.getResponse (0, 0), nullptr);
    }

    // Eight bytes are the shortest record: a makeup and a one-value kernel.
    const float oneValue[] = { 0.0f, 0.5f };
    store.raw.assign (reinterpret_cast<const char*> (oneValue), reinterpret_cast<const char*> (oneValue) + 8);
    // The same filter object is prepared again, showing that the earlier exceptions left nothing
    // behind that blocks a later success.
    filter.prepare (2, 48000.0, std::nullopt);
    EXPECT_EQ (filter.getKernelLength(), 1);
    EXPECT_NEAR (filter.getResponse (1, 0)[0], 0.5f, 1.0e-6f);
}

//==================================================================================================
TEST_F (ContourFIR, LinearPhaseConvolvesWithTheStoredKernel)
{
    struct Case
    {
        const char* name;
        std::vector<double> kernel;
    };
    const Case cases[] = {
        { "unit impulse", unitImpulse (101) },
        { "random kernel", symmetricRandomKernel (101, 4) },
    };

    const auto input = noise (1000, 5);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        store.positive = kernelRecord (0.0f, c.kernel);
        LoudnessContourFIR filter (engine, store.lookup());
        filter.prepare (1, 48000.0, std::nullopt);
        ASSERT_EQ (filter.getLatency(), 50);

        const auto output = run (filter, input, 64, 2.0);
        // The divisor is applied to the input, so the reference convolves the halved signal.
        auto scaled = input;
        for (auto& x : scaled)
            x /= 2.0;
        // So tight a bound is possible because the kernels hold values a float represents exactly;
        // storing them in a record loses nothing.
        EXPECT_LT (maxDifference (output, convolve (scaled, c.kernel)), 1.0e-12);
    }

    // The unit impulse delays by exactly the latency.
    store.positive = kernelRecord (0.0f, unitImpulse (101));
    LoudnessContourFIR filter (engine, store.lookup());
    filter.prepare (1, 48000.0, std::nullopt);
    const auto output = run (filter, input, 100);
    for (size_t i = 0; i < input.size(); ++i)
        EXPECT_NEAR (output[i], i < 50 ? 0.0 : input[i - 50], 1.0e-12) << i;
}

TEST_F (ContourFIR, MinimumPhaseUnitImpulsePlaysWithoutDelay)
{
    // An impulse at index 50 is a pure delay with a flat magnitude. Its minimum-phase form is an
    // impulse at index 0, so the output should equal the input. The bound is wider than in linear
    // phase because that form is computed numerically.
    store.positive = kernelRecord (0.0f, unitImpulse (101));
    setPhaseMode (0);
    LoudnessContourFIR filter (engine, store.lookup());
    filter.prepare (1, 48000.0, std::nullopt);
    ASSERT_EQ (filter.getLatency(), 0);

    const auto input = noise (600, 6);
    const auto output = run (filter, input, 128);
    EXPECT_LT (maxDifference (output, input), 1.0e-4);
}

TEST_F (ContourFIR, SplitCallsEqualOneLongCall)
{
    store.positive = kernelRecord (0.0f, symmetricRandomKernel (101, 8));
    setWeight (70.0f);

    for (const auto mode : { 0, 1 })
    {
        setPhaseMode (mode);
        LoudnessContourFIR whole (engine, store.lookup());
        whole.prepare (1, 48000.0, std::nullopt);
        const auto b = whole.getHopSize();
        ASSERT_EQ (b, 156);

        // Five hops and 11 samples, 791 in all, so the long call spans several transforms and ends
        // inside one.
        const auto input = noise (5 * b + 11, 9);
        std::vector<double> expected (input.size());
        whole.processChannel (0, input.data(), expected.data(), static_cast<int> (input.size()), 1.0);

        // The sizes sit around the hop of 156: single samples, a fraction, exactly one hop, one
        // sample more, and 475, which crosses several hops and leaves a call of 316. Output must
        // not depend on where a call ends within a hop.
        for (const auto size : { 1, 31, b, b + 1, 3 * b + 7 })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << ", calls of " << size);
            LoudnessContourFIR split (engine, store.lookup());
            split.prepare (1, 48000.0, std::nullopt);
            EXPECT_LT (maxDifference (run (split, input, size), expected), 1.0e-12);
        }
    }
}

TEST_F (ContourFIR, AllFourSampleTypePairsFilterAlike)
{
    store.positive = kernelRecord (0.0f, symmetricRandomKernel (101, 10));
    const auto input = noise (700, 11);
    // The noise is rounded to float and widened again, so the float and double inputs hold the
    // same values and the outputs can be compared exactly.
    std::vector<float> inputF (input.begin(), input.end());
    std::vector<double> inputD (inputF.begin(), inputF.end());

    // Each pair of types needs its own filter, since processing advances the channel's history.
    LoudnessContourFIR dd (engine, store.lookup()), fd (engine, store.lookup()), df (engine, store.lookup()),
        ff (engine, store.lookup());
    for (auto* f : { &dd, &fd, &df, &ff })
        f->prepare (1, 48000.0, std::nullopt);

    std::vector<double> outDD (input.size()), outFD (input.size());
    std::vector<float> outDF (input.size()), outFF (input.size());
    dd.processChannel (0, inputD.data(), outDD.data(), 700, 1.0);
    fd.processChannel (0, inputF.data(), outFD.data(), 700, 1.0);
    df.processChannel (0, inputD.data(), outDF.data(), 700, 1.0);
    ff.processChannel (0, inputF.data(), outFF.data(), 700, 1.0);

    EXPECT_EQ (outDD, outFD);
    for (size_t i = 0; i < input.size(); ++i)
    {
        // Only the final store rounds to float; filtering in float internally would break this
        // equality.
        EXPECT_EQ (outDF[i], static_cast<float> (outDD[i]));
        EXPECT_EQ (outFF[i], static_cast<float> (outDD[i]));
    }
}

//==================================================================================================
// Gain changes: the empty store turns every kernel into a gain, so the crossfade is visible
// sample by sample.

TEST_F (ContourFIR, MinimumPhaseCrossfadeRampsWithinTheBlockAndEndsOnTheNewKernel)
{
    setPhaseMode (0);
    setWeight (0.0f);
    LoudnessContourFIR filter (engine);
    filter.prepare (1, 48000.0, std::nullopt);

    const std::vector<double> ones (256, 1.0);
    std::vector<double> out (256);

    // A first call at the old gain settles the filter on slot 0, so the ramp starts from exactly
    // 1.
    filter.processChannel (0, ones.data(), out.data(), 256, 1.0);
    EXPECT_EQ (out, ones);

    // Takes effect in the next call, which starts the crossfade.
    setGain (-6.0f);
    const auto newGain = std::pow (10.0, -6.0 / 20.0);

    // 5000 samples are more than the crossfade buffers hold; the ramp still spans the whole call.
    const std::vector<double> longOnes (5000, 1.0);
    std::vector<double> faded (5000);
    filter.processChannel (0, longOnes.data(), faded.data(), 5000, 1.0);
    // The crossfade ends with the slots swapped and nothing pending, even though it ran in a
    // single long call.
    EXPECT_EQ (filter.getActiveSlot (0), 1);
    EXPECT_FALSE (filter.isCrossfadePending (0));

    auto previous = 1.0;
    for (int j = 0; j < 5000; ++j)
    {
        // Repeats the float arithmetic of the ramp (j + 1) / n. It starts at 1/5000, not 0, and
        // reaches 1 on the last sample, so the next call can continue on the new kernel without a
        // step.
        const auto y = static_cast<double> (static_cast<float> (j) * (1.0f / 5000.0f) + 1.0f / 5000.0f);
        EXPECT_NEAR (faded[static_cast<size_t> (j)], (1.0 - y) + y * newGain, 1.0e-6) << j;
        // No single step may exceed the ramp's share, (1 - 0.501) / 5000 or about 0.0001. A gap
        // between internally processed pieces would show up here.
        EXPECT_LE (std::abs (faded[static_cast<size_t> (j)] - previous), (1.0 - newGain) / 5000.0 + 1.0e-6) << j;
        previous = faded[static_cast<size_t> (j)];
    }

    filter.processChannel (0, ones.data(), out.data(), 256, 1.0);
    for (const auto v : out)
        EXPECT_NEAR (v, newGain, 1.0e-12);
}

TEST_F (ContourFIR, CrossfadeBetweenStoredKernelsIsClickFree)
{
    // From a stored kernel (weight 100) to a blend that is mostly the unit impulse (weight 30), on a
    // sine: no output step exceeds what the two kernels' own outputs and the ramp allow.
    constexpr float oldWeight = 100.0f, newWeight = 30.0f;
    store.positive = kernelRecord (0.0f, symmetricRandomKernel (101, 12));
    setPhaseMode (0);
    setWeight (oldWeight);

    LoudnessContourFIR filter (engine, store.lookup());
    filter.prepare (1, 48000.0, std::nullopt);

    constexpr int block = 512;
    std::vector<double> input (6 * block);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin (2.0 * pi * 440.0 * static_cast<double> (i) / 48000.0);

    std::vector<double> output (input.size());
    for (int b = 0; b < 6; ++b)
    {
        // Three blocks play the old kernel, block 3 crossfades, and blocks 4 and 5 play the new
        // kernel.
        if (b == 3)
            setWeight (newWeight);
        filter.processChannel (0, input.data() + b * block, output.data() + b * block, block, 1.0);
    }

    // The same input through filters that play each kernel alone.
    LoudnessContourFIR before (engine, store.lookup());
    setWeight (oldWeight);
    before.prepare (1, 48000.0, std::nullopt);
    // This run has to finish before the weight changes: the filters share the engine, and a later
    // call would start a crossfade of its own.
    const auto outBefore = run (before, input, block);
    setWeight (newWeight);
    LoudnessContourFIR after (engine, store.lookup());
    after.prepare (1, 48000.0, std::nullopt);
    const auto outAfter = run (after, input, block);

    // In the crossfade block the new slot plays the new kernel on the block and finishes the old
    // kernel's tail of the blocks before; the output mixes the slots with the ramp (j + 1) / n.
    auto headOnly = input, blockOnwards = input;
    // The input is split at the crossfade block. Convolution is linear, so the old kernel's tail
    // and the new kernel's part can be computed apart and added.
    std::fill (headOnly.begin() + 3 * block, headOnly.end(), 0.0);
    std::fill (blockOnwards.begin(), blockOnwards.begin() + 3 * block, 0.0);
    setWeight (oldWeight);
    LoudnessContourFIR oldTail (engine, store.lookup());
    oldTail.prepare (1, 48000.0, std::nullopt);
    const auto outOldTail = run (oldTail, headOnly, block);
    setWeight (newWeight);
    LoudnessContourFIR newPart (engine, store.lookup());
    newPart.prepare (1, 48000.0, std::nullopt);
    const auto outNewPart = run (newPart, blockOnwards, block);

    for (int j = 0; j < block; ++j)
    {
        const auto i = static_cast<size_t> (3 * block + j);
        const auto y = static_cast<double> (static_cast<float> (j) * (1.0f / block) + 1.0f / block);
        // At the first sample the old slot still has weight 511/512; at the last one only the new
        // slot is heard.
        EXPECT_NEAR (output[i], (1.0 - y) * outBefore[i] + y * (outOldTail[i] + outNewPart[i]), 1.0e-6) << j;
    }

    // Click-free: beyond the steps of the two slots' own outputs, a sample moves by at most the
    // ramp's 1/n share of the distance between them.
    auto newSlot = outAfter;
    // Only the crossfade block is replaced. Elsewhere the new slot is represented by the filter
    // that played the new kernel throughout.
    for (int j = 0; j < block; ++j)
        newSlot[static_cast<size_t> (3 * block + j)] = outOldTail[static_cast<size_t> (3 * block + j)]
                                                       + outNewPart[static_cast<size_t> (3 * block + j)];

    double ownStep = 0.0, spread = 0.0;
    for (size_t i = 1; i < input.size(); ++i)
    {
        ownStep = std::max ({ ownStep, std::abs (outBefore[i] - outBefore[i - 1]), std::abs (newSlot[i] - newSlot[i - 1]) });
        spread = std::max (spread, std::abs (outBefore[i] - newSlot[i]));
    }

    // Guards the check that follows: with nearly equal kernels the step limit would hold without
    // proving anything.
    ASSERT_GT (spread, 0.1); // the kernels differ audibly
    for (size_t i = 1; i < input.size(); ++i)
        EXPECT_LE (std::abs (output[i] - output[i - 1]), ownStep + spread / block + 1.0e-6) << i;

    EXPECT_LT (maxDifference (std::vector<double> (output.begin(), output.begin() + 3 * block), outBefore), 1.0e-6);
    // After the crossfade block the filter plays the new kernel alone.
    EXPECT_LT (maxDifference (std::vector<double> (output.begin() + 4 * block, output.end()),
                              std::vector<double> (outAfter.begin() + 4 * block, outAfter.end())),
               1.0e-6);
}

TEST_F (ContourFIR, LinearPhaseCrossfadeReachesTheMixAfterTheLatency)
{
    store.positive = kernelRecord (0.0f, unitImpulse (101));
    LoudnessContourFIR filter (engine, store.lookup());
    filter.prepare (1, 48000.0, std::nullopt);
    ASSERT_EQ (filter.getLatency(), 50);

    constexpr int n = 200;
    const std::vector<double> ones (n, 1.0);
    std::vector<double> out (n);
    // Fills the filter's history, so the second call starts from a steady 1 and not from the first
    // 50 samples of silence.
    filter.processChannel (0, ones.data(), out.data(), n, 1.0);

    setGain (-6.0f);
    const auto newGain = std::pow (10.0, -6.0 / 20.0);
    filter.processChannel (0, ones.data(), out.data(), n, 1.0);

    for (int j = 0; j < n; ++j)
    {
        // Input reaches the output 50 samples late, so the ramp waits as long. The last sample
        // gets (149 + 1) / 200 = 0.75 of the new gain.
        const auto y = j < 50 ? 0.0 : static_cast<double> (static_cast<float> (j - 50) * (1.0f / n) + 1.0f / n);
        EXPECT_NEAR (out[static_cast<size_t> (j)], (1.0 - y) + y * newGain, 1.0e-6) << j;
    }

    // The ramp's last quarter falls after the block and is not applied: the new slot plays alone.
    filter.processChannel (0, ones.data(), out.data(), n, 1.0);
    for (const auto v : out)
        EXPECT_NEAR (v, newGain, 1.0e-12);
}

TEST_F (ContourFIR, KeyChangesBelowOneThousandthOfADecibelInstallNothing)
{
    setWeight (0.0f);
    LoudnessContourFIR filter (engine);
    filter.prepare (2, 48000.0, std::nullopt);
    // Preparation marks each response as changed. Taking the flags here lets the later checks see
    // only the gain changes.
    filter.takeResponseChanged (0);
    filter.takeResponseChanged (1);

    // Both channels share one build at preparation and at every change.
    EXPECT_EQ (filter.getKernelBuildCount(), 1);

    std::vector<double> in (64, 1.0), out (64);
    const auto process = [&]
    {
        filter.processChannel (0, in.data(), out.data(), 64, 1.0);
        filter.processChannel (1, in.data(), out.data(), 64, 1.0);
    };

    // 0.0005 dB is within the key tolerance of the applied 0 dB, so the old kernel stays in its
    // slot.
    setGain (0.0005f);
    process();
    EXPECT_FALSE (filter.takeResponseChanged (0));
    EXPECT_EQ (filter.getActiveSlot (0), 0);
    EXPECT_EQ (filter.getKernelBuildCount(), 1);

    setGain (0.002f);
    process();
    EXPECT_TRUE (filter.takeResponseChanged (0));
    EXPECT_FALSE (filter.takeResponseChanged (0));
    EXPECT_TRUE (filter.takeResponseChanged (1));
    EXPECT_EQ (filter.getActiveSlot (0), 1);
    EXPECT_EQ (filter.getActiveSlot (1), 1);
    // Two channels changed but only one build was added: channel 1 reuses the kernel just built
    // for channel 0.
    EXPECT_EQ (filter.getKernelBuildCount(), 2);
    EXPECT_NEAR (filter.getAppliedKey (1).gain, 0.002f, 1.0e-7f);

    process();
    EXPECT_FALSE (filter.takeResponseChanged (0));
    EXPECT_EQ (filter.getActiveSlot (0), 1);
}

TEST_F (ContourFIR, GainsGlideTowardsTheParametersBlockByBlock)
{
    // A release of four blocks at a constant rate moves the gain a quarter of the way per block
    // and installs a kernel every block until it arrives.
    setWeight (0.0f);
    setGain (-12.0f);
    engine.setInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE, 2, false); // a constant rate
    // Release units were set to 0, so the time is passed as a number of samples: four engine
    // blocks.
    engine.setFloat (PLUGIN_PARAM_FLOAT_RELEASE, false, 4.0f * static_cast<float> (engine.getBlockSizeSamples()));
    LoudnessContourFIR filter (engine);
    filter.prepare (1, 48000.0, std::nullopt);
    const auto block = filter.getBlockSize();
    // The block size sizes the buffers below, and one call per block is what makes each call one
    // step of the glide.
    ASSERT_GT (block, 0);

    setGain (0.0f);
    std::vector<double> in (static_cast<size_t> (block), 1.0), out (static_cast<size_t> (block));

    for (int b = 1; b <= 5; ++b)
    {
        filter.processChannel (0, in.data(), out.data(), block, 1.0);
        // From -12 dB the gain moves 3 dB per call: -9, -6, -3, 0, and then it stays at 0.
        EXPECT_NEAR (filter.getAppliedKey (0).gain, std::min (0.0f, -12.0f + 3.0f * static_cast<float> (b)), 1.0e-4f) << b;
    }

    // One build at preparation plus four glide steps. The fifth call arrives with an unchanged key
    // and builds nothing.
    EXPECT_EQ (filter.getKernelBuildCount(), 5);
}

TEST_F (ContourFIR, ChannelThatCatchesUpWithChannel0TakesTheKernelChannel0Plays)
{
    // Rises glide at a constant rate over four blocks, falls jump. Restarting channel 1's glide
    // makes it slower, so it reaches 0 dB one block after channel 0 has settled there.
    setWeight (0.0f);
    setGain (-12.0f);
    engine.setInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE, 2, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_RELEASE, false, 4.0f * static_cast<float> (engine.getBlockSizeSamples()));
    LoudnessContourFIR filter (engine);
    filter.prepare (2, 48000.0, std::nullopt);
    const auto block = filter.getBlockSize();

    std::vector<double> in (static_cast<size_t> (block), 1.0), out0 (in.size()), out1 (in.size());
    const auto process = [&]
    {
        filter.processChannel (0, in.data(), out0.data(), block, 1.0);
        filter.processChannel (1, in.data(), out1.data(), block, 1.0);
    };

    setGain (0.0f);
    process();
    // Called after the first step, when both channels have moved equally far, so only the restart
    // separates them.
    filter.resetRamp (1);

    // Together with the call above these make five: channel 0 settles on the fourth, channel 1 on
    // the fifth.
    for (int b = 0; b < 4; ++b)
        process();

    ASSERT_NEAR (filter.getAppliedKey (0).gain, 0.0f, 1.0e-4f);
    ASSERT_NEAR (filter.getAppliedKey (1).gain, 0.0f, 1.0e-4f);

    // One more call, with no change left to fade, so the output shows the kernel each channel
    // ended up with. Had channel 1 taken an outdated kernel, its samples would differ from 1.
    process();
    for (size_t i = 0; i < in.size(); ++i)
    {
        EXPECT_NEAR (out0[i], 1.0, 1.0e-6);
        EXPECT_NEAR (out1[i], 1.0, 1.0e-6);
    }
    EXPECT_NEAR (filter.getResponse (1, 0)[0], 1.0f, 1.0e-5f);
}

TEST_F (ContourFIR, NullOutputAndEmptyCallsKeepTheFilterInStep)
{
    store.positive = kernelRecord (0.0f, symmetricRandomKernel (101, 13));
    setWeight (0.0f);
    LoudnessContourFIR a (engine, store.lookup()), b (engine, store.lookup());
    a.prepare (1, 48000.0, std::nullopt);
    b.prepare (1, 48000.0, std::nullopt);

    const auto input = noise (800, 14);
    std::vector<double> outA (800), outB (800);

    a.processChannel (0, input.data(), outA.data(), 200, 1.0);
    b.processChannel (0, input.data(), outB.data(), 200, 1.0);

    // A crossfade block: b runs it without an output.
    setWeight (100.0f);
    a.processChannel (0, input.data() + 200, outA.data() + 200, 200, 1.0);
    // The cast names the output's sample type, which a bare nullptr would not let the template
    // deduce.
    b.processChannel (0, input.data() + 200, static_cast<double*> (nullptr), 200, 1.0);
    // Still the vector's initial zero. The null call must nevertheless advance the history and
    // finish the crossfade, or the exact comparison of the next 400 samples would fail.
    EXPECT_EQ (outB[200], 0.0);

    a.processChannel (0, input.data() + 400, outA.data() + 400, 400, 1.0);
    b.processChannel (0, input.data() + 400, outB.data() + 400, 400, 1.0);
    EXPECT_EQ (std::vector<double> (outA.begin() + 400, outA.end()), std::vector<double> (outB.begin() + 400, outB.end()));

    // A call with no samples during a pending crossfade switches the slot without mixing.
    setWeight (50.0f);
    // The earlier crossfade left slot 1 active, so this one switches back to slot 0.
    a.processChannel (0, input.data(), outA.data(), 0, 1.0);
    EXPECT_EQ (a.getActiveSlot (0), 0);
    EXPECT_FALSE (a.isCrossfadePending (0));
}

TEST_F (ContourFIR, CallsOutsideTheContractDoNothing)
{
    setWeight (0.0f);
    LoudnessContourFIR filter (engine), reference (engine);
    filter.prepare (2, 48000.0, std::nullopt);
    reference.prepare (2, 48000.0, std::nullopt);

    const std::vector<double> in (64, 1.0);
    std::vector<double> out (64, -3.0);
    const std::vector<double> untouched (64, -3.0);

    // Set after both prepare calls, so a kernel change is waiting. A rejected call that consumed
    // it would put this filter out of step with the reference.
    setGain (-6.0f);
    // In order: channel beyond the last, negative channel, negative count, null input, zero
    // divisor and NaN divisor. Each must return before any state changes.
    filter.processChannel (2, in.data(), out.data(), 64, 1.0);
    filter.processChannel (-1, in.data(), out.data(), 64, 1.0);
    filter.processChannel (0, in.data(), out.data(), -5, 1.0);
    filter.processChannel (0, static_cast<const double*> (nullptr), out.data(), 64, 1.0);
    filter.processChannel (0, in.data(), out.data(), 64, 0.0);
    filter.processChannel (0, in.data(), out.data(), 64, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (out, untouched);
    EXPECT_EQ (filter.getActiveSlot (0), 0);

    // Neither the state nor the crossfade moved: the next block matches an untouched filter.
    std::vector<double> expected (64);
    // The first valid call crossfades in both filters, so exact equality covers the ramp as well
    // as the history.
    filter.processChannel (0, in.data(), out.data(), 64, 1.0);
    reference.processChannel (0, in.data(), expected.data(), 64, 1.0);
    EXPECT_EQ (out, expected);

    // The interleaved forms are not the FIR's.
    filter.processInterleaved (in.data(), out.data(), 32, 1.0);
    EXPECT_EQ (out, expected);
}

TEST_F (ContourFIR, MakeupAndNegativeWeightsChooseTheStoredGainAndFamily)
{
    store.positive = kernelRecord (6.0f, unitImpulse (101));
    store.negative = kernelRecord (-6.0f, unitImpulse (101));
    setGain (-3.0f);

    // The sign of the weight picks the family, and makeup adds that family's stored gain to the
    // output gain: 6 - 3 = 3 and -6 - 3 = -9. Without makeup the stored gain is ignored and -3
    // remains for either sign.
    struct Case
    {
        float weight;
        bool makeup;
        double gainDb;
    };
    const Case cases[] = {
        { 100.0f, false, -3.0 }, { 100.0f, true, 3.0 }, { -100.0f, true, -9.0 }, { -100.0f, false, -3.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "weight " << c.weight << (c.makeup ? " with makeup" : ""));
        setWeight (c.weight);
        engine.setBool (PLUGIN_PARAM_BOOL_ENABLE_MAKEUP_GAIN, c.makeup, false);
        LoudnessContourFIR filter (engine, store.lookup());
        filter.prepare (1, 48000.0, std::nullopt);

        const auto expected = std::pow (10.0, c.gainDb / 20.0);
        // The stored kernels are impulses, so each bin shows the same gain.
        for (int k = 0; k < filter.getBinCount(); ++k)
            EXPECT_NEAR (filter.getResponse (0, 0)[k], expected, 1.0e-5);
    }
}

TEST_F (ContourFIR, LfeChannelsStayOutOfTheAverageGain)
{
    setWeight (0.0f);
    setGain (-6.0f);
    LoudnessContourFIR filter (engine);

    // Asking before any prepare call must give 0 and not divide by a channel count of zero.
    EXPECT_EQ (filter.getAverageGainDb(), 0.0f);

    // A 5.1 layout supplies one LFE channel. It adds nothing to the sum but still counts in the
    // divisor: 5 * -6 / 6 = -5.
    filter.prepare (6, 48000.0, juce::AudioChannelSet::create5point1());
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ (filter.isLfeChannel (c), filter.getLayout()->getTypeOfChannel (c) == juce::AudioChannelSet::LFE) << c;

    // Five channels at -6 dB, divided by all six.
    EXPECT_NEAR (filter.getAverageGainDb(), -5.0f, 1.0e-5f);

    // Without channels there is nothing to average.
    filter.prepare (0, 48000.0, std::nullopt);
    EXPECT_EQ (filter.getAverageGainDb(), 0.0f);
    EXPECT_EQ (filter.getResponse (0, 0), nullptr);
}

TEST_F (ContourFIR, ProcessingAllocatesNothing)
{
    store.positive = kernelRecord (0.0f, symmetricRandomKernel (101, 15));
    setPhaseMode (0);
    setWeight (0.0f);
    LoudnessContourFIR filter (engine, store.lookup());
    filter.prepare (2, 48000.0, std::nullopt);

    const auto input = noise (2000, 16);
    std::vector<float> output (2000);
    // Both channels write to the same output, since only allocations matter here and not the
    // samples.
    const auto block = [&] (int at, int n)
    {
        filter.processChannel (0, input.data() + at, output.data() + at, n, 1.0);
        filter.processChannel (1, input.data() + at, output.data() + at, n, 1.0);
    };

    // A first block runs before counting starts, so the measured calls begin from a filter that is
    // already playing.
    block (0, 300);
    setWeight (100.0f); // the next block builds minimum-phase kernels and crossfades to them

    {
        const ScopedAllocationCounter counter;
        block (300, 300);
        // 1400 samples in one call span many hops, so long calls are covered as well as the
        // crossfade.
        block (600, 1400);
        EXPECT_EQ (counter.count(), 0u);
    }

    // Confirms that the kernel change really happened while allocations were counted; an idle
    // filter would also have counted zero.
    EXPECT_EQ (filter.getActiveSlot (0), 1);
}
