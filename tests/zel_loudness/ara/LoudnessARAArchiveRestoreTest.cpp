// The restore of a document archive through the host's restore call: what a damaged, foreign or
// newer archive answers and applies, which records reach which sources, modifications and
// tracks, and how restored track records are matched to tracks when the edit cycle ends.
#include "AraTestHost.h"

#include "ara/ARAArchiveWriter.h"
#include "ara/LoudnessARAArchiveFormat.h"
#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARARegionSequence.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr int gain = PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2;
// The value that marks a source as restored. It is compared exactly, which works because -7 has an
// exact representation in both float and double.
constexpr float restoredGain = -7.0f;
// Three seconds at 48000 Hz, 144000 samples. The modification ranges below are measured against
// this length.
constexpr std::int64_t sourceSamples = 48000 * 3;

// Archive bytes written field by field with the plug-in's own writer.
std::vector<char> writeArchive (const std::function<void (ARAArchiveWriter&)>& fields)
{
    juce::MemoryOutputStream stream;
    ARAArchiveWriter writer (stream);
    fields (writer);
    // A failed write would yield a short archive, and the restore would then be blamed for
    // refusing it.
    EXPECT_TRUE (writer.ok());
    // The stream owns these bytes and ends with this function, so they are copied into the
    // returned vector.
    const auto* data = static_cast<const char*> (stream.getData());
    return { data, data + stream.getDataSize() };
}

// One source, one modification, one track and one clip, plus the states that the written records
// carry. The tests write records from it, restore them into the same document and read the three
// restored queries to see which objects took theirs.
struct Document
{
    Document()
    {
        sourceRef = host.createSource ("source", sourceSamples);
        modificationRef = host.createModification (sourceRef);
        trackRef = host.createTrack ("track", 3);
        clipRef = host.createClip (modificationRef, trackRef, "clip", 0.5, 1.0);
        // The tree comes from the live source, so it has the source's own parameters and differs
        // in the gain alone. The source has to exist before this line.
        states.current = source()->makeParameterTree();
        states.current.setProperty (juce::Identifier (floatParameterInfo (gain).id), restoredGain, nullptr);
        states.stage = ARA_TARGET_STAGE_STARTED;
    }

    LoudnessARAAudioSource* source() const { return AraTestHost::target<LoudnessARAAudioSource> (sourceRef); }
    LoudnessARAAudioModification* modification() const
    {
        return AraTestHost::target<LoudnessARAAudioModification> (modificationRef);
    }
    LoudnessARARegionSequence* track() const { return AraTestHost::target<LoudnessARARegionSequence> (trackRef); }

    // Each kind of object shows a restore by a different trace: the source by the gain in its
    // engine, the modification by its started stage, the track by having a persistent result.
    bool sourceRestored() const { return source()->getLoudness().getFloat (gain) == restoredGain; }
    bool modificationRestored() const { return modification()->getPersistentState().stage == ARA_TARGET_STAGE_STARTED; }
    bool trackRestored() const { return track()->hasPersistentResult(); }

    // Writes one source record, intact by default. Another id, rate or stage makes it a record
    // that may not fit this document, and extra adds a string behind the known fields but inside
    // the block.
    void writeSource (ARAArchiveWriter& writer, const char* id = "source", double rate = 48000.0,
                      ARATargetStage stage = ARA_TARGET_STAGE_STARTED, const char* extra = nullptr) const
    {
        // The states are copied because the other records of the same archive share them and must
        // not inherit this record's stage.
        auto written = states;
        written.stage = stage;
        std::int64_t start = 0;
        // The start filled in here goes back to endSizedBlock, so the two calls have to enclose
        // all fields of the record. That is what lets a reader step over bytes it does not know.
        writer.beginSizedBlock (start);
        writer.writeString (std::string (id));
        writer.writeDouble (rate);
        writer.writeInt64 (sourceSamples);
        writer.writeInt (2);
        writer.writeParameterStates (written);
        if (extra != nullptr)
            writer.writeString (std::string (extra));
        writer.endSizedBlock (start);
    }

