/*
 * Exercises histories that follow one measurement type, with a ring of recent values per channel
 * and a set of histogram counts beside it. Pushing and trimming keep rings and counts in step,
 * while configuring or restoring can change one without the other, so the tests look at both. A
 * pair joins two such histories, one as long as the guard window and one as long as the whole
 * history, and LoudnessHistory attaches, resets and restores them together.
 */
#include "engine/LoudnessHistory.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr int channels = 2;
constexpr auto shortTerm = LOUDNESS_TYPE_SHORT_TERM;

// Copies the values oldest first. The channel must have a ring, since the result of getRing() is
// used without a check.
std::vector<float> ringOf (const LoudnessSingleTypeHistory& s, int channel)
{
    const auto& values = s.record.getRing (channel)->values;
    return { values.begin(), values.end() };
}

std::int64_t counted (const LoudnessSingleTypeHistory& s, int channel)
{
    return s.set.totalCount (channel, static_cast<MeasurementType> (s.type), 1);
}

// A history with a guard window of 3 blocks and a history of 6.
// (Held by pointer: a history holds a range model with its own lock, which cannot move.)
std::unique_ptr<LoudnessHistory> sizedHistory()
{
    auto history = std::make_unique<LoudnessHistory>();
    LoudnessHistory::Sizing sizing;
    // Lengths are given in samples, so they are whole multiples of the block size: 192 / 32 = 6
    // blocks and 96 / 32 = 3 blocks.
    sizing.blockSize = 32;
    sizing.historyLengthSamples = 6 * 32;
    sizing.guardWindowSamples = 3 * 32;
    sizing.tracking.channelCount = channels;
    history->update (true, true, sizing);
    return history;
}

// Each push carries length, type and channel count, so a fresh history needs no setup call before
// it.
void pushAll (LoudnessSingleTypeHistory& s, int length, int channel, int type, const std::vector<float>& values)
{
    for (auto v : values)
        LoudnessHistory::pushSingleType (s, length, channel, type, v, channels);
}
} // namespace

//==================================================================================================
TEST (LoudnessSingleTypeHistory, PushCountsExactlyTheValuesTheRingHolds)
{
    LoudnessSingleTypeHistory s;
    // Six values go into a ring of four, so −30 and −25 are pushed out and their counts are taken
    // back.
    pushAll (s, 4, 1, shortTerm, { -30.0f, -25.0f, -20.0f, -15.0f, -10.0f, -5.0f });

    EXPECT_EQ (s.type, shortTerm);
    EXPECT_EQ (s.length, 4);
    EXPECT_EQ (s.record.getNumChannels(), channels);
    EXPECT_EQ (s.set.getChannelCount(), channels);
    EXPECT_EQ (s.set.getFlags(), LoudnessHistogramFlags::single (shortTerm, 1)) << "the Normal index of one type";
    EXPECT_EQ (ringOf (s, 1), (std::vector<float> { -20.0f, -15.0f, -10.0f, -5.0f }));
    EXPECT_EQ (counted (s, 1), 4);
    EXPECT_EQ (s.set.binCountAt (1, shortTerm, 1, s.set.binOf (true, -25.0f)), 0) << "evicted";
    EXPECT_EQ (s.set.binCountAt (1, shortTerm, 1, s.set.binOf (true, -5.0f)), 1);
    EXPECT_EQ (counted (s, 0), 0);

    // Another type starts over: the record and the set follow it.
    pushAll (s, 4, 0, LOUDNESS_TYPE_PEAK, { -3.0f });
    EXPECT_EQ (s.type, LOUDNESS_TYPE_PEAK);
    EXPECT_EQ (ringOf (s, 0), (std::vector<float> { -3.0f }));
    // The change of type also empties the channel that got no new value; its ring has no entries
    // at all, not −infinity ones.
    EXPECT_TRUE (ringOf (s, 1).empty());
    EXPECT_EQ (counted (s, 0), 1);
    EXPECT_EQ (s.set.totalCount (1, shortTerm, 1), 0) << "the old type is no longer counted";
}

