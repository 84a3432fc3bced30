// Region sequences in the document archive: the layout that identifies a track, its canonical
// order, entry equality, the score of a track against a stored layout, and the record bytes.
#include "ara/ARAArchiveReader.h"
#include "ara/ARAArchiveWriter.h"
#include "ara/ARARegionSequenceRecord.h"

#include "ArchiveTestStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
// The arguments are not in the order of the fields: the playback start comes first here but fourth
// in the entry. One duration serves both timelines, so these clips are not stretched, and the
// flags are zero.
ARARegionLayoutEntry entry (const std::string& id, double playbackStart, double duration = 2.0,
                            double modificationStart = 0.5)
{
    return { id, modificationStart, duration, playbackStart, duration, 0 };
}

// Sorts what it is given, so tests may list entries in any order and still get a layout that can
// be compared.
ARARegionSequenceLayout layout (const std::string& name, int orderIndex, std::vector<ARARegionLayoutEntry> entries)
{
    ARARegionSequenceLayout result { name, orderIndex, std::move (entries) };
    result.sortCanonically();
    return result;
}

// Makes the order readable in a failure message. Durations are left out, so two clips that differ
// only in duration give the same text.
std::vector<std::string> order (const ARARegionSequenceLayout& l)
{
    std::vector<std::string> names;
    for (const auto& e : l.entries)
        names.push_back (e.modificationID + "@" + std::to_string (e.startInPlaybackTime));
    return names;
}

// A record with a current tree and no committed one; a test that needs a committed tree adds it
// itself.
ARARegionSequenceRecord recordOf (ARARegionSequenceLayout l, ARATargetStage stage, const juce::MemoryBlock& analysis)
{
    ARARegionSequenceRecord record;
    record.layout = std::move (l);
    record.states.stage = stage;
    record.states.current = juce::ValueTree ("LoudnessParameterState");
    record.states.current.setProperty ("outputGainV2", -2.0, nullptr);
    record.analysis = analysis;
    return record;
}

// A copy of the written bytes, which a test may change without touching the stream.
std::vector<char> bytesOf (const juce::MemoryOutputStream& out)
{
    return { static_cast<const char*> (out.getData()), static_cast<const char*> (out.getData()) + out.getDataSize() };
}
} // namespace

// The limits can be read off the numbers: 1e-8 s at 1000 s is a relative difference of 1e-11 and
// matches, 1e-6 s there is 1e-9 and does not. The modification ID and the transformation flags
// have no tolerance.
TEST (ARARegionSequenceLayout, EntriesMatchWithinARelativeTolerance)
{
    struct Case
    {
        const char* name;
        std::function<void (ARARegionLayoutEntry&)> change;
        bool matches;
    };

    const Case cases[] = {
        { "identical", [] (ARARegionLayoutEntry&) {}, true },
        { "playback start 1e-12 s later", [] (ARARegionLayoutEntry& e) { e.startInPlaybackTime += 1.0e-12; }, true },
        { "playback start 1e-6 s later", [] (ARARegionLayoutEntry& e) { e.startInPlaybackTime += 1.0e-6; }, false },
        { "modification start 1e-12 s earlier", [] (ARARegionLayoutEntry& e) { e.startInModificationTime -= 1.0e-12; }, true },
        { "modification duration 1e-6 s longer", [] (ARARegionLayoutEntry& e) { e.durationInModificationTime += 1.0e-6; }, false },
        { "playback duration 1e-6 s longer", [] (ARARegionLayoutEntry& e) { e.durationInPlaybackTime += 1.0e-6; }, false },
        { "another modification", [] (ARARegionLayoutEntry& e) { e.modificationID = "mod-2"; }, false },
        { "transformation flags", [] (ARARegionLayoutEntry& e) { e.transformationFlags = 1; }, false },
    };

    // All four times are away from zero, since a relative tolerance shrinks with the values it
    // compares.
    const auto base = entry ("mod-1", 3.25, 4.5, 1.75);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto other = base;
        c.change (other);
        EXPECT_EQ (base.matches (other), c.matches);
        // Both directions are checked because the tolerance scales with the larger of the two
        // values, not with the one on the left.
        EXPECT_EQ (other.matches (base), c.matches);
    }

    // Relative to the larger magnitude: 1e-8 s apart at 1000 s still match, 1e-6 s do not.
    EXPECT_TRUE (entry ("m", 1000.0).matches (entry ("m", 1000.0 + 1.0e-8)));
    EXPECT_FALSE (entry ("m", 1000.0).matches (entry ("m", 1000.0 + 1.0e-6)));
}

