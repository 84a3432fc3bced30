// "Track restore matching": two frozen tracks of one document reopen frozen, each with its own
// level, whether the archive came in one piece, per object or twice; a saved track state follows
// the track's name over its order, and a track whose name matches no saved track takes none.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"

#include <cmath>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Gives the plug-in object behind an ARA reference. A null reference gives null without a lookup,
// and an object of another type gives null through the dynamic_cast, so callers need a single null
// check for both cases.
template <typename Target, typename Ref>
Target* targetOf (Ref ref)
{
    return ref == nullptr ? nullptr : dynamic_cast<Target*> (ARA::PlugIn::fromRef (ref));
}

// Used for creating tracks as well as for renaming them, so an update always carries name, order
// and context together. The name is kept as a pointer and must outlive the record's use; the
// callers pass string literals.
ARA::ARARegionSequenceProperties trackProperties (const char* name, ARA::ARAInt32 orderIndex, ARA::ARAMusicalContextRef context)
{
    ARA::ARARegionSequenceProperties properties {};
    // The size tells the plug-in how far the record is filled in; it reaches up to and including
    // color, the last field set here.
    properties.structSize = ARA_IMPLEMENTED_STRUCT_SIZE (ARARegionSequenceProperties, color);
    properties.name = name;
    properties.orderIndex = orderIndex;
    properties.musicalContextRef = context;
    properties.color = nullptr;
    return properties;
}
} // namespace

