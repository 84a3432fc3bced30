// LoudnessMeterSet as a whole: preparation and its defaults, the enabled-type masks, channel
// kinds from layouts, per-channel against linked values, accumulation, the loudness range,
// weighting, absent states and reads outside the set.

#include "ReferenceSignals.h"

#include "dsp/LoudnessMeterSet.h"
#include "dsp/WeightingCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace ReferenceSignals;
using ChannelType = juce::AudioChannelSet::ChannelType;
using Kind = Ebur128State::ChannelKind;

// The reading that stands for no value. It is compared with EXPECT_EQ, since infinity equals
// itself; EXPECT_NEAR would subtract two infinities, get NaN and fail even when both sides agree.
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
constexpr double rate = 48000.0;
// 480 frames are 10 ms at 48 kHz, so one second is 100 blocks. The block counts expected further
// down (40, 200 and 400) rest on this pairing and change with either constant.
constexpr int block = 480;
constexpr double silent = -std::numeric_limits<double>::infinity();

// One channel's samples: the segments in mono.
std::vector<float> signal (const std::vector<Segment>& segments, uint64_t sampleRate = 48000)
{
    // With the mono layout there is one float per frame, so the size of the result is its length
    // in frames. The tests can therefore hand these vectors to feed as planar channels.
    return generate (sampleRate, Layout::mono, segments);
}

// Feeds the channels block by block in channel order and calls after (block start) after each.
void feed (LoudnessMeterSet& meter, const std::vector<std::vector<float>>& channels, int blockLength = block,
           const std::function<void (std::size_t)>& after = {})
{
    // The first channel sets the length for all of them. The list must not be empty, and no other
    // channel may be shorter, because its samples are read through a bare pointer without a check
    // of its own.
    const auto frames = channels.front().size();

    for (std::size_t start = 0; start < frames; start += static_cast<std::size_t> (blockLength))
    {
        // The last block is cut to what is left. 20 s at 48 kHz in blocks of 4096 give 234 full
        // blocks and one of 1536 frames.
        const auto count = static_cast<int> (std::min (frames - start, static_cast<std::size_t> (blockLength)));

        // Every channel gets the same stretch of time before the next block starts. The linked
        // values need all channels of a block, so they are complete only when this loop has ended.
        for (std::size_t ch = 0; ch < channels.size(); ++ch)
            meter.process (static_cast<int> (ch), channels[ch].data() + start, count);

        // An empty std::function tests false, so the default argument means no callback. The
        // callback comes after the last channel, where channel and linked readings cover the same
        // audio.
        if (after)
            after (start);
    }
}

std::string typeName (int type)
{
    return "type " + std::to_string (type);
}

//==================================================================================================
TEST (LoudnessMeterSet, FreshAndResetSetsReadNoValueEverywhere)
{
    LoudnessMeterSet meter;
    meter.setLRAEnabled (true);
    meter.prepare (2, LOUDNESS_TYPE_COUNT, block, 1, juce::AudioChannelSet::stereo(), rate);

    // Captures the set by reference, so the same checks run on its current state after each stage.
    // Linked types are read through both channel numbers as well, and the text passed in tells the
    // stages apart in a failure.
    const auto expectNoValue = [&meter] (const char* when)
    {
        for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                EXPECT_EQ (meter.getMeasurement (channel, type), minusInfinity) << when << ", " << typeName (type);
                EXPECT_EQ (meter.getMeasurement (channel, type, true), minusInfinity) << when << ", " << typeName (type);
                EXPECT_EQ (meter.getMeasurementCount (channel, type), 0.0f) << when << ", " << typeName (type);
                EXPECT_EQ (meter.getBlockLoudness (channel, type), minusInfinity) << when << ", " << typeName (type);

                for (int kind = 0; kind < 4; ++kind)
                    EXPECT_EQ (meter.getStatistic (channel, type, kind), minusInfinity) << when << ", " << typeName (type) << ", kind " << kind;
            }
        }

        EXPECT_FALSE (std::isfinite (meter.getLRA())) << when;
    };

    expectNoValue ("after prepare");

    // Set once and not cleared again, so the reset and the second preparation below both run with
    // it switched on.
    meter.adaptiveEdges = true;
    const auto tone = signal ({ { 4.0, -20.0 } });
    feed (meter, { tone, tone });
    meter.computeLRA();
    // These two assertions show that there is something to clear; without them the checks after
    // the reset could pass on a set that had measured nothing. The tone lasts 4 s because the
    // range needs short-term blocks, and the first of those is 3 s long.
    ASSERT_TRUE (std::isfinite (meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED)));
    ASSERT_TRUE (std::isfinite (meter.getLRA()));

    meter.reset();
    expectNoValue ("after reset");

    // The same preparation again keeps the states and only resets them.
    feed (meter, { tone, tone });
    meter.prepare (2, LOUDNESS_TYPE_COUNT, block, 1, juce::AudioChannelSet::stereo(), rate);
    expectNoValue ("after preparing again");
}

