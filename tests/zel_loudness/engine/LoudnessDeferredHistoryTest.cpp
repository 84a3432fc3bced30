/*
 * Drives a small LoudnessHistory through its deferred path: pushes queue stamped records, and a
 * later release, flush or overflow applies them to the record rings and histograms. Events and
 * deltas wait in two separate queues. Events feed the plain records and the analysis set, and some
 * also the companion set, while deltas feed the alternate records and the alternate set. The tests
 * push with chosen stamps, release at a chosen time and then compare push counts, ring contents
 * and bin counts. Stamps and release times are in samples, and a record is due once its stamp is
 * not later than the release time.
 */
#include "engine/LoudnessHistory.h"

#include "util/PluginCaptureMode.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr int channels = 2;
constexpr int blockSize = 64;
// Four blocks give the record rings four slots, so the fifth value pushed to a record drives out
// the first.
constexpr int historyBlocks = 4;
// The two queues have a capacity each, so tests that fill them loop over events and deltas
// separately.
constexpr auto eventCapacity = LoudnessHistoryEventRing<LoudnessHistoryEvent>::capacity;
constexpr auto deltaCapacity = LoudnessHistoryEventRing<LoudnessHistoryDelta>::capacity;

// A two-channel history of four 64-sample blocks at 48 kHz whose companion set follows the
// momentary type. The rings are large, so the history lives on the heap.
std::unique_ptr<LoudnessHistory> sizedHistory (bool histogramHold = false)
{
    LoudnessHistory::Sizing sizing;
    sizing.blockSize = blockSize;
    sizing.historyLengthSamples = historyBlocks * blockSize;
    sizing.sampleRate = 48000.0f;
    sizing.guardWindowSamples = 2 * blockSize;
    // The tracking settings name the type the companion set follows and also carry the hold flag,
    // which the history takes over in update.
    sizing.tracking = { true, LOUDNESS_TYPE_MOMENTARY, histogramHold, channels };

    auto history = std::make_unique<LoudnessHistory>();
    history->update (true, true, sizing);
    return history;
}

// Copies a ring, newest value last, so that it can be compared as a whole; a null ring gives an
// empty vector.
std::vector<float> ringOf (const LoudnessHistoryRecord::ChannelRing* ring)
{
    if (ring == nullptr)
        return {};

    return { ring->values.begin(), ring->values.end() };
}

// The last argument of recordRing picks the alternate record when true and the plain one when
// false.
std::vector<float> plainRing (const LoudnessHistory& h, int channel, MeasurementType type, int valueIndex)
{
    return ringOf (h.recordRing (channel, type, valueIndex, false));
}

// A push appends at the back. The ring must exist and hold at least one value, as neither is
// checked here.
float newest (const LoudnessHistoryRecord::ChannelRing* ring)
{
    return ring->values.back();
}

std::int64_t counted (const LoudnessHistograms& set, int channel, MeasurementType type, int valueIndex)
{
    return set.totalCount (channel, type, valueIndex);
}

// Looks up the bin the level falls into, so the count covers whatever shares that bin and not just
// the exact level.
std::int64_t countedAt (const LoudnessHistograms& set, int channel, MeasurementType type, int valueIndex, float level)
{
    return set.binCountAt (channel, type, valueIndex, set.binOf (true, level));
}
} // namespace