// Two layouts with the same clips, listed in opposite order, must come out alike. Without a fixed
// order a host that lists its regions differently would seem to have another track.
TEST (ARARegionSequenceLayout, CanonicalOrderIsIndependentOfTheSequencesOwnOrder)
{
    // The byte 0xff is negative where char is signed and would then sort before 'a'. Compared as
    // unsigned it goes last, which is the order expected below.
    const auto sorted = layout ("t", 0, { entry ("mod-b", 1.0), entry ("mod-a", 8.0), entry ("mod-a", 2.0),
                                          entry ("mod-\xff", 0.0), entry ("mod", 5.0), entry ("mod-a", 2.0, 1.0) });

    // A prefix first; bytes compared unsigned; one modification's clips by playback start, then
    // by duration.
    const std::vector<std::string> expected { "mod@5.000000",    "mod-a@2.000000", "mod-a@2.000000",
                                              "mod-a@8.000000",  "mod-b@1.000000", "mod-\xff@0.000000" };
    EXPECT_EQ (order (sorted), expected);
    // The clip of 1 s was listed last but must come before the one of 2 s at the same start. The
    // text from order() cannot show this, so the duration is checked directly.
    EXPECT_EQ (sorted.entries[1].durationInPlaybackTime, 1.0);

    const auto reversed = layout ("t", 0, { entry ("mod-a", 2.0, 1.0), entry ("mod", 5.0), entry ("mod-\xff", 0.0),
                                            entry ("mod-a", 2.0), entry ("mod-a", 8.0), entry ("mod-b", 1.0) });
    EXPECT_TRUE (sorted.matches (reversed));
}

// Matching regions are the condition for any score. The name then adds 2 and the order index 1, so
// a track that kept its name beats one that only kept its place. A score of 0 still means that the
// regions match; -1 means that they do not.
TEST (ARARegionSequenceLayout, ATrackScoresByNameAndOrderIndexOnceItsRegionsMatch)
{
    const auto stored = layout ("Vocals", 2, { entry ("mod-1", 0.0), entry ("mod-1", 4.0) });

    struct Case
    {
        const char* name;
        ARARegionSequenceLayout live;
        int score;
    };

    // The first case lists its entries the other way round and still gets the full score, because
    // layout() sorts them.
    const Case cases[] = {
        { "name and order index", layout ("Vocals", 2, { entry ("mod-1", 4.0), entry ("mod-1", 0.0) }), 3 },
        { "name only", layout ("Vocals", 5, stored.entries), 2 },
        { "order index only", layout ("Lead", 2, stored.entries), 1 },
        { "regions only", layout ("Lead", 5, stored.entries), 0 },
        { "a region moved", layout ("Vocals", 2, { entry ("mod-1", 0.0), entry ("mod-1", 4.5) }), -1 },
        { "a region more", layout ("Vocals", 2, { entry ("mod-1", 0.0), entry ("mod-1", 4.0), entry ("mod-2", 9.0) }), -1 },
        { "no regions", layout ("Vocals", 2, {}), -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ARARegionSequenceLayout::score (c.live, stored), c.score);
        // matches() is the strict form: it holds only when regions, name and order index all
        // agree, which is a score of 3.
        EXPECT_EQ (c.live.matches (stored), c.score == 3);
    }
}