    // The range is in samples and by default covers the first 48000 of the source's 144000. A
    // negative start spoils the whole archive, whereas a range past the end of the source costs
    // this record alone; the two tests below rely on that difference.
    void writeModification (ARAArchiveWriter& writer, std::int64_t rangeStart = 0, std::int64_t length = 48000,
                            ARATargetStage stage = ARA_TARGET_STAGE_STARTED) const
    {
        auto written = states;
        written.stage = stage;
        std::int64_t start = 0;
        writer.beginSizedBlock (start);
        writer.writeString (std::string ("modification"));
        writer.writeInt64 (rangeStart);
        writer.writeInt64 (length);
        writer.writeParameterStates (written);
        writer.endSizedBlock (start);
    }

    // A record for the track's present clips, under another name or order index when given.
    ARARegionSequenceRecord trackRecord (const char* name = "track", int order = 3) const
    {
        ARARegionSequenceRecord record;
        // Taken from the live track, so the entries match its present clips. Only the name and the
        // order index are replaced, which leaves these two to decide how well the record matches a
        // track.
        record.layout = track()->buildLayout();
        record.layout.name = name;
        record.layout.orderIndex = order;
        record.states = states;
        return record;
    }

    // Writes the tag, the record count and the records. An empty list still produces the tag and a
    // count of zero, which is a valid end of an archive.
    static void writeSequences (ARAArchiveWriter& writer, const std::vector<ARARegionSequenceRecord>& records)
    {
        writer.writeUInt32 (LoudnessARAArchiveFormat::regionSequenceMagic);
        writer.writeInt (static_cast<std::int32_t> (records.size()));
        for (const auto& record : records)
            writer.writeRegionSequenceRecord (record);
    }

    // The whole archive: the source, the modification and the track.
    std::vector<char> fullArchive() const
    {
        return writeArchive ([&] (ARAArchiveWriter& writer)
                             {
                                 writer.writeHeader (1, 1);
                                 writeSource (writer);
                                 writeModification (writer);
                                 writeSequences (writer, { trackRecord() });
                             });
    }

    AraTestHost host;
    ARA::ARAAudioSourceRef sourceRef {};
    ARA::ARAAudioModificationRef modificationRef {};
    ARA::ARARegionSequenceRef trackRef {};
    ARA::ARAPlaybackRegionRef clipRef {};
    ARATargetParameterStates states;
};
} // namespace