// Two tracks with the same clip content are frozen at different levels and stored once, as one
// full archive and as two partial ones. All later steps restore from these archives into the same
// living document, after reopen has taken the tracks out of their saved state. Between the
// restores renameTracks changes names and order, so that the archive's Drums at 0 and Bass at 1
// fit the tracks fully, by name alone or not at all.
void LoudnessARATest::runARATrackRestoreMatchingTest()
{
    static std::mutex bodyMutex;
    // Held until the function ends, so a second call cannot run its body at the same time.
    const std::lock_guard<std::mutex> hold (bodyMutex);

    const auto sourceFile = juce::File::getCurrentWorkingDirectory().getChildFile ("test/Brelmar Drums 01 130-stereo.wav");
    std::unique_ptr<juce::AudioFormatReader> sourceReader (m_formatManager.createReaderFor (sourceFile));
    ARA_TEST_EXPECT (sourceReader != nullptr, "sourceReader != nullptr");
    ARATestAudioSourceHost audioSourceHost;
    ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, sourceFile), "audioSourceHost.open(m_formatManager, sourceFile)");

    const auto sampleRate = sourceReader->sampleRate;
    const auto sampleCount = static_cast<std::int64_t> (sourceReader->lengthInSamples);
    const auto layout = sourceReader->getChannelLayout();

    LoudnessAudioProcessor processor ("ZELTest");
    LoudnessARATestDocument document ("ARA Track Matching Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                     "documentControllerInterface != nullptr && documentControllerRef != nullptr");

    // Both IDs are used at creation and again in the restore filters, and must be the same in both
    // places. The tracks have no such ID in their ARA properties, which leaves name and order to
    // tell them apart.
    const char* const sourceID = "zel-ara-track-matching-source";
    const char* const modificationID = "zel-ara-track-matching-modification";
    LoudnessARATestDocument::HostToken secondTrackToken, secondClipToken;
    // The full source in seconds; both clips play all of it.
    const auto duration = static_cast<double> (sampleCount) / sampleRate;
    document.edit (
        [&]
        {
            // The context comes first because both track records refer to it.
            ARA::ARAMusicalContextProperties context {};
            context.structSize = ARA_IMPLEMENTED_STRUCT_SIZE (ARAMusicalContextProperties, color);
            context.name = "ARA Track Matching Context";
            document.musicalContextRef = documentControllerInterface->createMusicalContext (
                documentControllerRef, reinterpret_cast<ARA::ARAMusicalContextHostRef> (&document.musicalContextToken), &context);
            const auto first = trackProperties ("Drums", 0, document.musicalContextRef);
            document.regionSequenceRef = documentControllerInterface->createRegionSequence (
                documentControllerRef, reinterpret_cast<ARA::ARARegionSequenceHostRef> (&document.regionSequenceToken), &first);
            const auto source = LoudnessARATestDocument::makeAudioSourceProperties ("ARA Track Matching Source", sourceID, audioSourceHost);
            document.audioSourceRef = documentControllerInterface->createAudioSource (
                documentControllerRef, reinterpret_cast<ARA::ARAAudioSourceHostRef> (&audioSourceHost), &source);
            // Leaving early keeps playbackRegionRef null, and the check after the edit then fails
            // before it looks into the empty region list.
            if (document.audioSourceRef == nullptr)
                return;
            const auto second = trackProperties ("Bass", 1, document.musicalContextRef);
            document.regionSequenceRefs.push_back (documentControllerInterface->createRegionSequence (
                documentControllerRef, reinterpret_cast<ARA::ARARegionSequenceHostRef> (&secondTrackToken), &second));
            // One modification serves the clips of both tracks, so an archive of this single
            // object concerns two tracks at once.
            const auto modification = LoudnessARATestDocument::makeModificationProperties ("ARA Track Matching Modification", modificationID);
            document.audioModificationRef = documentControllerInterface->createAudioModification (
                documentControllerRef, document.audioSourceRef,
                reinterpret_cast<ARA::ARAAudioModificationHostRef> (&document.audioModificationToken), &modification);
            // Both references are needed by the clips below, so neither clip is created when one
            // of them is missing.
            if (document.audioModificationRef == nullptr || document.regionSequenceRefs.back() == nullptr)
                return;
            auto region = LoudnessARATestDocument::makePlaybackRegionProperties ("ARA Track Matching Playback Region", 0.0, duration, 0.0);
            region.regionSequenceRef = document.regionSequenceRef;
            document.playbackRegionRef = documentControllerInterface->createPlaybackRegion (
                documentControllerRef, document.audioModificationRef,
                reinterpret_cast<ARA::ARAPlaybackRegionHostRef> (&document.playbackRegionToken), &region);
            // The same record goes out again with just the track changed. Both tracks thus hold
            // equal material, and only the level set later sets them apart.
            region.regionSequenceRef = document.regionSequenceRefs.back();
            document.playbackRegionRefs.push_back (documentControllerInterface->createPlaybackRegion (
                documentControllerRef, document.audioModificationRef, reinterpret_cast<ARA::ARAPlaybackRegionHostRef> (&secondClipToken),
                &region));
        });
    // The order of the conditions matters: front() may be called only once the list is known not
    // to be empty.
    ARA_TEST_EXPECT (document.playbackRegionRef != nullptr && ! document.playbackRegionRefs.empty() && document.playbackRegionRefs.front() != nullptr,
                     "document.playbackRegionRef != nullptr && !document.playbackRegionRefs.empty() && document.playbackRegionRefs.front() != nullptr");

    auto* audioSourceTarget = targetOf<LoudnessARAAudioSource> (document.audioSourceRef);
    auto* audioModificationTarget = targetOf<LoudnessARAAudioModification> (document.audioModificationRef);
    auto* firstClip = targetOf<LoudnessARAPlaybackRegion> (document.playbackRegionRef);
    auto* secondClip = targetOf<LoudnessARAPlaybackRegion> (document.playbackRegionRefs.front());
    auto* firstTrack = targetOf<LoudnessARARegionSequence> (document.regionSequenceRef);
    auto* secondTrack = targetOf<LoudnessARARegionSequence> (document.regionSequenceRefs.front());
    ARA_TEST_EXPECT (audioSourceTarget != nullptr && audioModificationTarget != nullptr && firstClip != nullptr && secondClip != nullptr
                         && firstTrack != nullptr && secondTrack != nullptr,
                     "audioSourceTarget != nullptr && audioModificationTarget != nullptr && firstClip != nullptr && secondClip != nullptr "
                     "&& firstTrack != nullptr && secondTrack != nullptr");

    // The modification is not in this list, as it is prepared without configureARAClipTarget and
    // is released on its own.
    LoudnessARATarget* const setUpTargets[] = { audioSourceTarget, firstClip, secondClip, firstTrack, secondTrack };
    // Set up only after the null check above, so the lambda can use the targets directly. Being
    // declared after the processor, it is also destroyed before it.
    const ARATestCleanup release (
        [&]
        {
            audioModificationTarget->releaseRenderer (&processor, nullptr);
            for (auto* target : setUpTargets)
                target->releaseRenderer (&processor, nullptr);
        });

    processor.setRateAndBufferSizeDetails (sampleRate, 1024);
    for (auto* target : setUpTargets)
        configureARAClipTarget (processor, target, layout, 4, 1024.0f);
    audioModificationTarget->prepareRenderer (&processor, nullptr, sampleRate);
    documentControllerInterface->enableAudioSourceSamplesAccess (documentControllerRef, document.audioSourceRef, ARA::kARATrue);
    document.samplesAccessEnabled = true;
    // Starting the tracks has to wait until the source they draw on is ready.
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");

    // The position in this array is also the index into savedLevels, so the order must stay the
    // same in both.
    const std::pair<LoudnessARARegionSequence*, const char*> tracks[] = { { firstTrack, "first track" }, { secondTrack, "second track" } };
    float savedLevels[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        auto* track = tracks[i].first;
        startARATargetWhenReady (processor, track);
        // Done before the commit so that the frozen state includes it. The amounts differ, 6 for
        // the first track and 12 for the second, so tracks that took each other's state would be
        // noticed by their levels.
        adjustARATargetLevel (&track->getLoudness(), i == 0 ? 6.0f : 12.0f);
        commitARATarget (processor, track);
        // Read after the commit, as the value the restored track has to show again.
        savedLevels[i] = araOutputLevel (track->getLoudness());
    }

    // The empty lists build the partial filters: sources without modifications, and modifications
    // without sources.
    const std::vector<ARA::ARAAudioSourceRef> sources { document.audioSourceRef }, noSources;
    const std::vector<ARA::ARAAudioModificationRef> modifications { document.audioModificationRef }, noModifications;
    const auto storeFilter = LoudnessARATestDocument::makeStoreFilter (sources, modifications);
    const auto sourceStoreFilter = LoudnessARATestDocument::makeStoreFilter (sources, noModifications);
    const auto modificationStoreFilter = LoudnessARATestDocument::makeStoreFilter (noSources, modifications);
    const std::vector<ARA::ARAPersistentID> sourceIDs { sourceID }, modificationIDs { modificationID }, noIDs;
    // The filters refer to the ID lists and do not own them, so the lists stay alive in this
    // function as long as the filters are used.
    const auto restoreFilter = LoudnessARATestDocument::makeRestoreFilter (sourceIDs, modificationIDs);
    const auto sourceRestoreFilter = LoudnessARATestDocument::makeRestoreFilter (sourceIDs, noIDs);
    const auto modificationRestoreFilter = LoudnessARATestDocument::makeRestoreFilter (noIDs, modificationIDs);

    // All three archives are written while the tracks are frozen and named Drums at order 0 and
    // Bass at order 1. Nothing is stored after this, so the later renames never reach the
    // archives.
    LoudnessARATestArchive archive, sourceArchive, modificationArchive;
    ARA_TEST_EXPECT (document.store (archive, storeFilter), "document.store(archive, storeFilter)");
    ARA_TEST_EXPECT (document.store (sourceArchive, sourceStoreFilter) && document.store (modificationArchive, modificationStoreFilter),
                     "document.store(sourceArchive, sourceStoreFilter) && document.store(modificationArchive, modificationStoreFilter)");

    using Reopen = std::vector<std::pair<LoudnessARATestArchive*, const ARA::ARARestoreObjectsFilter*>>;
    // Each track out of its frozen stage and 12 dB away from its saved level first, so that only
    // the restore can bring both back.
    const auto reopen = [&] (const Reopen& archives)
    {
        for (const auto& [track, label] : tracks)
        {
            stopARATargets (processor, { track });
            adjustARATargetLevel (&track->getLoudness(), -12.0f);
            // The starting point for the checks that follow: if a track were still frozen here, a
            // restore that did nothing could pass for a good one.
            ARA_TEST_EXPECT (! track->isCommitted(), "!track->hasCommittedARAState()");
        }
        // A single edit encloses the restores of all given archives, so the split and the doubled
        // archives arrive as parts of one load and not as separate ones.
        document.edit (
            [&]
            {
                // The archives are read in the order of the list, each with its own filter. The
                // archive's address serves as the host reference of the reader.
                for (const auto& [archiveToRestore, filter] : archives)
                    ARA_TEST_EXPECT (documentControllerInterface->restoreObjectsFromArchive (
                                         documentControllerRef, reinterpret_cast<ARA::ARAArchiveReaderHostRef> (archiveToRestore), filter)
                                         != ARA::kARAFalse,
                                     "documentControllerInterface->restoreObjectsFromArchive(documentControllerRef, "
                                     "reinterpret_cast<ARA::ARAArchiveReaderHostRef>(archiveToRestore), filter) != ARA::kARAFalse");
            });
    };

    // Looks at Freeze and level directly after the edit and waits for the tracks only at the end,
    // so both must be back without waiting for a rebuild. The wait leaves the tracks ready for the
    // next reopen.
    const auto expectFrozenLevels = [&] (const std::string& label)
    {
        for (int i = 0; i < 2; ++i)
        {
            auto* track = tracks[i].first;
            const bool committed = track->isCommitted();
            const auto level = araOutputLevel (track->getLoudness());
            std::ostringstream text;
            text << label << ": the " << tracks[i].second << " reopens frozen with its own level: committed=" << (committed ? 1 : 0)
                 << ", level=" << static_cast<double> (level) << " (saved " << static_cast<double> (savedLevels[i]) << ")";
            // The tolerance only covers rounding: a saved level of -10 accepts -10.00005 but not
            // -10.001. The level left by reopen or the one of the other track is far outside it.
            ARA_TEST_EXPECT (committed && std::abs (level - savedLevels[i]) <= 0.0001f, text.str());
        }
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ firstTrack, secondTrack }), "waitUntilARATargetsReady({ firstTrack, secondTrack })");
    };

    // Asks for the Freeze alone, not for the level. It relies on reopen having stopped both tracks
    // before, so a committed track here must have taken a state from the archive.
    const auto expectNoState = [&] (const std::string& label)
    {
        for (const auto& [track, trackLabel] : tracks)
            ARA_TEST_EXPECT (! track->isCommitted(), label + ": the " + trackLabel + " takes no saved state");
    };

    // The first name always goes to the track created as Drums and the second to the one created
    // as Bass; the objects and their clips stay where they are. Both changes share one edit,
    // because swapping the orders 0 and 1 in two edits would leave both tracks at order 1 in
    // between.
    const auto renameTracks = [&] (const char* firstName, ARA::ARAInt32 firstOrder, const char* secondName, ARA::ARAInt32 secondOrder)
    {
        const auto first = trackProperties (firstName, firstOrder, document.musicalContextRef);
        const auto second = trackProperties (secondName, secondOrder, document.musicalContextRef);
        document.edit (
            [&]
            {
                documentControllerInterface->updateRegionSequenceProperties (documentControllerRef, document.regionSequenceRef, &first);
                documentControllerInterface->updateRegionSequenceProperties (documentControllerRef, document.regionSequenceRefs.front(), &second);
            });
    };

    // The plain case first: names and orders are still those of the archive.
    reopen ({ { &archive, &restoreFilter } });
    expectFrozenLevels ("Tracks as saved");

    // The modification's archive is read before the one of the source it belongs to, so the result
    // must not depend on the source coming first.
    reopen ({ { &modificationArchive, &modificationRestoreFilter }, { &sourceArchive, &sourceRestoreFilter } });
    expectFrozenLevels ("Tracks saved in an archive for each object");

    // The modification comes in twice, first within the full archive and then alone. The second
    // reading must neither undo the tracks' states nor hand them to the wrong track.
    reopen ({ { &archive, &restoreFilter }, { &modificationArchive, &modificationRestoreFilter } });
    expectFrozenLevels ("Tracks saved in two archives");

    // Only the order is swapped. Matching by order would give the Drums track, now at 1, the state
    // saved for Bass, and the level check would fail for both tracks.
    renameTracks ("Drums", 1, "Bass", 0);
    reopen ({ { &archive, &restoreFilter } });
    expectFrozenLevels ("Tracks reordered");

    // Neither the names nor the orders 2 and 3 occur in the archive, so no track has anything to
    // be matched by. The restore call itself must still succeed, as reopen checks its result.
    renameTracks ("Lead", 2, "Pad", 3);
    reopen ({ { &archive, &restoreFilter } });
    expectNoState ("Tracks renamed and reordered");

    // The saved names return, but no archive is read again. A state that found no track during the
    // last restore must not be kept back and applied once a fitting name turns up.
    renameTracks ("Drums", 0, "Bass", 1);
    expectNoState ("Tracks renamed back after reopening");
}