TEST (LoudnessMeterSet, EnabledTypeMasks)
{
    struct Case
    {
        int type;
        // Mode 1 adds the true peak and mode 2 the sample peak, linked or per channel to match the
        // type. Modes 0 and 3 add nothing in the cases below.
        int peakMode;
        int mask;
    };

    // Each type owns one bit, and twelve bits set make 4095. Momentary with mode 1 gives 1 + 8 =
    // 9; true peak with mode 1 stays at 8, because its bit is already there.
    const Case cases[] = {
        { LOUDNESS_TYPE_COUNT, 0, 4095 }, { LOUDNESS_TYPE_COUNT, 1, 4095 }, { LOUDNESS_TYPE_MOMENTARY, 1, 1 + 8 },
        { LOUDNESS_TYPE_TRUE_PEAK, 1, 8 }, { LOUDNESS_TYPE_RMS_LINKED, 2, 128 + 512 },
        { LOUDNESS_TYPE_MOMENTARY_LINKED, 2, 32 + 512 }, { LOUDNESS_TYPE_SHORT_TERM, 2, 2 + 16 },
        { LOUDNESS_TYPE_INTEGRATED_LINKED, 1, 2048 + 256 }, { LOUDNESS_TYPE_INTEGRATED, 1, 1024 + 8 },
        { LOUDNESS_TYPE_RMS, 0, 4 }, { LOUDNESS_TYPE_SHORT_TERM_LINKED, 3, 64 },
    };

    LoudnessMeterSet meter;

    // One set runs through all cases, so each call has to replace the mask of the one before. If
    // it only added bits, every case after the first would still read 4095.
    for (const auto& c : cases)
    {
        meter.setLoudnessType (c.type, c.peakMode);
        EXPECT_EQ (meter.getEnabledTypes(), c.mask) << typeName (c.type) << ", peak mode " << c.peakMode;
    }

    // Preparing selects types as setLoudnessType does with peak mode 0: the linked short-term type
    // alone gives 64, with no peak bit beside it.
    for (const auto& [type, mask] : { std::pair { LOUDNESS_TYPE_COUNT, 4095 }, std::pair { LOUDNESS_TYPE_SHORT_TERM_LINKED, 64 } })
    {
        meter.prepare (2, type, block, 1, {}, rate);
        EXPECT_EQ (meter.getEnabledTypes(), mask) << "prepared with " << typeName (type);
    }

    // Unlike setLoudnessType, addLoudnessType keeps the bits already set, so the two calls after
    // the clearing add up to 2048 + 256 = 2304.
    meter.clearLoudnessTypes();
    meter.addLoudnessType (LOUDNESS_TYPE_INTEGRATED_LINKED);
    meter.addLoudnessType (LOUDNESS_TYPE_TRUE_PEAK_LINKED);
    EXPECT_EQ (meter.getEnabledTypes(), 2048 + 256);
    EXPECT_TRUE (meter.hasLoudnessType (LOUDNESS_TYPE_TRUE_PEAK_LINKED));
    EXPECT_FALSE (meter.hasLoudnessType (LOUDNESS_TYPE_TRUE_PEAK));
    // Numbers outside the twelve types must be answered with false. Shifting a 32-bit int by -1 or
    // 40 to test a bit would be undefined in C++, so the range has to be settled before any shift.
    EXPECT_FALSE (meter.hasLoudnessType (-1));
    EXPECT_FALSE (meter.hasLoudnessType (40));
}

TEST (LoudnessMeterSet, PrepareRestoresDefaultsAndSizesTheStates)
{
    LoudnessMeterSet meter;
    // This is the format that the first case repeats. Each later case differs from the one before
    // it in one property: the tag, then the block size, the channel count and the sample rate.
    meter.prepare (2, LOUDNESS_TYPE_COUNT, block, 1, {}, rate);

    struct Case
    {
        int channels;
        int blockSize;
        std::uint8_t tag;
        double sampleRate;
    };

    // The same format (states kept and reset) and every kind of change (states re-created).
    const Case cases[] = { { 2, block, 1, rate }, { 2, block, 0, rate }, { 2, 512, 0, rate }, { 3, 512, 0, rate }, { 3, 512, 0, 44100.0 } };

    for (const auto& c : cases)
    {
        // All five settings are moved off their defaults before each preparation. Otherwise a
        // prepare that left them alone would pass, as the values would still be the defaults from
        // the round before.
        meter.setWeightingKind (WEIGHTING_CURVE_A);
        meter.setIntegratedMode (1);
        meter.setMomentaryWindowMs (1000.0f);
        meter.setRmsWindowMs (50.0f);
        meter.setShortTermWindowMs (1000.0f);

        meter.prepare (c.channels, LOUDNESS_TYPE_COUNT, c.blockSize, c.tag, {}, c.sampleRate);
        const auto where = std::to_string (c.channels) + " channels, block " + std::to_string (c.blockSize) + ", tag "
                           + std::to_string (c.tag) + ", " + std::to_string (c.sampleRate) + " Hz";

        EXPECT_EQ (meter.getWeightingKind(), WEIGHTING_CURVE_K) << where;
        EXPECT_EQ (meter.getIntegratedMode(), 0) << where;
        // The windows are frame counts at the new rate: at 48 kHz 0.4 s is 19200, 0.3 s is 14400
        // and 3 s is 144000 frames. The 44.1 kHz case shows that they are worked out again when
        // the rate changes.
        EXPECT_EQ (meter.getMomentaryWindow(), static_cast<int> (c.sampleRate * 0.4)) << where;
        EXPECT_EQ (meter.getRmsWindow(), static_cast<int> (c.sampleRate * 0.3)) << where;
        EXPECT_EQ (meter.getShortTermWindow(), static_cast<int> (c.sampleRate * 3.0)) << where;
        // An assertion rather than an expectation, because the loop below dereferences the record
        // of each of these channels.
        ASSERT_EQ (meter.getNumChannels(), c.channels) << where;

        for (int ch = 0; ch < c.channels; ++ch)
        {
            const auto& record = *meter.getChannelRecord (ch);
            ASSERT_NE (record.weighted, nullptr) << where;
            EXPECT_EQ (record.weighted->sampleRate, static_cast<uint64_t> (c.sampleRate)) << where;
            EXPECT_EQ (record.weighted->tag, c.tag) << where;
            // Only the weighted state carries the caller's tag; the unweighted one has tag 0
            // whatever was passed. The bypass flags below tell the two apart in the same way, with
            // the filter skipped in the unweighted state only.
            EXPECT_EQ (record.unweighted->tag, 0u) << where;
            EXPECT_EQ (record.weighted->bypass, 0) << where;
            EXPECT_EQ (record.unweighted->bypass, 1) << where;
            // Straight after preparation the fill already stands at the full short-term length,
            // even in the momentary slot. The windows thus count as full before any audio has
            // arrived, holding silence.
            EXPECT_EQ (record.windowFill[LoudnessMeterChannel::slotMomentary], meter.getShortTermWindow()) << where;
            EXPECT_EQ (record.peakHold[LoudnessMeterChannel::slotTruePeak].getWindow(), meter.getShortTermWindow()) << where;
        }

        ASSERT_NE (meter.getLinkedRecord().weighted, nullptr) << where;
        EXPECT_EQ (meter.getLinkedRecord().weighted->channels, static_cast<uint32_t> (c.channels)) << where;
    }

    // A reset keeps the hold windows of the set.
    meter.setRmsWindowMs (4000.0f);
    meter.reset();
    // The hold is as long as the longest window. In the loop above that was the 3 s short-term
    // window; here the 4 s RMS window exceeds it, and at the last case's rate that makes 44100 * 4
    // = 176400 frames.
    EXPECT_EQ (meter.getLinkedRecord().peakHold[LoudnessMeterChannel::slotPeak].getWindow(), static_cast<int> (44100 * 4));
}

