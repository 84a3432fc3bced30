// The editor following the host. "Editor follows the host's selection": three instances of one
// document take a clip from the host's view selections by their renderers' clips, and keep the
// clip they took last, whatever their editor chose since, across a closed and reopened editor and
// a host move. "Editor keeps a clip that moves to another track": two instances, refreshed after
// every host edit as an open editor's listener refreshes them, keep their clips while the host
// moves clips between tracks, fall back to the first clip when the selected one is destroyed and
// let a clip added later take nothing over.
//
// Both run on the test's thread as the host's edit thread; only the binding of the instances goes
// through the message thread, as the host's plug-in wrapper binds them.

#include "LoudnessARATest/ARATestExpect.h"
#include "LoudnessARATest/LoudnessARATest.h"

#include "LoudnessARATest/ARATestFaults.h"
#include "ara/ARATargetMode.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "gui/controls/LoudnessARAStackChipComponent.h"
#include "processor/LoudnessARATargetSelection.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace
{
constexpr ARA::ARAPlugInInstanceRoleFlags allRoles = ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole | ARA::kARAEditorViewRole;
constexpr ARA::ARAPlugInInstanceRoleFlags editorRoles = ARA::kARAEditorRendererRole | ARA::kARAEditorViewRole;

constexpr const char* clipNames[3] = { "Verse 1", "Verse 2", "Harmony" };

// Clip index in place on track: its name, index x 10 s on the timeline, the source's first
// duration seconds.
ARA::ARAPlaybackRegionProperties clipProperties (int index, double duration, ARA::ARARegionSequenceRef track)
{
    auto properties = LoudnessARATestDocument::makePlaybackRegionProperties (clipNames[index], 0.0, duration, index * 10.0);
    properties.regionSequenceRef = track;
    return properties;
}

struct VocalSession
{
    const char* context;
    const char* source;
    const char* sourceID;
    const char* modification;
    const char* modificationID;
    // Tracks beside "Lead Vocal", in order from order index 1; "Harmony" lies on the first.
    std::vector<const char*> extraTracks;
};

struct VocalTokens
{
    std::array<LoudnessARATestDocument::HostToken, 2> tracks;
    std::array<LoudnessARATestDocument::HostToken, 3> clips;
};

// In one edit: the context, "Lead Vocal" and the source; when the source exists, the extra tracks
// (in the document's extra tracks) and the modification; when both and every extra track exist,
// "Verse 1" and "Verse 2" on "Lead Vocal" and "Harmony" on the first extra track, in the
// document's clips.
void createVocalClips (LoudnessARATestDocument& document, ARATestAudioSourceHost& audioSourceHost, const VocalSession& session,
                       VocalTokens& tokens, double duration)
{
    const auto sourceProperties = LoudnessARATestDocument::makeAudioSourceProperties (session.source, session.sourceID, audioSourceHost);
    const auto modificationProperties = LoudnessARATestDocument::makeModificationProperties (session.modification, session.modificationID);
    document.playbackRegionRefs.assign (3, nullptr);
    document.edit ([&]
                   {
                       document.createAudioSource (session.context, "Lead Vocal",
                                                   reinterpret_cast<ARA::ARAAudioSourceHostRef> (&audioSourceHost), sourceProperties);
                       if (document.audioSourceRef == nullptr)
                           return;

                       for (size_t i = 0; i < session.extraTracks.size(); ++i)
                       {
                           ARA::ARARegionSequenceProperties track {};
                           track.structSize = ARA_IMPLEMENTED_STRUCT_SIZE (ARARegionSequenceProperties, color);
                           track.name = session.extraTracks[i];
                           track.orderIndex = static_cast<ARA::ARAInt32> (i + 1);
                           track.musicalContextRef = document.musicalContextRef;
                           document.regionSequenceRefs.push_back (document.interfaceStruct->createRegionSequence (
                               document.documentControllerRef, reinterpret_cast<ARA::ARARegionSequenceHostRef> (&tokens.tracks[i]), &track));
                       }
                       document.audioModificationRef = document.interfaceStruct->createAudioModification (
                           document.documentControllerRef, document.audioSourceRef,
                           reinterpret_cast<ARA::ARAAudioModificationHostRef> (&document.audioModificationToken), &modificationProperties);

                       const bool tracksMade = std::all_of (document.regionSequenceRefs.begin(), document.regionSequenceRefs.end(),
                                                            [] (auto ref) { return ref != nullptr; });
                       if (document.audioModificationRef == nullptr || ! tracksMade || document.regionSequenceRefs.empty())
                           return;

                       for (int i = 0; i < 3; ++i)
                       {
                           const auto properties =
                               clipProperties (i, duration, i < 2 ? document.regionSequenceRef : document.regionSequenceRefs.front());
                           document.playbackRegionRefs[static_cast<size_t> (i)] = document.interfaceStruct->createPlaybackRegion (
                               document.documentControllerRef, document.audioModificationRef,
                               reinterpret_cast<ARA::ARAPlaybackRegionHostRef> (&tokens.clips[static_cast<size_t> (i)]), &properties);
                       }
                   });
}

template <typename Target>
Target* targetOf (ARA::ARARegionSequenceRef ref)
{
    return dynamic_cast<Target*> (ARA::PlugIn::fromRef (ref));
}

LoudnessARATarget* clipTarget (ARA::ARAPlaybackRegionRef ref)
{
    return dynamic_cast<LoudnessARAPlaybackRegion*> (ARA::PlugIn::fromRef (ref));
}

// What the test does as open editors and as the host's playback, undone on every way out and
// before the document goes: each document listener it registered leaves the listener list, each
// editor it opened closes, and each clip it put into a playback renderer comes out again. An
// editor opens as the product's editor does: its processor's ARA editor view is marked open (so
// that the host's selections reach it), then the processor's open-editor count goes up; it closes
// in the reverse order.
class EmulatedEditors
{
public:
    EmulatedEditors() = default;
    ~EmulatedEditors() { closeAll(); }

    EmulatedEditors (const EmulatedEditors&) = delete;
    EmulatedEditors& operator= (const EmulatedEditors&) = delete;

    void open (LoudnessAudioProcessor& processor)
    {
        if (auto* view = processor.getEditorView())
            view->setEditorOpen (true);
        processor.suspendARABinding();
        opened.push_back (&processor);
    }

    void close (LoudnessAudioProcessor& processor)
    {
        const auto found = std::find (opened.begin(), opened.end(), &processor);
        if (found == opened.end())
            return;
        opened.erase (found);
        processor.resumeARABinding();
        if (auto* view = processor.getEditorView())
            view->setEditorOpen (false);
    }

    // Under the document's listener write lock.
    void listen (LoudnessAudioProcessor& processor, LoudnessARADocumentListener& listener)
    {
        if (auto* document = processor.getARADocument())
        {
            document->addDocumentListener (&listener);
            listening.emplace_back (document, &listener);
        }
    }

    void play (const ARA::ARAPlugInExtensionInstance& instance, ARA::ARAPlaybackRegionRef clip)
    {
        instance.playbackRendererInterface->addPlaybackRegion (instance.playbackRendererRef, clip);
        played.emplace_back (&instance, clip);
    }

    void stop (const ARA::ARAPlugInExtensionInstance& instance, ARA::ARAPlaybackRegionRef clip)
    {
        const auto found = std::find (played.begin(), played.end(), std::make_pair (&instance, clip));
        if (found == played.end())
            return;
        played.erase (found);
        instance.playbackRendererInterface->removePlaybackRegion (instance.playbackRendererRef, clip);
    }

    void closeAll()
    {
        for (const auto& [document, listener] : listening)
            document->removeDocumentListener (listener);
        listening.clear();
        while (! opened.empty())
            close (*opened.back());
        // In the order the host put them in.
        while (! played.empty())
            stop (*played.front().first, played.front().second);
    }

private:
    std::vector<std::pair<LoudnessARADocument*, LoudnessARADocumentListener*>> listening;
    std::vector<LoudnessAudioProcessor*> opened;
    std::vector<std::pair<const ARA::ARAPlugInExtensionInstance*, ARA::ARAPlaybackRegionRef>> played;
};

// The editor user's choice of target at level, as the editor makes it: the level's selection,
// rebound when level is the processor's chosen one.
void makeEditorChoice (LoudnessAudioProcessor& processor, int level, LoudnessARATarget* target)
{
    processor.setARATargetSelection (level, target);
    if (processor.getARATargetMode() == level)
        processor.getARASelection().bindChosenTarget (nullptr);
}
} // namespace

