// The built bundle in a host that records every call the plug-in makes towards it, with its
// thread: format changes and preset loads change no parameter the user touched, so the host hears
// no edit, and nothing reaches it from a thread it did not call the plug-in on (on Linux the
// framework's message thread is the plug-in's own while no editor is open).
#include "AraBundleHost.h"
#include "Vst3RecordingHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace
{
// What the plug-in defers to its message thread has long arrived after this on any machine the
// tests run on; a slower delivery could only hide a fault, never invent one.
constexpr auto deferredDelivery = std::chrono::seconds (2);

bool isEdit (const RecordingComponentHandler::Call& call)
{
    return call.what == "beginEdit" || call.what == "performEdit" || call.what == "endEdit";
}

std::vector<Steinberg::Vst::ParameterInfo> parameterInfos (Steinberg::Vst::IEditController& controller)
{
    std::vector<Steinberg::Vst::ParameterInfo> infos;
    for (Steinberg::int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Steinberg::Vst::ParameterInfo info {};
        if (controller.getParameterInfo (i, info) == Steinberg::kResultOk)
            infos.push_back (info);
    }
    return infos;
}

juce::String titleOf (const Steinberg::Vst::ParameterInfo& info)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)));
}

std::string describe (const std::vector<RecordingComponentHandler::Call>& calls, const Vst3RecordingHost& host)
{
    const auto infos = parameterInfos (host.getController());
    std::ostringstream text;
    for (const auto& call : calls)
    {
        text << call.what << " " << call.id;
        for (const auto& info : infos)
            if (isEdit (call) && info.id == call.id)
                text << " \"" << titleOf (info) << "\"";
        text << (host.isHostThread (call.thread) ? " on a host thread" : " on another thread") << "\n";
    }
    return text.str();
}

// The host's program parameter; its step count is 0 when there is none.
Steinberg::Vst::ParameterInfo programParameter (const Vst3RecordingHost& host)
{
    for (const auto& info : parameterInfos (host.getController()))
        if ((info.flags & Steinberg::Vst::ParameterInfo::kIsProgramChange) != 0)
            return info;
    return {};
}

// Every preset, chosen through the host's program parameter as a host's preset menu does.
void loadEveryPreset (Vst3RecordingHost& host)
{
    const auto program = programParameter (host);
    ASSERT_GT (program.stepCount, 0);
    for (Steinberg::int32 index = 1; index <= program.stepCount; ++index)
        host.getController().setParamNormalized (program.id, static_cast<double> (index) / program.stepCount);
}

void expectNoEditAndOnlyHostThreads (const Vst3RecordingHost& host)
{
    std::this_thread::sleep_for (deferredDelivery);
    const auto calls = host.handler.calls();
    EXPECT_TRUE (std::none_of (calls.begin(), calls.end(), isEdit)) << describe (calls, host);
    EXPECT_TRUE (std::all_of (calls.begin(), calls.end(), [&] (const auto& call) { return host.isHostThread (call.thread); }))
        << describe (calls, host);
}
} // namespace

TEST (Vst3HostCalls, FormatChangesSendNoEditAndNothingFromAnotherThread)
{
    Vst3RecordingHost host (bundle());
    ASSERT_TRUE (host.valid()) << host.getFailure() << ": " << bundle().getFullPathName();

    // Each new rate moves the look-ahead ranges, as a host's first activation does.
    for (const double rate : { 44100.0, 96000.0, 48000.0 })
        host.play (rate, 8);
    expectNoEditAndOnlyHostThreads (host);
}

TEST (Vst3HostCalls, PresetLoadsSendNoEditAndNothingFromAnotherThread)
{
    Vst3RecordingHost host (bundle());
    ASSERT_TRUE (host.valid()) << host.getFailure() << ": " << bundle().getFullPathName();

    loadEveryPreset (host);
    host.play (48000.0, 8);
    expectNoEditAndOnlyHostThreads (host);
}

// A preset load while the host processes leaves the engine's reactions to the plug-in's message
// thread; the values they derive ("Distribution min", "Distribution max") still reach the host
// only through its own calls, never as edits from there.
TEST (Vst3HostCalls, PresetLoadsWhileTheHostProcessesSendNoEditAndNothingFromAnotherThread)
{
    Vst3RecordingHost host (bundle());
    ASSERT_TRUE (host.valid()) << host.getFailure() << ": " << bundle().getFullPathName();

    host.play (48000.0, 8);
    loadEveryPreset (host);
    expectNoEditAndOnlyHostThreads (host);
}

