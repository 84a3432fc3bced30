// The document archive a host gets when it stores: which sources, modifications and tracks it
// holds, what each record carries, and that every record's length leads to the next one. Each
// store goes through the host's own archiving call; the bytes are parsed back field by field.
#include "ExpectedJuceAssertions.h"
#include "AraTestHost.h"

#include "ara/ARAArchiveReader.h"
#include "ara/LoudnessARAArchiveFormat.h"
#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// Fields stand in the order the archive writes them. A record without an analysis leaves the block
// empty, and one without a committed tree leaves that tree invalid.
struct SourceRecord
{
    std::string id;
    double rate = 0.0;
    std::int64_t samples = 0;
    std::int32_t channels = 0;
    ARATargetParameterStates states;
    juce::MemoryBlock analysis;
};

// The range is kept as a start and a length in samples of the source, not as a start and an end.
struct ModificationRecord
{
    std::string id;
    std::int64_t start = 0;
    std::int64_t length = 0;
    ARATargetParameterStates states;
    juce::MemoryBlock analysis;
};

struct ParsedArchive
{
    // Set as the last step of parse(), so an early return leaves it false with the records read so
    // far still in the lists. Tests assert it before they index into them.
    bool parsed = false;
    std::vector<SourceRecord> sources;
    std::vector<ModificationRecord> modifications;
    bool hasSequenceChunk = false;
    std::vector<ARARegionSequenceRecord> sequences;
};

// Reads one sized record with fields; the fields must end exactly where the record's length
// says, so that the length of every record leads to the next.
template <typename Fields>
bool readRecord (ARAArchiveReader& reader, Fields&& fields)
{
    // The length is read first and gives the position where the record should end; the fields are
    // read only if that worked.
    std::int64_t end = 0;
    if (! reader.beginSizedBlock (end) || ! fields())
        return false;

    // An expectation rather than an assertion, since the fatal kind needs a function returning
    // void. A mismatch still fails the test that called parse().
    EXPECT_EQ (reader.getPosition(), end) << "a record's length does not end at its last field";
    return reader.endSizedBlock (end);
}

// Reads strictly front to back: header, sources, modifications, then the optional track chunk. No
// record can be reached without reading those before it, so a wrong length anywhere upsets what
// follows.
ParsedArchive parse (const std::vector<char>& bytes)
{
    ParsedArchive archive;
    // The false keeps the stream from copying the bytes, so they must outlive it. A temporary
    // handed to parse() lives until the call returns, which is long enough.
    juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
    ARAArchiveReader reader (stream);

    std::uint32_t magic = 0;
    std::int32_t version = 0, sourceCount = 0, modificationCount = 0;
    // Both counts stand in the header ahead of the first record: magic, version, sources and
    // modifications take four bytes each, 16 in all.
    if (! reader.readMagic (magic) || magic != LoudnessARAArchiveFormat::magic || ! reader.readVersion (version)
        || version != 1 || ! reader.readInt (sourceCount) || ! reader.readInt (modificationCount))
        return archive;

    for (int i = 0; i < sourceCount; ++i)
    {
        SourceRecord record;
        if (! readRecord (reader, [&]
                          {
                              // The chain of && fixes the reading order, which is the record's
                              // format, and stops at the first field that fails.
                              return reader.readString (record.id) && reader.readDouble (record.rate)
                                     && reader.readInt64 (record.samples) && reader.readInt (record.channels)
                                     && reader.readParameterStates (record.states) && reader.readAnalysisState (record.analysis);
                          }))
            return archive;
        archive.sources.push_back (std::move (record));
    }

    for (int i = 0; i < modificationCount; ++i)
    {
        ModificationRecord record;
        if (! readRecord (reader, [&]
                          {
                              return reader.readString (record.id) && reader.readInt64 (record.start)
                                     && reader.readInt64 (record.length) && reader.readParameterStates (record.states)
                                     && reader.readAnalysisState (record.analysis);
                          }))
            return archive;
        archive.modifications.push_back (std::move (record));
    }

    // An archive without stored tracks ends right after its last modification, so having no bytes
    // left is a complete result here. Bytes that do follow must open with the track chunk's own
    // tag.
    if (reader.bytesLeft() > 0)
    {
        std::uint32_t tag = 0;
        std::int32_t count = 0;
        if (! reader.readUInt32 (tag) || tag != LoudnessARAArchiveFormat::regionSequenceMagic || ! reader.readInt (count))
            return archive;

        // Set before the records are read, so that a chunk with a count of zero can be told from
        // no chunk at all.
        archive.hasSequenceChunk = true;
        for (int i = 0; i < count; ++i)
        {
            ARARegionSequenceRecord record;
            if (! readRecord (reader, [&] { return reader.readRegionSequenceRecord (record); }))
                return archive;
            archive.sequences.push_back (std::move (record));
        }
    }

    // Two separate conditions: a failed read, and bytes left over after the last record that no
    // count accounts for.
    archive.parsed = reader.ok() && reader.bytesLeft() == 0;
    return archive;
}