//==================================================================================================
// Pushing queues only; releasing puts each kind into its own record and, except for the Normal
// values, its own histogram of the analysis set.
TEST (LoudnessDeferredHistory, EventKindSelectsRecordAndHistogram)
{
    // The kind doubles as the value index of the record: 0 is Source, 1 Normal, 2 Target and 3
    // Output.
    const struct Case
    {
        int kind;
        bool countedInHistogram;
    } cases[] = { { 0, true }, { 1, false }, { 2, true }, { 3, true } };

    for (const auto& c : cases)
    {
        auto history = sizedHistory();
        const auto type = LOUDNESS_TYPE_SHORT_TERM;
        const auto where = "kind " + std::to_string (c.kind);

        // The -inf is the second value of the event, which matters to the companion set alone; 100
        // is the stamp and the final flag tells whether playback runs.
        history->pushEvent (1, type, -23.0f, c.kind, -inf, 100.0, true);
        EXPECT_EQ (history->recordPushCount (1, type, c.kind, false), 0) << where << ": a push applies nothing";
        EXPECT_EQ (history->getEventQueue().size(), 1u) << where;

        history->flushAll (200.0);
        EXPECT_EQ (history->getEventQueue().size(), 0u) << where;
        // The flush time takes over from the record's own stamp of 100, so the next record is
        // spaced from 200.
        EXPECT_EQ (history->getEventQueue().getLastStamp(), 200.0) << where;

        // Looking at all the value indexes shows that the event reached its own record and spilled
        // into no other.
        for (int v = 0; v < LoudnessHistory::valueCount; ++v)
        {
            const auto mine = v == c.kind;
            EXPECT_EQ (history->recordPushCount (1, type, v, false), mine ? 1 : 0) << where << ", value " << v;
            EXPECT_EQ (counted (history->getAnalysisSet(), 1, type, v), mine && c.countedInHistogram ? 1 : 0)
                << where << ", value " << v;
        }

        const auto ring = plainRing (*history, 1, type, c.kind);
        // One push still leaves four entries: the ring has its full length from the start, and the
        // new value sits at the back.
        EXPECT_EQ (ring.size(), static_cast<std::size_t> (historyBlocks)) << where << ": the ring keeps its window";
        EXPECT_EQ (ring.back(), -23.0f) << where;
        EXPECT_EQ (history->recordPushCount (0, type, c.kind, false), 0) << where << ": the other channel";
    }
}

// Events that name no record are dropped when they are applied, without touching any record.
TEST (LoudnessDeferredHistory, EventsWithoutARecordAreIgnored)
{
    const struct Case
    {
        int channel;
        int type;
        // In order: a kind past the last, a negative kind, a type past the last, a channel past
        // the last and a negative channel. Each event is wrong in one field only, so each bound is
        // tested alone.
        int kind;
    } cases[] = { { 0, 0, 4 }, { 0, 0, -1 }, { 0, 12, 0 }, { channels, 0, 0 }, { -1, 0, 0 } };

    for (const auto& c : cases)
    {
        auto history = sizedHistory();
        history->pushEvent (c.channel, static_cast<MeasurementType> (c.type), -20.0f, c.kind, -20.0f, 0.0, true);
        history->pushDelta (c.channel, static_cast<MeasurementType> (c.type), true, 1.0f, 2.0f, 0.0);
        history->flushAll (10.0);

        for (int ch = 0; ch < channels; ++ch)
            for (auto type : measurementTypeOrder)
                for (int v = 0; v < LoudnessHistory::valueCount; ++v)
                    EXPECT_EQ (history->recordPushCount (ch, type, v, false), 0)
                        << c.channel << "/" << c.type << "/" << c.kind;

        // The delta has no kind: it is applied exactly when its channel and type exist.
        const auto deltaApplies = c.type < LOUDNESS_TYPE_COUNT && c.channel >= 0 && c.channel < channels;
        for (int ch = 0; ch < channels; ++ch)
        {
            // Where a delta applies here it was pushed with type 0 and is looked up as momentary,
            // so the expectation relies on momentary being type 0.
            EXPECT_EQ (history->recordPushCount (ch, LOUDNESS_TYPE_MOMENTARY, 2, true),
                       deltaApplies && ch == c.channel ? 1 : 0)
                << c.channel << "/" << c.type;
        }
    }
}

