// The capture window: recording component bounds into a camera (what is ignored, added and
// replaced), its options, the off-screen editor and the automation, each read from an argument
// list.

#include "standalone/PluginCapture.h"

#include "params/PluginParameterIndex.h"
#include "processor/PluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

TEST (PluginCapture, RecordsPositiveBoundsOncePerNameIntoAnEnabledCamera)
{
    PluginCaptureCamera camera;
    PluginCapture::recordComponentBounds (camera, "a", { 1.0f, 2.0f }, { 3.0f, 4.0f });
    EXPECT_TRUE (camera.focusAreas.empty()) << "a camera starts disabled";

    camera.enabled = true;
    camera.holdSeconds = 1.5;
    struct Case { float x, y, w, h; };
    for (const Case c : { Case { 0.0f, 0.0f, 0.0f, 4.0f }, Case { -1.0f, 0.0f, 3.0f, 4.0f }, Case { 0.0f, -0.5f, 3.0f, 4.0f },
                          Case { 0.0f, 0.0f, 3.0f, -4.0f }, Case { std::nanf (""), 0.0f, 3.0f, 4.0f } })
        PluginCapture::recordComponentBounds (camera, "a", { c.x, c.y }, { c.w, c.h });
    EXPECT_TRUE (camera.focusAreas.empty());

    PluginCapture::recordComponentBounds (camera, "a", { 0.0f, 0.0f }, { 3.0f, 4.0f });
    PluginCapture::recordComponentBounds (camera, "ab", { 5.0f, 6.0f }, { 7.0f, 8.0f });
    camera.focusAreas[0].secondsLeft = 0.25;
    PluginCapture::recordComponentBounds (camera, "a", { 9.0f, 10.0f }, { 11.0f, 12.0f });

    ASSERT_EQ (camera.focusAreas.size(), 2u);
    const auto& a = camera.focusAreas[0];
    EXPECT_EQ (a.name, "a");
    EXPECT_EQ (a.bounds, juce::Rectangle<float> (9.0f, 10.0f, 11.0f, 12.0f));
    EXPECT_EQ (a.secondsLeft, 1.5) << "a repeated report restarts the hold time";
    EXPECT_EQ (camera.focusAreas[1].name, "ab");
}

//==================================================================================================

namespace
{
using Arguments = std::vector<std::string>;

class RateWatchingCapture : public PluginCapture
{
public:
    explicit RateWatchingCapture (const Arguments& list) : PluginCapture ("capture", list) {}
    void sampleRateChanged (float rate) override { rates.push_back (rate); }
    std::vector<float> rates;
};
} // namespace

TEST (PluginCapture, ReadsItsOptionsFromTheArguments)
{
    struct Case
    {
        Arguments arguments;
        PluginCaptureOptions expected;
    };

    const auto with = [] (auto change)
    {
        PluginCaptureOptions options;
        change (options);
        return options;
    };

    const Case cases[] = {
        { {}, {} },
        { { "--inputPath=in.wav", "--sidechainPath=a=b.wav", "--outputPath=out.wav", "--exportPath=x.wav", "--backgroundDir=bg" },
          with ([] (auto& o)
                {
                    o.inputPath = "in.wav";
                    o.sidechainPath = "a=b.wav";
                    o.outputPath = "out.wav";
                    o.exportPath = "x.wav";
                    o.backgroundDir = "bg";
                }) },
        { { "--backgroundFrameCount=12abc" }, with ([] (auto& o) { o.backgroundFrameCount = 12; }) },
        { { "--backgroundFrameCount=abc" }, {} },
        // A bare option has no value, and the next argument is not taken for one.
        { { "--inputPath", "in.wav" }, {} },
        { { "--novideo-write" }, with ([] (auto& o) { o.videoWrite = false; }) },
        { { "--novideo", "--screenshot" }, with ([] (auto& o) { o.video = false; o.screenshot = true; }) },
        { { "--inputPaths=in.wav", "--novideos" }, {} },
    };

    for (const auto& c : cases)
    {
        std::string shown;
        for (const auto& argument : c.arguments)
            shown += argument + " ";
        SCOPED_TRACE (shown);

        const PluginCapture capture ("capture", c.arguments);
        const auto& o = capture.getOptions();
        EXPECT_EQ (o.inputPath, c.expected.inputPath);
        EXPECT_EQ (o.sidechainPath, c.expected.sidechainPath);
        EXPECT_EQ (o.outputPath, c.expected.outputPath);
        EXPECT_EQ (o.exportPath, c.expected.exportPath);
        EXPECT_EQ (o.backgroundDir, c.expected.backgroundDir);
        EXPECT_EQ (o.backgroundFrameCount, c.expected.backgroundFrameCount);
        EXPECT_EQ (o.video, c.expected.video);
        EXPECT_EQ (o.videoWrite, c.expected.videoWrite);
        EXPECT_EQ (o.screenshot, c.expected.screenshot);
        EXPECT_EQ (o.layoutEnabled, c.expected.layoutEnabled);
    }

    PluginCapture capture ("capture", {});
    capture.selectLayout (1);
    capture.selectLayout (3);
    EXPECT_EQ (capture.getOptions().layoutEnabled, (std::array<bool, 5> { false, true, false, true, false }));
}

