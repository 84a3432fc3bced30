// The per-block measurement of LoudnessMeterSet: sliding windows and their restarts, the
// adaptive-edges rule, RMS over its exact window, the integrated level of the plain state,
// peak holds and their restart, windows longer than the states keep, and that processing a
// block allocates nothing once the set has seen its block length.
//
// Window values are checked against an independent computation or against a measurement core
// fed the same samples and read over exactly the frames the window should cover.

#include "AllocationCounter.h"
#include "ReferenceSignals.h"

#include "dsp/LoudnessMeterSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace ReferenceSignals;
using Slot = LoudnessMeterChannel::Slot;

// Stands for a reading without a value. The tests compare against it with exact equality, which
// works because infinities of the same sign compare equal.
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
// Used as a segment level: minus infinity dB is an amplitude of zero, so such a stretch holds
// silence and not merely very quiet sound.
constexpr double silent = -std::numeric_limits<double>::infinity();
constexpr uint64_t rate = 48000;
// 480 frames at 48 kHz are 10 ms, so 100 blocks make a second. Signal lengths given in hundredths
// of a second therefore fill whole blocks.
constexpr int block = 480;
// 400 ms at 48 kHz, which is exactly 40 blocks of 480 frames.
constexpr int momentaryFrames = 19200;

std::vector<float> signal (const std::vector<Segment>& segments)
{
    return generate (rate, Layout::mono, segments);
}

struct StateDeleter
{
    // Lets unique_ptr give the state back through destroy, the counterpart of the create call that
    // made it, instead of a plain delete.
    void operator() (Ebur128State* s) const { Ebur128State::destroy (s); }
};

// A plain measurement core fed alongside the set, read over any number of recent frames.
struct WindowReference
{
    WindowReference() : state (Ebur128State::create (1, rate, Ebur128State::EBUR128_MODE_S, 0, 0)) {}

    // A failed ASSERT returns from this helper alone. The calling test is marked as failed but
    // carries on with its next statement, which is also why the helper has to return void.
    void add (const float* samples, int count) { ASSERT_EQ (state->addFramesFloat (samples, static_cast<std::size_t> (count)), 0); }

    float over (int frames) const
    {
        auto value = 0.0;
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns a float.
        EXPECT_EQ (state->loudnessOverFrames (static_cast<uint64_t> (frames), &value), 0);
        return static_cast<float> (value);
    }

    std::unique_ptr<Ebur128State, StateDeleter> state;
};

// Feeds a mono set and its reference block by block; after (block index) follows each block.
void feedMono (LoudnessMeterSet& meter, WindowReference& reference, const std::vector<float>& samples,
               const std::function<void (int)>& after)
{
    // The condition admits whole blocks only, so a remainder shorter than 480 samples at the end
    // of the input is fed to neither side.
    for (std::size_t start = 0, index = 0; start + block <= samples.size(); start += block, ++index)
    {
        meter.process (0, samples.data() + start, block);
        reference.add (samples.data() + start, block);
        // Runs once both sides hold the block, so a callback may compare them directly. An ASSERT
        // failing inside the callback leaves just the callback, and the loop goes on with the next
        // block.
        after (static_cast<int> (index));
    }
}

// 10·log10 of the mean square of the frames before end.
double plainLevel (const std::vector<float>& samples, std::size_t end, std::size_t frames)
{
    // Summed in double so that rounding over thousands of squared floats stays far below the 0.001
    // dB the tests allow.
    auto sum = 0.0;

    // Needs frames to be no larger than end: both are unsigned, and the difference would otherwise
    // wrap round. The RMS test keeps to this by clamping frames to the samples fed so far.
    for (auto i = end - frames; i < end; ++i)
        sum += static_cast<double> (samples[i]) * samples[i];

    // A window of zeros gives log10 (0), hence minus infinity. A full-scale sine has a mean square
    // of 0.5 and reads about -3.01 dB.
    return 10.0 * std::log10 (sum / static_cast<double> (frames));
}

//==================================================================================================
class LoudnessMeterSetWindows : public testing::TestWithParam<int>
{
};

// The parameter is the block size told to prepare, 0 or 480. The blocks fed are 480 frames long in
// both runs, so the readings must not depend on what was announced.
TEST_P (LoudnessMeterSetWindows, MomentaryGrowsBlockByBlockAfterARestart)
{
    LoudnessMeterSet meter;
    WindowReference reference;
    meter.prepare (1, LOUDNESS_TYPE_COUNT, GetParam(), 1, std::nullopt, static_cast<double> (rate));

    // Full at once after prepare: the first blocks read the whole 400 ms, silence included.
    feedMono (meter, reference, signal ({ { 1.0, -10.0 } }), [&] (int index)
    {
        ASSERT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY), reference.over (momentaryFrames), 1.0e-3) << "block " << index;
    });

    // The meter alone is restarted. The reference runs on with the loud tone still in its history,
    // so from here it has to be read over just the frames fed since the restart.
    meter.restartWindows (0);

    feedMono (meter, reference, signal ({ { 0.6, -30.0, Source::noise } }), [&] (int index)
    {
        // Grows by one block a time and stops at 400 ms: index 0 gives 480 frames, index 39 gives
        // 19200, and the remaining 20 of the 60 blocks slide a full window. With the old tone 20
        // dB above the noise, a window reaching back too far would read clearly louder.
        const auto frames = std::min (momentaryFrames, (index + 1) * block);
        ASSERT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY), reference.over (frames), 1.0e-3) << "block " << index;
        ASSERT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY_LINKED), reference.over (frames), 1.0e-3) << "block " << index;
        // Not clamped, because the 0.6 s of noise, 28800 frames at the end, stays within the
        // short-term window.
        ASSERT_EQ (meter.getChannelRecord (0)->effectiveWindow[Slot::slotShortTerm], (index + 1) * block) << "block " << index;
    });
}