// A Source event's second value goes into the companion set when its type is the tracked one.
TEST (LoudnessDeferredHistory, SourceEventFeedsTheCompanionSetOfItsType)
{
    // The second row has the tracked type but is no Source event, and the third is a Source event
    // of another type. Both conditions have to hold for a value to reach the companion set.
    const struct Case
    {
        MeasurementType type;
        int kind;
        bool reachesCompanion;
    } cases[] = {
        { LOUDNESS_TYPE_MOMENTARY, 0, true },
        { LOUDNESS_TYPE_MOMENTARY, 2, false },
        { LOUDNESS_TYPE_SHORT_TERM, 0, false },
    };

    for (const auto& c : cases)
    {
        auto history = sizedHistory();
        const auto where = std::to_string (c.type) + "/" + std::to_string (c.kind);

        // The two values differ, so a mix-up would show: -18 belongs to the event's own record and
        // -31.5 to the companion set.
        history->pushEvent (0, c.type, -18.0f, c.kind, -31.5f, 0.0, true);
        history->flushAll (0.0);

        EXPECT_EQ (history->trackedPushCount (0, LOUDNESS_TYPE_MOMENTARY), c.reachesCompanion ? 1 : 0) << where;
        EXPECT_EQ (counted (*history->getTrackedSet(), 0, LOUDNESS_TYPE_MOMENTARY, 0), c.reachesCompanion ? 1 : 0)
            << where;

        if (c.reachesCompanion)
        {
            EXPECT_EQ (newest (history->trackedRing (0, LOUDNESS_TYPE_MOMENTARY)), -31.5f);
            EXPECT_EQ (countedAt (*history->getTrackedSet(), 0, LOUDNESS_TYPE_MOMENTARY, 0, -31.5f), 1);
            EXPECT_EQ (newest (history->recordRing (0, c.type, 0, false)), -18.0f) << "the value keeps its record";
        }
    }
}

// Deltas go into the alternate Target and Output records and the alternate set, whose range
// reaches up to +70.
TEST (LoudnessDeferredHistory, DeltasFeedTheAlternateRecordsAndSet)
{
    auto history = sizedHistory();
    // The first value ends up at index 2 and the second at index 3. For deltas the playing flag
    // comes before the values, while pushEvent takes it last.
    history->pushDelta (1, LOUDNESS_TYPE_RMS, true, -6.0f, 45.0f, 0.0);
    EXPECT_EQ (history->recordPushCount (1, LOUDNESS_TYPE_RMS, 2, true), 0);

    history->flushAll (0.0);
    EXPECT_EQ (newest (history->recordRing (1, LOUDNESS_TYPE_RMS, 2, true)), -6.0f);
    EXPECT_EQ (newest (history->recordRing (1, LOUDNESS_TYPE_RMS, 3, true)), 45.0f);

    const auto& alternate = history->getAlternateSet();
    EXPECT_EQ (countedAt (alternate, 1, LOUDNESS_TYPE_RMS, 2, -6.0f), 1);
    EXPECT_EQ (countedAt (alternate, 1, LOUDNESS_TYPE_RMS, 3, 45.0f), 1);
    EXPECT_EQ (counted (alternate, 0, LOUDNESS_TYPE_RMS, 2), 0);
    EXPECT_EQ (counted (history->getAnalysisSet(), 1, LOUDNESS_TYPE_RMS, 3), 0) << "deltas stay out of the analysis set";
}

