/*
 * Feeds a lookahead guard small timelines of known levels and checks the gain slope it allows
 * before a block ahead would pass the ceiling. An evaluation turns each level into a margin, 0.01
 * dB below the ceiling minus the level, and divides it by the distance in samples; it returns true
 * where the ceiling would be exceeded. Slope and worst margin stay in the guard between
 * evaluations, so a test either builds a new guard or clears the old one before judging again. The
 * guard must be reset once before it evaluates anything.
 */
#include "engine/LookaheadGuard.h"

#include "AllocationCounter.h"

#include "engine/LoudnessTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr int blockSize = 512;

// A one-channel ring timeline whose blocks carry the given source levels for every type.
LoudnessTimeline makeRing (const std::vector<float>& levels)
{
    LoudnessTimeline timeline;
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    EXPECT_TRUE (timeline.initialize (1, static_cast<int> (levels.size())));

    for (int b = 0; b < static_cast<int> (levels.size()); ++b)
        for (auto type : measurementTypeOrder)
            timeline.entryAt (b, type, 0).setMeasurement (LoudnessTimelineEntry::source, levels[static_cast<std::size_t> (b)]);

    return timeline;
}

// A guard prepared as a stream would be, with a ceiling of -1 dB that has not moved.
LookaheadGuard makeGuard()
{
    LookaheadGuard guard;
    guard.reset (8);
    guard.setCeiling (-1.0f);
    // Equal ceilings keep evaluate from moving the gain; a difference between them is added to it,
    // as the ceiling change test shows.
    guard.setPreviousCeiling (-1.0f);
    return guard;
}
} // namespace

TEST (LookaheadGuardTest, LoudBlockAheadGivesANegativeSlope)
{
    const auto ring = makeRing ({ -0.5f, -0.5f, -40.0f });
    auto guard = makeGuard();
    auto gain = 0.0f;

    // One block ahead, a window of one block: margin -1.01 - (-0.5) over one block.
    EXPECT_TRUE (guard.evaluate ({ &ring, 0, false }, LOUDNESS_TYPE_MOMENTARY, 0, gain, 512.0f, 512.0f, blockSize, false));
    EXPECT_FLOAT_EQ (guard.getMaximumSlope(), -0.51f / 512.0f);
    // A loudness type over the ceiling leaves the worst margin at 0; the peak types in the next
    // test do set it.
    EXPECT_EQ (guard.getWorstMargin(), 0.0f);
    EXPECT_EQ (gain, 0.0f);
    EXPECT_EQ (guard.getWindow(), 2);
}