// The generator names the two runs BlockSize0 and BlockSize480. GoogleTest accepts letters, digits
// and underscores in these names, so the number is appended without a separator.
INSTANTIATE_TEST_SUITE_P (WithAndWithoutHistories, LoudnessMeterSetWindows, testing::Values (0, block),
                          [] (const testing::TestParamInfo<int>& param) { return "BlockSize" + std::to_string (param.param); });

TEST (LoudnessMeterSetBlock, AdaptiveEdgesMeasureTheFirstSoundAfterSilenceAlone)
{
    const auto input = signal ({ { 2.0, silent }, { 0.6, -20.0, Source::toneAndNoise } });
    // 2 s of silence are 2 * 48000 / 480 = 200 blocks, so blocks 0 to 199 are silent and block 200
    // brings the first sound.
    const auto firstSound = static_cast<int> (2 * rate / block);

    // Both settings run over the same input, so the difference between the readings comes from the
    // rule alone.
    for (const auto adaptive : { true, false })
    {
        LoudnessMeterSet meter;
        WindowReference reference;
        meter.prepare (1, LOUDNESS_TYPE_COUNT, block, 1, std::nullopt, static_cast<double> (rate));
        meter.adaptiveEdges = adaptive;

        feedMono (meter, reference, input, [&] (int index)
        {
            const auto momentary = meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY);

            if (index < firstSound)
            {
                ASSERT_EQ (momentary, minusInfinity) << "block " << index;
                // Leaves the callback, not the test: the comparisons below are finite ones and
                // start with the first sound.
                return;
            }

            // With the rule on, the window starts at the first sound: 480 frames at block 200,
            // 19200 from block 239 on. With it off, the window still spans the preceding silence,
            // so at block 200 one block's energy is spread over 40 and the reading is about 16 dB
            // lower.
            const auto frames = adaptive ? std::min (momentaryFrames, (index - firstSound + 1) * block) : momentaryFrames;
            ASSERT_NEAR (momentary, reference.over (frames), 1.0e-3) << "adaptive " << adaptive << ", block " << index;

            if (adaptive)
            {
                ASSERT_NEAR (meter.getBlockLoudness (0, LOUDNESS_TYPE_MOMENTARY), reference.over (block), 1.0e-3) << "block " << index;
            }
        });
    }
}

TEST (LoudnessMeterSetBlock, AdaptiveEdgesRestartAtTheirTransitions)
{
    // Per block: s silence, q -50 dBFS, l -10 dBFS.
    struct Case
    {
        const char* name;
        // The table tries 0, restarting on silence, 1, restarting on threshold crossings, and 2 as
        // a value that selects neither.
        int mode;
        float threshold;
        // One character for each block, in order. The terminating zero ends the feeding loop, so
        // the rows may differ in length.
        const char* blocks;
        // Indices into blocks at which the windows are expected to begin again with that block
        // alone.
        std::vector<int> restarted;
        // The windows whose fill is checked. The silence row limits itself to the RMS slot, for
        // the reason given above the table.
        std::vector<Slot> slots;
    };

    const std::vector<Slot> allSlots { Slot::slotMomentary, Slot::slotShortTerm, Slot::slotRms, Slot::slotIntegrated };

    // Silence is exact only in the plain RMS state: the weighted states hear the weighting
    // filter's decaying tail as sound until it has died out.
    const Case cases[] = {
        { "silence: every silent block and the first sound after it", 0, minusInfinity, "lssllqs", { 1, 2, 3, 6 }, { Slot::slotRms } },
        { "threshold: once per crossing", 1, -30.0f, "lqqqlllq", { 1, 4, 7 }, allSlots },
        { "threshold at minus infinity: nothing is below it", 1, minusInfinity, "lqsl", {}, allSlots },
        { "any other mode: never", 2, -30.0f, "lsql", {}, allSlots },
    };

    for (const auto& c : cases)
    {
        LoudnessMeterSet meter;
        // Two channels, so that the rule is seen in both channel records and in the linked one.
        meter.prepare (2, LOUDNESS_TYPE_COUNT, block, 1, std::nullopt, static_cast<double> (rate));
        meter.adaptiveEdges = true;
        meter.adaptiveMode = c.mode;
        meter.adaptiveThreshold = c.threshold;

        // 0.01 s is exactly one block of 480 samples, so the same buffer can be fed again for each
        // letter. The levels of -10 and -50 dBFS lie on either side of the -30 threshold used in
        // the table.
        const auto loud = signal ({ { 0.01, -10.0 } });
        const auto quiet = signal ({ { 0.01, -50.0 } });
        // Starts at the full length because windows count as full straight after prepare. A row
        // without restarts therefore expects the same fill throughout.
        auto fill = meter.getShortTermWindow();

        for (int index = 0; c.blocks[index] != 0; ++index)
        {
            const auto kind = c.blocks[index];
            // A null pointer stands for a silent block, so this also exercises feeding a channel
            // without any samples.
            const auto* samples = kind == 's' ? nullptr : (kind == 'q' ? quiet.data() : loud.data());
            meter.process (0, samples, block);
            meter.process (1, samples, block);

            const auto restarted = std::find (c.restarted.begin(), c.restarted.end(), index) != c.restarted.end();
            // A restart leaves the current block in the window, not an empty one. For "lssllqs"
            // the fill goes full, 480, 480, 480, 960, 1440, 480. The same cap, the short-term
            // window, is expected in all checked slots, including those of shorter windows.
            fill = restarted ? block : std::min (fill + block, meter.getShortTermWindow());

            // Both channels get identical blocks, so their records and the linked one must restart
            // together.
            for (const auto* record : { meter.getChannelRecord (0), meter.getChannelRecord (1), &meter.getLinkedRecord() })
                for (const auto slot : c.slots)
                    ASSERT_EQ (record->windowFill[slot], fill) << c.name << ", block " << index << ", slot " << slot;
        }
    }
}