//==================================================================================================
// A push into a full ring flushes it first: while playing every queued record is applied before
// the new one is stored, otherwise they are lost. Both rings behave alike.
TEST (LoudnessDeferredHistory, FullRingAppliesOrLosesItsRecordsBeforeStoringTheNewOne)
{
    for (const bool playing : { true, false })
    {
        auto history = sizedHistory();
        const auto where = std::string ("playing ") + (playing ? "on" : "off");

        // Exactly as many records as fit: the ring is full, but nothing has been applied or lost
        // yet, whatever the playing flag says. The values run from 0 down to -59 and then repeat.
        for (std::size_t n = 0; n < eventCapacity; ++n)
            history->pushEvent (0, LOUDNESS_TYPE_MOMENTARY, -static_cast<float> (n % 60), 3, -inf, 0.0, playing);
        for (std::size_t n = 0; n < deltaCapacity; ++n)
            history->pushDelta (0, LOUDNESS_TYPE_MOMENTARY, playing, -1.0f, 1.0f, 0.0);

        EXPECT_EQ (history->recordPushCount (0, LOUDNESS_TYPE_MOMENTARY, 3, false), 0) << where;
        EXPECT_EQ (history->getEventQueue().size(), eventCapacity) << where;

        // One record too many for each ring. -10.5 and -2.5 do not occur among the queued values,
        // so the new records can be told from the old ones.
        history->pushEvent (0, LOUDNESS_TYPE_MOMENTARY, -10.5f, 3, -inf, 9000.0, playing);
        history->pushDelta (0, LOUDNESS_TYPE_MOMENTARY, playing, -2.5f, 2.5f, 9000.0);

        // The count stops at the capacity because the record that caused the overflow is still
        // queued.
        const auto expectedPushes = playing ? static_cast<std::int64_t> (eventCapacity) : 0;
        EXPECT_EQ (history->recordPushCount (0, LOUDNESS_TYPE_MOMENTARY, 3, false), expectedPushes) << where;
        EXPECT_EQ (history->recordPushCount (0, LOUDNESS_TYPE_MOMENTARY, 3, true),
                   playing ? static_cast<std::int64_t> (deltaCapacity) : 0)
            << where;

        if (playing)
        {
            // The newest applied value is the last queued one: the new record is not among them.
            EXPECT_EQ (newest (history->recordRing (0, LOUDNESS_TYPE_MOMENTARY, 3, false)),
                       -static_cast<float> ((eventCapacity - 1) % 60));
            EXPECT_EQ (newest (history->recordRing (0, LOUDNESS_TYPE_MOMENTARY, 2, true)), -1.0f);
        }

        // Holds in both modes: whether the old records were applied or lost, the ring now contains
        // the new one alone, under its own stamp.
        ASSERT_EQ (history->getEventQueue().size(), 1u) << where;
        EXPECT_EQ (history->getEventQueue().at (0).entry.value, -10.5f) << where;
        EXPECT_EQ (history->getEventQueue().at (0).stamp, 9000.0) << where;
        ASSERT_EQ (history->getDeltaQueue().size(), 1u) << where;
        EXPECT_EQ (history->getDeltaQueue().at (0).entry.predicted, -2.5f) << where;
    }
}

// Records closer together than the spacing (one block) share a stamp, and so are released
// together even when the later one was pushed after the release time.
TEST (LoudnessDeferredHistory, RecordsWithinTheSpacingShareAStampAndAreReleasedTogether)
{
    auto history = sizedHistory();
    ASSERT_EQ (history->getEventQueue().getSpacing(), static_cast<double> (blockSize));

    const double first = 1000.0;
    history->pushEvent (0, LOUDNESS_TYPE_MOMENTARY, -30.0f, 1, -inf, first, true);
    // 32 samples after 1000 is less than the spacing of 64, so this record takes the stamp 1000.
    // The next one lies 96 samples after that stamp, far enough to keep its own, 1096.
    history->pushEvent (0, LOUDNESS_TYPE_MOMENTARY, -29.0f, 1, -inf, first + 0.5 * blockSize, true);
    history->pushEvent (0, LOUDNESS_TYPE_MOMENTARY, -28.0f, 1, -inf, first + 1.5 * blockSize, true);
    history->pushDelta (0, LOUDNESS_TYPE_MOMENTARY, true, 1.0f, 1.0f, first);
    history->pushDelta (0, LOUDNESS_TYPE_MOMENTARY, true, 2.0f, 2.0f, first + 0.5 * blockSize);

    const auto& events = history->getEventQueue();
    EXPECT_EQ (events.at (0).stamp, first);
    EXPECT_EQ (events.at (1).stamp, first);
    EXPECT_EQ (events.at (2).stamp, first + 1.5 * blockSize);
    EXPECT_EQ (history->getDeltaQueue().at (1).stamp, first);

    // Releasing at 1000 takes both records stamped 1000, including the one pushed at 1032, and
    // leaves the one at 1096.
    history->releaseDue (first);
    EXPECT_EQ (history->recordPushCount (0, LOUDNESS_TYPE_MOMENTARY, 1, false), 2);
    EXPECT_EQ (newest (history->recordRing (0, LOUDNESS_TYPE_MOMENTARY, 1, false)), -29.0f);
    EXPECT_EQ (history->recordPushCount (0, LOUDNESS_TYPE_MOMENTARY, 2, true), 2);
    EXPECT_EQ (events.size(), 1u) << "the later record is not due yet";
}