TEST (LoudnessMeterSet, IdenticalStereoChannelsMeasureAsTheLinkedSignal)
{
    // The stereo layout makes each channel count as dual mono, as if it sounded from both
    // loudspeakers. Without that, a channel would read 10·log10 (2) = 3.01 LU below the linked
    // signal, and the loudness pairs below would fail.
    LoudnessMeterSet meter;
    meter.prepare (2, LOUDNESS_TYPE_COUNT, block, 1, juce::AudioChannelSet::stereo(), rate);
    const auto noise = signal ({ { 2.0, -15.0, Source::noise }, { 2.0, -25.0, Source::toneAndNoise, 300.0 } });

    struct Pair
    {
        int channelType;
        int linkedType;
        // Zero for the peaks, since the larger of two equal peaks is that same number. The other
        // types come from sums over the channels, whose rounding may differ in the last digits.
        float tolerance;
    };

    const Pair pairs[] = {
        { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_MOMENTARY_LINKED, 1.0e-4f },
        { LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_SHORT_TERM_LINKED, 1.0e-4f },
        { LOUDNESS_TYPE_INTEGRATED, LOUDNESS_TYPE_INTEGRATED_LINKED, 1.0e-4f },
        { LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_RMS_LINKED, 1.0e-4f },
        { LOUDNESS_TYPE_TRUE_PEAK, LOUDNESS_TYPE_TRUE_PEAK_LINKED, 0.0f },
        { LOUDNESS_TYPE_PEAK, LOUDNESS_TYPE_PEAK_LINKED, 0.0f },
    };

    auto blocks = 0;
    feed (meter, { noise, noise }, block, [&] (std::size_t)
    {
        // Counted before the checks, so the number includes the block just fed. At 40 the set has
        // seen 40 * 480 = 19200 frames, the 400 ms of one gating block, and the integrated value
        // has to be finite from there on.
        ++blocks;

        for (const auto& p : pairs)
        {
            const auto linked = meter.getMeasurement (0, p.linkedType);

            // Only the integrated value waits for its first gating block.
            ASSERT_TRUE (std::isfinite (linked) || (p.linkedType == LOUDNESS_TYPE_INTEGRATED_LINKED && blocks < 40))
                << typeName (p.linkedType) << ", block " << blocks;

            for (int channel = 0; channel < 2; ++channel)
            {
                const auto value = meter.getMeasurement (channel, p.channelType);

                // Until the first gating block both sides are minus infinity, and only an exact
                // comparison accepts that. An ASSERT inside the lambda leaves the lambda alone, so
                // feeding goes on with the next block after a failure.
                if (std::isfinite (linked))
                    ASSERT_NEAR (value, linked, p.tolerance) << typeName (p.channelType) << ", block " << blocks;
                else
                    ASSERT_EQ (value, linked) << typeName (p.channelType) << ", block " << blocks;
            }
        }
    });

    // 4 s at 100 blocks a second. This also shows that the callback ran, since all other checks of
    // this test sit inside it.
    EXPECT_EQ (blocks, 400);
}