// One defect anywhere rejects the archive as a whole: records that were complete before the
// damaged place must not be applied either.
TEST (LoudnessARAArchiveRestore, AnyDefectOfANonEmptyArchiveAnswersFalseAndAppliesNothing)
{
    using Bytes = std::function<std::vector<char> (const Document&)>;
    struct Case
    {
        const char* what;
        // A function rather than finished bytes, because the archive describes the track of the
        // document it is restored into, and each case creates its own document.
        Bytes bytes;
    };

    // Writes the four header fields one by one, since writeHeader takes the two counts but neither
    // the tag nor the version. The result is 4 x 4 = 16 bytes with no records behind it.
    const auto header = [] (std::uint32_t magic, std::int32_t version, std::int32_t sources, std::int32_t modifications)
    {
        return writeArchive ([=] (ARAArchiveWriter& writer)
                             {
                                 writer.writeUInt32 (magic);
                                 writer.writeInt (version);
                                 writer.writeInt (sources);
                                 writer.writeInt (modifications);
                             });
    };

    const Case cases[] = {
        { "foreign magic", [&] (const Document&) { return header (araArchiveTag ("RIFF"), 1, 0, 0); } },
        { "version 2", [&] (const Document&) { return header (LoudnessARAArchiveFormat::magic, 2, 0, 0); } },
        { "version 0", [&] (const Document&) { return header (LoudnessARAArchiveFormat::magic, 0, 0, 0); } },
        { "a header of 16 bytes declaring two sources",
          [&] (const Document&) { return header (LoudnessARAArchiveFormat::magic, 1, 2, 0); } },
        { "a negative count", [&] (const Document&) { return header (LoudnessARAArchiveFormat::magic, 1, -1, 0); } },
        { "truncated in the modification record",
          [] (const Document& d)
          {
              auto bytes = d.fullArchive();
              // Holds the header and the source record, so its size is the place where the
              // modification record begins. Cutting 20 bytes after that leaves an intact source
              // record, which must still not be applied.
              const auto whole = writeArchive ([&] (ARAArchiveWriter& writer)
                                               {
                                                   writer.writeHeader (1, 1);
                                                   d.writeSource (writer);
                                               });
              bytes.resize (whole.size() + 20);
              return bytes;
          } },
        { "truncated by one byte", [] (const Document& d) { auto bytes = d.fullArchive(); bytes.pop_back(); return bytes; } },
        { "a modification range with a negative start",
          [] (const Document& d)
          {
              return writeArchive ([&] (ARAArchiveWriter& writer)
                                   {
                                       writer.writeHeader (1, 1);
                                       d.writeSource (writer);
                                       d.writeModification (writer, -1);
                                   });
          } },
        { "more track records than bytes for them",
          [] (const Document& d)
          {
              return writeArchive ([&] (ARAArchiveWriter& writer)
                                   {
                                       writer.writeHeader (1, 0);
                                       d.writeSource (writer);
                                       writer.writeUInt32 (LoudnessARAArchiveFormat::regionSequenceMagic);
                                       // Announces two track records while one follows. The source
                                       // record before them is complete and has to stay unapplied
                                       // too.
                                       writer.writeInt (2);
                                       writer.writeRegionSequenceRecord (d.trackRecord());
                                   });
          } },
    };

    for (const auto& c : cases)
    {
        Document document;
        // Both values start as the opposite of what is expected, so the checks also fail if the
        // edit callback does not run.
        bool restored = true;
        std::size_t pending = 1;
        document.host.edit ([&]
                            {
                                restored = document.host.restoreObjects (c.bytes (document));
                                // Read inside the edit cycle, because its end empties the list of
                                // pending records and would hide any that a rejected archive had
                                // left there.
                                pending = document.host.getController()->getPendingRegionSequenceRecords().size();
                            });
        EXPECT_FALSE (restored) << c.what;
        EXPECT_EQ (pending, 0u) << c.what;
        EXPECT_FALSE (document.sourceRestored()) << c.what;
        EXPECT_FALSE (document.modificationRestored()) << c.what;
        EXPECT_FALSE (document.trackRestored()) << c.what;
    }
}