// In a capture run the clock is the audio processed so far: after 48000 samples at 48 kHz every
// record stamped up to 48000 is due, in push order, and nothing later.
TEST (LoudnessDeferredHistory, CaptureClockReleasesEverythingStampedUpToTheProcessedSamples)
{
    auto history = sizedHistory();
    const double rate = 48000.0;
    // 48000 samples at 48 kHz are 1000 ms, and 48 samples per millisecond turn that back into
    // 48000 samples, the unit of the stamps.
    const auto nowSamples = rate / 1000.0 * PluginCaptureMode::elapsedMs (true, 48000, rate);
    ASSERT_EQ (nowSamples, 48000.0);

    // Stamps more than a block apart, so that each record keeps its own.
    const struct
    {
        double stamp;
        float value;
    } pushes[] = { { 0.0, -40.0f }, { 12000.0, -35.0f }, { 40000.0, -30.0f }, { 48000.0, -25.0f },
                   { 48000.0 + blockSize + 1.0, -20.0f }, { 96000.0, -15.0f } };

    // The fourth stamp equals the release time and so tests that the limit is inclusive. The fifth
    // is 48065, just beyond the spacing of 64; any closer it would take the stamp 48000 and be
    // released as well.
    for (const auto& p : pushes)
    {
        history->pushEvent (1, LOUDNESS_TYPE_MOMENTARY, p.value, 3, -inf, p.stamp, true);
        history->pushDelta (1, LOUDNESS_TYPE_MOMENTARY, true, p.value, p.value, p.stamp);
    }

    // The rest of the test depends on this: had two stamps been merged, the release below would
    // take other records than those listed.
    for (std::size_t i = 0; i < std::size (pushes); ++i)
        ASSERT_EQ (history->getEventQueue().at (i).stamp, pushes[i].stamp) << i;

    history->releaseDue (nowSamples);

    // Four records are due and the ring has four slots, so it shows exactly these, in push order,
    // with no earlier entry left.
    const std::vector<float> due { -40.0f, -35.0f, -30.0f, -25.0f };
    EXPECT_EQ (plainRing (*history, 1, LOUDNESS_TYPE_MOMENTARY, 3), due);
    EXPECT_EQ (history->recordPushCount (1, LOUDNESS_TYPE_MOMENTARY, 3, false), 4);
    EXPECT_EQ (ringOf (history->recordRing (1, LOUDNESS_TYPE_MOMENTARY, 2, true)), due);
    EXPECT_EQ (history->getEventQueue().size(), 2u);
    EXPECT_EQ (history->getDeltaQueue().size(), 2u);
    EXPECT_EQ (history->getEventQueue().at (0).entry.value, -20.0f);

    // The same clock again: applied records have left the queue, so none is applied twice.
    history->releaseDue (nowSamples);
    EXPECT_EQ (history->recordPushCount (1, LOUDNESS_TYPE_MOMENTARY, 3, false), 4) << "nothing more is due";
}

// While an export runs nothing is released; afterwards the held records follow.
TEST (LoudnessDeferredHistory, ExportHoldsTheReleases)
{
    auto history = sizedHistory();
    history->pushEvent (0, LOUDNESS_TYPE_MOMENTARY, -20.0f, 0, -20.0f, 0.0, true);
    history->pushDelta (0, LOUDNESS_TYPE_MOMENTARY, true, 1.0f, 1.0f, 0.0);

    history->setExportActive (true);
    // This time lies far past the stamp 0, so nothing but the export can hold the records back.
    history->releaseDue (1.0e9);
    EXPECT_EQ (history->recordPushCount (0, LOUDNESS_TYPE_MOMENTARY, 0, false), 0);
    EXPECT_EQ (history->recordPushCount (0, LOUDNESS_TYPE_MOMENTARY, 2, true), 0);
    EXPECT_EQ (history->getEventQueue().size(), 1u);

    history->setExportActive (false);
    // The same call now applies both records, as the export kept them queued instead of dropping
    // them.
    history->releaseDue (1.0e9);
    EXPECT_EQ (history->recordPushCount (0, LOUDNESS_TYPE_MOMENTARY, 0, false), 1);
    EXPECT_EQ (history->recordPushCount (0, LOUDNESS_TYPE_MOMENTARY, 2, true), 1);
}