TEST (LoudnessMeterSet, LayoutsDecideWhichChannelsAreMeasured)
{
    struct Case
    {
        const char* name;
        int channels;
        // Without a value the set knows no positions and measures every channel. The same holds
        // for channels beyond the end of a layout, as in the last case with a mono layout on three
        // channels.
        std::optional<juce::AudioChannelSet> layout;
        std::vector<bool> used;
    };

    const Case cases[] = {
        { "stereo as dual mono", 2, juce::AudioChannelSet::stereo(), { true, true } },
        { "5.1", 6, juce::AudioChannelSet::create5point1(), { true, true, true, false, true, true } },
        { "7.1 with sides and rears", 8, juce::AudioChannelSet::create7point1(), { true, true, true, false, true, true, true, true } },
        { "7.1.4 with the top layer", 12, juce::AudioChannelSet::create7point1point4(),
          { true, true, true, false, true, true, true, true, true, true, true, true } },
        { "six channels without a layout", 6, std::nullopt, { true, true, true, true, true, true } },
        { "a layout shorter than the set", 3, juce::AudioChannelSet::mono(), { true, true, true } },
    };

    for (const auto& c : cases)
    {
        LoudnessMeterSet meter;
        meter.prepare (c.channels, LOUDNESS_TYPE_COUNT, block, 1, c.layout, rate);

        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (meter.channelIsUsed (ch), c.used[static_cast<std::size_t> (ch)]) << c.name << ", channel " << ch;
    }

    // A loud LFE changes no loudness of a 5.1 set, linked or per channel, but shows in the peaks.
    const auto front = signal ({ { 1.0, -20.0 } });
    // The LFE noise is set 20 dB above the front tone, which leaves room for the 10 dB margin of
    // the linked peak check below.
    const auto lfe = signal ({ { 1.0, 0.0, Source::noise } });
    // As long as the front signal, because feed takes the length from the first channel and reads
    // the same number of frames from every other one.
    const std::vector<float> silence (front.size(), 0.0f);
    LoudnessMeterSet withLfe;
    LoudnessMeterSet withoutLfe;

    for (auto* meter : { &withLfe, &withoutLfe })
        meter->prepare (6, LOUDNESS_TYPE_COUNT, block, 1, juce::AudioChannelSet::create5point1(), rate);

    feed (withLfe, { front, front, front, lfe, front, front });
    feed (withoutLfe, { front, front, front, silence, front, front });

    for (const auto type : { LOUDNESS_TYPE_MOMENTARY_LINKED, LOUDNESS_TYPE_SHORT_TERM_LINKED, LOUDNESS_TYPE_INTEGRATED_LINKED })
    {
        ASSERT_TRUE (std::isfinite (withoutLfe.getMeasurement (0, type))) << typeName (type);
        // Equal to the last bit, not just close: the LFE must add nothing at all to the sums. Even
        // a very small weight would show here, as the LFE is much louder than the rest.
        EXPECT_EQ (withLfe.getMeasurement (0, type), withoutLfe.getMeasurement (0, type)) << typeName (type);
    }

    EXPECT_EQ (withLfe.getMeasurement (3, LOUDNESS_TYPE_MOMENTARY), minusInfinity);
    EXPECT_GT (withLfe.getMeasurement (0, LOUDNESS_TYPE_PEAK_LINKED), withoutLfe.getMeasurement (0, LOUDNESS_TYPE_PEAK_LINKED) + 10.0f);

    // The surrounds weigh 1.41 (+1.5 dB) against the front channels.
    EXPECT_NEAR (withoutLfe.getMeasurement (4, LOUDNESS_TYPE_MOMENTARY) - withoutLfe.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY),
                 10.0 * std::log10 (1.41), 1.0e-3);
}