TEST (ARARegionSequenceLayout, ARecordReadsBackInCanonicalOrder)
{
    // Seven bytes, without the literal's terminating zero.
    const juce::MemoryBlock analysis ("ANL1...", 7);
    auto record = recordOf (layout ("Drums", 1, { entry ("mod-2", 0.0), entry ("mod-1", 6.0) }),
                            ARA_TARGET_STAGE_COMMITTED, analysis);
    // A separate copy, so that the gain of -5 set next does not reach the current tree, which
    // keeps -2.
    record.states.committed = record.states.current.createCopy();
    record.states.committed.setProperty ("outputGainV2", -5.0, nullptr);
    // Written in the sequence's own order; the reader sorts.
    std::swap (record.layout.entries[0], record.layout.entries[1]);

    juce::MemoryOutputStream out;
    ARAArchiveWriter writer (out);
    // The number after the record is a marker: it reads back as 77 only if the record's block ends
    // exactly where its length says.
    ASSERT_TRUE (writer.writeRegionSequenceRecord (record) && writer.writeInt (77));

    const auto bytes = bytesOf (out);
    ArchiveTestStream stream (bytes);
    ARAArchiveReader reader (stream);
    std::int64_t end = 0;
    ARARegionSequenceRecord read;
    ASSERT_TRUE (reader.beginSizedBlock (end));
    // The end is a position in the stream, not a length. Behind it lie only the 4 bytes of the
    // marker.
    EXPECT_EQ (end, static_cast<std::int64_t> (bytes.size()) - 4);
    ASSERT_TRUE (reader.readRegionSequenceRecord (read));
    ASSERT_TRUE (reader.endSizedBlock (end));

    // The expected layout was swapped before writing, so it needs sorting again before it can
    // match the one the reader sorted.
    record.layout.sortCanonically();
    EXPECT_TRUE (read.layout.matches (record.layout));
    EXPECT_EQ (read.layout.entries.front().modificationID, "mod-1");
    EXPECT_EQ (read.states.stage, ARA_TARGET_STAGE_COMMITTED);
    EXPECT_EQ (static_cast<double> (read.states.committed.getProperty ("outputGainV2")), -5.0);
    EXPECT_EQ (read.analysis, analysis);

    std::int32_t trailer = 0;
    ASSERT_TRUE (reader.readInt (trailer));
    EXPECT_EQ (trailer, 77);

    // A layout without regions is never written.
    juce::MemoryOutputStream none;
    ARAArchiveWriter noneWriter (none);
    EXPECT_FALSE (noneWriter.writeRegionSequenceRecord (recordOf ({}, ARA_TARGET_STAGE_STARTED, {})));
    EXPECT_TRUE (noneWriter.ok());
    // Not even the block's length is written, so a reader would find no trace of the refused
    // record.
    EXPECT_EQ (none.getDataSize(), 0u);
}