//==================================================================================================
// With histogram hold on, values that leave the window stay counted. Switching it off makes the
// next push of a channel take the value leaving its window out of the histograms again, so the
// counts stop growing; the other channel is untouched until its own next push.
TEST (LoudnessDeferredHistory, HistogramHoldKeepsValuesBeyondTheWindow)
{
    auto history = sizedHistory (true);
    ASSERT_TRUE (history->getHistogramHold()) << "taken from the tracking settings";
    const auto type = LOUDNESS_TYPE_MOMENTARY;
    const auto& analysis = history->getAnalysisSet();
    const auto& companion = *history->getTrackedSet();
    const auto& alternate = history->getAlternateSet();

    // Gives each channel one event, with the value repeated as second value for the companion set,
    // and one delta carrying it twice. All histograms checked below therefore receive the same
    // levels.
    const auto pushBoth = [&] (float value)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            history->pushEvent (ch, type, value, 0, value, 0.0, true);
            history->pushDelta (ch, type, true, value, value, 0.0);
        }
        history->flushAll (0.0);
    };

    // Six values for four slots: -50 and -49 leave the rings while hold is on and so remain
    // counted.
    const float held[] = { -50.0f, -49.0f, -48.0f, -47.0f, -46.0f, -45.0f };
    for (float v : held)
        pushBoth (v);

    const auto total = static_cast<std::int64_t> (std::size (held));
    for (int ch = 0; ch < channels; ++ch)
    {
        EXPECT_EQ (plainRing (*history, ch, type, 0), (std::vector<float> { -48.0f, -47.0f, -46.0f, -45.0f }));
        EXPECT_EQ (counted (analysis, ch, type, 0), total) << "the values beyond the window stay counted";
        EXPECT_EQ (counted (companion, ch, type, 0), total);
        EXPECT_EQ (counted (alternate, ch, type, 2), total);
        EXPECT_EQ (counted (alternate, ch, type, 3), total);
        EXPECT_EQ (countedAt (analysis, ch, type, 0, -50.0f), 1);
    }

    // -50 and -49 are already out of the rings, so the next value to leave is -48. Only channel 0
    // is pushed, which lets channel 1 show that switching hold off changes no count by itself.
    history->setHistogramHold (false);
    history->pushEvent (0, type, -10.0f, 0, -10.0f, 0.0, true);
    history->pushDelta (0, type, true, -10.0f, -10.0f, 0.0);
    history->flushAll (0.0);

    // Channel 0: -48 left the window and the histograms, -10 came in.
    EXPECT_EQ (countedAt (analysis, 0, type, 0, -48.0f), 0);
    EXPECT_EQ (countedAt (companion, 0, type, 0, -48.0f), 0);
    EXPECT_EQ (countedAt (alternate, 0, type, 2, -48.0f), 0);
    EXPECT_EQ (countedAt (alternate, 0, type, 3, -48.0f), 0);
    EXPECT_EQ (countedAt (analysis, 0, type, 0, -10.0f), 1);
    // Six held values, less one for -48 and plus one for -10, make six again.
    EXPECT_EQ (counted (analysis, 0, type, 0), total);
    EXPECT_EQ (countedAt (analysis, 1, type, 0, -48.0f), 1) << "the other channel waits for its own push";

    for (float v : { -9.0f, -8.0f, -7.0f })
        pushBoth (v);

    // Channel 0 held -47, -46, -45 and -10 and has dropped the first three, so its -45 is no
    // longer counted. Channel 1 had one push less: it dropped -48, -47 and -46, so its -45 is
    // still in the ring and in the histogram.
    for (int ch = 0; ch < channels; ++ch)
    {
        EXPECT_EQ (countedAt (analysis, ch, type, 0, -45.0f), ch == 0 ? 0 : 1) << ch;
        EXPECT_EQ (counted (analysis, ch, type, 0), total) << ch << ": one value out for every value in";
        EXPECT_EQ (countedAt (analysis, ch, type, 0, -50.0f), 1)
            << ch << ": a value no ring holds any more stays until the histograms are reset";
    }
}