TEST (LoudnessMeterSet, ChannelKindsOfTheFrameworkChannelTypes)
{
    struct Case
    {
        ChannelType type;
        int withSideRear;
        int withoutSideRear;
    };

    // The two columns differ only for the front and rear pairs of the top layer; the other types
    // get the same kind with either flag. LFE and ambisonic channels are unused, while a discrete
    // channel has no position and counts as centre.
    const Case cases[] = {
        { ChannelType::left, Kind::EBUR128_LEFT, Kind::EBUR128_LEFT },
        { ChannelType::rightSurround, Kind::EBUR128_RIGHT_SURROUND, Kind::EBUR128_RIGHT_SURROUND },
        { ChannelType::leftCentre, Kind::EBUR128_MpSC, Kind::EBUR128_MpSC },
        { ChannelType::centreSurround, Kind::EBUR128_Mp180, Kind::EBUR128_Mp180 },
        { ChannelType::rightSurroundSide, Kind::EBUR128_Mm090, Kind::EBUR128_Mm090 },
        { ChannelType::leftSurroundRear, Kind::EBUR128_Mp135, Kind::EBUR128_Mp135 },
        { ChannelType::wideRight, Kind::EBUR128_Mm060, Kind::EBUR128_Mm060 },
        { ChannelType::topMiddle, Kind::EBUR128_Tp000, Kind::EBUR128_Tp000 },
        { ChannelType::topFrontLeft, Kind::EBUR128_Up045, Kind::EBUR128_Up030 },
        { ChannelType::topFrontRight, Kind::EBUR128_Um045, Kind::EBUR128_Um030 },
        { ChannelType::topFrontCentre, Kind::EBUR128_Up000, Kind::EBUR128_Up000 },
        { ChannelType::topRearLeft, Kind::EBUR128_Up135, Kind::EBUR128_Up110 },
        { ChannelType::topRearRight, Kind::EBUR128_Um135, Kind::EBUR128_Um110 },
        { ChannelType::topRearCentre, Kind::EBUR128_Up180, Kind::EBUR128_Up180 },
        { ChannelType::topSideRight, Kind::EBUR128_Um090, Kind::EBUR128_Um090 },
        { ChannelType::bottomFrontLeft, Kind::EBUR128_Bp045, Kind::EBUR128_Bp045 },
        { ChannelType::bottomFrontCentre, Kind::EBUR128_Bp000, Kind::EBUR128_Bp000 },
        { ChannelType::bottomFrontRight, Kind::EBUR128_Bm045, Kind::EBUR128_Bm045 },
        { ChannelType::LFE, Kind::EBUR128_UNUSED, Kind::EBUR128_UNUSED },
        { ChannelType::LFE2, Kind::EBUR128_UNUSED, Kind::EBUR128_UNUSED },
        { ChannelType::ambisonicACN1, Kind::EBUR128_UNUSED, Kind::EBUR128_UNUSED },
        { ChannelType::discreteChannel0, Kind::EBUR128_CENTER, Kind::EBUR128_CENTER },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (LoudnessMeterSet::channelKindForType (c.type, true), c.withSideRear) << "channel type " << c.type;
        EXPECT_EQ (LoudnessMeterSet::channelKindForType (c.type, false), c.withoutSideRear) << "channel type " << c.type;
    }

    using Set = juce::AudioChannelSet;
    const auto custom = [] (std::initializer_list<ChannelType> types) { return Set::channelSetWithChannels (juce::Array<ChannelType> (types)); };

    struct LayoutCase
    {
        const char* name;
        Set layout;
        bool sideRear;
    };

    // In these cases the answer is false only when both surrounds are present without a rear pair.
    // Sides alone do not change that, rears do, and a single surround is not enough to make it
    // false.
    const LayoutCase layouts[] = {
        { "stereo", Set::stereo(), true },
        { "5.1.4: surrounds without sides and rears", Set::create5point1point4(), false },
        { "7.1.4: sides and rears without surrounds", Set::create7point1point4(), true },
        { "surrounds with sides only", custom ({ ChannelType::leftSurround, ChannelType::rightSurround, ChannelType::leftSurroundSide,
                                                 ChannelType::rightSurroundSide }), false },
        { "surrounds with sides and rears",
          custom ({ ChannelType::leftSurround, ChannelType::rightSurround, ChannelType::leftSurroundSide, ChannelType::rightSurroundSide,
                    ChannelType::leftSurroundRear, ChannelType::rightSurroundRear }), true },
        { "one surround only", custom ({ ChannelType::left, ChannelType::leftSurround }), true },
    };

    for (const auto& c : layouts)
        EXPECT_EQ (LoudnessMeterSet::usesSideRearElevations (c.layout), c.sideRear) << c.name;

    // In a prepared set the top front pair of 5.1.4 lands at ±30° elevation.
    LoudnessMeterSet meter;
    meter.prepare (10, LOUDNESS_TYPE_COUNT, block, 1, Set::create5point1point4(), rate);
    // The six channels of the 5.1 bed take the indices 0 to 5, so the top layer starts at 6. The
    // position is asserted first because both kind checks below rely on it.
    const auto topFront = meter.getLayoutChannelType (6);
    ASSERT_EQ (topFront, ChannelType::topFrontLeft);
    auto kind = 0;
    // getChannel returns 0 on success and hands the kind back through the pointer. The linked
    // state holds all ten channels, so index 6 is used here; a channel's own state holds just one,
    // so the same channel is index 0 there.
    ASSERT_EQ (meter.getLinkedRecord().weighted->getChannel (6, &kind), 0);
    EXPECT_EQ (kind, Kind::EBUR128_Up030);
    ASSERT_EQ (meter.getChannelRecord (6)->weighted->getChannel (0, &kind), 0);
    EXPECT_EQ (kind, Kind::EBUR128_Up030);

    EXPECT_TRUE (meter.layoutHasChannel (ChannelType::LFE));
    EXPECT_FALSE (meter.layoutHasChannel (ChannelType::wideLeft));
    // Type 0 stands for no channel, which is also what getLayoutChannelType returns for an index
    // past the end. It must never count as present, and a single 0 in a list makes the whole list
    // fail.
    EXPECT_FALSE (meter.layoutHasChannel (0));
    EXPECT_TRUE (meter.layoutHasChannels ({ ChannelType::leftSurround, ChannelType::rightSurround }));
    EXPECT_FALSE (meter.layoutHasChannels ({ ChannelType::leftSurround, 0, ChannelType::rightSurround }));
    EXPECT_EQ (meter.getLayoutChannelType (10), 0);

    // Preparing without a layout has to drop the earlier one. If it stayed, index 0 would still
    // name the left channel of 5.1.4.
    meter.prepare (10, LOUDNESS_TYPE_COUNT, block, 1, {}, rate);
    EXPECT_EQ (meter.getLayoutChannelType (0), 0);
    EXPECT_FALSE (meter.layoutHasChannel (ChannelType::left));
}

TEST (LoudnessMeterSet, ReadsOutsideTheSetReadNoValueAndNeverThrow)
{
    LoudnessMeterSet meter;
    meter.prepare (2, LOUDNESS_TYPE_COUNT, block, 1, juce::AudioChannelSet::stereo(), rate);
    const auto tone = signal ({ { 0.5, -20.0 } });
    feed (meter, { tone, tone });

    const auto linkedBefore = meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY_LINKED);
    ASSERT_TRUE (std::isfinite (linkedBefore));

    // One below the range, the first index past the end, and one far beyond it.
    for (const auto channel : { -1, 2, 1000 })
    {
        EXPECT_EQ (meter.getMeasurement (channel, LOUDNESS_TYPE_MOMENTARY), minusInfinity) << channel;
        EXPECT_EQ (meter.getMeasurement (channel, LOUDNESS_TYPE_INTEGRATED, true), minusInfinity) << channel;
        EXPECT_EQ (meter.getStatistic (channel, LOUDNESS_TYPE_TRUE_PEAK, 3), minusInfinity) << channel;
        EXPECT_EQ (meter.getBlockLoudness (channel, LOUDNESS_TYPE_RMS), minusInfinity) << channel;
        EXPECT_EQ (meter.getMeasurementCount (channel, LOUDNESS_TYPE_PEAK), 0.0f) << channel;
        EXPECT_FALSE (meter.channelIsUsed (channel)) << channel;

        // A linked type ignores the channel.
        EXPECT_EQ (meter.getMeasurement (channel, LOUDNESS_TYPE_MOMENTARY_LINKED), linkedBefore) << channel;

        // A block for a channel outside the set must be dropped whole. Index 2 matters most here:
        // it must not be taken for the last channel and complete another linked block, which the
        // comparison after the loop looks for.
        meter.process (channel, tone.data(), block);
    }

    EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY_LINKED), linkedBefore);
}