TEST (LookaheadGuardTest, PeakOverTheCeilingAtTheOutputReturnsAtOnce)
{
    const auto ring = makeRing ({ -0.5f, -0.5f, -40.0f });

    struct Case
    {
        MeasurementType type;
        float startSlope;
        float expectedSlope;
    };

    const Case cases[] = {
        { LOUDNESS_TYPE_TRUE_PEAK, inf, 0.0f },
        { LOUDNESS_TYPE_PEAK, 0.5f, 0.0f },
        { LOUDNESS_TYPE_TRUE_PEAK_LINKED, -1.0f, -1.0f }, // only ever lowered
        { LOUDNESS_TYPE_PEAK_LINKED, inf, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto guard = makeGuard();
        guard.setMaximumSlope (c.startSlope);
        auto gain = 0.0f;

        EXPECT_TRUE (guard.evaluate ({ &ring, 0, false }, c.type, 0, gain, 4 * 512.0f, 512.0f, blockSize, false)) << c.type;
        // The slope becomes the smaller of its old value and 0: infinity and 0.5 drop to 0, while
        // -1 is already lower and stays.
        EXPECT_EQ (guard.getMaximumSlope(), c.expectedSlope) << c.type;
        EXPECT_FLOAT_EQ (guard.getWorstMargin(), -0.51f) << c.type;
    }
}

TEST (LookaheadGuardTest, SlopeIsTheMarginOverTheDistanceToTheBlock)
{
    // Three blocks ahead, the loud one last: its slope is spread over two blocks.
    const auto ring = makeRing ({ -40.0f, -40.0f, -40.0f, 0.0f });
    auto guard = makeGuard();
    auto gain = 0.0f;

    EXPECT_TRUE (guard.evaluate ({ &ring, 0, false }, LOUDNESS_TYPE_SHORT_TERM, 0, gain, 3 * 512.0f + 100.0f, 600.0f, blockSize, false));
    // The level 0 leaves a margin of -1.01 - 0 = -1.01, over 1024 samples.
    EXPECT_FLOAT_EQ (guard.getMaximumSlope(), -1.01f / (2.0f * 512.0f));

    // A level offset (the gain decided ahead) lifts every maximum.
    const auto quiet = makeRing ({ -5.0f, -5.0f, -5.0f, -5.0f });
    // The slope only falls during evaluations, so without clearing, the negative one from above
    // would hide the positive one expected next.
    guard.clearEvaluation();
    guard.setLevelOffset (2.0f);
    EXPECT_FALSE (guard.evaluate ({ &quiet, 0, false }, LOUDNESS_TYPE_RMS, 0, gain, 512.0f, 512.0f, blockSize, false));
    // -5 lifted by 2 is -3, which leaves -1.01 + 3 = 1.99 of headroom over one block.
    EXPECT_FLOAT_EQ (guard.getMaximumSlope(), 1.99f / 512.0f);
}

TEST (LookaheadGuardTest, EachChannelIsJudgedOnItsOwn)
{
    LoudnessTimeline ring;
    ASSERT_TRUE (ring.initialize (2, 3));

    for (int b = 0; b < 3; ++b)
    {
        ring.entryAt (b, LOUDNESS_TYPE_MOMENTARY, 0).setMeasurement (0, 0.0f);
        ring.entryAt (b, LOUDNESS_TYPE_MOMENTARY, 1).setMeasurement (0, -30.0f);
    }

    auto guard = makeGuard();
    auto gain = 0.0f;
    EXPECT_TRUE (guard.evaluate ({ &ring, 0, false }, LOUDNESS_TYPE_MOMENTARY, 0, gain, 512.0f, 512.0f, blockSize, false));

    // Forgets the negative slope of channel 0, which would otherwise still be the lowest.
    guard.clearEvaluation();
    EXPECT_FALSE (guard.evaluate ({ &ring, 0, false }, LOUDNESS_TYPE_MOMENTARY, 1, gain, 512.0f, 512.0f, blockSize, false));
    EXPECT_FLOAT_EQ (guard.getMaximumSlope(), 28.99f / 512.0f);
}

TEST (LookaheadGuardTest, WithoutBlocksNothingIsLimited)
{
    const LoudnessTimeline empty;
    auto guard = makeGuard();
    auto gain = 0.0f;

    // A wrapping cursor over zero blocks has no valid index to wrap to, so the empty timeline has
    // to be caught first.
    EXPECT_FALSE (guard.evaluate ({ &empty, 0, true }, LOUDNESS_TYPE_TRUE_PEAK, 0, gain, 2048.0f, 1024.0f, blockSize, false));
    EXPECT_EQ (guard.getMaximumSlope(), inf);
    EXPECT_FALSE (guard.evaluate ({ nullptr, 0, false }, LOUDNESS_TYPE_MOMENTARY, 0, gain, 2048.0f, 1024.0f, blockSize, false));
    EXPECT_EQ (guard.getMaximumSlope(), inf);

    // Nor before the guard was prepared.
    LookaheadGuard unprepared;
    const auto ring = makeRing ({ 0.0f, 0.0f });
    EXPECT_FALSE (unprepared.evaluate ({ &ring, 0, false }, LOUDNESS_TYPE_MOMENTARY, 0, gain, 512.0f, 512.0f, blockSize, false));
}

TEST (LookaheadGuardTest, CeilingChangeMovesTheGain)
{
    const LoudnessTimeline empty;
    auto guard = makeGuard();
    guard.setPreviousCeiling (-3.0f);
    auto gain = 0.5f;

    // The ceiling rose from -3 to -1, so the gain follows by 2, from 0.5 to 2.5, even though the
    // timeline holds no block.
    guard.evaluate ({ &empty, 0, false }, LOUDNESS_TYPE_MOMENTARY, 0, gain, 512.0f, 512.0f, blockSize, false);
    EXPECT_FLOAT_EQ (gain, 2.5f);
}

TEST (LookaheadGuardTest, BlocksBeyondTheRingWrapOrClamp)
{
    // Block 0 is loud; looking from the last block, only a wrapping cursor sees it.
    const auto ring = makeRing ({ 0.0f, -40.0f, -40.0f, -40.0f });

    struct Case
    {
        bool wrap;
        int start;
        bool expected;
    };

    // With four blocks, start 3 looks at block 4 next, which wraps to 0 (loud) or clamps to 3
    // (quiet). Start 7 wraps to 3 and then to 0; start -2 clamps to the loud block 0.
    const Case cases[] = { { true, 3, true }, { false, 3, false }, { true, 7, true }, { false, -2, true } };

    for (const auto& c : cases)
    {
        auto guard = makeGuard();
        auto gain = 0.0f;
        EXPECT_EQ (guard.evaluate ({ &ring, c.start, c.wrap }, LOUDNESS_TYPE_MOMENTARY, 0, gain, 512.0f, 512.0f, blockSize, false), c.expected)
            << c.wrap << " " << c.start;
    }

    // Block 3 + 5 = 8 wraps to 0, or clamps to the last block, 3.
    EXPECT_EQ (LookaheadGuard::levelAt ({ &ring, 3, true }, LOUDNESS_TYPE_MOMENTARY, 0, 5, false), 0.0f);
    EXPECT_EQ (LookaheadGuard::levelAt ({ &ring, 3, false }, LOUDNESS_TYPE_MOMENTARY, 0, 5, false), -40.0f);
}

TEST (LookaheadGuardTest, SidechainLevelChoice)
{
    struct Case
    {
        MeasurementType type;
        float source, normal;
        bool sidechain;
        float expected;
    };

    // NaN equals nothing, so a NaN passed through as the level would fail the exact comparison
    // below.
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // clang-format off
    const Case cases[] = {
        { LOUDNESS_TYPE_MOMENTARY,  -10.0f, -20.0f, false, -10.0f },
        { LOUDNESS_TYPE_TRUE_PEAK,  -10.0f, -20.0f, false, -10.0f },
        { LOUDNESS_TYPE_TRUE_PEAK,  -10.0f, -20.0f, true,  -20.0f }, // a peak follows the sidechain
        { LOUDNESS_TYPE_PEAK,       -10.0f,   -inf, true,  -10.0f }, // unless it measured nothing
        { LOUDNESS_TYPE_PEAK_LINKED, -10.0f,   nan, true,  -10.0f },
        { LOUDNESS_TYPE_MOMENTARY,  -10.0f, -20.0f, true,  -10.0f }, // loudness keeps the source
        { LOUDNESS_TYPE_RMS_LINKED,   -inf, -20.0f, true,  -20.0f }, // unless the source has none
    };
    // clang-format on

    for (const auto& c : cases)
    {
        LoudnessTimeline ring;
        ASSERT_TRUE (ring.initialize (1, 1));
        auto& entry = ring.entryAt (0, c.type, 0);
        entry.setMeasurement (LoudnessTimelineEntry::source, c.source);
        entry.setMeasurement (LoudnessTimelineEntry::normal, c.normal);

        EXPECT_EQ (LookaheadGuard::levelAt ({ &ring, 0, false }, c.type, 0, 0, c.sidechain), c.expected) << c.type;
    }
}

TEST (LookaheadGuardTest, ResetPreparesTheWindowAndClears)
{
    LookaheadGuard guard;
    guard.setLevelOffset (3.0f);
    guard.setMaximumSlope (-2.0f);

    guard.reset (2 * 4 + 3);

    // The window is one more than the argument, 11 + 1, and the ring reserves exactly that many
    // entries.
    EXPECT_EQ (guard.getWindow(), 12);
    EXPECT_EQ (guard.getMaxima().getNumChannels(), 1);
    EXPECT_EQ (guard.getMaxima().getEntries (0).capacity(), 12u);
    EXPECT_EQ (guard.getLevelOffset(), 0.0f);
    EXPECT_EQ (guard.getWorstMargin(), 0.0f);
    EXPECT_EQ (guard.getMaximumSlope(), inf);

    // An evaluation works over a window of its own; resetting to the prepared window afterwards
    // (a stream restarted at a playback jump, on the audio thread) only empties the ring.
    const auto ring = makeRing ({ -0.5f, -0.5f, -40.0f });
    auto gain = 0.0f;
    guard.evaluate ({ &ring, 0, false }, LOUDNESS_TYPE_MOMENTARY, 0, gain, 512.0f, 512.0f, blockSize, false);
    // Makes sure the evaluation really left another window and a filled ring, or the reset below
    // would have nothing to undo.
    ASSERT_NE (guard.getWindow(), 12);
    ASSERT_FALSE (guard.getMaxima().getEntries (0).empty());
    {
        // The counter covers the reset alone, which can do without allocating because the ring
        // keeps its capacity of 12.
        const ScopedAllocationCounter allocations;
        guard.reset (2 * 4 + 3);
        EXPECT_EQ (allocations.count(), 0u);
    }
    EXPECT_EQ (guard.getWindow(), 12);
    EXPECT_TRUE (guard.getMaxima().getEntries (0).empty());
    EXPECT_EQ (guard.getMaxima().getEntries (0).capacity(), 12u);
    EXPECT_EQ (guard.getMaximumSlope(), inf);

    // Another window is prepared anew.
    guard.reset (2 * 6 + 3);
    EXPECT_EQ (guard.getWindow(), 16);
    EXPECT_EQ (guard.getMaxima().getEntries (0).capacity(), 16u);
}