// Values that are not finite enter the ring but leave its maximum and minimum (and the
// histograms) as they were.
TEST (LoudnessDeferredHistory, NonFiniteValuesEnterTheRingButNotTheExtremes)
{
    for (const float odd : { notANumber, inf, -inf })
    {
        auto history = sizedHistory();
        const auto type = LOUDNESS_TYPE_TRUE_PEAK;
        history->pushEvent (0, type, -12.0f, 0, -inf, 0.0, true);
        history->pushEvent (0, type, -3.0f, 0, -inf, 0.0, true);
        // The odd value comes last, when a finite maximum and minimum already exist. Were it taken
        // into them, +inf would replace -3 or -inf would replace -12.
        history->pushEvent (0, type, odd, 0, -inf, 0.0, true);
        history->flushAll (0.0);

        const auto where = std::to_string (odd);
        const auto ring = plainRing (*history, 0, type, 0);
        ASSERT_FALSE (ring.empty());
        // NaN never equals itself, so it has to be recognised with isnan instead of a comparison.
        if (std::isnan (odd))
            EXPECT_TRUE (std::isnan (ring.back())) << where;
        else
            EXPECT_EQ (ring.back(), odd) << where;

        // The odd value counts as a push, which makes three, but is left out of the bins, which
        // hold two.
        EXPECT_EQ (history->recordPushCount (0, type, 0, false), 3) << where;
        EXPECT_EQ (history->recordMaximum (0, type, 0, false), -3.0f) << where;
        EXPECT_EQ (history->recordMinimum (0, type, 0, false), -12.0f) << where;
        EXPECT_EQ (counted (history->getAnalysisSet(), 0, type, 0), 2) << where;
    }
}

//==================================================================================================
// A discontinuity drops both rings unapplied and restamps them at the engine clock, so the next
// records start from there.
TEST (LoudnessDeferredHistory, DiscontinuityClearsBothRings)
{
    auto history = sizedHistory();
    for (int n = 0; n < 10; ++n)
    {
        history->pushEvent (0, LOUDNESS_TYPE_MOMENTARY, -20.0f, 0, -20.0f, 100.0 * n, true);
        history->pushDelta (0, LOUDNESS_TYPE_MOMENTARY, true, 1.0f, 1.0f, 100.0 * n);
    }

    // The last record was stamped 900, so a last stamp of 5000 can come only from this call.
    history->markDiscontinuity (5000.0);
    EXPECT_EQ (history->getEventQueue().size(), 0u);
    EXPECT_EQ (history->getDeltaQueue().size(), 0u);
    EXPECT_EQ (history->getEventQueue().getLastStamp(), 5000.0);
    EXPECT_EQ (history->getDeltaQueue().getLastStamp(), 5000.0);

    // Both queues are empty, so this flush has nothing to apply, yet it still moves the last stamp
    // on to 6000.
    history->flushAll (6000.0);
    EXPECT_EQ (history->recordPushCount (0, LOUDNESS_TYPE_MOMENTARY, 0, false), 0) << "nothing was applied";
    EXPECT_EQ (history->recordPushCount (0, LOUDNESS_TYPE_MOMENTARY, 2, true), 0);
    EXPECT_EQ (history->getDeltaQueue().getLastStamp(), 6000.0);

    // 6010 is 10 samples after the last stamp, less than the spacing of 64, so the record takes
    // 6000 instead of its own time.
    history->pushEvent (0, LOUDNESS_TYPE_MOMENTARY, -20.0f, 0, -20.0f, 6010.0, true);
    EXPECT_EQ (history->getEventQueue().at (0).stamp, 6000.0) << "within a block of the restamp";
}