TEST (LoudnessMeterSet, AveragesAreMeansOfTheFiniteBlockValues)
{
    LoudnessMeterSet meter;
    meter.prepare (1, LOUDNESS_TYPE_COUNT, block, 1, {}, rate);
    meter.setMomentaryWindowMs (10.0f); // one block: the first silent blocks read no value
    const auto input = signal ({ { 0.1, silent }, { 1.0, -20.0 }, { 1.0, -35.0, Source::noise } });

    // A tally kept beside the set from its own block readings, to compare with what the set
    // accumulates. The sum is a double, so that its rounding stays far below the tolerance of
    // 1.0e-3.
    struct Run
    {
        int type;
        double sum = 0.0;
        float maximum = minusInfinity;
        int count = 0;
    };

    std::vector<Run> runs;

    for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
        runs.push_back ({ type });

    feed (meter, { input }, block, [&] (std::size_t)
    {
        for (auto& run : runs)
        {
            const auto value = meter.getMeasurement (0, run.type);

            // Readings without a value are left out of the sum, the maximum and the count. A
            // single minus infinity in the sum would make the whole mean minus infinity.
            if (std::isfinite (value))
            {
                run.sum += value;
                run.maximum = std::max (run.maximum, value);
                ++run.count;
            }
        }
    });

    for (const auto& run : runs)
    {
        ASSERT_GT (run.count, 0) << typeName (run.type);
        EXPECT_EQ (meter.getMeasurementCount (0, run.type), static_cast<float> (run.count)) << typeName (run.type);

        // For peaks the averaged reading is the largest block value. For the other types it is the
        // plain mean of the decibel values, not of their energies: equal times at -20 and -35 give
        // -27.5, where an energy mean would give about -22.9.
        if (run.type == LOUDNESS_TYPE_TRUE_PEAK || run.type == LOUDNESS_TYPE_PEAK || run.type == LOUDNESS_TYPE_TRUE_PEAK_LINKED
            || run.type == LOUDNESS_TYPE_PEAK_LINKED)
            EXPECT_EQ (meter.getMeasurement (0, run.type, true), run.maximum) << typeName (run.type);
        else
            EXPECT_NEAR (meter.getMeasurement (0, run.type, true), run.sum / run.count, 1.0e-3) << typeName (run.type);
    }

    // The ten silent blocks are not counted.
    EXPECT_EQ (meter.getMeasurementCount (0, LOUDNESS_TYPE_MOMENTARY), 200.0f);
}

TEST (LoudnessMeterSet, DisabledTypesReadNoValueOrKeepTheirLastLinkedValue)
{
    LoudnessMeterSet meter;
    meter.prepare (2, LOUDNESS_TYPE_COUNT, block, 1, {}, rate);
    const auto tone = signal ({ { 0.5, -20.0 } });
    feed (meter, { tone, tone });
    const auto linked = meter.getMeasurement (0, LOUDNESS_TYPE_SHORT_TERM_LINKED);
    ASSERT_TRUE (std::isfinite (linked));

    meter.setLoudnessType (LOUDNESS_TYPE_MOMENTARY, 0);
    // 20 dB below the first tone, so a linked value that was still being updated would move
    // visibly and fail the exact comparison below.
    const auto quiet = signal ({ { 0.5, -40.0 } });
    feed (meter, { quiet, quiet });

    EXPECT_TRUE (std::isfinite (meter.getMeasurement (1, LOUDNESS_TYPE_MOMENTARY)));
    EXPECT_EQ (meter.getMeasurement (1, LOUDNESS_TYPE_SHORT_TERM), minusInfinity);
    EXPECT_EQ (meter.getMeasurement (1, LOUDNESS_TYPE_TRUE_PEAK), minusInfinity);
    EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_TYPE_SHORT_TERM_LINKED), linked);

    // Channel 0 alone never reaches the linked measurement.
    LoudnessMeterSet halfFed;
    halfFed.prepare (2, LOUDNESS_TYPE_COUNT, block, 1, {}, rate);

    for (std::size_t start = 0; start + block <= tone.size(); start += block)
        halfFed.process (0, tone.data() + start, block);

    EXPECT_TRUE (std::isfinite (halfFed.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY)));

    for (const auto type : { LOUDNESS_TYPE_MOMENTARY_LINKED, LOUDNESS_TYPE_SHORT_TERM_LINKED, LOUDNESS_TYPE_RMS_LINKED,
                             LOUDNESS_TYPE_TRUE_PEAK_LINKED, LOUDNESS_TYPE_PEAK_LINKED, LOUDNESS_TYPE_INTEGRATED_LINKED })
        EXPECT_EQ (halfFed.getMeasurement (0, type), minusInfinity) << typeName (type);
}