// These archives are all well formed, so the restore answers true for each of them. A record that
// does not fit is left out by itself, and the three flags tell which objects received theirs.
TEST (LoudnessARAArchiveRestore, RecordsReachTheObjectsTheyStillFit)
{
    struct Case
    {
        const char* what;
        std::function<void (const Document&, ARAArchiveWriter&)> write;
        // Leads from the ID in the archive to the ID in the present document, as a host supplies
        // it when objects come from another project.
        AraTestHost::IDMap mappedSources;
        bool source, modification, track;
    };

    const auto withSequences = [] (const Document& d, ARAArchiveWriter& writer)
    { Document::writeSequences (writer, { d.trackRecord() }); };

    const Case cases[] = {
        { "every record",
          [&] (const Document& d, ARAArchiveWriter& writer)
          {
              writer.writeHeader (1, 1);
              d.writeSource (writer);
              d.writeModification (writer);
              withSequences (d, writer);
          },
          {}, true, true, true },
        { "unknown bytes at a record's end",
          [&] (const Document& d, ARAArchiveWriter& writer)
          {
              writer.writeHeader (1, 1);
              // The additional string lies within the sized block of the source. The source is
              // restored from the fields in front of it, and the modification record after it is
              // still found.
              d.writeSource (writer, "source", 48000.0, ARA_TARGET_STAGE_STARTED, "from a later version");
              d.writeModification (writer);
          },
          {}, true, true, false },
        { "a modification of a newer writer is skipped alone",
          [&] (const Document& d, ARAArchiveWriter& writer)
          {
              writer.writeHeader (1, 1);
              d.writeSource (writer);
              // Stage 3 stands for a value this reader does not know. Unlike a damaged field it
              // costs the modification alone: the source before it and the track behind it are
              // both restored.
              d.writeModification (writer, 0, 48000, static_cast<ARATargetStage> (3));
              withSequences (d, writer);
          },
          {}, true, false, true },
        { "a modification range beyond its source",
          [&] (const Document& d, ARAArchiveWriter& writer)
          {
              writer.writeHeader (0, 1);
              // Starts at 48000 and is as long as the source itself, so it would end at 48000 +
              // 144000 = 192000, beyond the 144000 samples there are.
              d.writeModification (writer, 48000, sourceSamples);
          },
          {}, false, false, false },
        { "a source at another rate",
          [&] (const Document& d, ARAArchiveWriter& writer)
          {
              writer.writeHeader (1, 0);
              // The ID and the length fit, and the rate alone keeps the record from being applied.
              d.writeSource (writer, "source", 44100.0);
          },
          {}, false, false, false },
        { "an archived source the host maps onto this one",
          [&] (const Document& d, ARAArchiveWriter& writer)
          {
              writer.writeHeader (1, 0);
              // No source in the document has this ID; the record arrives because the case's map
              // leads from it to "source".
              d.writeSource (writer, "source in the other project");
          },
          { { "source in the other project", "source" } }, true, false, false },
        { "an unknown chunk before the tracks",
          [&] (const Document& d, ARAArchiveWriter& writer)
          {
              writer.writeHeader (0, 0);
              // A tag followed by a sized block: the length is what allows a reader to pass over a
              // chunk it does not know and reach the track records behind it.
              writer.writeUInt32 (araArchiveTag ("XTRA"));
              std::int64_t start = 0;
              writer.beginSizedBlock (start);
              writer.writeString (std::string ("something newer"));
              writer.endSizedBlock (start);
              withSequences (d, writer);
          },
          {}, false, false, true },
        { "no track records",
          [&] (const Document&, ARAArchiveWriter& writer)
          {
              writer.writeHeader (0, 0);
              Document::writeSequences (writer, {});
          },
          {}, false, false, false },
    };

    for (const auto& c : cases)
    {
        Document document;
        const auto bytes = writeArchive ([&] (ARAArchiveWriter& writer) { c.write (document, writer); });
        // This call covers the whole edit cycle, so the track records have already been matched to
        // tracks when the checks below run.
        EXPECT_TRUE (document.host.restore (bytes, c.mappedSources)) << c.what;
        EXPECT_EQ (document.sourceRestored(), c.source) << c.what;
        EXPECT_EQ (document.modificationRestored(), c.modification) << c.what;
        EXPECT_EQ (document.trackRestored(), c.track) << c.what;
    }

    Document empty;
    // Zero bytes count as nothing to restore and answer true, in contrast to a header with nothing
    // behind its declared counts.
    EXPECT_TRUE (empty.host.restore ({})) << "an empty archive";
    EXPECT_FALSE (empty.sourceRestored());
}