// Each case spoils one thing in a record that is otherwise readable and puts a good record behind
// it. A refusal must leave the caller's record alone, keep the reader usable and cost no more than
// the one record.
TEST (ARARegionSequenceLayout, RefusedRecordsAndTheOneANewerWriterMade)
{
    // A case either changes the record before it is written or patches the bytes afterwards. The
    // one left out is an empty std::function, which would throw if called, hence the checks before
    // both calls.
    struct Case
    {
        const char* name;
        std::function<void (ARARegionSequenceRecord&)> change;
        std::function<void (std::vector<char>&)> patch; // on the written bytes
        bool newer;
    };

    // Overwrites the count in place, so the block's length stays valid. The offset, 8 + 5 + 4 =
    // 17, holds only for a name of one byte; a longer name in the record below would move the
    // count.
    const auto countAt = [] (std::vector<char>& bytes, std::uint32_t count)
    {
        // length 8, name "T" (4 + 1), order index 4: the count follows.
        const auto value = ArchiveBytes().int32 (count).bytes;
        std::copy (value.begin(), value.end(), bytes.begin() + 17);
    };

    // Only unknown transformation flags mark a record as newer; the other cases are plain
    // refusals. A count of 1000 cannot fit: an entry takes at least 40 bytes (ID length 4, four
    // doubles 32, flags 4), so 40,000 bytes would have to follow.
    const Case cases[] = {
        { "transformation flags from a newer writer",
          [] (ARARegionSequenceRecord& r) { r.layout.entries[0].transformationFlags = 1; }, {}, true },
        { "an empty modification ID", [] (ARARegionSequenceRecord& r) { r.layout.entries[0].modificationID.clear(); }, {},
          false },
        { "a zero duration", [] (ARARegionSequenceRecord& r) { r.layout.entries[0].durationInPlaybackTime = 0.0; }, {},
          false },
        { "a start that is not finite",
          [] (ARARegionSequenceRecord& r) { r.layout.entries[0].startInModificationTime = std::nan (""); }, {}, false },
        { "neither stage nor analysis",
          [] (ARARegionSequenceRecord& r)
          {
              // The analysis is already empty in the base record, so the stage is all it carries.
              // The record named Next has the same make-up and is accepted, so a stage alone is
              // enough.
              r.states.stage = ARA_TARGET_STAGE_NONE;
              r.analysis.reset();
          },
          {}, false },
        { "no entries", {}, [countAt] (std::vector<char>& b) { countAt (b, 0); }, false },
        { "more entries than the record can hold", {}, [countAt] (std::vector<char>& b) { countAt (b, 1000); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto record = recordOf (layout ("T", 0, { entry ("mod-1", 1.0) }), ARA_TARGET_STAGE_STARTED, {});
        if (c.change)
            c.change (record);

        // The refused record, written field by field (the record writer refuses no layout it is
        // given entries for), then one that reads.
        juce::MemoryOutputStream out;
        ARAArchiveWriter writer (out);
        std::int64_t start = 0;
        // start links this call with endSizedBlock below: the length stands in front of the
        // contents but is known only once they are written.
        ASSERT_TRUE (writer.beginSizedBlock (start));
        // The order of these writes is the record's format: name, order index, entry count, the
        // entries, then the parameter states and the analysis. The 1 is the count that countAt
        // replaces.
        ASSERT_TRUE (writer.writeString (record.layout.name) && writer.writeInt (record.layout.orderIndex)
                     && writer.writeInt (1));
        const auto& e = record.layout.entries[0];
        ASSERT_TRUE (writer.writeString (e.modificationID) && writer.writeDouble (e.startInModificationTime)
                     && writer.writeDouble (e.durationInModificationTime) && writer.writeDouble (e.startInPlaybackTime)
                     && writer.writeDouble (e.durationInPlaybackTime) && writer.writeInt (e.transformationFlags)
                     && writer.writeParameterStates (record.states) && writer.writeAnalysisState (record.analysis)
                     && writer.endSizedBlock (start));
        ASSERT_TRUE (writer.writeRegionSequenceRecord (
            recordOf (layout ("Next", 1, { entry ("mod-9", 0.0) }), ARA_TARGET_STAGE_STARTED, {})));

        auto bytes = bytesOf (out);
        if (c.patch)
            c.patch (bytes);

        ArchiveTestStream stream (bytes);
        ARAArchiveReader reader (stream);
        std::int64_t end = 0;
        ARARegionSequenceRecord read;
        // A marker that survives only if a refused read does not fill the caller's record piece by
        // piece.
        read.layout.name = "untouched";
        ASSERT_TRUE (reader.beginSizedBlock (end));
        EXPECT_FALSE (reader.readRegionSequenceRecord (read));
        EXPECT_TRUE (reader.ok());
        EXPECT_EQ (reader.newerRecord, c.newer);
        EXPECT_EQ (read.layout.name, "untouched");

        // The record is skipped alone: the next one reads.
        reader.newerRecord = false;
        // Uses the end that the first beginSizedBlock returned, so it reaches the next record
        // wherever the refused read stopped. The following call then sets end anew for that
        // record.
        ASSERT_TRUE (reader.endSizedBlock (end));
        ASSERT_TRUE (reader.beginSizedBlock (end));
        ASSERT_TRUE (reader.readRegionSequenceRecord (read));
        EXPECT_EQ (read.layout.name, "Next");
    }
}
