// Teardown in the host's order of choice. "Document destroyed before its plug-in instance": the
// document and its controller go while an instance is still bound and prepared; the instance then
// holds nothing of the document, drives its own engine and releases normally. The host changes
// the renderer's clips only while it is not prepared, as the ARA rules ask. "Clip destroyed while
// an instance still plays it" breaks those rules on purpose, as a careless host does: it destroys
// a clip, its modification and its source without first taking the clip out of the renderers
// that hold it. The clip leaves every renderer, the instance lets go of it, and a later
// preparation attaches nothing. Built checked, the SDK's validation of the host's calls reports
// that destruction twice (once for each renderer holding the clip) before the plug-in cleans up;
// those two reports are the case's, and no other case makes a call against the rules. "Clip
// destroyed while a block of its instance plays": the host's edit destroys the bound clip while a
// real-time block, parked in its play head, is between its read of the processor's engine and its
// use of it; the rebind waits for that block, which uses the clip's engine to its end and never
// the one bound after.

#include "LoudnessARATest/ARATestExpect.h"
#include "LoudnessARATest/LoudnessARATest.h"

#include "ara/ARATargetMode.h"
#include "ara/LoudnessARAEditorRenderer.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARAPlaybackRenderer.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace
{
constexpr ARA::ARAPlugInInstanceRoleFlags allRoles = ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole | ARA::kARAEditorViewRole;
constexpr int blockSize = 1024;

// Context, track, source and one clip over the whole source, in one edit.
void createSourceClip (LoudnessARATestDocument& document, ARATestAudioSourceHost& audioSourceHost, const char* context,
                       const char* sequence, const ARA::ARAAudioSourceProperties& source, const char* clip)
{
    document.edit ([&]
                   {
                       document.createAudioSource (context, sequence, reinterpret_cast<ARA::ARAAudioSourceHostRef> (&audioSourceHost),
                                                   source);
                       document.createClip (clip, static_cast<double> (audioSourceHost.sampleCount) / audioSourceHost.sampleRate);
                   });
}

// A playing host's play head that holds the first block that asks it until the host's edit is
// done, or a bound has passed when the edit waits for that block.
class ParkingPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (! parkedOnce)
        {
            parkedOnce = true;
            parked = true;
            changed.notify_all();
            changed.wait_for (lock, std::chrono::milliseconds (1000), [this] { return editDone; });
        }

        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (0);
        info.setBpm (120.0);
        return info;
    }

    void waitUntilParked()
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return parked; });
    }

    void markEditDone()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        editDone = true;
        changed.notify_all();
    }

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    mutable bool parkedOnce = false, parked = false;
    bool editDone = false;
};

void prepare (LoudnessAudioProcessor& processor, double sampleRate)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareWithBlockSize (blockSize, sampleRate);
}
} // namespace

void LoudnessARATest::runARADocumentDestroyedFirstTest()
{
    ARATestAudioSourceHost audioSourceHost;
    ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager,
                                           juce::File::getCurrentWorkingDirectory().getChildFile ("test/Brelmar Drums 01 130-stereo.wav")),
                     "audioSourceHost.open(m_formatManager, File::getCurrentWorkingDirectory().getChildFile(brelmar_drums_stereo_wav))");
    LoudnessAudioProcessor processor ("ZELTest");
    auto document = std::make_unique<LoudnessARATestDocument> ("ARA Document Destroyed First Document");
    ARA_TEST_EXPECT (document->interfaceStruct != nullptr && document->documentControllerRef != nullptr,
                     "document.interfaceStruct != nullptr && document.documentControllerRef != nullptr");

    const auto* instance = bindARAInstance (processor, *document, allRoles);
    const bool bound = instance != nullptr;
    ARA_TEST_EXPECT (bound && processor.getARADocument() != nullptr, "bound && processor.getARADocument() != nullptr");

    createSourceClip (*document, audioSourceHost, "ARA Document Destroyed First Context", "ARA Document Destroyed First Sequence",
                      LoudnessARATestDocument::makeAudioSourceProperties ("ARA Document Destroyed First Source",
                                                                          "zel-ara-document-destroyed-first-source", audioSourceHost),
                      "ARA Document Destroyed First Clip");
    ARA_TEST_EXPECT (document->playbackRegionRef != nullptr, "document.playbackRegionRef != nullptr");

    instance->playbackRendererInterface->addPlaybackRegion (instance->playbackRendererRef, document->playbackRegionRef);
    prepare (processor, audioSourceHost.sampleRate);
    for (const int targetMode : { ARA_TARGET_MODE_REGION_SEQUENCE, ARA_TARGET_MODE_PLAYBACK_REGION, ARA_TARGET_MODE_AUDIO_SOURCE })
        ARA_TEST_EXPECT (processor.getARATargets (targetMode).size() == 1, "processor.getARATargets(targetMode).size() == 1");
    processor.releaseResources();
    instance->playbackRendererInterface->removePlaybackRegion (instance->playbackRendererRef, document->playbackRegionRef);
    prepare (processor, audioSourceHost.sampleRate);

    // The host's choice: the document goes while the instance stays bound and prepared.
    document.reset();
    ARA_TEST_EXPECT (processor.isBoundToARA(), "processor.isARABound()");
    ARA_TEST_EXPECT (processor.getARADocument() == nullptr, "processor.getARADocument() == nullptr");
    for (const int targetMode : { ARA_TARGET_MODE_REGION_SEQUENCE, ARA_TARGET_MODE_PLAYBACK_REGION, ARA_TARGET_MODE_AUDIO_SOURCE })
        ARA_TEST_EXPECT (processor.getARATargets (targetMode).empty(), "processor.getARATargets(targetMode).empty()");
    ARA_TEST_EXPECT (processor.findRenderedARAClip() == nullptr && processor.getARATargetAttached() == nullptr,
                     "processor.findRenderedARAClip() == nullptr && processor.getARATargetAttached() == nullptr");
    ARA_TEST_EXPECT (processor.getLoudness() == &processor.getLoudnessDefault(), "processor.getLoudness() == &processor.getLoudnessDefault()");
    ARA_TEST_EXPECT (! processor.isARATargetTaskRunning(), "!processor.isARATargetTaskRunning()");
    processor.releaseResources();
}