TEST (LoudnessSingleTypeHistory, SetLengthTrimsAndUncountsUnlessSizedAnew)
{
    // Five values in a ring of 8 are shortened to 3. Trimming keeps the newest two behind one slot
    // of −infinity, and the counts drop to the same two. Resizing the record fills all three slots
    // with −infinity, and configuring the set zeroes the counts. With just one of the two flags,
    // rings and counts no longer agree: in the third case 5 values are still counted while the
    // ring holds none of them.
    const struct Case
    {
        const char* name;
        bool resizeRecord;
        bool configureSet;
        std::vector<float> ring;
        std::int64_t counted;
    } cases[] = {
        { "neither", false, false, { -inf, -15.0f, -10.0f }, 2 },
        { "configure the set only: fresh counts", false, true, { -inf, -15.0f, -10.0f }, 0 },
        { "resize the record only: the counts stay", true, false, { -inf, -inf, -inf }, 5 },
        { "both", true, true, { -inf, -inf, -inf }, 0 },
    };

    for (const auto& c : cases)
    {
        LoudnessSingleTypeHistory s;
        pushAll (s, 8, 0, shortTerm, { -30.0f, -25.0f, -20.0f, -15.0f, -10.0f });

        LoudnessHistory::setSingleTypeLength (s, shortTerm, 3, c.resizeRecord, c.configureSet, channels);
        EXPECT_EQ (s.length, 3) << c.name;
        EXPECT_EQ (ringOf (s, 0), c.ring) << c.name;
        EXPECT_EQ (ringOf (s, 1), (std::vector<float> (3, -inf))) << c.name;
        EXPECT_EQ (counted (s, 0), c.counted) << c.name;
    }
}

TEST (LoudnessSingleTypeHistory, ConfigureForEveryTypeOrForNone)
{
    LoudnessSingleTypeHistory s;
    LoudnessHistory::configureSingleType (s, LOUDNESS_TYPE_AUTO, 5, true, true, channels);
    EXPECT_EQ (s.type, LOUDNESS_TYPE_AUTO);
    EXPECT_EQ (s.length, 5);
    EXPECT_EQ (s.set.getFlags(), LoudnessHistogramFlags::single (LOUDNESS_TYPE_AUTO, 1));
    // The automatic type switches on counting for Peak linked as well, in index 1 and not in index
    // 0.
    EXPECT_TRUE (s.set.isRoleEnabled (LOUDNESS_TYPE_PEAK_LINKED, 1));
    EXPECT_FALSE (s.set.isRoleEnabled (LOUDNESS_TYPE_PEAK_LINKED, 0));

    // With the set alone configured, length 7 is ignored and the record stays as it was.
    // LOUDNESS_TYPE_COUNT names no type, so counting is off for all of them.
    LoudnessHistory::configureSingleType (s, LOUDNESS_TYPE_COUNT, 7, false, true, channels);
    EXPECT_EQ (s.type, LOUDNESS_TYPE_AUTO) << "without resizeRecord the type stays";
    EXPECT_EQ (s.length, 5);
    for (auto type : measurementTypeOrder)
        EXPECT_FALSE (s.set.isTypeEnabled (type)) << type;
}

//==================================================================================================
TEST (LoudnessSingleTypeHistory, AttachBringsThePairToTheGuardAndHistoryLengths)
{
    auto history = sizedHistory();
    LoudnessSingleTypePair pair;
    pushAll (pair.first, 5, 0, shortTerm, { -30.0f, -25.0f, -20.0f, -15.0f });
    pushAll (pair.second, 6, 0, shortTerm, { -30.0f, -25.0f });

    history->attachSingleTypePair (pair, shortTerm, channels);
    EXPECT_EQ (history->getAttachedPair(), &pair);
    // Length 5 becomes the guard length 3. Of the four values the newest two are left behind one
    // −infinity slot, and the counts follow.
    EXPECT_EQ (pair.first.length, 3);
    EXPECT_EQ (ringOf (pair.first, 0), (std::vector<float> { -inf, -20.0f, -15.0f }));
    EXPECT_EQ (counted (pair.first, 0), 2);

    // The second member already has the history length: it is left as it is.
    EXPECT_EQ (pair.second.length, 6);
    EXPECT_EQ (ringOf (pair.second, 0), (std::vector<float> { -30.0f, -25.0f }));
    EXPECT_EQ (counted (pair.second, 0), 2);
}

