// Agreement of LoudnessMeterSet with libebur128, an independent implementation of the same
// standards, on the generated reference signals: the linked values against one reference meter
// of all channels, each channel's values against a one-channel reference meter with that
// channel's kind (dual mono for a stereo channel). Momentary and short-term after every block,
// integrated loudness, loudness range and peaks at the end.
//
// libebur128 forms a short-term block for the loudness range once a second, the set's states
// every 100 ms; the reference range is taken from libebur128's short-term loudness read at every
// 100 ms step, gated and ranked as EBU Tech 3342 defines.

#include "ReferenceSignals.h"

#include "dsp/LoudnessMeterSet.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace
{
using namespace ReferenceSignals;

struct MeterReferenceCase
{
    const char* name;
    uint64_t rate;
    Layout layout;
    std::vector<Segment> segments;
    int blockFrames; // length of every process call
    int blockSize = 0; // the set's nominal block size; 0: no running-sum histories
    std::optional<double> expectedIntegrated = {}; // LUFS, the standard's ±0.1 LU
    std::optional<double> expectedRange = {}; // LU, the standard's ±1 LU
};

juce::AudioChannelSet channelSetOf (Layout layout)
{
    switch (layout)
    {
        case Layout::mono: return juce::AudioChannelSet::mono();
        case Layout::stereo: return juce::AudioChannelSet::stereo();
        case Layout::surround51: return juce::AudioChannelSet::create5point1();
    }

    return {};
}

// The libebur128 kind of each channel measured alone: a stereo channel sounds from both
// loudspeakers, the others keep their position's weight.
int referenceKind (Layout layout, uint32_t channel)
{
    if (layout == Layout::stereo)
        return EBUR128_DUAL_MONO;

    if (layout == Layout::mono)
        return EBUR128_CENTER;

    constexpr int kinds[] = { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND };
    return kinds[channel];
}

struct ReferenceMeter
{
    ReferenceMeter (uint32_t channels, uint64_t rate)
        : state (ebur128_init (channels, static_cast<unsigned long> (rate),
                               EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK
                                   | EBUR128_MODE_HISTOGRAM))
    {
    }

    ~ReferenceMeter() { ebur128_destroy (&state); }

    ReferenceMeter (const ReferenceMeter&) = delete;
    ReferenceMeter& operator= (const ReferenceMeter&) = delete;

    double momentary() const
    {
        double value = 0.0;
        ebur128_loudness_momentary (state, &value);
        return value;
    }

    double shortTerm() const
    {
        double value = 0.0;
        ebur128_loudness_shortterm (state, &value);
        return value;
    }

    double integrated() const
    {
        double value = 0.0;
        ebur128_loudness_global (state, &value);
        return value;
    }

    ebur128_state* state = nullptr;
};

bool isAboveGate (double lufs)
{
    return lufs > -70.0;
}

// Tracks the largest difference of the values above the gate.
struct WorstDifference
{
    void add (double ours, double theirs)
    {
        if (isAboveGate (theirs))
            worst = std::max (worst, std::abs (ours - theirs));
    }

    double worst = 0.0;
};

const MeterReferenceCase meterReferenceCases[] = {
    { "Tech3341Case1StereoSineAtMinus23", 48000, Layout::stereo, { { 4.0, -23.0 } }, 480, 480, -23.0, 0.0 },
    { "Tech3341Case2StereoSineAtMinus33", 44100, Layout::stereo, { { 4.0, -33.0 } }, 1024, 0, -33.0, 0.0 },
    { "Tech3341Case4SilentEdgesAreGated", 48000, Layout::stereo,
      { { 1.0, -72.0 }, { 1.0, -36.0 }, { 20.0, -23.0 }, { 1.0, -36.0 }, { 1.0, -72.0 } }, 4800, 4800, -23.0 },
    { "Tech3341Case6FiveChannelsWithLfe", 96000, Layout::surround51, { { 4.0, -28.0 } }, 960, 960, -23.0, 0.0 },
    { "Tech3342Case1Range10", 48000, Layout::stereo, { { 10.0, -20.0 }, { 10.0, -30.0 } }, 1000, 1000, {}, 10.0 },
    { "Tech3342Case3Range20", 96000, Layout::mono, { { 10.0, -40.0 }, { 10.0, -20.0 } }, 4096, 0, {}, 20.0 },
    { "SeededNoiseSurround", 44100, Layout::surround51, { { 12.0, -18.0, Source::noise } }, 441, 512 },
    { "ToneAndNoiseStereo", 96000, Layout::stereo,
      { { 4.0, -12.0, Source::toneAndNoise, 440.0 }, { 4.0, -30.0, Source::toneAndNoise, 3000.0 } }, 13717, 960 },
    { "InterSamplePeaksStereo44k", 44100, Layout::stereo, { { 1.0, 0.0, Source::interSampleTone } }, 512, 0 },
};

void PrintTo (const MeterReferenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoudnessMeterSetReference : public testing::TestWithParam<MeterReferenceCase>
{
};

TEST_P (LoudnessMeterSetReference, AgreesWithIndependentMeter)
{
    const auto& c = GetParam();
    const auto channels = channelCount (c.layout);
    const auto samples = generate (c.rate, c.layout, c.segments);
    const auto frames = samples.size() / channels;

    LoudnessMeterSet meter;
    meter.setLRAEnabled (true);
    meter.prepare (static_cast<int> (channels), LOUDNESS_TYPE_COUNT, c.blockSize, 1, channelSetOf (c.layout), static_cast<double> (c.rate));

    ReferenceMeter linkedReference (channels, c.rate);
    ASSERT_NE (linkedReference.state, nullptr);

    if (c.layout == Layout::surround51)
        for (uint32_t ch = 0; ch < channels; ++ch)
            ebur128_set_channel (linkedReference.state, ch, referenceKind (c.layout, ch));

    std::vector<std::unique_ptr<ReferenceMeter>> channelReferences;

    for (uint32_t ch = 0; ch < channels; ++ch)
    {
        channelReferences.push_back (std::make_unique<ReferenceMeter> (1, c.rate));
        ebur128_set_channel (channelReferences.back()->state, 0, referenceKind (c.layout, ch));
    }

    const auto step = static_cast<std::size_t> ((c.rate + 5) / 10);
    const auto blockFrames = static_cast<std::size_t> (c.blockFrames);
    std::vector<std::vector<float>> planar (channels, std::vector<float> (blockFrames));
    std::vector<double> referenceShortTerm;
    WorstDifference linkedMomentary, linkedShortTerm, channelMomentary, channelShortTerm;

    for (std::size_t start = 0; start < frames; start += blockFrames)
    {
        const auto end = std::min (start + blockFrames, frames);
        const auto count = end - start;

        for (uint32_t ch = 0; ch < channels; ++ch)
        {
            for (std::size_t f = 0; f < count; ++f)
                planar[ch][f] = samples[(start + f) * channels + ch];

            meter.process (static_cast<int> (ch), planar[ch].data(), static_cast<int> (count));
            ASSERT_EQ (ebur128_add_frames_float (channelReferences[ch]->state, planar[ch].data(), count), EBUR128_SUCCESS);
        }

        // Split at every 100 ms step, so that the reference's short-term loudness can be read
        // where the set's states form their short-term blocks.
        for (auto from = start; from < end;)
        {
            const auto to = std::min (end, (from / step + 1) * step);
            ASSERT_EQ (ebur128_add_frames_float (linkedReference.state, samples.data() + from * channels, to - from), EBUR128_SUCCESS);

            if (to % step == 0 && to >= 30 * step)
                referenceShortTerm.push_back (linkedReference.shortTerm());

            from = to;
        }

        linkedMomentary.add (meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY_LINKED), linkedReference.momentary());
        linkedShortTerm.add (meter.getMeasurement (0, LOUDNESS_TYPE_SHORT_TERM_LINKED), linkedReference.shortTerm());

        for (uint32_t ch = 0; ch < channels; ++ch)
        {
            channelMomentary.add (meter.getMeasurement (static_cast<int> (ch), LOUDNESS_TYPE_MOMENTARY), channelReferences[ch]->momentary());
            channelShortTerm.add (meter.getMeasurement (static_cast<int> (ch), LOUDNESS_TYPE_SHORT_TERM), channelReferences[ch]->shortTerm());
        }
    }

    EXPECT_LT (linkedMomentary.worst, 0.01);
    EXPECT_LT (linkedShortTerm.worst, 0.01);
    EXPECT_LT (channelMomentary.worst, 0.01);
    EXPECT_LT (channelShortTerm.worst, 0.01);

    const auto integrated = meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED);
    EXPECT_NEAR (integrated, linkedReference.integrated(), 0.01);

    if (c.expectedIntegrated)
    {
        EXPECT_NEAR (integrated, *c.expectedIntegrated, 0.1);
    }

    // Each end of the set's range is a histogram bin centre, up to 0.05 LU off its block.
    meter.computeLRA();
    EXPECT_NEAR (meter.getLRA(), tech3342Range (referenceShortTerm), 0.15);

    if (c.expectedRange)
    {
        EXPECT_NEAR (meter.getLRA(), *c.expectedRange, 1.0);
    }

    auto linkedTruePeak = 0.0;
    auto linkedSamplePeak = 0.0;

    for (uint32_t ch = 0; ch < channels; ++ch)
    {
        const auto channel = static_cast<int> (ch);
        const auto& reference = *channelReferences[ch];

        if (isAboveGate (reference.integrated()))
        {
            EXPECT_NEAR (meter.getMeasurement (channel, LOUDNESS_TYPE_INTEGRATED), reference.integrated(), 0.01) << "channel " << ch;
        }
        else
        {
            EXPECT_FALSE (std::isfinite (meter.getMeasurement (channel, LOUDNESS_TYPE_INTEGRATED))) << "channel " << ch;
        }

        double truePeak = 0.0;
        double samplePeak = 0.0;
        ebur128_true_peak (linkedReference.state, ch, &truePeak);
        ebur128_sample_peak (linkedReference.state, ch, &samplePeak);
        linkedTruePeak = std::max (linkedTruePeak, truePeak);
        linkedSamplePeak = std::max (linkedSamplePeak, samplePeak);

        // The largest block peak of the run is the peak of the whole signal.
        EXPECT_NEAR (meter.getMeasurement (channel, LOUDNESS_TYPE_TRUE_PEAK, true), gainToDb (false, truePeak), 0.1) << "channel " << ch;
        EXPECT_NEAR (meter.getMeasurement (channel, LOUDNESS_TYPE_PEAK, true), gainToDb (false, samplePeak), 1.0e-4) << "channel " << ch;
    }

    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK_LINKED, true), gainToDb (false, linkedTruePeak), 0.1);
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_PEAK_LINKED, true), gainToDb (false, linkedSamplePeak), 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P (Cases, LoudnessMeterSetReference, testing::ValuesIn (meterReferenceCases),
                          [] (const testing::TestParamInfo<MeterReferenceCase>& param) { return std::string (param.param.name); });
} // namespace