void LoudnessARATest::runARAViewSelectionTest()
{
    ARATestAudioSourceHost audioSourceHost;
    ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager,
                                           juce::File::getCurrentWorkingDirectory().getChildFile ("test/Brelmar Drums 01 130-stereo.wav")),
                     "audioSourceHost.open(m_formatManager, File::getCurrentWorkingDirectory().getChildFile(brelmar_drums_stereo_wav))");
    LoudnessAudioProcessor editorProcessor ("ZELTest");
    LoudnessAudioProcessor trackProcessor ("ZELTest");
    LoudnessAudioProcessor itemProcessor ("ZELTest");
    LoudnessARATestDocument document ("ARA View Selection Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                     "documentControllerInterface != nullptr && documentControllerRef != nullptr");

    const auto* editorInstance = bindARAInstance (editorProcessor, document, editorRoles);
    const auto* trackInstance = bindARAInstance (trackProcessor, document, allRoles);
    const auto* itemInstance = bindARAInstance (itemProcessor, document, allRoles);
    ARA_TEST_EXPECT (editorInstance != nullptr && trackInstance != nullptr && itemInstance != nullptr,
                     "editorInstance != nullptr && trackInstance != nullptr && itemInstance != nullptr");

    const double duration = std::min (static_cast<double> (audioSourceHost.sampleCount) / audioSourceHost.sampleRate, 1.0);
    VocalTokens tokens;
    createVocalClips (document, audioSourceHost,
                      { "ARA View Selection Context", "ARA View Selection Source", "zel-ara-view-selection-source",
                        "ARA View Selection Modification", "zel-ara-view-selection-modification", { "Backing Vocal" } },
                      tokens, duration);
    const auto& refs = document.playbackRegionRefs;
    const bool created = std::all_of (refs.begin(), refs.end(), [] (auto ref) { return ref != nullptr; });
    ARA_TEST_EXPECT (created, "created");

    LoudnessARATarget* const clips[3] = { clipTarget (refs[0]), clipTarget (refs[1]), clipTarget (refs[2]) };
    const auto backingTrackRef = document.regionSequenceRefs.front();
    LoudnessARATarget* const leadTrack = targetOf<LoudnessARARegionSequence> (document.regionSequenceRef);
    LoudnessARATarget* const backingTrack = targetOf<LoudnessARARegionSequence> (backingTrackRef);
    LoudnessARATarget* const audioSource = dynamic_cast<LoudnessARAAudioSource*> (ARA::PlugIn::fromRef (document.audioSourceRef));

    EmulatedEditors editors;
    editors.play (*trackInstance, refs[0]);
    editors.play (*trackInstance, refs[1]);
    editors.play (*itemInstance, refs[0]);
    for (auto* processor : { &editorProcessor, &trackProcessor, &itemProcessor })
        editors.open (*processor);

    // The host's view selection of the listed clips, in the list's order; then the processor's own
    // selection step on what its editor view now holds.
    const auto select = [&] (LoudnessAudioProcessor& processor, const ARA::ARAPlugInExtensionInstance* instance,
                             std::initializer_list<int> indices)
    {
        std::vector<ARA::ARAPlaybackRegionRef> selected;
        for (const int index : indices)
            selected.push_back (refs[static_cast<size_t> (index)]);
        if (ARATestFaults::isActive (ARATestFaults::REVERSED_VIEW_SELECTION))
            std::reverse (selected.begin(), selected.end());

        const ARA::ARAViewSelection selection { ARA_IMPLEMENTED_STRUCT_SIZE (ARAViewSelection, timeRange), selected.size(),
                                                selected.data(), 0, nullptr, nullptr };
        instance->editorViewInterface->notifySelection (instance->editorViewRef, &selection);
        return processor.getARASelection().followViewSelection (processor.getEditorView()->getViewSelection(), nullptr);
    };

    ARA_TEST_EXPECT (select (editorProcessor, editorInstance, { 2, 0 }), "select(editorProcessor, editorInstance, { 2, 0 })");
    ARA_TEST_EXPECT (editorProcessor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION) == clips[2],
                     "editorProcessor.getARATargetSelection(ARA_TARGET_MODE_PLAYBACK_REGION) == clips[2]");
    ARA_TEST_EXPECT (editorProcessor.getARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE) == backingTrack,
                     "editorProcessor.getARATargetSelection(ARA_TARGET_MODE_REGION_SEQUENCE) == backingTrack");
    ARA_TEST_EXPECT (editorProcessor.getARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE) == audioSource,
                     "editorProcessor.getARATargetSelection(ARA_TARGET_MODE_AUDIO_SOURCE) == audioSource");

    ARA_TEST_EXPECT (! select (editorProcessor, editorInstance, {}), "!select(editorProcessor, editorInstance, {})");
    ARA_TEST_EXPECT (editorProcessor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION) == clips[2],
                     "editorProcessor.getARATargetSelection(ARA_TARGET_MODE_PLAYBACK_REGION) == clips[2]");

    // The clip taken last, selected again, leaves the editor's own choice, also once the editor
    // closed and opened again.
    makeEditorChoice (editorProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[0]);
    editors.close (editorProcessor);
    editors.open (editorProcessor);
    ARA_TEST_EXPECT (! select (editorProcessor, editorInstance, { 2, 0 }), "!select(editorProcessor, editorInstance, { 2, 0 })");
    ARA_TEST_EXPECT (editorProcessor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION) == clips[0],
                     "editorProcessor.getARATargetSelection(ARA_TARGET_MODE_PLAYBACK_REGION) == clips[0]");

    ARA_TEST_EXPECT (select (editorProcessor, editorInstance, { 1 }), "select(editorProcessor, editorInstance, { 1 })");
    ARA_TEST_EXPECT (editorProcessor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION) == clips[1],
                     "editorProcessor.getARATargetSelection(ARA_TARGET_MODE_PLAYBACK_REGION) == clips[1]");
    ARA_TEST_EXPECT (editorProcessor.getARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE) == leadTrack,
                     "editorProcessor.getARATargetSelection(ARA_TARGET_MODE_REGION_SEQUENCE) == leadTrack");

    // A renderer of two clips follows only those.
    ARA_TEST_EXPECT (select (trackProcessor, trackInstance, { 2, 1 }), "select(trackProcessor, trackInstance, { 2, 1 })");
    ARA_TEST_EXPECT (trackProcessor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION) == clips[1],
                     "trackProcessor.getARATargetSelection(ARA_TARGET_MODE_PLAYBACK_REGION) == clips[1]");
    ARA_TEST_EXPECT (! select (trackProcessor, trackInstance, { 2 }), "!select(trackProcessor, trackInstance, { 2 })");
    ARA_TEST_EXPECT (trackProcessor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION) == clips[1],
                     "trackProcessor.getARATargetSelection(ARA_TARGET_MODE_PLAYBACK_REGION) == clips[1]");

    // A renderer of exactly one clip never follows, not even to the clip it plays.
    makeEditorChoice (itemProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[2]);
    ARA_TEST_EXPECT (! select (itemProcessor, itemInstance, { 0 }), "!select(itemProcessor, itemInstance, { 0 })");
    ARA_TEST_EXPECT (itemProcessor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION) == clips[2],
                     "itemProcessor.getARATargetSelection(ARA_TARGET_MODE_PLAYBACK_REGION) == clips[2]");

    // The clip taken last stays the clip taken last when the host moves it to the other track.
    makeEditorChoice (editorProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[0]);
    document.edit ([&]
                   {
                       const auto moved = clipProperties (1, duration, backingTrackRef);
                       documentControllerInterface->updatePlaybackRegionProperties (documentControllerRef, refs[1], &moved);
                   });
    ARA_TEST_EXPECT (! select (editorProcessor, editorInstance, { 1 }), "!select(editorProcessor, editorInstance, { 1 })");
    ARA_TEST_EXPECT (editorProcessor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION) == clips[0],
                     "editorProcessor.getARATargetSelection(ARA_TARGET_MODE_PLAYBACK_REGION) == clips[0]");

    editors.closeAll();
}

