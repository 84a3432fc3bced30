// "Idle and stopped targets release their engines" and "Target multi-renderer playback ownership":
// a target holds engine channels only while it is started, and keeps one playback state per
// processor for all the owners that play it.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/ARATargetMode.h"
#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "ara/LoudnessARATarget.h"

#include <mutex>

// Runs in two parts: first a clip session whose targets are started and stopped, then a processor
// bound to a document through the ARA extension, where targets are prepared or shown but not
// started. Both parts read the engine's source channel count, with 0 meaning released.
void LoudnessARATest::runARAEngineReleaseTest()
{
    // One mutex is shared by all calls of this method, so two runs can't overlap. The guard holds
    // it until the method returns, the early return included.
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    // Read on the message thread, where the engines are prepared and released.
    const auto expectReleased = [] (LoudnessARATarget* target, const std::string& label)
    {
        // Starts at -1 so that a read which never ran fails the check instead of passing as 0.
        int channels = -1;
        runOnMessageThreadWithin ([&] { channels = target->getLoudness().getSrcChannelCount(); }, "release check");
        ARA_TEST_EXPECT (channels == 0, label + " holds no engine channels: channels=" + std::to_string (channels));
    };

    {
        // The session lives only in this block, so it is gone before the bound processor below is
        // created.
        auto clip = openARATestSession ("Engine Release", "engine-release");
        // Returning here leaves the whole method, so the bound instance part is skipped as well.
        if (! openARAClipDocument (clip, 4, 1024, false, false))
            return;

        // The same index picks the target and its label, so both arrays have to keep the same
        // order.
        for (const int index : { 1, 2 })
        {
            auto* target = clip.targets[index];
            const std::string label = araTargetLabels[index];
            startARATargetWhenReady (clip.processor, target);
            runOnMessageThreadWithin ([&] { clip.processor.markARATargetStateChanged (target); }, "markARATargetStateChanged");
            // This gives the later zero its meaning: a target that never prepared an engine would
            // also report 0 after the stop.
            ARA_TEST_EXPECT (target->getLoudness().getSrcChannelCount() > 0, "target->getLoudness()->getSrcChannelCount() > 0");
            stopARATargets (clip.processor, { target });
            ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.audioSourceTarget }), "waitUntilARATargetsReady({ clip.audioSourceTarget })");
            expectReleased (target, label + " after a stop");
        }

        // Checked once more after both targets have stopped, and only when no load is running, so
        // that the count comes from a settled target.
        ARA_TEST_EXPECT (waitForARACondition ([&] { return ! clip.audioModificationTarget->isLoadInProgress(); }),
                         "waitForARACondition([&] { return !clip.audioModificationTarget->isLoadInProgress(); })");
        expectReleased (clip.audioModificationTarget, "AudioModification after its clip stops");
    }

    // A plug-in instance bound to a document, as a host binds it.
    ARATestAudioSourceHost audioSourceHost;
    // The path is relative to the working directory, so the test has to be started from the folder
    // that contains "test".
    ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager,
                                           juce::File::getCurrentWorkingDirectory().getChildFile ("test/Brelmar Drums 01 130-stereo.wav")),
                     "audioSourceHost.open(m_formatManager, File::getCurrentWorkingDirectory().getChildFile(brelmar_drums_stereo_wav))");
    // Locals are destroyed in reverse order: the region cleanup further down goes first, then the
    // document, then this processor, and last audioSourceHost, whose address the document is
    // given. Keep the declarations in this order.
    LoudnessAudioProcessor processor ("ZELTest");
    LoudnessARATestDocument document ("Engine Release Bound Document");
    ARA_TEST_EXPECT (document.interfaceStruct != nullptr && document.documentControllerRef != nullptr,
                     "document.interfaceStruct != nullptr && document.documentControllerRef != nullptr");

    const ARA::ARAPlugInExtensionInstance* extension = nullptr;
    // The same three flags are passed as the known and as the assigned roles, so this one instance
    // acts as playback renderer, editor renderer and editor view at once.
    constexpr ARA::ARAPlugInInstanceRoleFlags allRoles = ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole
                                                        | ARA::kARAEditorViewRole;
    runOnMessageThreadWithin ([&] { extension = processor.bindToARA (document.documentControllerRef, allRoles, allRoles); },
                              "bindToARA");
    const bool bound = extension != nullptr;
    ARA_TEST_EXPECT (bound && processor.getARADocument() != nullptr, "bound && processor.getARADocument() != nullptr");

    const auto properties = LoudnessARATestDocument::makeAudioSourceProperties ("Engine Release Bound Source",
                                                                                "zel-engine-release-bound-source", audioSourceHost);
    runOnMessageThreadWithin (
        [&]
        {
            document.edit ([&]
                           {
                               // The host reference is just the address of the local
                               // audioSourceHost, cast to ARA's opaque type. It has to stay valid
                               // for as long as the document may read samples.
                               document.createAudioSource ("Engine Release Bound Context", "Engine Release Bound Sequence",
                                                           reinterpret_cast<ARA::ARAAudioSourceHostRef> (&audioSourceHost), properties);
                               // The clip covers the whole source, with its length in seconds:
                               // 66150 samples at 44100 Hz would give 1.5. The cast keeps the
                               // division in floating point.
                               document.createClip ("Engine Release Bound Clip",
                                                    static_cast<double> (audioSourceHost.sampleCount) / audioSourceHost.sampleRate);
                           });
        },
        "edit");
    ARA_TEST_EXPECT (document.playbackRegionRef != nullptr, "document.playbackRegionRef != nullptr");

    document.interfaceStruct->enableAudioSourceSamplesAccess (document.documentControllerRef, document.audioSourceRef, ARA::kARATrue);
    // Access was enabled directly through the interface, so the document's own flag is set by hand
    // to match.
    document.samplesAccessEnabled = true;
    // Added before the processor is prepared below, which keeps the same rule at this end that the
    // cleanup keeps at the other.
    extension->playbackRendererInterface->addPlaybackRegion (extension->playbackRendererRef, document.playbackRegionRef);
    // The region leaves the renderer before the document destroys it, also after a failed check,
    // and only once the instance is released: a host changes a prepared renderer's clips never.
    const ARATestCleanup removeRegion (
        [&]
        {
            processor.releaseResources();
            extension->playbackRendererInterface->removePlaybackRegion (extension->playbackRendererRef, document.playbackRegionRef);
        });
    // The instance runs at the source's own rate, which the attached rate is compared with at the
    // end.
    processor.setRateAndBufferSizeDetails (audioSourceHost.sampleRate, 1024);
    processor.prepareWithBlockSize (1024, audioSourceHost.sampleRate);

    const auto firstOf = [&] (int mode) -> LoudnessARATarget*
    {
        const auto& list = processor.getARATargets (mode);
        ARA_TEST_EXPECT (! list.empty(), "!processor.getARATargets(" + std::to_string (mode) + ").empty()");
        return list.front();
    };
    auto* audioSourceTarget = firstOf (ARA_TARGET_MODE_AUDIO_SOURCE);
    auto* playbackRegionTarget = firstOf (ARA_TARGET_MODE_PLAYBACK_REGION);
    auto* regionSequenceTarget = firstOf (ARA_TARGET_MODE_REGION_SEQUENCE);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");

    // Once bound, the processor's default engine should stay without channels, even though
    // prepareWithBlockSize has already run.
    int ownChannels = -1;
    runOnMessageThreadWithin ([&] { ownChannels = processor.getLoudnessDefault().getSrcChannelCount(); }, "own engine");
    ARA_TEST_EXPECT (ownChannels == 0, "bound instance's own engine holds no engine channels: channels=" + std::to_string (ownChannels));

    // Preparing the instance is not the same as starting a target: both of these are in its lists
    // after the prepare, yet must still count 0.
    expectReleased (playbackRegionTarget, "PlaybackRegion a prepared instance plays, not started");
    expectReleased (regionSequenceTarget, "RegionSequence a prepared instance plays, not started");
    expectReleased (audioSourceTarget, "AudioSource passing its cached samples through");

    // As an editor showing the clip attaches it, then lets go.
    float attachedSampleRate = 0.0f;
    runOnMessageThreadWithin (
        [&]
        {
            playbackRegionTarget->attachToProcessor (&processor);
            processor.bindARATarget (playbackRegionTarget);
            // Read between the two bind calls, while the target is still bound. Attaching has to
            // give the engine the processor's rate even though nothing is loaded.
            attachedSampleRate = static_cast<float> (playbackRegionTarget->getLoudness().getSampleRate());
            processor.bindARATarget (nullptr);
        },
        "attach");
    expectReleased (playbackRegionTarget, "PlaybackRegion an editor shows with nothing loaded");
    // Exact comparison works because both sides are narrowed to float. The initial 0.0f would fail
    // if the attach never ran.
    ARA_TEST_EXPECT (attachedSampleRate == static_cast<float> (audioSourceHost.sampleRate),
                     "attachedSampleRate == static_cast<float>(audioSourceHost.sampleRate)");
}