TEST (PluginCapture, HostsTheEditorOffScreenForTheRunOnly)
{
    PluginCapture capture ("capture", {});

    int runs = 0;
    EXPECT_EQ (capture.runEditor ([] { return nullptr; }, [&] (juce::Component*) { ++runs; }, [] { return 7; }), 0);
    EXPECT_EQ (runs, 0);
    EXPECT_FALSE (capture.isVisible());
    EXPECT_EQ (capture.getContentComponent(), nullptr);

    juce::Component::SafePointer<juce::Component> created;
    const int result = capture.runEditor (
        [&]
        {
            auto* editor = new juce::Component();
            editor->setSize (300, 200);
            created = editor;
            return editor;
        },
        [&] (juce::Component* editor)
        {
            ++runs;
            EXPECT_EQ (editor, created.getComponent());
            EXPECT_TRUE (capture.isVisible());
            EXPECT_EQ (capture.getContentComponent(), editor);
            EXPECT_EQ (editor->getWidth(), 300);
            EXPECT_EQ (editor->getHeight(), 200);
            EXPECT_EQ (capture.getX(), -300);
            EXPECT_EQ (capture.getY(), -200);
        },
        [] { return 7; });

    EXPECT_EQ (result, 7);
    EXPECT_EQ (runs, 1);
    EXPECT_EQ (created.getComponent(), nullptr) << "the window deleted the editor";
    EXPECT_FALSE (capture.isVisible());
    EXPECT_FALSE (capture.isOnDesktop());
}

TEST (PluginCapture, ParsesTimes)
{
    const std::pair<const char*, float> cases[] = { { "90", 90.0f },       { "12.5", 12.5f },   { "0:01:30.5", 90.5f },
                                                    { "1:30", 1.0f },       { "1.5:0:0", 5400.0f }, { "", 0.0f },
                                                    { "abc", 0.0f },        { "0:0:0:5", 0.0f } };
    for (const auto& [text, seconds] : cases)
        EXPECT_EQ (PluginCapture::parseTime (text), seconds) << text;

    EXPECT_EQ (PluginCapture::automationEventName (8), "sampleRate");
    EXPECT_EQ (PluginCapture::automationEventName (12), "");
}