// A program change the host makes with a clip selected loads the preset into that clip's engine:
// the host hears that the plug-in's state changed, and hears it on its own thread, though no
// editor is open and the framework's message thread is the plug-in's own.
TEST (Vst3HostCalls, AProgramChangeOfABoundClipTellsTheHostOfTheChangeOnItsOwnThread)
{
    Vst3RecordingHost host (bundle());
    ASSERT_TRUE (host.valid()) << host.getFailure() << ": " << bundle().getFullPathName();

    ARA::IPlugInEntryPoint* entry = nullptr;
    ARA::IPlugInEntryPoint2* binding = nullptr;
    host.getComponent().queryInterface (ARA::IPlugInEntryPoint::iid, reinterpret_cast<void**> (&entry));
    host.getComponent().queryInterface (ARA::IPlugInEntryPoint2::iid, reinterpret_cast<void**> (&binding));
    ASSERT_NE (entry, nullptr);
    ASSERT_NE (binding, nullptr);
    // The factory lives as long as the module, which the host holds.
    const juce::ARAFactoryWrapper factory (std::shared_ptr<const ARA::ARAFactory> (entry->getFactory(), [] (const ARA::ARAFactory*) {}));
    auto document = juce::ARAHostDocumentController::create (factory, "Program document", std::make_unique<NoAudio>(),
                                                             std::make_unique<NoArchive>());
    ASSERT_NE (document, nullptr);
    auto& dc = document->getDocumentController();

    std::unique_ptr<juce::ARAHostModel::MusicalContext> context;
    std::unique_ptr<juce::ARAHostModel::RegionSequence> track;
    std::unique_ptr<juce::ARAHostModel::AudioSource> source;
    std::unique_ptr<juce::ARAHostModel::AudioModification> modification;
    std::unique_ptr<juce::ARAHostModel::PlaybackRegion> clip;
    {
        const juce::ARAEditGuard guard (dc);
        context = makeContext (dc);
        track = makeTrack (dc, 10, "Track", 0, *context);
        source = makeSource (dc, 20, "Source", "program-source", 3 * 48000, 48000.0);
        modification = makeModification (dc, 30, *source, "program-source-edit");
        clip = std::make_unique<juce::ARAHostModel::PlaybackRegion> (hostRef<ARA::ARAPlaybackRegionHostRef> (40), dc, *modification,
                                                                     rowClipProperties (*context, *track, 0, "Clip"));
    }

    constexpr auto roles = ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole | ARA::kARAEditorViewRole;
    const auto* extension = binding->bindToDocumentControllerWithRoles (dc.getRef(), roles, roles);
    ASSERT_NE (extension, nullptr);
    ARA::Host::EditorView view (extension);
    const auto ref = clip->getPluginRef();
    const ARA::ARAViewSelection selection { ARA_IMPLEMENTED_STRUCT_SIZE (ARAViewSelection, timeRange), 1, &ref, 0, nullptr, nullptr };
    view.notifySelection (&selection);
    host.play (48000.0, 8);

    const auto program = programParameter (host);
    ASSERT_GT (program.stepCount, 0);
    const auto before = host.handler.calls().size();
    host.getController().setParamNormalized (program.id, 1.0 / program.stepCount);
    std::this_thread::sleep_for (deferredDelivery);

    const auto all = host.handler.calls();
    const std::vector<RecordingComponentHandler::Call> calls (all.begin() + static_cast<std::ptrdiff_t> (before), all.end());
    EXPECT_TRUE (std::any_of (calls.begin(), calls.end(), [] (const auto& call) { return call.what == "setDirty"; }))
        << describe (calls, host);
    EXPECT_TRUE (std::all_of (calls.begin(), calls.end(), [&] (const auto& call) { return host.isHostThread (call.thread); }))
        << describe (calls, host);

    binding->release();
    entry->release();
    host.getComponent().setActive (false);
    {
        const juce::ARAEditGuard guard (dc);
        clip.reset();
        modification.reset();
        source.reset();
        track.reset();
        context.reset();
    }
}

TEST (Vst3HostCalls, TheHostSeesOneBypassTheDeclaredOne)
{
    Vst3RecordingHost host (bundle());
    ASSERT_TRUE (host.valid()) << host.getFailure() << ": " << bundle().getFullPathName();

    int flagged = 0, titled = 0;
    for (const auto& info : parameterInfos (host.getController()))
    {
        const bool bypass = (info.flags & Steinberg::Vst::ParameterInfo::kIsBypass) != 0;
        flagged += bypass ? 1 : 0;
        titled += titleOf (info) == "Bypass" ? 1 : 0;
        if (bypass)
            EXPECT_EQ (titleOf (info), "Bypass");
    }
    EXPECT_EQ (flagged, 1);
    EXPECT_EQ (titled, 1);
}