// A stored state for a track made for its present clips, as a track keeps it once it has
// settings of its own.
void storeTrackState (LoudnessARARegionSequence& track, double shift = 0.0)
{
    ARARegionSequenceRecord record;
    record.layout = track.buildLayout();
    // The shift moves the stored starts alone; the track's clips stay where they are. With 1e-6
    // the clip at 0.5 s is recorded at 0.500001 s, and the stored layout differs from the live one
    // by that much.
    for (auto& entry : record.layout.entries)
        entry.startInPlaybackTime += shift;
    // The started stage is what makes this count as settings of the track's own. The same record
    // at stage none, without an analysis, is left out of the archive.
    record.states = { track.makeParameterTree(), {}, ARA_TARGET_STAGE_STARTED };
    track.setStoredRecord (std::move (record));
}

// One document: two sources with a modification each, a track with two clips of the first
// modification (listed against playback order) and a track with a clip of the second.
struct StoreScene
{
    StoreScene()
    {
        // Built in order of dependence: a modification needs its source, and a clip needs both its
        // modification and its track.
        sources = { host.createSource ("Source A", 48000, 48000.0, 2, "source-a"),
                    host.createSource ("Source B", 96000, 44100.0, 1, "source-b") };
        modifications = { host.createModification (sources[0], "edit-a"), host.createModification (sources[1], "edit-b") };
        tracks = { host.createTrack ("Track 1", 0), host.createTrack ("Track 2", 1) };
        // The numbers are start and duration in seconds. Index 0 is the clip at 0.5 s and index 1
        // the one at 0.0 s, so in a layout sorted by playback time the clip of index 0 becomes
        // entry 1.
        clips = { host.createClip (modifications[0], tracks[0], "late", 0.5, 0.25),
                  host.createClip (modifications[0], tracks[0], "early", 0.0, 0.25),
                  host.createClip (modifications[1], tracks[1], "other", 0.0, 1.0) };
    }

    // Turns the host's ref into the plug-in object behind it, for this and the two accessors
    // below. The index is not checked and must name an object the constructor made.
    LoudnessARAAudioSource& source (int i) { return *AraTestHost::target<LoudnessARAAudioSource> (sources[i]); }
    LoudnessARAAudioModification& modification (int i)
    {
        return *AraTestHost::target<LoudnessARAAudioModification> (modifications[i]);
    }
    LoudnessARARegionSequence& track (int i) { return *AraTestHost::target<LoudnessARARegionSequence> (tracks[i]); }

    // Declared first, so it is destroyed after the lists of refs, which are plain handles and
    // release nothing themselves.
    AraTestHost host;
    std::vector<ARA::ARAAudioSourceRef> sources;
    std::vector<ARA::ARAAudioModificationRef> modifications;
    std::vector<ARA::ARARegionSequenceRef> tracks;
    std::vector<ARA::ARAPlaybackRegionRef> clips;
};

// Changes the live gain of a source, a modification or a clip alike, since all are targets. In a
// stored tree the value is read back as the property "outputGainV2".
void setGain (LoudnessARATarget& target, float gain)
{
    target.getLoudness().setFloatCompared (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, nullptr, gain);
}
} // namespace