void LoudnessARATest::runARAClipDestroyedInRendererTest()
{
    ARATestAudioSourceHost audioSourceHost;
    ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager,
                                           juce::File::getCurrentWorkingDirectory().getChildFile ("test/Brelmar Drums 01 130-stereo.wav")),
                     "audioSourceHost.open(m_formatManager, File::getCurrentWorkingDirectory().getChildFile(brelmar_drums_stereo_wav))");
    LoudnessAudioProcessor trackProcessor ("ZELTest");
    LoudnessAudioProcessor editorProcessor ("ZELTest");
    LoudnessARATestDocument document ("ARA Clip Destroyed In Renderer Document");
    ARA_TEST_EXPECT (document.interfaceStruct != nullptr && document.documentControllerRef != nullptr,
                     "document.interfaceStruct != nullptr && document.documentControllerRef != nullptr");

    const auto* trackInstance = bindARAInstance (trackProcessor, document, ARA::kARAPlaybackRendererRole);
    const auto* editorInstance = trackInstance != nullptr
                                     ? bindARAInstance (editorProcessor, document, ARA::kARAEditorRendererRole | ARA::kARAEditorViewRole)
                                     : nullptr;
    const bool bound = trackInstance != nullptr && editorInstance != nullptr;
    ARA_TEST_EXPECT (bound, "bound");

    createSourceClip (document, audioSourceHost, "ARA Clip Destroyed In Renderer Context", "ARA Clip Destroyed In Renderer Sequence",
                      LoudnessARATestDocument::makeAudioSourceProperties ("ARA Clip Destroyed In Renderer Source",
                                                                          "zel-ara-clip-destroyed-in-renderer-source", audioSourceHost),
                      "ARA Clip Destroyed In Renderer Clip");
    ARA_TEST_EXPECT (document.playbackRegionRef != nullptr, "document.playbackRegionRef != nullptr");
    LoudnessARATarget* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (ARA::PlugIn::fromRef (document.playbackRegionRef));

    auto* trackRenderer = trackProcessor.getLoudnessPlaybackRenderer();
    auto* editorRenderer = editorProcessor.getLoudnessEditorRenderer();
    trackInstance->playbackRendererInterface->addPlaybackRegion (trackInstance->playbackRendererRef, document.playbackRegionRef);
    editorInstance->editorRendererInterface->addPlaybackRegion (editorInstance->editorRendererRef, document.playbackRegionRef);

    prepare (trackProcessor, audioSourceHost.sampleRate);
    ARA_TEST_EXPECT (trackProcessor.findRenderedARAClip() == clip && trackProcessor.getARATargetAttached() == clip,
                     "trackProcessor.findRenderedARAClip() == clip && trackProcessor.getARATargetAttached() == clip");
    trackProcessor.releaseResources();

    // The renderers are not told first.
    document.edit ([&]
                   {
                       document.interfaceStruct->destroyPlaybackRegion (document.documentControllerRef, document.playbackRegionRef);
                       document.playbackRegionRef = nullptr;
                       document.interfaceStruct->destroyAudioModification (document.documentControllerRef, document.audioModificationRef);
                       document.audioModificationRef = nullptr;
                       document.interfaceStruct->destroyAudioSource (document.documentControllerRef, document.audioSourceRef);
                       document.audioSourceRef = nullptr;
                   });
    ARA_TEST_EXPECT (trackRenderer->getPlaybackRegions().empty() && editorRenderer->getPlaybackRegions().empty(),
                     "trackRenderer->getPlaybackRegions().empty() && editorRenderer->getPlaybackRegions().empty()");
    ARA_TEST_EXPECT (trackProcessor.findRenderedARAClip() == nullptr && trackProcessor.getARATargetAttached() == nullptr,
                     "trackProcessor.findRenderedARAClip() == nullptr && trackProcessor.getARATargetAttached() == nullptr");
    ARA_TEST_EXPECT (trackProcessor.getLoudness() == &trackProcessor.getLoudnessDefault(),
                     "trackProcessor.getLoudness() == &trackProcessor.getLoudnessDefault()");

    prepare (trackProcessor, audioSourceHost.sampleRate);
    ARA_TEST_EXPECT (trackProcessor.findRenderedARAClip() == nullptr && trackProcessor.getARATargetAttached() == nullptr,
                     "trackProcessor.findRenderedARAClip() == nullptr && trackProcessor.getARATargetAttached() == nullptr");
    trackProcessor.releaseResources();
}