TEST (LoudnessMeterSetBlock, RmsIsThePlainLevelOfExactlyItsWindow)
{
    // The level drops by 20 dB halfway through. While the window passes over that step, even a few
    // frames too many or too few change the result.
    const auto left = signal ({ { 0.5, -6.0 }, { 0.5, -26.0, Source::noise } });
    // Must be as long as the left signal, 1 s here, since the loop below takes its bound from the
    // left one and reads both.
    const auto right = signal ({ { 1.0, -12.0, Source::noise } });

    for (const auto windowMs : { 300.0f, 70.0f })
    {
        LoudnessMeterSet meter;
        meter.prepare (2, LOUDNESS_TYPE_COUNT, block, 1, std::nullopt, static_cast<double> (rate));
        meter.setRmsWindowMs (windowMs);
        // Read back from the meter, so the expected values use the window it really applies. At 48
        // kHz, 300 ms are 14400 frames and 70 ms are 3360.
        const auto window = static_cast<std::size_t> (meter.getRmsWindow());

        for (std::size_t start = 0; start < left.size(); start += block)
        {
            meter.process (0, left.data() + start, block);
            meter.process (1, right.data() + start, block);
            const auto end = start + block;

            // The window is full from the first block on; before the signal it holds silence.
            const auto frames = std::min (window, end);
            // plainLevel averages over the frames that exist, and the second term spreads that
            // energy over the whole window. After the first block of a 300 ms window this is 10 *
            // log10 (480 / 14400), about -14.8 dB.
            const auto leftLevel = plainLevel (left, end, frames) + 10.0 * std::log10 (static_cast<double> (frames) / static_cast<double> (window));
            const auto rightLevel = plainLevel (right, end, frames) + 10.0 * std::log10 (static_cast<double> (frames) / static_cast<double> (window));
            // The linked level is the mean of the two powers, not of the decibel values: -10 and
            // -20 dB give (0.1 + 0.01) / 2 = 0.055, about -12.6 dB rather than -15.
            const auto linkedLevel = 10.0 * std::log10 ((std::pow (10.0, leftLevel / 10.0) + std::pow (10.0, rightLevel / 10.0)) / 2.0);

            ASSERT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_RMS), leftLevel, 1.0e-3) << windowMs << " ms, " << end;
            ASSERT_NEAR (meter.getMeasurement (1, LOUDNESS_TYPE_RMS), rightLevel, 1.0e-3) << windowMs << " ms, " << end;
            ASSERT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_RMS_LINKED), linkedLevel, 1.0e-3) << windowMs << " ms, " << end;
        }
    }
}

TEST (LoudnessMeterSetBlock, PlainIntegratedLevelIsThePowerMeanOfTheChannels)
{
    // A sine of peak -10 dBFS has a level of -13.01 dB.
    const auto tone = signal ({ { 3.0, -10.0 } });
    const auto level = -10.0f - 10.0f * std::log10 (2.0f);

    LoudnessMeterSet meter;
    meter.prepare (2, LOUDNESS_TYPE_COUNT, block, 1, juce::AudioChannelSet::stereo(), static_cast<double> (rate));
    // Mode 1 selects the plain integrated level, which is why the expected value is the bare level
    // of the sine with no weighting applied.
    meter.setIntegratedMode (1);

    for (std::size_t start = 0; start < tone.size(); start += block)
        for (int ch = 0; ch < 2; ++ch)
            meter.process (ch, tone.data() + start, block);

    // The histogram keeps gating blocks to 0.1 dB bins.
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED), level, 0.05f);
    // Both channels carry the same tone, so their power mean equals the level of either one, and
    // linked and per-channel readings share one expected value.
    EXPECT_NEAR (meter.getMeasurement (1, LOUDNESS_TYPE_INTEGRATED), level, 0.05f);
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_RMS), level, 1.0e-3f);
    EXPECT_NEAR (meter.getMeasurement (1, LOUDNESS_TYPE_RMS), level, 1.0e-3f);
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_RMS_LINKED), level, 1.0e-3f);

    // After the switch a single 10 ms block is fed, and both integrated readings are minus
    // infinity: nothing gathered during the 3 s in mode 1 may show through.
    meter.setIntegratedMode (2);
    meter.process (0, tone.data(), block);
    meter.process (1, tone.data(), block);
    EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED), minusInfinity);
    EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED), minusInfinity);
}

