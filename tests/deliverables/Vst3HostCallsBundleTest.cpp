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

// Every preset, chosen through the host's program parameter as a host's preset menu does.
void loadEveryPreset (Vst3RecordingHost& host)
{
    const auto infos = parameterInfos (host.getController());
    const auto program = std::find_if (infos.begin(), infos.end(), [] (const auto& info)
                                       { return (info.flags & Steinberg::Vst::ParameterInfo::kIsProgramChange) != 0; });
    ASSERT_NE (program, infos.end());
    ASSERT_GT (program->stepCount, 0);
    for (Steinberg::int32 index = 1; index <= program->stepCount; ++index)
        host.getController().setParamNormalized (program->id, static_cast<double> (index) / program->stepCount);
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