void LoudnessARATest::runARAClipDestroyedDuringBlockTest()
{
    ARATestAudioSourceHost audioSourceHost;
    ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager,
                                           juce::File::getCurrentWorkingDirectory().getChildFile ("test/Brelmar Drums 01 130-stereo.wav")),
                     "audioSourceHost.open(m_formatManager, File::getCurrentWorkingDirectory().getChildFile(brelmar_drums_stereo_wav))");
    LoudnessAudioProcessor processor ("ZELTest");
    LoudnessARATestDocument document ("ARA Clip Destroyed During Block Document");
    const auto* instance = bindARAInstance (processor, document, ARA::kARAPlaybackRendererRole);
    ARA_TEST_EXPECT (instance != nullptr, "instance != nullptr");

    createSourceClip (document, audioSourceHost, "ARA Clip Destroyed During Block Context", "ARA Clip Destroyed During Block Sequence",
                      LoudnessARATestDocument::makeAudioSourceProperties ("ARA Clip Destroyed During Block Source",
                                                                          "zel-ara-clip-destroyed-during-block-source", audioSourceHost),
                      "ARA Clip Destroyed During Block Clip");
    ARA_TEST_EXPECT (document.playbackRegionRef != nullptr, "document.playbackRegionRef != nullptr");
    LoudnessARATarget* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (ARA::PlugIn::fromRef (document.playbackRegionRef));
    // Bound as the editor binds a selected clip, which no renderer holds: the host may destroy it
    // while the instance is prepared.
    prepare (processor, audioSourceHost.sampleRate);
    runOnMessageThreadWithin ([&] { processor.bindARATarget (clip); }, "bindARATarget");
    ARA_TEST_EXPECT (clip != nullptr && processor.getLoudness() == &clip->getLoudness(), "processor.getLoudness() == &clip->getLoudness()");

    auto& ownEngine = processor.getLoudnessDefault();
    const int ownStateBefore = ownEngine.getPlaybackState();
    ParkingPlayHead playHead;
    processor.setPlayHead (&playHead);
    {
        ARATestThread block ([&]
                             {
                                 juce::AudioBuffer<float> buffer (2, blockSize);
                                 buffer.clear();
                                 juce::MidiBuffer midi;
                                 processor.processBlock (buffer, midi);
                             });
        playHead.waitUntilParked();
        document.edit ([&]
                       {
                           document.interfaceStruct->destroyPlaybackRegion (document.documentControllerRef, document.playbackRegionRef);
                           document.playbackRegionRef = nullptr;
                       });
        playHead.markEditDone();
        block.finish();
    }
    processor.setPlayHead (nullptr);

    // The parked block, had it read the binding anew after the rebind, set its playing state on
    // the processor's own engine.
    const int ownStateAfter = ownEngine.getPlaybackState();
    ARA_TEST_EXPECT (ownStateAfter == ownStateBefore, "the parked block kept its engine: own engine's playback state "
                                                          + std::to_string (ownStateBefore) + " -> " + std::to_string (ownStateAfter));
    ARA_TEST_EXPECT (processor.getARATargetAttached() == nullptr && processor.getLoudness() == &ownEngine,
                     "processor.getARATargetAttached() == nullptr && processor.getLoudness() == &ownEngine");
    processor.releaseResources();
}