TEST (LoudnessSingleTypeHistory, ResetSizesAndConfiguresBothMembersForTheCurrentType)
{
    auto history = sizedHistory();
    LoudnessSingleTypePair pair;
    pushAll (pair.first, 3, 0, shortTerm, { -30.0f, -25.0f });
    pushAll (pair.second, 6, 1, shortTerm, { -30.0f });

    // Both lengths already fit, but a reset clears rings and counts all the same and moves the
    // pair from Short Term to RMS.
    history->resetSingleTypePair (pair, LOUDNESS_TYPE_RMS, channels);

    const struct
    {
        const LoudnessSingleTypeHistory& member;
        int length;
    } members[] = { { pair.first, 3 }, { pair.second, 6 } };

    for (const auto& m : members)
    {
        EXPECT_EQ (m.member.type, LOUDNESS_TYPE_RMS);
        EXPECT_EQ (m.member.length, m.length);
        EXPECT_EQ (m.member.set.getFlags(), LoudnessHistogramFlags::single (LOUDNESS_TYPE_RMS, 1));

        for (int c = 0; c < channels; ++c)
        {
            EXPECT_EQ (ringOf (m.member, c), (std::vector<float> (static_cast<std::size_t> (m.length), -inf)));
            EXPECT_EQ (counted (m.member, c), 0);
        }
    }
}

// The attached pair's stored copies come back into a pair whose sets have the same shape.
TEST (LoudnessSingleTypeHistory, RestoreTakesTheAttachedPairsStoredCountsWhereTheShapeMatches)
{
    const struct Case
    {
        const char* name;
        bool attach;
        int restoredChannels; // of the pair that is restored
        std::int64_t counted;
    } cases[] = {
        { "matching shape", true, channels, 2 },
        { "another channel count", true, channels + 1, 0 },
        { "nothing attached", false, channels, 0 },
    };

    for (const auto& c : cases)
    {
        auto history = sizedHistory();
        LoudnessSingleTypePair stored;
        history->resetSingleTypePair (stored, shortTerm, channels);
        pushAll (stored.first, 3, 0, shortTerm, { -30.0f, -25.0f });
        pushAll (stored.second, 6, 0, shortTerm, { -30.0f, -25.0f });
        // A restore reads these stored copies, so they are taken after the pushes; otherwise
        // channel 0 would have no counts to bring back.
        stored.first.set.storeCopy();
        stored.second.set.storeCopy();

        if (c.attach)
            history->attachSingleTypePair (stored, shortTerm, channels);

        LoudnessSingleTypePair restored;
        history->resetSingleTypePair (restored, shortTerm, c.restoredChannels);
        // A mark in channel 1, where the stored pair counted nothing, so a restore that goes
        // through brings this count to 0.
        pushAll (restored.first, 3, 1, shortTerm, { -10.0f });
        history->restoreSingleTypePair (restored, shortTerm, c.restoredChannels);

        EXPECT_EQ (counted (restored.first, 0), c.counted) << c.name;
        EXPECT_EQ (counted (restored.second, 0), c.counted) << c.name;
        // Rings do not come back with the counts: after a match the set counts two values while
        // this ring holds nothing but −infinity.
        EXPECT_EQ (ringOf (restored.first, 0), (std::vector<float> (3, -inf))) << c.name << ": the records are sized anew";
        EXPECT_EQ (counted (restored.first, 1), c.counted == 0 ? 1 : 0)
            << c.name << ": a restore replaces the counts, a refused one keeps them";
    }
}

TEST (LoudnessSingleTypeHistory, AResetForgetsTheValuesAndKeepsTheShape)
{
    LoudnessSingleTypeHistory s;
    pushAll (s, 4, 0, shortTerm, { -30.0f, -25.0f });
    pushAll (s, 4, 1, shortTerm, { -20.0f, -15.0f, -10.0f });

    s.reset();

    for (int c = 0; c < channels; ++c)
    {
        // A reset leaves the rings without entries, whereas resizing the record fills them with
        // −infinity.
        EXPECT_TRUE (ringOf (s, c).empty()) << c;
        EXPECT_EQ (counted (s, c), 0) << c;
    }

    EXPECT_EQ (s.type, shortTerm);
    EXPECT_EQ (s.length, 4);
    EXPECT_EQ (s.set.getChannelCount(), channels);

    // Type, length and channel count survived the reset and match this push, so the history
    // carries on with the new value as its first.
    pushAll (s, 4, 1, shortTerm, { -5.0f });
    EXPECT_EQ (ringOf (s, 1), (std::vector<float> { -5.0f }));
    EXPECT_EQ (counted (s, 1), 1);
}
