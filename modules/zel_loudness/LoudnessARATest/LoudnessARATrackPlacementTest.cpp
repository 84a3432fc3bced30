// "Track placement edits": a frozen track of two clips cut from one source under host edits of
// its second clip. A rename changes nothing of the frozen render; a move, a removal and a
// re-creation keep the track frozen while it rebuilds by itself with the settings it was frozen
// with, and its render follows the new placement. Stored while frozen and restored after a stop,
// the track comes back frozen with the render it had.

#include "LoudnessARATest/ARATestExpect.h"
#include "LoudnessARATest/LoudnessARATest.h"

#include "LoudnessARATest/ARATestFaults.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <cstdio>
#include <mutex>
#include <sstream>

// Works on one document from start to end, so the order of the edits matters: the rename runs
// first and must leave the render untouched, then the move, the removal and the re-creation each
// take the render of the step before as their baseline. The last placement equals the first one,
// which lets the end of the chain be compared with its start. The archive is written in that final
// state, and the track is stopped before the restore so that the Freeze found afterwards can only
// come from the archive.
void LoudnessARATest::runARATrackPlacementEditTest (int timingMode)
{
    // The two timing-mode runs one after the other.
    static std::mutex testMutex;
    // The mutex is static and so shared by all calls; a second run waits here until the first has
    // left the function and its locals are gone.
    const std::lock_guard<std::mutex> testLock (testMutex);
    constexpr int blockSize = 1024;
    constexpr size_t clipCount = 2;

    const auto sourceFile = juce::File::getCurrentWorkingDirectory().getChildFile ("test/Brelmar Drums 01 130-stereo.wav");
    std::unique_ptr<juce::AudioFormatReader> sourceReader (m_formatManager.createReaderFor (sourceFile));
    ARA_TEST_EXPECT (sourceReader != nullptr, "sourceReader != nullptr");
    const double rate = sourceReader->sampleRate;
    const auto sourceLength = static_cast<std::int32_t> (sourceReader->lengthInSamples);
    const int channels = static_cast<int> (sourceReader->numChannels);
    const auto layout = sourceReader->getChannelLayout();
    // A third of the source, rounded down to whole blocks of 1024 samples. With 10000 samples,
    // 10000 / 3072 gives 3, so a clip is 3072 samples long. Rounding down keeps 3 * L within the
    // source, which clip 2 needs because it reads from 2 * L to 3 * L.
    const int clipLength = (sourceLength / 3072) * 1024;
    const int L = clipLength;
    // The rendered length leaves room for clip 2 at its later place, 2 * L to 3 * L. At first that
    // last third of the track holds no clip.
    const int R = 3 * L;
    // Eight blocks per clip need a source of at least 24576 samples: 24576 / 3072 is 8, and 8 *
    // 1024 is 8192.
    ARA_TEST_EXPECT (clipLength >= blockSize * 8, "clipLength >= blockSize * 8");

    ARATestAudioSourceHost audioSourceHost;
    ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, sourceFile), "audioSourceHost.open(m_formatManager, sourceFile)");
    LoudnessAudioProcessor processor ("ZELTest");
    LoudnessARATestDocument document ("ARA Track Placement Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                     "documentControllerInterface != nullptr && documentControllerRef != nullptr");

    // Positions are in samples here and become seconds when the ARA records are made. sourceStart
    // is where the clip reads from the source, trackStart where it sits on the track.
    struct Clip
    {
        const char* name;
        const char* persistentID;
        int sourceStart;
        int trackStart;
    };
    // Clip 1 plays the first third of the source at 0, clip 2 the last third directly behind it at
    // L. The middle third is skipped, so the clips carry different parts of the source.
    const Clip clips[clipCount] = { { "ARA Placement Clip 1", "zel-ara-track-placement-modification-1", 0, 0 },
                                    { "ARA Placement Clip 2", "zel-ara-track-placement-modification-2", 2 * L, L } };
    // Kept for the whole test: an ARA update hands over a full record, so later edits change one
    // field of records[1] and send it again with the rest as it was.
    ARA::ARAPlaybackRegionProperties records[clipCount];
    for (size_t i = 0; i < clipCount; ++i)
        records[i] = LoudnessARATestDocument::makePlaybackRegionProperties (clips[i].name, clips[i].sourceStart / rate, L / rate,
                                                                            clips[i].trackStart / rate);
    // Just the addresses of these tokens matter; they give each modification and clip its own host
    // reference.
    LoudnessARATestDocument::HostToken modificationTokens[clipCount], clipTokens[clipCount], addedClipToken;

    const auto sourceProperties = LoudnessARATestDocument::makeAudioSourceProperties (
        "ARA Track Placement Source", "zel-ara-track-placement-source", audioSourceHost);
    document.edit ([&]
                   {
                       document.createAudioSource ("ARA Track Placement Context", "ARA Track Placement Sequence",
                                                   reinterpret_cast<ARA::ARAAudioSourceHostRef> (&audioSourceHost), sourceProperties);
                       // A source that could not be created ends the loop before its first pass,
                       // so no modification is asked for on a null reference.
                       for (size_t i = 0; i < clipCount && document.audioSourceRef != nullptr; ++i)
                       {
                           const auto modification = LoudnessARATestDocument::makeModificationProperties (clips[i].name,
                                                                                                          clips[i].persistentID);
                           document.audioModificationRefs.push_back (documentControllerInterface->createAudioModification (
                               documentControllerRef, document.audioSourceRef,
                               reinterpret_cast<ARA::ARAAudioModificationHostRef> (&modificationTokens[i]), &modification));
                           // Leaving here keeps playbackRegionRefs shorter than clipCount, which
                           // the size check after the edit reports.
                           if (document.audioModificationRefs.back() == nullptr)
                               return;
                           // The sequence exists only since createAudioSource above, so the
                           // reference is filled in here. It stays in the record and also serves
                           // the later update and re-creation.
                           records[i].regionSequenceRef = document.regionSequenceRef;
                           document.playbackRegionRefs.push_back (documentControllerInterface->createPlaybackRegion (
                               documentControllerRef, document.audioModificationRefs.back(),
                               reinterpret_cast<ARA::ARAPlaybackRegionHostRef> (&clipTokens[i]), &records[i]));
                       }
                   });
    ARA_TEST_EXPECT (document.playbackRegionRefs.size() == clipCount && document.playbackRegionRefs.back() != nullptr,
                     "document.playbackRegionRefs.size() == clipCount && document.playbackRegionRefs.back() != nullptr");

    auto* audioSourceTarget = dynamic_cast<LoudnessARAAudioSource*> (ARA::PlugIn::fromRef (document.audioSourceRef));
    auto* firstClipTarget = dynamic_cast<LoudnessARAPlaybackRegion*> (ARA::PlugIn::fromRef (document.playbackRegionRefs[0]));
    // The track is reached through the first clip, which also shows that the clip was really
    // attached to a sequence.
    auto* regionSequenceTarget =
        firstClipTarget != nullptr ? dynamic_cast<LoudnessARARegionSequence*> (firstClipTarget->getRegionSequence()) : nullptr;
    ARA_TEST_EXPECT (audioSourceTarget != nullptr && regionSequenceTarget != nullptr,
                     "audioSourceTarget != nullptr && regionSequenceTarget != nullptr");
    LoudnessARAAudioModification* modificationTargets[clipCount] = {};
    for (size_t i = 0; i < clipCount; ++i)
        modificationTargets[i] = dynamic_cast<LoudnessARAAudioModification*> (ARA::PlugIn::fromRef (document.audioModificationRefs[i]));

    // The targets let go of the processor before it goes, also after a failed check.
    struct Release
    {
        LoudnessAudioProcessor& processor;
        std::vector<LoudnessARATarget*> targets;
        // The object is declared after the processor and the document, so it is destroyed before
        // both. The list may hold null for a modification whose cast failed, hence the test in the
        // loop.
        ~Release()
        {
            for (auto* target : targets)
                if (target != nullptr)
                    target->releaseProcessor (&processor);
        }
    } release { processor,
                { modificationTargets[0], modificationTargets[1], audioSourceTarget, firstClipTarget, regionSequenceTarget } };

    processor.setRateAndBufferSizeDetails (rate, blockSize);
    // The casts give the list one element type, which a braced list in a range-based for needs.
    // The modifications are left out and only get a renderer prepared below.
    for (LoudnessARATarget* target : { static_cast<LoudnessARATarget*> (audioSourceTarget), static_cast<LoudnessARATarget*> (firstClipTarget),
                                       static_cast<LoudnessARATarget*> (regionSequenceTarget) })
        configureARAClipTarget (processor, target, layout, timingMode, static_cast<float> (blockSize));
    for (auto* modification : modificationTargets)
        if (modification != nullptr)
            modification->prepareRenderer (&processor, nullptr, rate);
    documentControllerInterface->enableAudioSourceSamplesAccess (documentControllerRef, document.audioSourceRef, ARA::kARATrue);
    // Access was switched on through the raw interface, so the document's own flag has to be set
    // by hand.
    document.samplesAccessEnabled = true;
    // The track is built from the source's samples, so the source has to be ready before the track
    // is started.
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");

    startARATargetWhenReady (processor, regionSequenceTarget);
    commitARATarget (processor, regionSequenceTarget);
    ARA_TEST_EXPECT (regionSequenceTarget->isCommitCurrent(), "regionSequenceTarget->isCommitCurrent()");
    auto& trackEngine = regionSequenceTarget->getLoudness();
    // Read after the commit: these two values are the settings the track was frozen with, and the
    // placement edits must bring back exactly the same ones.
    const float frozenLoudness = trackEngine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS);
    const float frozenRange = trackEngine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE);

    // Renders the same R samples from the track's start on each call, so any two results can be
    // compared sample by sample from offset 0.
    const auto renderTrack = [&] { return renderARATrack (document, *regionSequenceTarget, processor, channels, R, blockSize); };
    const auto firstFrozenRender = renderTrack();

    const auto updateSecondClip = [&] (const ARA::ARAPlaybackRegionProperties& record)
    {
        document.edit ([&] { documentControllerInterface->updatePlaybackRegionProperties (documentControllerRef,
                                                                                         document.playbackRegionRefs[1], &record); });
    };

    {
        // A copy, so that records[1] keeps the first name; the move further down sends that name
        // again together with the new start.
        auto renamed = records[1];
        renamed.name = "ARA Placement Clip 2 renamed";
        updateSecondClip (renamed);
        // Checked straight after the edit with no wait before it, so a rebuild set off by the
        // rename would show up here.
        ARA_TEST_EXPECT (regionSequenceTarget->isReady() && regionSequenceTarget->isCommitCurrent(),
                         "regionSequenceTarget->isReady() && regionSequenceTarget->isCommitCurrent()");
        const auto delta = getRenderDelta (renderTrack(), 0, firstFrozenRender, R);
        char text[96];
        std::snprintf (text, sizeof (text), "renamed clip keeps the track's frozen render: peakDelta=%f", static_cast<double> (delta.peak));
        // No tolerance: the frozen render has to come out bit for bit equal in value, since a
        // rename gives no reason to compute it anew.
        ARA_TEST_EXPECT (delta.peak == 0.0f, text);
    }

    // Each placement edit keeps the Freeze while the track rebuilds by itself; the rebuilt track
    // is frozen with its first settings and plays the new placement.
    const auto checkPlacementEdit = [&] (const std::string& label, const juce::AudioBuffer<float>& before)
    {
        // This and the next check come before the wait on purpose. They look at the track right
        // after the edit, when the rebuild may still be running, and the Freeze must not drop out
        // in between.
        ARA_TEST_EXPECT (regionSequenceTarget->isCommitted(), label + " keeps the track frozen");
        ARA_TEST_EXPECT (regionSequenceTarget->isShownFrozen(), label + " shows the track frozen while it rebuilds");
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
        // After the wait the Freeze must also fit the new placement, without a commit from the
        // test.
        ARA_TEST_EXPECT (regionSequenceTarget->isCommitCurrent(), "regionSequenceTarget->isCommitCurrent()");
        const float loudness = trackEngine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS);
        const float range = trackEngine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE);
        std::ostringstream settings;
        settings << label << " keeps the track's settings: " << loudness << ", " << range << " (frozen with " << frozenLoudness << ", "
                 << frozenRange << ")";
        // Compared exactly, as the settings are to be carried over and not worked out again from
        // the changed material.
        ARA_TEST_EXPECT (loudness == frozenLoudness && range == frozenRange, settings.str());

        auto rebuilt = renderTrack();
        // Guards against a track that reports ready but still plays the old placement. After the
        // move, for example, clip 2 has to be gone from L to 2 * L and be heard from 2 * L to 3 *
        // L.
        expectRenderDiffers (rebuilt, 0, before, R, label + " rebuilt render versus the render before the edit", 0.01f);
        // A commit by hand on top of the automatic rebuild must not alter the sound; the render
        // after it is held against the one before it.
        commitARATarget (processor, regionSequenceTarget);
        expectRenderMatches (renderTrack(), 0, rebuilt, R, label + " frozen again versus rebuilt render");
        // Becomes the baseline of the next edit: first frozen render, then moved, then removed,
        // then added.
        return rebuilt;
    };

    // Clip 2 starts one clip length after clip 1 ends.
    if (! ARATestFaults::isActive (ARATestFaults::STALE_MOVE_EDIT))
        records[1].startInPlaybackTime = 2 * L / rate;
    // With the STALE_MOVE_EDIT fault active the record still has its old start at L, so the edit
    // moves nothing and the check for a changed render has to fail.
    updateSecondClip (records[1]);
    const auto movedRender = checkPlacementEdit ("moved clip", firstFrozenRender);

    document.edit ([&] { documentControllerInterface->destroyPlaybackRegion (documentControllerRef, document.playbackRegionRefs[1]); });
    // The slot is kept and only set to null, so index 1 can take the new clip later and no
    // destroyed reference stays in the list.
    document.playbackRegionRefs[1] = nullptr;
    const auto removedRender = checkPlacementEdit ("removed clip", movedRender);

    // Back from 2 * L to L, the place clip 2 had at the beginning.
    records[1].startInPlaybackTime = L / rate;
    document.edit ([&]
                   {
                       // The new clip hangs on the same modification as the removed one but has a
                       // host token of its own, so the two are different objects to the host.
                       document.playbackRegionRefs[1] = documentControllerInterface->createPlaybackRegion (
                           documentControllerRef, document.audioModificationRefs[1],
                           reinterpret_cast<ARA::ARAPlaybackRegionHostRef> (&addedClipToken), &records[1]);
                   });
    ARA_TEST_EXPECT (document.playbackRegionRefs[1] != nullptr, "document.playbackRegionRefs[1] != nullptr");
    const auto addedRender = checkPlacementEdit ("added clip", removedRender);
    // Same clips at the same places must give the same sound, whatever edits lay between; a
    // remainder of the move or the removal would show here.
    expectRenderMatches (addedRender, 0, firstFrozenRender, R, "clip added back at its first placement versus the first frozen render");

    // Stored while frozen; the stop afterwards must not reach into the archive.
    const std::vector<ARA::ARAAudioSourceRef> storeSources { document.audioSourceRef };
    const std::vector<ARA::ARAAudioModificationRef> storeModifications { document.audioModificationRefs[0], document.audioModificationRefs[1] };
    // The ARA filters point to lists owned by the caller, so these lists are named locals that
    // outlive the filters.
    const auto storeFilter = LoudnessARATestDocument::makeStoreFilter (storeSources, storeModifications);
    LoudnessARATestArchive archive;
    ARA_TEST_EXPECT (document.store (archive, storeFilter), "document.store(archive, storeFilter)");

    stopARATargets (processor, { regionSequenceTarget });
    // Needed for the restore check to mean something: a track still frozen here would pass it
    // without the archive.
    ARA_TEST_EXPECT (! regionSequenceTarget->isCommitted(), "!regionSequenceTarget->hasCommittedARAState()");

    const std::vector<ARA::ARAPersistentID> sourceIDs { "zel-ara-track-placement-source" };
    // The same persistent IDs the objects were created with; they tie the stored states to the
    // objects still living in the document.
    const std::vector<ARA::ARAPersistentID> modificationIDs { clips[0].persistentID, clips[1].persistentID };
    const auto restoreFilter = LoudnessARATestDocument::makeRestoreFilter (sourceIDs, modificationIDs);
    ARA_TEST_EXPECT (document.restore (archive, restoreFilter), "document.restore(archive, restoreFilter)");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
    ARA_TEST_EXPECT (regionSequenceTarget->isCommitted() && regionSequenceTarget->isCommitCurrent(), "reopened track is frozen");
    // addedRender was taken after the last edit and already matched the frozen render, so it
    // stands for what the track played when it was stored.
    expectRenderMatches (renderTrack(), 0, addedRender, R, "reopened track versus the render before saving");
}