// Track 1 gets a stored state first, so the missing track chunk comes from the filter: the
// modification its clips play was not chosen.
TEST (LoudnessARAArchiveStore, AFilterNamingNothingGivesTheHeaderAlone)
{
    StoreScene scene;
    storeTrackState (scene.track (0));

    const auto stored = scene.host.store ({}, {});
    EXPECT_TRUE (stored.stored);
    // Four bytes of magic, version 1 with its low byte first, then two counts of zero: 16 bytes
    // and nothing after them.
    const std::vector<char> header { 'L', 'A', 'R', 'A', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ (stored.bytes, header);
}

TEST (LoudnessARAArchiveStore, AnArchiveThatRefusesBytesFailsTheStore)
{
    // Cut in the header, in the first record and in the track chunk at the end.
    StoreScene scene;
    // Without a stored track state the archive would end with a modification, and the last limit
    // below would not fall in the track chunk.
    storeTrackState (scene.track (0));
    const auto whole = scene.host.storeAll();
    ASSERT_TRUE (whole.stored);

    // With 8 bytes the magic and version fit but the counts do not; 40 lies 24 bytes past the
    // 16-byte header. One byte short of the whole means that even the very last write has to be
    // checked. The elements are spelled out as std::size_t because the list needs one common type.
    for (const std::size_t limit : { std::size_t { 8 }, std::size_t { 40 }, whole.bytes.size() - 1 })
    {
        SCOPED_TRACE (limit);
        scene.host.refuseArchiveWritesAfter (limit);
        EXPECT_FALSE (scene.host.storeAll().stored);
    }

    // Lifts the limit on the same host. Equal bytes show that the failed stores left the document
    // unchanged and that storing twice gives the same result.
    scene.host.refuseArchiveWritesAfter (SIZE_MAX);
    EXPECT_EQ (scene.host.storeAll().bytes, whole.bytes);
}

TEST (LoudnessARAArchiveStore, WhichSourcesAndModificationsTheArchiveHolds)
{
    // The host gives empty persistent IDs and a foreign filter entry, which the SDK reports.
    const ExpectedJuceAssertions expected;

    StoreScene scene;
    // A second host with a document of its own, so its source is a valid ref that the first
    // document does not hold.
    AraTestHost otherDocument;
    const auto foreign = otherDocument.createSource ("Foreign", 48000, 48000.0, 2, "foreign");
    const auto unnamed = scene.host.createSource ("Unnamed", 48000, 48000.0, 2, "");
    const auto unnamedEdit = scene.host.createModification (unnamed, "");

    // Of b, unnamed, foreign, a the archive keeps b and a, in that order and not in the order of
    // creation. The unnamed modification drops out in the same way, leaving edit-a.
    const auto stored = scene.host.store ({ scene.sources[1], unnamed, foreign, scene.sources[0] },
                                          { unnamedEdit, scene.modifications[0] });
    // Leaving entries out is not a failure: the store still reports success.
    EXPECT_TRUE (stored.stored);
    const auto archive = parse (stored.bytes);
    ASSERT_TRUE (archive.parsed);

    // The filter's order, without the source that has no ID or belongs to another document.
    ASSERT_EQ (archive.sources.size(), 2u);
    // Source B differs from source A in rate, length and channel count, so values taken from the
    // wrong source would show.
    EXPECT_EQ (archive.sources[0].id, "source-b");
    EXPECT_EQ (archive.sources[0].rate, 44100.0);
    EXPECT_EQ (archive.sources[0].samples, 96000);
    EXPECT_EQ (archive.sources[0].channels, 1);
    EXPECT_EQ (archive.sources[1].id, "source-a");
    ASSERT_EQ (archive.modifications.size(), 1u);
    EXPECT_EQ (archive.modifications[0].id, "edit-a");

    // A fresh target: stage 0, its live tree alone, no analysis.
    for (const auto& record : archive.sources)
    {
        EXPECT_EQ (record.states.stage, ARA_TARGET_STAGE_NONE);
        EXPECT_EQ (record.states.current.getType().toString(), "LoudnessParameterState");
        EXPECT_EQ (record.states.current.getNumChildren(), 0);
        EXPECT_FALSE (record.states.committed.isValid());
        EXPECT_TRUE (record.analysis.isEmpty());
    }
    // The modification of Track 1 is chosen, but the track has no stored state, so no chunk is
    // written.
    EXPECT_FALSE (archive.hasSequenceChunk);
}

TEST (LoudnessARAArchiveStore, AModificationsRangeIsCutToItsSource)
{
    // The case gives a start and an end, the archive a start and a length; the expected length is
    // what remains between the two after cutting.
    struct Case
    {
        const char* name;
        juce::int64 start, end;
        juce::int64 expectedStart, expectedLength;
    };

    // Source A has 48000 samples. From 1000 to 1000000000 the end is cut to 48000, leaving 47000.
    // From -50 to 2000 the start moves to 0 while the end stays, giving 2000 and not 2050.
    const Case cases[] = {
        { "an empty range stands for the whole source", 0, 0, 0, 48000 },
        { "a range past the end stops at the source's length", 1000, 1000000000, 1000, 47000 },
        { "a negative start begins at the source's start", -50, 2000, 0, 2000 },
        { "a range inside the source stays", 100, 300, 100, 200 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StoreScene scene;
        LoudnessARAAudioModification::PersistentState record;
        record.sourceStart = c.start;
        record.sourceEnd = c.end;
        // Goes in as stored state, uncut; the cut is looked for in the bytes written by the store.
        scene.modification (0).setPersistentState (record);

        const auto archive = parse (scene.host.store ({}, { scene.modifications[0] }).bytes);
        ASSERT_TRUE (archive.parsed);
        ASSERT_EQ (archive.modifications.size(), 1u);
        EXPECT_EQ (archive.modifications[0].start, c.expectedStart);
        EXPECT_EQ (archive.modifications[0].length, c.expectedLength);
    }
}

// A committed tree is worth its bytes only where it differs from the live one, so it takes both
// the committed stage and a changed setting to have it written.
TEST (LoudnessARAArchiveStore, TheStageDecidesWhetherTheCommittedTreeIsStored)
{
    struct Case
    {
        const char* name;
        std::function<void (LoudnessARATarget&)> prepare;
        ARATargetStage stage;
        bool committedStored;
    };

    // The stage is the same before and after a setting is changed: a change after a freeze leaves
    // the target frozen and shows only in the extra tree.
    const Case cases[] = {
        { "a fresh target", [] (LoudnessARATarget&) {}, ARA_TARGET_STAGE_NONE, false },
        { "started", [] (LoudnessARATarget& t) { t.markARATargetStarted(); }, ARA_TARGET_STAGE_STARTED, false },
        { "frozen with the live parameters", [] (LoudnessARATarget& t) { t.commitParameters(); }, ARA_TARGET_STAGE_COMMITTED,
          false },
        { "frozen, then a setting changed",
          [] (LoudnessARATarget& t)
          {
              // The change comes after the commit, so the frozen tree keeps the former gain while
              // the live one has -4.
              t.commitParameters();
              setGain (t, -4.0f);
          },
          ARA_TARGET_STAGE_COMMITTED, true },
        { "frozen, then only a display setting changed",
          [] (LoudnessARATarget& t)
          {
              // Flipping the present value makes this a real change whatever the default is. That
              // no committed tree follows shows that display settings do not count in the
              // comparison.
              t.commitParameters();
              t.getLoudness().setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, ! t.getLoudness().getBool (PLUGIN_PARAM_BOOL_PREFER_DARK), false);
          },
          ARA_TARGET_STAGE_COMMITTED, false },
        { "started, then a setting changed",
          [] (LoudnessARATarget& t)
          {
              // The live tree has changed here too, but a started target has no frozen result to
              // set beside it.
              t.markARATargetStarted();
              setGain (t, -4.0f);
          },
          ARA_TARGET_STAGE_STARTED, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StoreScene scene;
        c.prepare (scene.source (0));

        const auto archive = parse (scene.host.store ({ scene.sources[0] }, {}).bytes);
        ASSERT_TRUE (archive.parsed);
        ASSERT_EQ (archive.sources.size(), 1u);

        const auto& states = archive.sources[0].states;
        EXPECT_EQ (states.stage, c.stage);
        EXPECT_TRUE (states.current.isValid());
        EXPECT_EQ (states.committed.isValid(), c.committedStored);

        if (c.committedStored)
        {
            EXPECT_FLOAT_EQ (static_cast<float> (states.current.getProperty ("outputGainV2")), -4.0f);
            // Only the difference is checked, because the frozen gain is the default, which this
            // test does not fix.
            EXPECT_NE (static_cast<float> (states.committed.getProperty ("outputGainV2")), -4.0f);
        }
    }
}

TEST (LoudnessARAArchiveStore, AModificationWritesItsStoredStatesUnlessItsLiveOnesAreOfTheStoredStage)
{
    // Four different gains tell where a written value came from: -9 is the stored committed tree,
    // -2 the stored current one, -5 the live modification and -7 the source.
    juce::ValueTree committed ("LoudnessParameterState");
    committed.setProperty ("outputGainV2", -9.0, nullptr);

    // The first half of a case sets up the stored record and the live target, the second half
    // gives what the archive should hold.
    struct Case
    {
        const char* name;
        ARATargetStage storedStage;
        bool storedCurrent;
        std::function<void (LoudnessARATarget&)> prepareLive;
        ARATargetStage stage;
        bool committedStored;
        float currentGain;
    };

    // The live states win only where live and stored stage agree. In the first two cases the live
    // target is fresh, at stage none, so the stored -2 is written. In the last the live target is
    // started against a stored none, so its parameters are passed over and, with no stored tree,
    // the source's -7 is used.
    const Case cases[] = {
        { "a stored freeze keeps its committed tree", ARA_TARGET_STAGE_COMMITTED, true, [] (LoudnessARATarget&) {},
          ARA_TARGET_STAGE_COMMITTED, true, -2.0f },
        { "a stored start never writes one", ARA_TARGET_STAGE_STARTED, true, [] (LoudnessARATarget&) {},
          ARA_TARGET_STAGE_STARTED, false, -2.0f },
        { "the live states replace stored ones of their stage", ARA_TARGET_STAGE_STARTED, true,
          [] (LoudnessARATarget& t)
          {
              t.markARATargetStarted();
              setGain (t, -5.0f);
          },
          ARA_TARGET_STAGE_STARTED, false, -5.0f },
        { "without a stored tree the source's parameters stand in", ARA_TARGET_STAGE_NONE, false,
          [] (LoudnessARATarget& t) { t.markARATargetStarted(); }, ARA_TARGET_STAGE_NONE, false, -7.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StoreScene scene;
        setGain (scene.source (0), -7.0f);

        LoudnessARAAudioModification::PersistentState record;
        if (c.storedCurrent)
        {
            // A ValueTree shares its data when assigned. Without the copy, setting -2 here would
            // change the committed tree as well, and the two could no longer be told apart.
            record.currentParameters = committed.createCopy();
            record.currentParameters.setProperty ("outputGainV2", -2.0, nullptr);
        }
        // Given in all cases, also those that expect none in the archive, so its absence there
        // comes from the stage and not from missing input.
        record.committedParameters = committed;
        record.stage = c.storedStage;
        scene.modification (0).setPersistentState (record);
        c.prepareLive (scene.modification (0));

        const auto archive = parse (scene.host.store ({}, { scene.modifications[0] }).bytes);
        ASSERT_TRUE (archive.parsed);
        ASSERT_EQ (archive.modifications.size(), 1u);

        const auto& states = archive.modifications[0].states;
        EXPECT_EQ (states.stage, c.stage);
        EXPECT_FLOAT_EQ (static_cast<float> (states.current.getProperty ("outputGainV2")), c.currentGain);
        EXPECT_EQ (states.committed.isValid(), c.committedStored);
    }
}

// The modification's own engine holds the settings its clip left it at the last refresh (the
// frozen ones, after a Freeze); a clip changed since plays its change, and the archive keeps it.
TEST (LoudnessARAArchiveStore, AClipsChangeSinceItsModificationTookItsStateIsStored)
{
    for (const auto stage : { ARA_TARGET_STAGE_STARTED, ARA_TARGET_STAGE_COMMITTED })
    {
        SCOPED_TRACE (stage == ARA_TARGET_STAGE_COMMITTED ? "frozen clip" : "started clip");
        StoreScene scene;
        auto& clip = *AraTestHost::target<LoudnessARAPlaybackRegion> (scene.clips[0]);
        // Stores and parses afresh at each call, so the results before and after a change can be
        // compared. An empty result gives default states, since a lambda that returns a value
        // cannot use a fatal assertion before indexing.
        const auto storedStates = [&]
        {
            const auto archive = parse (scene.host.store ({}, { scene.modifications[0] }).bytes);
            EXPECT_TRUE (archive.parsed);
            return archive.modifications.empty() ? ARATargetParameterStates {} : archive.modifications[0].states;
        };

        // Set before the freeze, so that -4 is the frozen gain and can later turn up as the
        // committed one.
        setGain (clip, -4.0f);
        if (stage == ARA_TARGET_STAGE_COMMITTED)
            clip.commitParameters();
        else
            clip.markARATargetStarted();
        // From here the modification's own states equal the clip's, which is why the first store
        // has no committed tree even for the frozen clip.
        scene.modification (0).adoptRegionState (clip);
        const auto taken = storedStates();
        EXPECT_EQ (taken.stage, stage);
        EXPECT_FLOAT_EQ (static_cast<float> (taken.current.getProperty ("outputGainV2")), -4.0f);
        EXPECT_FALSE (taken.committed.isValid()) << "nothing changed since the modification took the clip's state";

        // Changes the clip without another adoptRegionState(), so the modification still holds -4.
        // A stored 2 can come only from looking at the clip itself.
        setGain (clip, 2.0f);
        const auto changed = storedStates();
        EXPECT_EQ (changed.stage, stage);
        EXPECT_FLOAT_EQ (static_cast<float> (changed.current.getProperty ("outputGainV2")), 2.0f);
        // For the frozen clip both gains are stored: 2 as current and -4 as committed. The started
        // clip has just the 2.
        if (stage == ARA_TARGET_STAGE_COMMITTED)
        {
            ASSERT_TRUE (changed.committed.isValid()) << "the change was stored without the result it would replace";
            EXPECT_FLOAT_EQ (static_cast<float> (changed.committed.getProperty ("outputGainV2")), -4.0f);
        }
        else
        {
            EXPECT_FALSE (changed.committed.isValid());
        }
    }
}

TEST (LoudnessARAArchiveStore, AStoredAnalysisIsWrittenOnlyWhenThereIsOne)
{
    StoreScene scene;
    LoudnessARAAudioModification::PersistentState record;
    // Twelve bytes, the text without its terminating zero.
    record.analysis.append ("ANL1-payload", 12);
    // Put on the second modification, so the first, stored in the same archive, shows that an
    // analysis stays with its own record.
    scene.modification (1).setPersistentState (record);

    const auto archive = parse (scene.host.store ({}, { scene.modifications[0], scene.modifications[1] }).bytes);
    ASSERT_TRUE (archive.parsed);
    ASSERT_EQ (archive.modifications.size(), 2u);
    EXPECT_TRUE (archive.modifications[0].analysis.isEmpty());
    EXPECT_EQ (archive.modifications[1].analysis, record.analysis);
}

// A track is stored when its record has settings, its recorded layout fits the present clips, and
// the modifications its clips play are stored as well. The cases break these conditions one at a
// time.
TEST (LoudnessARAArchiveStore, WhichTracksTheArchiveHolds)
{
    struct Case
    {
        const char* name;
        std::function<void (StoreScene&)> prepare;
        bool bothModifications;
        std::vector<std::string> storedTracks;
    };

    // The tolerance for a clip's start lies between the two shifts, 1e-12 s and 1e-6 s.
    const Case cases[] = {
        { "tracks without a stored state stay out", [] (StoreScene&) {}, true, {} },
        { "a track whose state fits its clips",
          [] (StoreScene& s) { storeTrackState (s.track (0)); }, true, { "Track 1" } },
        { "a rounding of 1e-12 s still fits",
          [] (StoreScene& s) { storeTrackState (s.track (0), 1e-12); }, true, { "Track 1" } },
        { "a shift of 1e-6 s does not",
          [] (StoreScene& s) { storeTrackState (s.track (0), 1e-6); }, true, {} },
        { "a stored state made for clips since moved",
          [] (StoreScene& s)
          {
              // Entry 1 is the clip at 0.5 s. Writing 0.75 into the record by hand, outside an
              // edit cycle, leaves the clip in place and the layout out of date.
              storeTrackState (s.track (0));
              auto record = s.track (0).getStoredRecord();
              record.layout.entries[1].startInPlaybackTime = 0.75;
              s.track (0).setStoredRecord (std::move (record));
          },
          true, {} },
        { "a clip moved in an edit cycle, whose end brings the stored layout up to date",
          [] (StoreScene& s)
          {
              // The same move from 0.5 to 0.75 s, but made by the host: the stored layout follows
              // the clip, so the track is kept.
              storeTrackState (s.track (0));
              s.host.updateClip (s.clips[0], s.tracks[0], "late", 0.75, 0.25);
          },
          true, { "Track 1" } },
        { "a clip whose modification was not chosen",
          [] (StoreScene& s)
          {
              // Both tracks have a fitting state. Track 2 plays edit-b, which is not chosen here,
              // so it alone stays out.
              storeTrackState (s.track (0));
              storeTrackState (s.track (1));
          },
          false, { "Track 1" } },
        { "a state without settings or analysis",
          [] (StoreScene& s)
          {
              // The layout fits, but at stage none and without an analysis the record has nothing
              // to bring back.
              ARARegionSequenceRecord record;
              record.layout = s.track (0).buildLayout();
              record.states = { s.track (0).makeParameterTree(), {}, ARA_TARGET_STAGE_NONE };
              s.track (0).setStoredRecord (std::move (record));
          },
          true, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StoreScene scene;
        c.prepare (scene);

        std::vector<ARA::ARAAudioModificationRef> chosen { scene.modifications[0] };
        if (c.bothModifications)
            chosen.push_back (scene.modifications[1]);

        const auto stored = scene.host.store (scene.sources, chosen);
        EXPECT_TRUE (stored.stored);
        const auto archive = parse (stored.bytes);
        ASSERT_TRUE (archive.parsed);
        EXPECT_EQ (archive.modifications.size(), chosen.size());
        // No tracks means no chunk at all, not a chunk with a count of zero.
        EXPECT_EQ (archive.hasSequenceChunk, ! c.storedTracks.empty());

        std::vector<std::string> names;
        for (const auto& record : archive.sequences)
            names.push_back (record.layout.name);
        EXPECT_EQ (names, c.storedTracks);
    }
}

// The clip at 0.5 s was created first, yet the one at 0.0 s has to be entry 0. The times are exact
// binary fractions, so they can be compared without a tolerance.
TEST (LoudnessARAArchiveStore, ATracksRecordListsItsClipsInPlaybackOrder)
{
    StoreScene scene;
    storeTrackState (scene.track (0));

    const auto archive = parse (scene.host.storeAll().bytes);
    ASSERT_TRUE (archive.parsed);
    // Both modifications are stored, but only the first track was given a state.
    ASSERT_EQ (archive.sequences.size(), 1u);

    const auto& record = archive.sequences[0];
    EXPECT_EQ (record.layout.orderIndex, 0);
    ASSERT_EQ (record.layout.entries.size(), 2u);
    EXPECT_EQ (record.layout.entries[0].modificationID, "edit-a");
    EXPECT_EQ (record.layout.entries[0].startInPlaybackTime, 0.0);
    EXPECT_EQ (record.layout.entries[1].startInPlaybackTime, 0.5);
    EXPECT_EQ (record.layout.entries[1].durationInModificationTime, 0.25);
    EXPECT_EQ (record.states.stage, ARA_TARGET_STAGE_STARTED);
    EXPECT_TRUE (record.analysis.isEmpty());
}

TEST (LoudnessARAArchiveStore, TheEndOfAnEditCycleRefreshesOnlyAStoredLayoutWhoseClipsChanged)
{
    StoreScene scene;
    auto& track = scene.track (0);

    // Without a stored state nothing is taken over.
    scene.host.updateClip (scene.clips[0], scene.tracks[0], "late", 0.6, 0.25);
    // The clip did move, from 0.5 to 0.6 s; an invalid layout shows that the end of the cycle does
    // not create a record by itself.
    EXPECT_FALSE (track.getStoredRecord().layout.isValid());

    storeTrackState (track);
    // A copy taken with the clip at 0.6 s, as the reference for both later edits.
    const auto stored = track.getStoredRecord().layout;

    // A new name and order index with the same clips keep the stored layout as it was.
    scene.host.renameTrack (scene.tracks[0], "Renamed", 5);
    EXPECT_TRUE (track.getStoredRecord().layout.matches (stored));

    // Moving the clip to 0.9 s makes the entries differ, so the layout is taken over as a whole.
    // That is also when the new name and order index from the earlier rename arrive in it.
    scene.host.updateClip (scene.clips[0], scene.tracks[0], "late", 0.9, 0.25);
    const auto refreshed = track.getStoredRecord().layout;
    // Checked both ways: the layout equals the live clips and no longer equals the copy from
    // before the move.
    EXPECT_TRUE (refreshed.hasEntriesOf (track.buildLayout()));
    EXPECT_FALSE (refreshed.hasEntriesOf (stored));
    EXPECT_EQ (refreshed.name, "Renamed");
    EXPECT_EQ (refreshed.orderIndex, 5);
}