TEST (PluginCapture, AutomatesExposedParametersAlongSmoothRamps)
{
    struct Step
    {
        float time;
        float expected;
    };
    struct Case
    {
        const char* name;
        std::string argument;
        int type, index;
        float initial;
        std::vector<Step> steps;
        size_t rangesLeft;
    };

    const int gain = PLUGIN_PARAM_FLOAT_OUTPUT_GAIN;
    const Case cases[] = {
        { "ramp 0 to 10 over 2 to 4", "--outputGain=10,2,4", 0, gain, 0.0f, { { 2.0f, 0.0f }, { 3.0f, 5.0f }, { 4.0f, 10.0f } }, 1 },
        { "removed after its end", "--outputGain=10,2,4", 0, gain, 0.0f, { { 4.0f, 10.0f }, { 4.5f, 10.0f } }, 0 },
        { "waits for its start", "--outputGain=10,2,4", 0, gain, 3.0f, { { 1.0f, 3.0f }, { 3.0f, 6.5f } }, 1 },
        { "smoothstep at a quarter", "--outputGain=10,0:0:0,0:0:4", 0, gain, 0.0f, { { 1.0f, 1.5625f } }, 1 },
        { "a value alone acts at 0 and goes after", "--outputGain=-6", 0, gain, 0.0f, { { 0.0f, -6.0f }, { 0.1f, -6.0f } }, 0 },
        // Ints are rounded half away from zero: 0.5 at t = 1 gives 1.
        { "int rounding", "--limiterMode=1,0,2", 1, PLUGIN_PARAM_INT_LIMITER_MODE, 0.0f, { { 0.9f, 0.0f }, { 1.0f, 1.0f } }, 1 },
        { "bool flips at 0.5", "--bypass=1,0,2", 2, PLUGIN_PARAM_BOOL_BYPASS, 0.0f, { { 0.9f, 0.0f }, { 1.0f, 1.0f } }, 1 },
        { "no value", "--outputGain", 0, gain, 2.0f, { { 0.0f, 2.0f } }, 0 },
        { "another parameter's name", "--outputGainV3=10", 0, gain, 2.0f, { { 0.0f, 2.0f } }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginAudioProcessor processor;
        auto& store = processor.getParams();
        store.setByKind (c.type, c.index, c.initial);

        PluginCapture capture ("capture", { c.argument });
        std::vector<juce::String> others;
        capture.addAutomationParameters (processor, [&] (const juce::String& argument) { others.push_back (argument); });
        EXPECT_EQ (others.size(), 1u) << "every argument that is no event reaches the handler";

        for (const auto& step : c.steps)
        {
            EXPECT_TRUE (capture.processAutomation (processor, step.time, true, {}));
            const float value = c.type == 0 ? store.getFloat (c.index)
                                : c.type == 1 ? static_cast<float> (store.getInt (c.index))
                                              : (store.getBool (c.index) ? 1.0f : 0.0f);
            EXPECT_FLOAT_EQ (value, step.expected) << "at " << step.time;
        }
        EXPECT_EQ (capture.getAutomation().ranges.size(), c.rangesLeft);
    }

    PluginAudioProcessor processor;
    PluginCapture capture ("capture", {});
    capture.addAutomationParameters (processor);
    const auto& watched = capture.getAutomation().watched;
    EXPECT_NE (std::find (watched.begin(), watched.end(), std::make_pair (0, gain)), watched.end());
    for (const auto& [type, index] : watched)
        EXPECT_TRUE (type == 0 ? processor.getHostFloatParameter (index) != nullptr
                     : type == 1 ? processor.getHostIntParameter (index) != nullptr
                                 : processor.getHostBoolParameter (index) != nullptr);
}

TEST (PluginCapture, FiresEventsAtTheirTimes)
{
    struct Fired
    {
        int kind;
        float time;
        std::string text;
        float to;
        bool operator== (const Fired& other) const
        {
            return kind == other.kind && time == other.time && text == other.text && to == other.to;
        }
    };
    struct Case
    {
        const char* name;
        Arguments arguments;
        std::vector<float> times;
        bool events;
        std::vector<Fired> fired;
        std::vector<bool> results;
        size_t rangesLeft;
    };

    const Case cases[] = {
        { "an event at its start, once", { "--zoom=1,2.5" }, { 0.0f, 2.5f, 3.0f }, true, { { 1, 2.5f, "", 1.0f } }, { true, true, true }, 0 },
        { "quoted text keeps commas and equals signs", { "--textBubble='a, b=c',1,2" }, { 1.0f }, true, { { 7, 1.0f, "a, b=c", 0.0f } }, { true }, 1 },
        { "double quotes too", { "--captureView=\"Output\"" }, { 0.0f }, true, { { 11, 0.0f, "Output", 0.0f } }, { true }, 1 },
        { "special numbers name the kinds", { "--special:1=0.25", "--special:10=1" }, { 0.0f }, true,
          { { 1, 0.0f, "", 0.25f }, { 10, 0.0f, "", 1.0f } }, { true }, 2 },
        { "an infinite value never fires and goes after its end", { "--zoom=inf,0,1" }, { 0.0f, 1.0f, 1.5f }, true, {}, { true, true, true }, 0 },
        { "events off: nothing fires, nothing starts", { "--zoom=1,0,1" }, { 0.0f }, false, {}, { true }, 1 },
        { "events off: ranges still go after their end", { "--zoom=1,0,1" }, { 0.0f, 2.0f }, false, {}, { true, true }, 0 },
        // Terminate stops the evaluation at the first time past its start; the later ranges stay.
        { "terminate", { "--terminate=1,10", "--zoom=1,12" }, { 9.9f, 10.0f }, true, {}, { true, false }, 2 },
        { "not an event", { "--zoomed=1", "--special:12=1", "--special:1" }, { 0.0f }, true, {}, { true }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginAudioProcessor processor;
        PluginCapture capture ("capture", c.arguments);
        capture.addAutomationParameters (processor);

        std::vector<Fired> fired;
        const PluginCapture::EventHandler handler = [&] (PluginCaptureAutomation::Range& range, float time)
        {
            EXPECT_EQ (range.from, 0.0f) << "an event starts from 0";
            fired.push_back ({ range.index, time, range.text, range.to });
            if (range.index != PluginCaptureAutomation::textBubble && range.index != PluginCaptureAutomation::captureView)
                range.type = PluginCaptureAutomation::typeDone;
            return true;
        };

        std::vector<bool> results;
        for (const float time : c.times)
            results.push_back (capture.processAutomation (processor, time, c.events, handler));

        EXPECT_EQ (results, c.results);
        EXPECT_EQ (fired, c.fired);
        EXPECT_EQ (capture.getAutomation().ranges.size(), c.rangesLeft);
        for (const auto& range : capture.getAutomation().ranges)
            EXPECT_TRUE (c.events || std::isinf (range.from)) << "with events off no event starts";
    }
}

TEST (PluginCapture, HandlesLoopTerminateAndSampleRateItself)
{
    {
        SCOPED_TRACE ("the sample rate, by name or by number");
        for (const char* argument : { "--sampleRate=48000", "--special:8=48000" })
        {
            PluginAudioProcessor processor;
            RateWatchingCapture capture ({ argument });
            capture.addAutomationParameters (processor);
            int handled = 0;
            EXPECT_TRUE (capture.processAutomation (processor, 0.0f, true, [&] (auto&, float) { return ++handled > 0; }));
            EXPECT_EQ (handled, 0);
            EXPECT_EQ (capture.getAutomation().sampleRate, 48000.0f);
            EXPECT_EQ (capture.rates, std::vector<float> { 48000.0f });
        }
    }
    {
        SCOPED_TRACE ("the loop count is set by the first evaluation, events off, before the audio is read");
        PluginAudioProcessor processor;
        PluginCapture capture ("capture", { "--loop=3.9", "--zoom=1" });
        capture.addAutomationParameters (processor);
        int handled = 0;
        EXPECT_TRUE (capture.processAutomation (processor, 0.0f, false, [&] (auto&, float) { return ++handled > 0; }));
        EXPECT_EQ (capture.getAutomation().loopCount, 3);
        EXPECT_EQ (handled, 0);
    }
    {
        SCOPED_TRACE ("a handler that asks to stop stops the evaluation");
        PluginAudioProcessor processor;
        PluginCapture capture ("capture", { "--export=1", "--zoom=1" });
        capture.addAutomationParameters (processor);
        int handled = 0;
        EXPECT_FALSE (capture.processAutomation (processor, 0.0f, true, [&] (auto&, float) { return ++handled > 1; }));
        EXPECT_EQ (handled, 1);
        EXPECT_EQ (capture.getAutomation().ranges.size(), 2u);
    }
}