void LoudnessARATest::runARAMovedClipTest()
{
    ARATestAudioSourceHost audioSourceHost;
    ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager,
                                           juce::File::getCurrentWorkingDirectory().getChildFile ("test/Brelmar Drums 01 130-stereo.wav")),
                     "audioSourceHost.open(m_formatManager, File::getCurrentWorkingDirectory().getChildFile(brelmar_drums_stereo_wav))");
    LoudnessAudioProcessor itemProcessor ("ZELTest");
    LoudnessAudioProcessor editorProcessor ("ZELTest");
    LoudnessARATestDocument document ("ARA Moved Clip Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                     "documentControllerInterface != nullptr && documentControllerRef != nullptr");

    const auto* itemInstance = bindARAInstance (itemProcessor, document, allRoles);
    const auto* editorInstance = bindARAInstance (editorProcessor, document, editorRoles);
    ARA_TEST_EXPECT (itemInstance != nullptr && editorInstance != nullptr, "bound");

    const double duration = std::min (static_cast<double> (audioSourceHost.sampleCount) / audioSourceHost.sampleRate, 1.0);
    VocalTokens tokens;
    createVocalClips (document, audioSourceHost,
                      { "ARA Moved Clip Context", "ARA Moved Clip Source", "zel-ara-moved-clip-source", "ARA Moved Clip Modification",
                        "zel-ara-moved-clip-modification", { "Backing Vocal", "Vocal Bus" } },
                      tokens, duration);
    auto& refs = document.playbackRegionRefs;
    const bool created = std::all_of (refs.begin(), refs.end(), [] (auto ref) { return ref != nullptr; });
    ARA_TEST_EXPECT (created, "created");

    LoudnessARATarget* const clips[3] = { clipTarget (refs[0]), clipTarget (refs[1]), clipTarget (refs[2]) };
    const auto leadTrackRef = document.regionSequenceRef;
    const auto backingTrackRef = document.regionSequenceRefs[0];
    LoudnessARATarget* const leadTrack = targetOf<LoudnessARARegionSequence> (leadTrackRef);
    LoudnessARATarget* const backingTrack = targetOf<LoudnessARARegionSequence> (backingTrackRef);
    LoudnessARATarget* const busTrack = targetOf<LoudnessARARegionSequence> (document.regionSequenceRefs[1]);
    LoudnessARATarget* const audioSource = dynamic_cast<LoudnessARAAudioSource*> (ARA::PlugIn::fromRef (document.audioSourceRef));

    // Each processor's selection refreshed from the document after every change, as the document
    // listener of an open editor refreshes it.
    const auto refresh = [] (LoudnessAudioProcessor& processor)
    { LoudnessARAStackChipComponent::rebuildChips (processor.getARASelection(), nullptr); };
    ARATargetsListener itemListener ([&] { refresh (itemProcessor); });
    ARATargetsListener editorListener ([&] { refresh (editorProcessor); });

    EmulatedEditors editors;
    editors.play (*itemInstance, refs[1]);
    for (auto [processor, listener] : { std::pair (&itemProcessor, &itemListener), std::pair (&editorProcessor, &editorListener) })
    {
        editors.open (*processor);
        listener->changed();
        if (! ARATestFaults::isActive (ARATestFaults::UNREGISTERED_DOCUMENT_LISTENER))
            editors.listen (*processor, *listener);
    }

    // Clip index in place on track, in one edit.
    const auto moveClip = [&] (int index, ARA::ARARegionSequenceRef track)
    {
        document.edit ([&]
                       {
                           const auto moved = clipProperties (index, duration, track);
                           documentControllerInterface->updatePlaybackRegionProperties (documentControllerRef,
                                                                                        refs[static_cast<size_t> (index)], &moved);
                       });
    };
    const auto changeMode = [] (LoudnessAudioProcessor& processor, int level)
    {
        processor.setARATargetMode (level);
        processor.getARASelection().bindChosenTarget (nullptr);
    };
    // The editor's choice, then the click on the level's chip.
    const auto chooseInEditor = [] (LoudnessAudioProcessor& processor, int level, LoudnessARATarget* target)
    {
        makeEditorChoice (processor, level, target);
        LoudnessARAStackChipComponent::chipClicked (processor.getARASelection(), level, nullptr);
    };

    ARA_TEST_EXPECT (itemProcessor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION) == clips[1],
                     "itemProcessor.getARATargetSelection(ARA_TARGET_MODE_PLAYBACK_REGION) == clips[1]");
    ARA_TEST_EXPECT (itemProcessor.getARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE) == leadTrack,
                     "itemProcessor.getARATargetSelection(ARA_TARGET_MODE_REGION_SEQUENCE) == leadTrack");

    moveClip (1, backingTrackRef);
    ARA_TEST_EXPECT (itemProcessor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION) == clips[1],
                     "itemProcessor.getARATargetSelection(ARA_TARGET_MODE_PLAYBACK_REGION) == clips[1]");
    ARA_TEST_EXPECT (itemProcessor.getARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE) == backingTrack,
                     "itemProcessor.getARATargetSelection(ARA_TARGET_MODE_REGION_SEQUENCE) == backingTrack");
    ARA_TEST_EXPECT (itemProcessor.getARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE) == audioSource,
                     "itemProcessor.getARATargetSelection(ARA_TARGET_MODE_AUDIO_SOURCE) == audioSource");
    ARA_TEST_EXPECT (itemProcessor.getARATargetAttached() == clips[1], "itemProcessor.getARATargetAttached() == clips[1]");

    // At the track level the attachment follows the clip's move.
    changeMode (itemProcessor, ARA_TARGET_MODE_REGION_SEQUENCE);
    moveClip (1, leadTrackRef);
    ARA_TEST_EXPECT (itemProcessor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION) == clips[1],
                     "itemProcessor.getARATargetSelection(ARA_TARGET_MODE_PLAYBACK_REGION) == clips[1]");
    ARA_TEST_EXPECT (itemProcessor.getARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE) == leadTrack,
                     "itemProcessor.getARATargetSelection(ARA_TARGET_MODE_REGION_SEQUENCE) == leadTrack");
    ARA_TEST_EXPECT (itemProcessor.getARATargetAttached() == leadTrack, "itemProcessor.getARATargetAttached() == leadTrack");

    // Without a playback renderer: the document's first clip, whatever the host moved meanwhile.
    ARA_TEST_EXPECT (editorProcessor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION) == clips[0],
                     "editorProcessor.getARATargetSelection(ARA_TARGET_MODE_PLAYBACK_REGION) == clips[0]");

    // A clip the editor chose: a move of another clip changes nothing, its own move brings its track.
    chooseInEditor (editorProcessor, ARA_TARGET_MODE_PLAYBACK_REGION, clips[2]);
    moveClip (1, backingTrackRef);
    ARA_TEST_EXPECT (editorProcessor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION) == clips[2],
                     "editorProcessor.getARATargetSelection(ARA_TARGET_MODE_PLAYBACK_REGION) == clips[2]");
    ARA_TEST_EXPECT (editorProcessor.getARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE) == backingTrack,
                     "editorProcessor.getARATargetSelection(ARA_TARGET_MODE_REGION_SEQUENCE) == backingTrack");
    moveClip (2, leadTrackRef);
    ARA_TEST_EXPECT (editorProcessor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION) == clips[2],
                     "editorProcessor.getARATargetSelection(ARA_TARGET_MODE_PLAYBACK_REGION) == clips[2]");
    ARA_TEST_EXPECT (editorProcessor.getARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE) == leadTrack,
                     "editorProcessor.getARATargetSelection(ARA_TARGET_MODE_REGION_SEQUENCE) == leadTrack");

    // A track the editor chose at the track level stays when the selected clip moves.
    changeMode (editorProcessor, ARA_TARGET_MODE_REGION_SEQUENCE);
    chooseInEditor (editorProcessor, ARA_TARGET_MODE_REGION_SEQUENCE, busTrack);
    moveClip (2, backingTrackRef);
    ARA_TEST_EXPECT (editorProcessor.getARATargetSelection (ARA_TARGET_MODE_REGION_SEQUENCE) == busTrack,
                     "editorProcessor.getARATargetSelection(ARA_TARGET_MODE_REGION_SEQUENCE) == busTrack");
    ARA_TEST_EXPECT (editorProcessor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION) == clips[2],
                     "editorProcessor.getARATargetSelection(ARA_TARGET_MODE_PLAYBACK_REGION) == clips[2]");

    // The selected clip goes: the first clip of the list; a clip added at its place takes nothing over.
    changeMode (itemProcessor, ARA_TARGET_MODE_PLAYBACK_REGION);
    editors.stop (*itemInstance, refs[1]);
    document.edit ([&]
                   {
                       documentControllerInterface->destroyPlaybackRegion (documentControllerRef, refs[1]);
                       refs[1] = nullptr;
                   });
    const auto& clipList = itemProcessor.getARATargets (ARA_TARGET_MODE_PLAYBACK_REGION);
    LoudnessARATarget* const firstClip = clipList.empty() ? nullptr : clipList.front();
    ARA_TEST_EXPECT (itemProcessor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION) == firstClip,
                     "itemProcessor.getARATargetSelection(ARA_TARGET_MODE_PLAYBACK_REGION) == firstClip");

    LoudnessARATestDocument::HostToken laterClipToken;
    document.edit ([&]
                   {
                       const auto properties = clipProperties (1, duration, leadTrackRef);
                       refs[1] = documentControllerInterface->createPlaybackRegion (
                           documentControllerRef, document.audioModificationRef,
                           reinterpret_cast<ARA::ARAPlaybackRegionHostRef> (&laterClipToken), &properties);
                   });
    ARA_TEST_EXPECT (document.playbackRegionRefs[1] != nullptr, "document.playbackRegionRefs[1] != nullptr");
    ARA_TEST_EXPECT (itemProcessor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION) == firstClip,
                     "itemProcessor.getARATargetSelection(ARA_TARGET_MODE_PLAYBACK_REGION) == firstClip");

    editors.closeAll();
}