// Restoring the objects just queues the track records; the end of the edit cycle assigns them. The
// test therefore looks once inside the cycle and once after it.
TEST (LoudnessARAArchiveRestore, TrackRecordsWaitForTheEndOfTheEditCycleAndGoWhereTheyFitUniquely)
{
    // Track records of this document, rewritten per case: each is (name, order index).
    struct Record
    {
        const char* name;
        int order;
        // Written into the first clip entry of the record. A value of 1 is one this reader does
        // not accept, so the record is skipped while the others are still used.
        int flags;
    };

    struct Case
    {
        const char* what;
        std::vector<Record> records;
        bool second; // a second track with the same clip, named "twin", order index 4
        bool firstRestored, secondRestored;
    };

    // A matching name scores 2 and a matching order index 1. "renamed" with index 3 gets 1 from
    // the single track, which is enough. "track" with index 7 gets 2 from both tracks once the
    // twin has the same name, and a tie goes to neither. In the case of two records they stand in
    // the opposite order of the tracks, so position in the archive does not decide.
    const Case cases[] = {
        { "the same track", { { "track", 3, 0 } }, false, true, false },
        { "another name, the same order index (score 1)", { { "renamed", 3, 0 } }, false, true, false },
        { "both tracks score 2", { { "track", 7, 0 } }, true, false, false },
        { "two records, each to its own track", { { "twin", 4, 0 }, { "track", 3, 0 } }, true, true, true },
        { "a record of a newer writer is skipped, the other restored", { { "track", 3, 1 }, { "twin", 4, 0 } }, true,
          false, true },
    };

    for (const auto& c : cases)
    {
        Document document;
        // Stays null in the cases with one track, which is why twin is tested for null before it
        // is used.
        ARA::ARARegionSequenceRef twinRef {};
        if (c.second)
        {
            twinRef = document.host.createTrack ("twin", 4);
            // The same modification, start and duration as the first track's clip, so the clips
            // cannot tell the two tracks apart and the name and order index have to.
            document.host.createClip (document.modificationRef, twinRef, "clip", 0.5, 1.0);
        }
        auto* twin = AraTestHost::target<LoudnessARARegionSequence> (twinRef);

        // Both tracks have the one clip, so one record layout fits both; twin's name is reused for
        // "both tracks score 2".
        if (c.second && std::string (c.what) == "both tracks score 2")
            document.host.renameTrack (twinRef, "track", 4);

        std::vector<ARARegionSequenceRecord> records;
        for (const auto& r : c.records)
        {
            auto record = document.trackRecord (r.name, r.order);
            // There is an entry to change because the document's track has its one clip from the
            // start.
            record.layout.entries.front().transformationFlags = r.flags;
            records.push_back (record);
        }

        const auto bytes = writeArchive ([&] (ARAArchiveWriter& writer)
                                         {
                                             writer.writeHeader (0, 0);
                                             Document::writeSequences (writer, records);
                                         });

        bool restored = false;
        bool appliedEarly = true;
        document.host.edit ([&]
                            {
                                restored = document.host.restoreObjects (bytes);
                                // Evaluated while the cycle is still open. A result on either
                                // track at this point would mean that a record was assigned too
                                // early.
                                appliedEarly = document.trackRestored() || (twin != nullptr && twin->hasPersistentResult());
                            });
        EXPECT_TRUE (restored) << c.what;
        EXPECT_FALSE (appliedEarly) << c.what << ": nothing before the edit cycle ends";
        // The list is empty afterwards even when a record found no track, as in the tie, so
        // nothing is carried over into the next edit cycle.
        EXPECT_TRUE (document.host.getController()->getPendingRegionSequenceRecords().empty()) << c.what;
        EXPECT_EQ (document.trackRestored(), c.firstRestored) << c.what;
        if (twin != nullptr)
            EXPECT_EQ (twin->hasPersistentResult(), c.secondRestored) << c.what;
    }
}

// Two track records, one of which refers to a modification that the document does not have. It has
// to disappear without taking the other one along.
TEST (LoudnessARAArchiveRestore, ATrackRecordNamingAModificationTheHostDoesNotKnowIsDropped)
{
    Document document;
    const auto other = document.host.createTrack ("other", 5);
    const auto otherModification = document.host.createModification (document.sourceRef, "gone");
    document.host.createClip (otherModification, other, "clip", 0.0, 0.5);
    auto* otherTrack = AraTestHost::target<LoudnessARARegionSequence> (other);

    auto known = document.trackRecord();
    ARARegionSequenceRecord unknown;
    unknown.layout = otherTrack->buildLayout();
    // Everything else in this layout comes from the "other" track and fits it, so the unknown ID
    // alone can keep the record from being applied there.
    unknown.layout.entries.front().modificationID = "not in this document";
    unknown.states = document.states;

    const auto bytes = writeArchive ([&] (ARAArchiveWriter& writer)
                                     {
                                         writer.writeHeader (0, 0);
                                         // The unknown record goes first, so the test also shows
                                         // that reading continues after it is dropped.
                                         Document::writeSequences (writer, { unknown, known });
                                     });

    std::size_t pending = 0;
    document.host.edit ([&]
                        {
                            EXPECT_TRUE (document.host.restoreObjects (bytes));
                            pending = document.host.getController()->getPendingRegionSequenceRecords().size();
                        });
    // One of two: the unknown record is gone as soon as the objects are restored, not just when
    // the end of the cycle looks for a matching track.
    EXPECT_EQ (pending, 1u);
    EXPECT_TRUE (document.trackRestored());
    EXPECT_FALSE (otherTrack->hasPersistentResult());
}