TEST (LoudnessMeterSetBlock, PeakHoldsAndTheirRestart)
{
    LoudnessMeterSet meter;
    meter.prepare (1, LOUDNESS_TYPE_COUNT, block, 1, std::nullopt, static_cast<double> (rate));

    // Blocks of silence with one sample at the given amplitude, so that every block peak is exact.
    const auto feedPeaks = [&meter] (float amplitude, int blocks)
    {
        std::vector<float> samples (block, 0.0f);
        samples[block / 2] = amplitude;

        for (int i = 0; i < blocks; ++i)
            meter.process (0, samples.data(), block);
    };

    // Each halving of the amplitude lowers the result by about 6.02 dB: 1 gives 0, 0.5 gives
    // -6.02, 0.25 gives -12.04 and 0.125 gives -18.06.
    const auto db = [] (float amplitude) { return 20.0f * std::log10 (amplitude); };

    // 51 blocks in all, or 510 ms. The last 30 are 20 blocks at 0.5 and 10 at 0.25, so a 300 ms
    // window peaks at 0.5, while the full-scale block lies just over half a second back.
    feedPeaks (1.0f, 1);
    feedPeaks (0.5f, 40);
    feedPeaks (0.25f, 10);

    struct Expectation
    {
        // The statistic asked for. Kind 0 follows the newest block and kind 2 the RMS window;
        // kinds 1 and 3 both still show the full-scale block at this point and have to be told
        // apart from these two.
        int kind;
        float value;
    };

    // The RMS window (300 ms, 30 blocks) no longer holds the full-scale block, the short-term one does.
    for (const auto& e : { Expectation { 0, db (0.25f) }, Expectation { 1, 0.0f }, Expectation { 2, db (0.5f) }, Expectation { 3, 0.0f } })
        EXPECT_NEAR (meter.getStatistic (0, LOUDNESS_TYPE_PEAK, e.kind), e.value, 1.0e-4f) << "kind " << e.kind;

    // A kind past the last one reads as no value, and so does kind 3 when asked of a loudness type
    // instead of a peak type.
    EXPECT_EQ (meter.getStatistic (0, LOUDNESS_TYPE_PEAK, 4), minusInfinity);
    EXPECT_EQ (meter.getStatistic (0, LOUDNESS_TYPE_MOMENTARY, 3), minusInfinity);
    // The third argument asks for the maximum of the run instead of the current reading.
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_PEAK, true), 0.0f, 1.0e-4f);
    // The true peak also looks between the samples, so it can lie above the sample peak but not
    // below it.
    EXPECT_GE (meter.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK, true), meter.getMeasurement (0, LOUDNESS_TYPE_PEAK, true));
    EXPECT_EQ (meter.getStatistic (0, LOUDNESS_TYPE_TRUE_PEAK, 3), meter.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK, true));

    // A restart of the integrated window restarts the held peaks and narrows the windows to the
    // new blocks; the run's maximum stays.
    meter.restartWindows (0);
    // One quieter block is enough to tell the two behaviours apart: kinds 1 to 3 must fall to
    // -18.06 dB, and the run's maximum must stay at 0 dB.
    feedPeaks (0.125f, 1);

    for (const auto kind : { 1, 2, 3 })
        EXPECT_NEAR (meter.getStatistic (0, LOUDNESS_TYPE_PEAK, kind), db (0.125f), 1.0e-4f) << "kind " << kind;

    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_PEAK, true), 0.0f, 1.0e-4f);
    // With a single channel the linked peak is that channel's own current peak, so it follows the
    // restart as well.
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_TYPE_PEAK_LINKED), db (0.125f), 1.0e-4f);
}

TEST (LoudnessMeterSetBlock, WindowsBeyondTheStatesReadNoValue)
{
    LoudnessMeterSet meter;
    meter.prepare (1, LOUDNESS_TYPE_COUNT, block, 1, std::nullopt, static_cast<double> (rate));
    meter.setShortTermWindowMs (4000.0f);
    meter.setRmsWindowMs (3500.0f);
    // Makes the windows grow from nothing. Windows that counted as full at once would not show the
    // change from a readable to an unreadable length.
    meter.restartWindows (0);

    // The states keep 3 s: 300 blocks.
    const auto tone = signal ({ { 3.5, -20.0 } });

    for (std::size_t start = 0, index = 0; start < tone.size(); start += block, ++index)
    {
        meter.process (0, tone.data() + start, block);
        // After block 299 the windows hold 300 * 480 = 144000 frames, exactly 3 s and the last
        // readable length. Block 300 takes them to 144480 frames. Neither reaches its set length
        // before that, as 3.5 s are 350 blocks.
        const auto expectFinite = index < 300;

        for (const auto type : { LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_SHORT_TERM_LINKED })
            ASSERT_EQ (std::isfinite (meter.getMeasurement (0, type)), expectFinite) << "block " << index << ", type " << type;

        // The momentary window fits inside the states throughout, so an overlong neighbour must
        // not cost it its value.
        ASSERT_TRUE (std::isfinite (meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY))) << "block " << index;
    }
}