TEST (LoudnessMeterSet, LoudnessRangeOfChannelsOrOfTheLinkedSignal)
{
    // Channel 0 steps 10 LU, channel 1 holds its level.
    const auto stepped = signal ({ { 10.0, -20.0 }, { 10.0, -30.0 } });
    const auto steady = signal ({ { 20.0, -20.0 } });

    struct Case
    {
        const char* name;
        bool enabled;
        // LOUDNESS_TYPE_COUNT enables every type and -1 none. With a linked type enabled, even if
        // it is only a peak, the range comes from the linked signal; otherwise it is the mean over
        // the channels, here (10 + 0) / 2 = 5 LU.
        int type;
        float expected;
        float tolerance;
    };

    const Case cases[] = {
        { "switched off", false, LOUDNESS_TYPE_COUNT, minusInfinity, 0.0f },
        { "mean of the channels' ranges", true, LOUDNESS_TYPE_INTEGRATED, 5.0f, 0.2f },
        { "no type at all: still the channels' ranges", true, -1, 5.0f, 0.2f },
        // Both channels at -20, then one 10 dB down: 10·log10 (2 / 1.1) LU.
        { "the linked signal's range", true, LOUDNESS_TYPE_PEAK_LINKED, 2.6f, 0.2f },
    };

    for (const auto& c : cases)
    {
        LoudnessMeterSet meter;
        meter.setLRAEnabled (c.enabled);
        meter.prepare (2, c.type, 4096, 1, juce::AudioChannelSet::stereo(), rate);
        feed (meter, { stepped, steady }, 4096);
        // The range is worked out here and not while feeding, so this call has to come after the
        // audio and before getLRA.
        meter.computeLRA();

        if (std::isfinite (c.expected))
            EXPECT_NEAR (meter.getLRA(), c.expected, c.tolerance) << c.name;
        else
            EXPECT_EQ (meter.getLRA(), minusInfinity) << c.name;
    }

    // The range follows the integrated mode's state.
    LoudnessMeterSet meter;
    meter.setLRAEnabled (true);
    meter.prepare (2, LOUDNESS_TYPE_INTEGRATED_LINKED, 4096, 1, {}, rate);
    feed (meter, { stepped, stepped }, 4096);
    meter.computeLRA();
    EXPECT_NEAR (meter.getLRA(), 10.0f, 0.2f);

    meter.setIntegratedMode (1);
    meter.computeLRA();
    // An enabled range without short-term blocks reads 0, whereas a range that is switched off
    // reads minus infinity. The mode selects which state is read, and only the state of mode 0
    // received audio here.
    EXPECT_EQ (meter.getLRA(), 0.0f) << "the plain state was not fed: no short-term blocks";
}

TEST (LoudnessMeterSet, WeightingKindReachesTheStatesAtTheNextBlock)
{
    const auto low = signal ({ { 1.0, -10.0, Source::tone, 100.0 } });
    LoudnessMeterSet kWeighted;
    LoudnessMeterSet aWeighted;

    for (auto* meter : { &kWeighted, &aWeighted })
        meter->prepare (1, LOUDNESS_TYPE_COUNT, block, 1, {}, rate);

    aWeighted.setWeightingKind (WEIGHTING_CURVE_A);
    // The setter only stores the choice. The state keeps its K filter until audio arrives, and the
    // same check after feeding finds the new kind in the channel state and the linked state alike.
    EXPECT_EQ (aWeighted.getChannelRecord (0)->weighted->filterKind, WEIGHTING_CURVE_K);
    feed (kWeighted, { low });
    feed (aWeighted, { low });
    EXPECT_EQ (aWeighted.getChannelRecord (0)->weighted->filterKind, WEIGHTING_CURVE_A);
    EXPECT_EQ (aWeighted.getLinkedRecord().weighted->filterKind, WEIGHTING_CURVE_A);

    // A-weighting is about 19 dB down at 100 Hz, K-weighting about 1 dB; the plain RMS is not weighted.
    EXPECT_LT (aWeighted.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY), kWeighted.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY) - 15.0f);
    // Exactly equal, because the RMS comes from the unweighted state, which the weighting kind
    // must not touch.
    EXPECT_EQ (aWeighted.getMeasurement (0, LOUDNESS_TYPE_RMS), kWeighted.getMeasurement (0, LOUDNESS_TYPE_RMS));
}

TEST (LoudnessMeterSet, AbsentStatesReadNoValue)
{
    const auto tone = signal ({ { 0.2, -20.0 } });

    // Below the lowest rate nothing is created.
    LoudnessMeterSet tooSlow;
    tooSlow.setLRAEnabled (true);
    tooSlow.prepare (2, LOUDNESS_TYPE_COUNT, block, 1, {}, 8.0);
    // With no states created, processing must simply do nothing. The reads below then give no
    // value, and so does the range although it was enabled before the preparation.
    feed (tooSlow, { tone, tone });
    tooSlow.computeLRA();

    for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
        EXPECT_EQ (tooSlow.getMeasurement (0, type), minusInfinity) << typeName (type);

    EXPECT_FALSE (tooSlow.channelIsUsed (0));
    EXPECT_EQ (tooSlow.getLRA(), minusInfinity);

    // More channels than the linked state takes: the channels are still measured.
    constexpr int many = 65;
    LoudnessMeterSet wide;
    // A block size of 0 prepares the set without running-sum histories. At 4000 Hz the 40-frame
    // blocks used below are again 10 ms, and the 0.5 s tone is longer than the 400 ms momentary
    // window.
    wide.prepare (many, LOUDNESS_TYPE_COUNT, 0, 1, {}, 4000.0);
    const auto slowTone = signal ({ { 0.5, -20.0, Source::tone, 200.0 } }, 4000);
    feed (wide, std::vector<std::vector<float>> (many, slowTone), 40);

    EXPECT_EQ (wide.getLinkedRecord().weighted, nullptr);
    EXPECT_TRUE (std::isfinite (wide.getMeasurement (many - 1, LOUDNESS_TYPE_MOMENTARY)));
    EXPECT_EQ (wide.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY_LINKED), minusInfinity);
    EXPECT_EQ (wide.getMeasurement (0, LOUDNESS_TYPE_PEAK_LINKED), minusInfinity);
}