// Works on a bare target, with no document and no prepare. It covers distinct owners of one
// processor, then a null owner, then two processors sharing the target.
void LoudnessARATest::runARATargetPlaybackOwnerTest()
{
    LoudnessAudioProcessor processor ("ZELTest");
    LoudnessARATarget target;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    // Only the addresses of these two integers matter, as distinct owner keys. Their equal values
    // are never read.
    const int playbackRenderer = 0;
    const int editorRenderer = 0;
    const void* playbackRendererOwner = &playbackRenderer;
    const void* editorRendererOwner = &editorRenderer;

    target.addPlaybackOwner (&processor, playbackRendererOwner);
    auto* playbackState = target.findPlaybackState (&processor);
    ARA_TEST_EXPECT (playbackState != nullptr, "playbackState != nullptr");

    // Adding the same owner again, or a second owner, must keep the state found above: the pointer
    // itself is compared, so a rebuilt state at another address would fail.
    target.addPlaybackOwner (&processor, playbackRendererOwner);
    target.addPlaybackOwner (&processor, editorRendererOwner);
    ARA_TEST_EXPECT (target.findPlaybackState (&processor) == playbackState, "target.findPlaybackState(&processor) == playbackState");
    ARA_TEST_EXPECT (! target.isLastPlaybackOwner (&processor, playbackRendererOwner),
                     "!target.isLastPlaybackOwner(&processor, &playbackRendererOwner)");

    // An owner released twice changes nothing the second time.
    for (int release = 0; release < 2; ++release)
    {
        // The first pass removes the playback owner and leaves the editor owner. The second finds
        // nothing to remove and must not cost the editor owner its state.
        target.releaseRenderer (&processor, playbackRendererOwner);
        ARA_TEST_EXPECT (target.findPlaybackState (&processor) == playbackState, "target.findPlaybackState(&processor) == playbackState");
    }

    ARA_TEST_EXPECT (target.isLastPlaybackOwner (&processor, editorRendererOwner),
                     "target.isLastPlaybackOwner(&processor, &editorRendererOwner)");
    // The last owner takes the state with it. The target's rate then reads 0.0, although the
    // processor itself is still set to 48000.
    target.releaseRenderer (&processor, editorRendererOwner);
    ARA_TEST_EXPECT (target.findPlaybackState (&processor) == nullptr, "target.findPlaybackState(&processor) == nullptr");
    ARA_TEST_EXPECT (target.getARATargetSampleRate() == 0.0, "target.getARATargetSampleRate() == 0.0");

    // Null is a valid owner key too, and owners are not counted: after two adds a counter would
    // stand at 1 following the single release below, and the state would remain.
    target.addPlaybackOwner (&processor, nullptr);
    target.addPlaybackOwner (&processor, nullptr);
    ARA_TEST_EXPECT (target.isLastPlaybackOwner (&processor, nullptr), "target.isLastPlaybackOwner(&processor)");
    target.releaseRenderer (&processor, nullptr);
    ARA_TEST_EXPECT (target.findPlaybackState (&processor) == nullptr, "target.findPlaybackState(&processor) == nullptr");

    // Not actually destroyed here: releaseProcessor is called while it is still alive, so its
    // address can be looked up afterwards and added again.
    LoudnessAudioProcessor destroyedProcessor ("ZELTest");
    destroyedProcessor.setRateAndBufferSizeDetails (48000.0, 512);
    target.addPlaybackOwner (&processor, playbackRendererOwner);
    // This state is created directly rather than through addPlaybackOwner, so the engine is
    // pointed at the processor by hand on the next line.
    target.createPlaybackState (&destroyedProcessor, nullptr);
    target.getLoudness().setProcessor (&destroyedProcessor);
    ARA_TEST_EXPECT (target.findPlaybackState (&destroyedProcessor) != nullptr, "target.findPlaybackState(&destroyedProcessor) != nullptr");

    // Drops everything held for one processor without naming an owner. The other processor's state
    // survives, and the engine moves back to that processor instead of keeping a pointer to the
    // one released.
    target.releaseProcessor (&destroyedProcessor);
    ARA_TEST_EXPECT (target.findPlaybackState (&destroyedProcessor) == nullptr, "target.findPlaybackState(&destroyedProcessor) == nullptr");
    ARA_TEST_EXPECT (target.findPlaybackState (&processor) != nullptr, "target.findPlaybackState(&processor) != nullptr");
    ARA_TEST_EXPECT (target.getLoudness().getProcessor() == &processor, "target.getLoudness()->getProcessor() == &processor");

    // Here the engine has to follow the newly added processor by itself, with no setProcessor
    // call.
    target.addPlaybackOwner (&destroyedProcessor, editorRendererOwner);
    ARA_TEST_EXPECT (target.getLoudness().getProcessor() == &destroyedProcessor,
                     "target.getLoudness()->getProcessor() == &destroyedProcessor");
    // The editor owner was never released on its own, so this shows that releaseProcessor removes
    // a state that still has an owner.
    target.releaseProcessor (&destroyedProcessor);
    ARA_TEST_EXPECT (target.findPlaybackState (&destroyedProcessor) == nullptr, "target.findPlaybackState(&destroyedProcessor) == nullptr");
    ARA_TEST_EXPECT (target.getLoudness().getProcessor() == &processor, "target.getLoudness()->getProcessor() == &processor");

    // Releases the owner added before the second processor came in, which leaves the target
    // without any state.
    target.releaseRenderer (&processor, playbackRendererOwner);
    ARA_TEST_EXPECT (target.findPlaybackState (&processor) == nullptr, "target.findPlaybackState(&processor) == nullptr");
}