// Linked values formed from the channels' states must be those of the linked state, to the last
// bit, and only where the conditions for forming them hold; elsewhere the linked state is fed.
TEST (LoudnessMeterSetBlock, LinkedValuesFromTheChannelsEqualTheLinkedState)
{
    // One bit for each loudness type, by number. Bits 2 and 7, the RMS of a channel and of the
    // link, and bits 10 and 11, the integrated pair, are left out here and added by the rows that
    // want them.
    constexpr int windowTypes = (1 << 0) | (1 << 1) | (1 << 3) | (1 << 4) | (1 << 5) | (1 << 6) | (1 << 8) | (1 << 9);
    constexpr int withRms = windowTypes | (1 << 2) | (1 << 7);
    constexpr int integratedPair = (1 << 10) | (1 << 11);

    struct Case
    {
        const char* name;
        int channels;
        bool surround; // a 5.1 layout, LFE included
        int blockSize;
        int types;
        float shortTermMs;
        bool restart;
        bool adaptiveEdges;
        bool rangeEnabled;
        // Whether the second set is expected to form its linked values from the channels and leave
        // the linked weighted state unfed.
        bool derives;
        int integratedMode = 0;
    };

    const Case cases[] = {
        { "stereo", 2, false, block, withRms, 3000.0f, false, false, false, true },
        { "stereo from a restart, short windows growing", 2, false, 48, windowTypes, 1500.0f, true, false, false, true },
        { "mono", 1, false, 441, windowTypes, 3000.0f, true, false, false, true },
        { "5.1 with its LFE left out", 6, true, block, withRms, 3000.0f, false, false, false, true },
        { "a short-term window beyond the states", 2, false, block, windowTypes, 5000.0f, false, false, false, true },
        { "without the per-channel short term", 2, false, block, windowTypes & ~(1 << 1), 3000.0f, false, false, false, false },
        { "with the integrated types", 2, false, block, windowTypes | integratedPair, 3000.0f, false, false, false, true },
        { "the integrated pair alone, from a restart", 2, false, 48, integratedPair, 3000.0f, true, false, false, true },
        { "the integrated pair alone, 5.1", 6, true, block, integratedPair, 3000.0f, false, false, false, true },
        { "the integrated pair, one block a gating step", 2, false, 4800, integratedPair, 3000.0f, false, false, false, true },
        { "the integrated pair, blocks of several gating steps", 2, false, 12000, integratedPair, 3000.0f, false, false, false, true },
        { "linked integrated without the per-channel one", 2, false, block, windowTypes | (1 << 11), 3000.0f, false, false, false, false },
        { "the plain integrated level", 2, false, block, windowTypes | integratedPair, 3000.0f, false, false, false, false, 1 },
        { "with adaptive edges", 2, false, block, windowTypes, 3000.0f, true, true, false, false },
        { "with the loudness range", 2, false, block, windowTypes, 3000.0f, false, false, true, false },
        { "RMS from a restart, short blocks", 2, false, 48, withRms, 3000.0f, true, false, false, true },
        { "linked RMS without the per-channel one", 2, false, block, windowTypes | (1 << 7), 3000.0f, false, false, false, true },
        { "RMS with the plain integrated level", 2, false, block, withRms | integratedPair, 3000.0f, false, false, false, false, 1 },
        // One window read, the other left unsummed.
        { "the linked short term with its true peak", 2, false, block, (1 << 6) | (1 << 8), 3000.0f, false, false, false, false },
        { "the linked momentary with its true peak, from a restart", 2, false, 48, (1 << 5) | (1 << 8), 3000.0f, true, false, false, false },
        { "the linked short term with the linked integrated level", 2, false, block, (1 << 6) | (1 << 8) | (1 << 11), 3000.0f, false, false, false, false },
        { "the momentary of each channel with the true peaks", 2, false, block, (1 << 0) | (1 << 3) | (1 << 8), 3000.0f, false, false, false, false },
    };

    // The two signals change level at different times, and one is silent from 1.0 to 1.7 s while
    // the other is not, so the channels contribute unequally. Both last 4.2 s, which the loop
    // below relies on by sizing itself on the first.
    const auto first = signal ({ { 1.0, -20.0, Source::noise }, { 0.7, silent }, { 2.5, -30.0, Source::toneAndNoise } });
    const auto second = signal ({ { 0.4, -45.0, Source::toneAndNoise }, { 1.3, -12.0, Source::noise }, { 2.5, -26.0, Source::noise } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::optional<juce::AudioChannelSet> layout;

        if (c.surround)
            layout = juce::AudioChannelSet::create5point1();

        // The first set feeds its linked state separately and serves as the reference; the second
        // has both shortcuts switched on.
        LoudnessMeterSet sets[2];

        for (int i = 0; i < 2; ++i)
        {
            auto& set = sets[i];
            set.setLRAEnabled (c.rangeEnabled);
            set.prepare (c.channels, LOUDNESS_TYPE_MOMENTARY, c.blockSize, 1, layout, static_cast<double> (rate));
            // prepare has been given the momentary type, which several rows leave out. Clearing
            // first makes the mask the complete list of types.
            set.clearLoudnessTypes();

            for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
                if ((c.types & (1 << type)) != 0)
                    set.addLoudnessType (type);

            set.setShortTermWindowMs (c.shortTermMs);
            set.setIntegratedMode (c.integratedMode);
            set.adaptiveEdges = c.adaptiveEdges;
            set.setLinkedFromChannels (i == 1);
            set.setUnreadWindowsSkipped (i == 1);

            if (c.restart)
                set.restartWindows (1);
        }

        // Whole blocks only. With 441 frames the 201600 samples make 457 blocks and the last 63
        // are dropped; with 12000 they make 16.
        const auto blocks = static_cast<int> (first.size()) / c.blockSize;

        for (int b = 0; b < blocks; ++b)
        {
            for (auto& set : sets)
                for (int ch = 0; ch < c.channels; ++ch)
                    set.process (ch, ((ch % 2) == 0 ? first : second).data() + b * c.blockSize, c.blockSize);

            // Exact equality across the full range of types, selected or not. Two minus infinities
            // compare equal here, so agreement alone does not prove that there was a value.
            for (int ch = 0; ch < c.channels; ++ch)
                for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
                    ASSERT_EQ (sets[0].getMeasurement (ch, type), sets[1].getMeasurement (ch, type)) << "type " << type << " block " << b;
        }

        // Equal integrated values must be values, not both none.
        for (const auto type : { LOUDNESS_TYPE_INTEGRATED, LOUDNESS_TYPE_INTEGRATED_LINKED })
        {
            if ((c.types & (1 << type)) != 0)
                EXPECT_TRUE (std::isfinite (sets[1].getMeasurement (0, type))) << "type " << type;
        }

        // The linked state's running peak, and the level of its newest samples, show whether it
        // was fed.
        if ((c.types & (1 << LOUDNESS_TYPE_PEAK_LINKED)) != 0)
        {
            auto separatePeak = 0.0;
            auto derivedPeak = 0.0;
            ASSERT_EQ (0, sets[0].getLinkedRecord().weighted->samplePeak (0, &separatePeak));
            ASSERT_EQ (0, sets[1].getLinkedRecord().weighted->samplePeak (0, &derivedPeak));
            EXPECT_GT (separatePeak, 0.0);
            // A state that was never fed keeps a peak of exactly zero. Where the row does not
            // derive, both linked states saw the same samples and their peaks must be identical.
            EXPECT_EQ (c.derives ? 0.0 : separatePeak, derivedPeak);
        }

        double newest[2] {};

        // The second probe also covers rows without the linked peak type. The input ends in sound,
        // so a fed state gives a finite level over its newest block, while an unfed one holds
        // nothing but silence and gives minus infinity.
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ (0, sets[i].getLinkedRecord().weighted->loudnessOverFrames (static_cast<uint64_t> (c.blockSize), &newest[i]));

        EXPECT_TRUE (std::isfinite (newest[0]));
        EXPECT_EQ (! c.derives, std::isfinite (newest[1]));

        // The linked RMS comes from the channels' plain states only while the per-channel RMS
        // feeds them.
        if ((c.types & (1 << 7)) != 0)
        {
            // Stricter than derives: the row with the linked RMS but no per-channel RMS still
            // derives its weighted values, yet its plain linked state has to be fed.
            const auto rmsDerived = c.derives && (c.types & (1 << 2)) != 0;

            for (int i = 0; i < 2; ++i)
                ASSERT_EQ (0, sets[i].getLinkedRecord().unweighted->loudnessOverFrames (static_cast<uint64_t> (c.blockSize), &newest[i]));

            EXPECT_TRUE (std::isfinite (newest[0]));
            EXPECT_EQ (! rmsDerived, std::isfinite (newest[1]));
        }
    }
}

// processChannels filters neighbouring channels side by side; every reading must still be what
// feeding the channels one by one gives, wherever a pair cannot be filtered together (another
// curve, a silent or non-finite channel, the odd channel out) and when the block length changes.
TEST (LoudnessMeterSetBlock, FeedingEveryChannelAtOnceEqualsFeedingThemInTurn)
{
    struct Case
    {
        const char* name;
        int channels;
        int weighting;
        // The channel passed as a null pointer in all blocks; -1 matches no channel.
        int nullChannel = -1;
        int nanChannel = -1; // one sample of this channel is not a number in block 3
        // Applied to the second set alone, so the first still shows what would have been counted.
        bool statisticsKept = true;
    };

    const Case cases[] = {
        { "stereo", 2, WEIGHTING_CURVE_K },
        { "three channels, the last alone", 3, WEIGHTING_CURVE_K },
        { "5.1", 6, WEIGHTING_CURVE_K },
        { "A-weighting, filtered channel by channel", 2, WEIGHTING_CURVE_A },
        { "a silent channel", 2, WEIGHTING_CURVE_K, 1 },
        { "a block refused by one channel", 2, WEIGHTING_CURVE_K, -1, 1 },
        { "block values alone", 2, WEIGHTING_CURVE_K, -1, -1, false },
    };

    const auto first = signal ({ { 1.0, -20.0, Source::noise }, { 0.7, silent }, { 2.5, -30.0, Source::toneAndNoise } });
    const auto second = signal ({ { 0.4, -45.0, Source::toneAndNoise }, { 1.3, -12.0, Source::noise }, { 2.5, -26.0, Source::noise } });
    // The lengths are cycled through. 1000 is longer than the 480 frames announced to prepare, and
    // 48 is much shorter, so buffers have to follow changes in both directions.
    const auto lengths = { 48, 480, 1000, 480 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessMeterSet sets[2];

        for (auto& set : sets)
        {
            set.prepare (c.channels, LOUDNESS_TYPE_COUNT, block, 1, std::nullopt, static_cast<double> (rate));
            set.setWeightingKind (c.weighting);
        }

        sets[1].setRunStatisticsKept (c.statisticsKept);
        std::vector<std::vector<float>> blocks (static_cast<std::size_t> (c.channels));
        std::vector<const float*> pointers (static_cast<std::size_t> (c.channels));
        std::size_t start = 0;
        int index = 0;

        for (auto more = true; more;)
        {
            for (const auto length : lengths)
            {
                // The first length that no longer fits ends both loops: break leaves the inner one
                // and the cleared flag stops the outer one.
                if (start + static_cast<std::size_t> (length) > first.size())
                {
                    more = false;
                    break;
                }

                for (int ch = 0; ch < c.channels; ++ch)
                {
                    auto& samples = blocks[static_cast<std::size_t> (ch)];
                    const auto& source = (ch % 2) == 0 ? first : second;
                    samples.assign (source.begin() + static_cast<std::ptrdiff_t> (start), source.begin() + static_cast<std::ptrdiff_t> (start) + length);

                    // Block 3 is the second 480-frame block of the first round. Many blocks follow
                    // it, so the comparison also shows that both ways of feeding recover alike
                    // from the refused block.
                    if (ch == c.nanChannel && index == 3)
                        samples[7] = std::numeric_limits<float>::quiet_NaN();

                    // Both sets receive the same pointers, null included, so they differ only in
                    // being fed by channel or all together.
                    pointers[static_cast<std::size_t> (ch)] = ch == c.nullChannel ? nullptr : samples.data();
                    sets[0].process (ch, pointers[static_cast<std::size_t> (ch)], length);
                }

                sets[1].processChannels (pointers.data(), length);

                // A NaN never equals itself, so this also requires the readings to stay numbers
                // after the non-finite sample.
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
                        ASSERT_EQ (sets[0].getMeasurement (ch, type), sets[1].getMeasurement (ch, type))
                            << "type " << type << " channel " << ch << " block " << index;

                start += static_cast<std::size_t> (length);
                ++index;
            }
        }

        for (int ch = 0; ch < c.channels; ++ch)
        {
            for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
            {
                if (c.statisticsKept)
                {
                    ASSERT_EQ (sets[0].getMeasurement (ch, type, true), sets[1].getMeasurement (ch, type, true)) << "type " << type;
                    ASSERT_EQ (sets[0].getMeasurementCount (ch, type), sets[1].getMeasurementCount (ch, type)) << "type " << type;
                }
                else
                {
                    // The first set proves that there was something to count. Without run
                    // statistics the second must show a count of zero and no maximum, although its
                    // block readings matched all along.
                    EXPECT_GT (sets[0].getMeasurementCount (ch, type), 0.0f) << "type " << type;
                    EXPECT_EQ (0.0f, sets[1].getMeasurementCount (ch, type)) << "type " << type;
                    EXPECT_EQ (minusInfinity, sets[1].getMeasurement (ch, type, true)) << "type " << type;
                }
            }

            for (const auto type : { LOUDNESS_TYPE_TRUE_PEAK, LOUDNESS_TYPE_PEAK })
            {
                const auto held = LoudnessPeakHold::statisticHeld;
                // Held peaks belong to the run statistics too, so without them the second set has
                // none to report.
                const auto expected = c.statisticsKept ? sets[0].getStatistic (ch, type, held) : minusInfinity;
                EXPECT_EQ (expected, sets[1].getStatistic (ch, type, held)) << "type " << type;
            }
        }
    }
}

// A twin set filtering ahead hands its filtered blocks to the measuring set, which must then read
// what processChannels gives bit for bit; where a twin could not filter every block (another
// curve, an odd channel, a linked state fed samples of its own) the split is refused up front.
TEST (LoudnessMeterSetBlock, BlocksFilteredByATwinMeasureAsProcessChannels)
{
    struct Case
    {
        const char* name;
        int channels;
        int weighting;
        bool linkedFromChannels;
        int types; // LOUDNESS_TYPE_COUNT for all
        // Whether the split is expected to be accepted, which both the measuring set and the twin
        // have to answer consistently.
        bool taken;
    };

    const Case cases[] = {
        { "stereo, integrated pair", 2, WEIGHTING_CURVE_K, true, LOUDNESS_TYPE_INTEGRATED, true },
        { "four channels, every type", 4, WEIGHTING_CURVE_K, true, LOUDNESS_TYPE_COUNT, true },
        { "A-weighting", 2, WEIGHTING_CURVE_A, true, LOUDNESS_TYPE_INTEGRATED, false },
        { "three channels", 3, WEIGHTING_CURVE_K, true, LOUDNESS_TYPE_INTEGRATED, false },
        { "a linked state fed its own samples", 2, WEIGHTING_CURVE_K, false, LOUDNESS_TYPE_INTEGRATED, false },
    };

    const auto input = signal ({ { 0.8, -20.0, Source::noise }, { 0.4, silent }, { 2.0, -32.0, Source::toneAndNoise } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessMeterSet sets[3]; // processChannels, the twin, the set taking its blocks

        for (auto& set : sets)
        {
            set.prepare (c.channels, c.types, block, 1, std::nullopt, static_cast<double> (rate));

            // These rows prepare the per-channel integrated type alone, so its linked partner is
            // added by hand to complete the pair.
            if (c.types == LOUDNESS_TYPE_INTEGRATED)
                set.addLoudnessType (LOUDNESS_TYPE_INTEGRATED_LINKED);

            set.setWeightingKind (c.weighting);
            set.setLinkedFromChannels (c.linkedFromChannels);
        }

        // Asked before any block is fed, so a caller can choose its way of feeding from the
        // configuration alone.
        ASSERT_EQ (c.taken, sets[2].takesFilteredChannels());

        if (! c.taken)
        {
            // One input can serve all channels here, as the call must be refused and no reading is
            // compared.
            const std::vector<const float*> pointers (static_cast<std::size_t> (c.channels), input.data());
            EXPECT_FALSE (sets[1].filterChannels (pointers.data(), block));
            continue;
        }

        std::vector<std::vector<float>> channels (static_cast<std::size_t> (c.channels));
        std::vector<const float*> pointers (static_cast<std::size_t> (c.channels));
        std::vector<const double*> filtered (static_cast<std::size_t> (c.channels));

        for (std::size_t start = 0; start + block <= input.size(); start += block)
        {
            for (int ch = 0; ch < c.channels; ++ch)
            {
                auto& samples = channels[static_cast<std::size_t> (ch)];
                samples.assign (input.begin() + static_cast<std::ptrdiff_t> (start), input.begin() + static_cast<std::ptrdiff_t> (start + block));

                for (auto& sample : samples)
                    sample *= 1.0f - 0.2f * static_cast<float> (ch);

                pointers[static_cast<std::size_t> (ch)] = samples.data();
            }

            sets[0].processChannels (pointers.data(), block);
            // The twin has to filter the block before its channels are fetched below, and the
            // measuring set must take them before the twin moves on to the next block.
            ASSERT_TRUE (sets[1].filterChannels (pointers.data(), block));

            for (int ch = 0; ch < c.channels; ++ch)
                filtered[static_cast<std::size_t> (ch)] = sets[1].getFilteredChannel (ch);

            // Takes the original samples along with the filtered ones, since the sample-based
            // readings such as peak and RMS are compared as well.
            sets[2].processFilteredChannels (pointers.data(), filtered.data(), block);

            for (int ch = 0; ch < c.channels; ++ch)
                for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
                    ASSERT_EQ (sets[0].getMeasurement (ch, type), sets[2].getMeasurement (ch, type))
                        << "type " << type << " channel " << ch << " at " << start;
        }

        // A non-finite sample: the twin refuses the block.
        channels[0][3] = std::numeric_limits<float>::quiet_NaN();
        // The pointers still refer to the channel buffers of the last block, so the changed sample
        // reaches the twin without setting them again.
        EXPECT_FALSE (sets[1].filterChannels (pointers.data(), block));
    }
}

TEST (LoudnessMeterSetBlock, ProcessingAllocatesNothingOnceTheBlockLengthIsKnown)
{
    LoudnessMeterSet meter;
    meter.setLRAEnabled (true);
    meter.prepare (2, LOUDNESS_TYPE_COUNT, block, 1, juce::AudioChannelSet::stereo(), static_cast<double> (rate));
    meter.setShortTermWindowMs (2000.0f);
    meter.adaptiveEdges = true;

    const auto input = signal ({ { 1.0, -20.0, Source::noise }, { 0.5, silent }, { 3.0, -30.0, Source::toneAndNoise } });
    // A double copy made before counting starts, so that the second channel can go through
    // processDouble while the first uses the float path.
    std::vector<double> asDouble (input.begin(), input.end());

    const auto run = [&] (std::size_t from, std::size_t to)
    {
        // Tests the start of a block alone, so the range must hold whole blocks. The input does:
        // 4.5 s are 216000 samples, or 450 blocks.
        for (auto start = from; start < to; start += block)
        {
            meter.process (0, input.data() + start, block);
            meter.processDouble (1, asDouble.data() + start, block);
            meter.computeLRA();
        }
    };

    // Two blocks run uncounted, giving the set the chance to size its buffers for this block
    // length.
    run (0, 2 * block);
    {
        // The inner scope limits the count to the processing below. The input and its double copy
        // already exist by then, and the counted stretch includes the silence and the return of
        // sound after it.
        const ScopedAllocationCounter allocations;
        run (2 * block, input.size());
        EXPECT_EQ (allocations.count(), 0u);
    }
    // Shows that computeLRA produced a range during the run, so the count of zero was not reached
    // by doing nothing.
    EXPECT_TRUE (std::isfinite (meter.getLRA()));
}
} // namespace