TEST (LoudnessMeterSet, DoubleAndAbsentBlocksMeasureAsTheirFloatSamples)
{
    const auto tone = signal ({ { 0.5, -20.0 }, { 0.5, silent } });
    // Every float converts to double without loss, so the two sets receive the same numbers and
    // can be compared for equality after each block.
    const std::vector<double> toneAsDouble (tone.begin(), tone.end());
    LoudnessMeterSet floats;
    LoudnessMeterSet doubles;

    for (auto* meter : { &floats, &doubles })
        meter->prepare (2, LOUDNESS_TYPE_COUNT, block, 1, {}, rate);

    // The length must be a multiple of the block, as there is no short last block here. One second
    // gives 100 blocks: the first 50 hold the tone, the last 50 are silent and go to the second
    // set as null pointers.
    for (std::size_t start = 0; start < tone.size(); start += block)
    {
        const auto isSilent = std::all_of (tone.begin() + static_cast<std::ptrdiff_t> (start),
                                           tone.begin() + static_cast<std::ptrdiff_t> (start + block), [] (float x) { return x == 0.0f; });

        for (int ch = 0; ch < 2; ++ch)
        {
            floats.process (ch, tone.data() + start, block);
            // A null pointer stands for a block of silence of the given length. Time still moves
            // on, so the tone has to leave the windows just as it does when real zeros are fed.
            doubles.processDouble (ch, isSilent ? nullptr : toneAsDouble.data() + start, block);
        }

        for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
            ASSERT_EQ (floats.getMeasurement (1, type), doubles.getMeasurement (1, type)) << typeName (type) << " at " << start;
    }
}

// Every reading of a set after the blocks fed to it, per block: what a fresh and a reused set
// must agree on bit for bit.
std::vector<float> readingsWhileFeeding (LoudnessMeterSet& meter, const std::vector<std::vector<float>>& channels)
{
    // Each block adds 12 types times the channels times 2 readings, 48 for two channels. Reading i
    // then belongs to block i / 48 and type (i % 48) / 4, which helps to place a failure. The
    // loudness range comes last, so back() returns it.
    std::vector<float> readings;

    feed (meter, channels, block, [&] (std::size_t)
    {
        for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
            for (int channel = 0; channel < static_cast<int> (channels.size()); ++channel)
                for (const auto averaged : { false, true })
                    readings.push_back (meter.getMeasurement (channel, type, averaged));
    });

    meter.computeLRA();
    readings.push_back (meter.getLRA());
    return readings;
}

TEST (LoudnessMeterSet, AReusedSetReadsAsAFreshOne)
{
    // 4 s is longer than the 3 s short-term window, so every default window is full of loud noise
    // before the reuse. The programme starts 0.1 s at -120 dB, where even a small remainder would
    // stand out.
    const auto loud = signal ({ { 4.0, -3.0, Source::noise } });
    const auto programme = signal ({ { 0.1, -120.0 }, { 1.5, -20.0 }, { 2.5, -30.0, Source::toneAndNoise, 300.0 } });

    LoudnessMeterSet fresh;
    fresh.setLRAEnabled (true);
    fresh.prepare (2, LOUDNESS_TYPE_COUNT, block, 1, juce::AudioChannelSet::stereo(), rate);
    const auto expected = readingsWhileFeeding (fresh, { programme, programme });

    // The same set again after loud audio: its states are kept and only reset, and nothing of
    // that audio may reach a reading, not even while the windows are shorter than their length.
    LoudnessMeterSet reused;
    reused.setLRAEnabled (true);
    reused.prepare (2, LOUDNESS_TYPE_COUNT, block, 1, juce::AudioChannelSet::stereo(), rate);
    feed (reused, { loud, loud });
    reused.prepare (2, LOUDNESS_TYPE_COUNT, block, 1, juce::AudioChannelSet::stereo(), rate);
    const auto again = readingsWhileFeeding (reused, { programme, programme });

    ASSERT_EQ (again.size(), expected.size());

    for (std::size_t i = 0; i < expected.size(); ++i)
        if (! (std::isnan (expected[i]) && std::isnan (again[i])))
            ASSERT_EQ (again[i], expected[i]) << "reading " << i;

    // The same through reset instead of a second preparation.
    feed (reused, { loud, loud });
    reused.reset();
    // Only the last reading, the loudness range, is compared on this path, while the loop above
    // compared every reading after the second preparation.
    EXPECT_EQ (readingsWhileFeeding (reused, { programme, programme }).back(), expected.back());
}

TEST (LoudnessMeterSet, ReadingsBeforeThreeSecondsHoldNothingOfEarlierAudio)
{
    LoudnessMeterSet meter;
    meter.prepare (1, LOUDNESS_TYPE_COUNT, block, 1, {}, rate);
    feed (meter, { signal ({ { 4.0, -3.0, Source::noise } }) });
    meter.prepare (1, LOUDNESS_TYPE_COUNT, block, 1, {}, rate);

    // 100 ms of silence after a reuse: the windows hold silence only.
    feed (meter, { std::vector<float> (4800, 0.0f) });

    for (const auto type : { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_RMS,
                             LOUDNESS_TYPE_INTEGRATED, LOUDNESS_TYPE_MOMENTARY_LINKED, LOUDNESS_TYPE_SHORT_TERM_LINKED,
                             LOUDNESS_TYPE_INTEGRATED_LINKED })
        EXPECT_EQ (meter.getMeasurement (0, type), minusInfinity) << typeName (type);

    // A steady tone for 0.9 s more: the momentary window is full of it; the short-term window
    // counts as full from the first block, so its 3 s hold a second of the tone and silence.
    feed (meter, { signal ({ { 0.9, -20.0 } }) });
    const auto momentary = meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY);
    // A sine with its peak at -20 dB has a mean square 3.01 dB lower. The K filter's gain of about
    // 0.7 dB and the constant -0.691 of the loudness formula nearly cancel, which leaves about
    // -23.0 LUFS.
    EXPECT_NEAR (momentary, -20.0f - 3.01f + 0.7f - 0.691f, 0.05f);
    // The tone fills 0.9 s of a 3 s window, so its energy is spread by a factor of 0.3. That is
    // 10·log10 (0.3) = -5.2 LU, or about -28.2 LUFS. Leftovers of the loud noise would lift the
    // value well above that.
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_SHORT_TERM), momentary + 10.0f * std::log10 (0.9f / 3.0f), 0.05f);
}
} // namespace