// The guarded operations act only while the history is enabled (live); the plain pushes
// always queue.
TEST (LoudnessDeferredHistory, GuardedOperationsFollowTheEnabledFlag)
{
    for (const bool enabled : { true, false })
    {
        auto history = sizedHistory();
        const auto where = std::string ("enabled ") + (enabled ? "on" : "off");
        // These two go to channel 0 and the guarded pushes below to channel 1, so the counts at
        // the end tell them apart.
        history->pushEvent (0, LOUDNESS_TYPE_MOMENTARY, -20.0f, 0, -20.0f, 0.0, true);
        history->pushDelta (0, LOUDNESS_TYPE_MOMENTARY, true, 1.0f, 1.0f, 0.0);
        history->setEnabled (enabled);

        history->markDiscontinuityIfEnabled (700.0);
        EXPECT_EQ (history->getEventQueue().size(), enabled ? 0u : 1u) << where;
        EXPECT_EQ (history->getDeltaQueue().size(), enabled ? 0u : 1u) << where;

        history->pushEventIfEnabled (1, LOUDNESS_TYPE_MOMENTARY, -21.0f, 0, -21.0f, 800.0, true);
        history->pushDeltaIfEnabled (1, LOUDNESS_TYPE_MOMENTARY, true, 2.0f, 2.0f, 800.0);
        history->pushPeak (1, -4.5f);
        // The history has no such channel. A peak of 0 would beat -4.5 if it landed on channel 1,
        // so the maximum checked below also shows that it was dropped.
        history->pushPeak (channels, 0.0f);
        history->flushAll (900.0);

        EXPECT_EQ (history->recordPushCount (1, LOUDNESS_TYPE_MOMENTARY, 0, false), enabled ? 1 : 0) << where;
        EXPECT_EQ (history->recordPushCount (1, LOUDNESS_TYPE_MOMENTARY, 2, true), enabled ? 1 : 0) << where;
        EXPECT_EQ (history->getWindowSet().getMaximum (1), enabled ? -4.5f : -inf) << where;
        // The reverse of the guarded pushes. When enabled, the discontinuity dropped this record
        // before the flush; when disabled, it stayed queued and flushAll, which acts whatever the
        // flag says, applied it.
        EXPECT_EQ (history->recordPushCount (0, LOUDNESS_TYPE_MOMENTARY, 0, false), enabled ? 0 : 1) << where;

        history->pushEvent (0, LOUDNESS_TYPE_MOMENTARY, -22.0f, 0, -22.0f, 1000.0, true);
        EXPECT_EQ (history->getEventQueue().size(), 1u) << where << ": the plain push is not guarded";
    }
}

// Everything the block processing calls runs on the audio thread: no allocation, also when a
// full ring is applied on the way.
TEST (LoudnessDeferredHistory, PushesAndReleasesAllocateNothing)
{
    // Created before the counter, because make_unique itself allocates.
    auto history = sizedHistory();
    std::size_t allocations = 0;

    {
        ScopedAllocationCounter counter;

        // One round more than the capacity, so the last push finds the ring full and applies its
        // records inside the counted section.
        for (std::size_t n = 0; n <= eventCapacity; ++n)
        {
            const auto type = measurementTypeOrder[n % measurementTypeOrder.size()];
            const auto value = -static_cast<float> (n % 70);
            // n % 4 is 0 only for even n, so the Source events of this loop all fall on channel 0,
            // the channel checked at the end.
            history->pushEvent (static_cast<int> (n % channels), type, value, static_cast<int> (n % 4), value,
                                static_cast<double> (n), true);
        }

        for (std::size_t n = 0; n <= deltaCapacity; ++n)
            history->pushDelta (static_cast<int> (n % channels), LOUDNESS_TYPE_SHORT_TERM, true, -1.0f, 1.0f,
                                static_cast<double> (n));

        history->pushPeak (0, -1.0f);
        // Drops what the overflow left queued. The records after it go out through releaseDue and
        // the last event through flushAll, so these ways of emptying the rings are counted too.
        history->markDiscontinuity (1.0e6);
        history->pushEvent (0, LOUDNESS_TYPE_MOMENTARY, -20.0f, 0, -20.0f, 1.0e6, true);
        history->pushDelta (0, LOUDNESS_TYPE_MOMENTARY, true, 1.0f, 1.0f, 1.0e6);
        history->releaseDue (2.0e6);
        history->pushEvent (0, LOUDNESS_TYPE_MOMENTARY, -20.0f, 0, -20.0f, 3.0e6, true);
        history->flushAll (3.0e6);
        // Read before the scope ends and before the test macros run, so that allocations of the
        // macros stay out of the count.
        allocations = counter.count();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (history->recordPushCount (0, LOUDNESS_TYPE_MOMENTARY, 0, false), 0) << "the overflow applied records";
    EXPECT_GT (history->trackedPushCount (0, LOUDNESS_TYPE_MOMENTARY), 0) << "including the companion set";
}
