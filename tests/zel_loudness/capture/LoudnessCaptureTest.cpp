#include "capture/LoudnessCapture.h"
#include "engine/LoudnessEngineTime.h"
#include "engine/LoudnessHistory.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "util/PluginHostKind.h"
#include "params/PluginParameterIndex.h"
#include "util/PluginCommandLine.h"
#include "util/PluginCaptureMode.h"

#include "ChildTestRun.h"
#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

// Capture mode comes from the process's own command line and is fixed at its first query, so
// these tests start this test program again with chosen arguments; the child answers through a
// file.

namespace
{
const char* const reportVariable = "ZEL_LOUDNESS_CAPTURE_REPORT";
} // namespace

//==============================================================================
// Runs only inside the children started below. Reports the capture answer and whether the engine
// time after 96000 samples at 48000 Hz is 2000 ms: with "--plugin-first" once as the plug-in
// asks (no command line), then as the program.
TEST (LoudnessCaptureChild, ReportsTheAnswerAndTheEngineTime)
{
    const char* report = childReportPath (reportVariable);
    if (report == nullptr)
        GTEST_SKIP() << "runs only as a child of LoudnessCapture tests";

    std::ostringstream answer;
    const auto reportOnce = [&answer]
    {
        answer << (PluginCaptureMode::isCaptureMode() ? "capture " : "normal ");
        if (LoudnessEngineTime::clockMs (96000, 48000.0) == 2000 && LoudnessEngineTime::nowMs (96000, 48000.0) == 2000.0)
            answer << "2000ms ";
    };

    // The command line is seen only once the process is the program; reading an option does not
    // fix the capture answer.
    setPluginRunsStandalone (true);
    const bool pluginFirst = PluginCommandLine::hasOption ("--plugin-first");

    if (pluginFirst)
    {
        setPluginRunsStandalone (false);
        reportOnce();
        setPluginRunsStandalone (true);
    }

    reportOnce();
    std::ofstream (report) << answer.str();
}

TEST (LoudnessCapture, CaptureRunsFollowTheProcessedSamples)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* expected;
    };

    const Case cases[] = {
        { { "--capture" }, "capture 2000ms " },
        { { "--captureName=clip" }, "capture 2000ms " },
        { { "--capture=1", "--720p" }, "capture 2000ms " },
        { {}, "normal " },
        { { "--captureNames=clip" }, "normal " },
        { { "--capturex" }, "normal " },
        // Fixed at the first query: the program's command line appearing later changes nothing.
        { { "--plugin-first", "--capture" }, "normal normal " },
    };

    for (const auto& c : cases)
    {
        std::string shown;
        for (const auto& argument : c.arguments)
            shown += argument + " ";
        SCOPED_TRACE (shown);

        EXPECT_EQ (runChildTest ("LoudnessCaptureChild.*", c.arguments, reportVariable), c.expected);
    }
}

TEST (LoudnessCapture, ThePluginNeverCaptures)
{
    ASSERT_FALSE (pluginRunsStandalone());
    EXPECT_FALSE (PluginCaptureMode::isCaptureMode());
}

//==============================================================================
// The capture processor: its start-up rules, its events and its measurements.

namespace
{
const char* const eventsReportVariable = "ZEL_LOUDNESS_CAPTURE_EVENTS_REPORT";

PluginCaptureAutomation::Range event (int kind, float to, float start = 0.0f, float end = 0.0f, std::string text = {})
{
    PluginCaptureAutomation::Range range;
    range.type = PluginCaptureAutomation::typeEvent;
    range.index = kind;
    range.to = to;
    range.start = start;
    range.end = end;
    range.text = std::move (text);
    return range;
}

void writeTone (const juce::File& file, int channels, int samples, double rate)
{
    juce::AudioBuffer<float> audio (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample (c, i, 0.25f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate)));

    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, static_cast<unsigned int> (channels), 24, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, samples);
}
} // namespace

// Runs only inside the child below, which has "--capture" on its command line (camera switches
// need capture mode). Reports what each event did.
TEST (LoudnessCaptureEventsChild, ReportsWhatTheEventsDo)
{
    const char* report = childReportPath (eventsReportVariable);
    if (report == nullptr)
        GTEST_SKIP() << "runs only as a child of LoudnessCapture tests";

    setPluginRunsStandalone (true);
    std::ostringstream out;
    {
        LoudnessCapture capture (PluginCommandLine::getArguments());
        out << (PluginCaptureMode::isCaptureMode() ? "capture" : "normal") << "\n";

        capture.runCaptureEditor ([&]
        {
            auto* editor = capture.getCaptureEditor();
            out << "editor: " << (editor != nullptr) << "\n";

            std::vector<juce::String> bubbles;
            editor->addTextBubbleListener ([&] (const juce::String& text) { bubbles.push_back (text); });
            auto bubble = event (PluginCaptureAutomation::textBubble, 0.0f, 2.0f, 4.0f, "hello");
            auto instant = event (PluginCaptureAutomation::textBubble, 0.0f, 2.0f, 2.0f, "never");
            for (const float t : { 2.0f, 3.9f, 4.0f })
                capture.handleCaptureEvent (bubble, t);
            capture.handleCaptureEvent (instant, 2.0f);
            out << "bubble:";
            for (const auto& text : bubbles)
                out << " '" << text << "'";
            out << " pending " << (bubble.type == PluginCaptureAutomation::typeEvent) << "\n";

            auto zoomIn = event (PluginCaptureAutomation::zoom, 1.0f);
            capture.handleCaptureEvent (zoomIn, 0.0f);
            out << "zoom: " << editor->getGui()->getStandard().isVisualizationMaximized();
            auto zoomOut = event (PluginCaptureAutomation::zoom, 0.5f);
            capture.handleCaptureEvent (zoomOut, 0.0f);
            out << editor->getGui()->getStandard().isVisualizationMaximized() << " done " << (zoomIn.type == 4) << "\n";

            auto panOn = event (PluginCaptureAutomation::autoPanZoom, 1.0f);
            capture.handleCaptureEvent (panOn, 0.0f);
            out << "autoPanZoom: " << editor->getCamera (0).enabled << editor->getCamera (1).enabled;
            auto panHalf = event (PluginCaptureAutomation::autoPanZoom, 0.5f);
            capture.handleCaptureEvent (panHalf, 0.0f);
            out << editor->getCamera (0).enabled << "\n";

            auto load = event (PluginCaptureAutomation::load, 1.0f);
            capture.handleCaptureEvent (load, 0.0f);
            out << "load: " << capture.getAudioFile()->isOpen() << "\n";

            auto play = event (PluginCaptureAutomation::startPlayback, 1234.9f);
            capture.handleCaptureEvent (play, 0.0f);
            out << "startPlayback: " << capture.getPlaybackStateDefault().pendingSeek.load() << "\n";

            auto reference = event (PluginCaptureAutomation::reference, 1.0f);
            out << "reference: " << capture.handleCaptureEvent (reference, 0.0f) << capture.isMeasurementsWritten()
                << capture.getLoudness()->getReference().hasData (true, 0) << "\n";

            auto exportNow = event (PluginCaptureAutomation::exportAudio, 1.0f);
            out << "export: " << capture.handleCaptureEvent (exportNow, 0.0f) << "\n";
            return 0;
        });
        out << "after: " << (capture.getCaptureEditor() == nullptr) << "\n";
    }
    std::ofstream (report) << out.str();
}

TEST (LoudnessCapture, HandlesTheProductsEventsOnARealCapture)
{
    const ScopedTempFolder folder ("zel-capture-events");
    writeTone (folder.file ("tone.wav"), 2, 44100, 44100.0);

    EXPECT_EQ (runChildTest ("LoudnessCaptureEventsChild.*",
                             { "--capture", "--novideo", "--inputPath=" + folder.file ("tone.wav").getFullPathName().toStdString() },
                             eventsReportVariable),
               "capture\n"
               "editor: 1\n"
               // Shown from the start until just before the end; a range without length never.
               "bubble: 'hello' 'hello' '' '' pending 1\n"
               "zoom: 10 done 1\n"
               // Only the enabled layout's camera; 0.5 is not above 0.5.
               "autoPanZoom: 100\n"
               "load: 1\n"
               "startPlayback: 1234\n"
               // Without --referencePath nothing is read.
               "reference: 100\n"
               "export: 0\n"
               "after: 1\n");
}

TEST (LoudnessCapture, OutsideCaptureModeTheCamerasStayOff)
{
    ASSERT_FALSE (PluginCaptureMode::isCaptureMode());
    LoudnessCapture capture ({ "--novideo" });
    capture.runCaptureEditor ([&]
    {
        auto pan = event (PluginCaptureAutomation::autoPanZoom, 1.0f);
        EXPECT_TRUE (capture.handleCaptureEvent (pan, 0.0f));
        EXPECT_FALSE (capture.getCaptureEditor()->getCamera (0).enabled);
        return 0;
    });
}

TEST (LoudnessCapture, StartsWithTheLimiterRuleAndTheStoredPreset)
{
    {
        SCOPED_TRACE ("limiterMode: True Peak, Disabled with --nolimiting, Disabled when not exposed");
        LoudnessAudioProcessor exposed;
        EXPECT_EQ (LoudnessCapture::limiterModeFor (exposed, false), 1);
        EXPECT_EQ (LoudnessCapture::limiterModeFor (exposed, true), 0);
        juce::AudioProcessorGraph bareProcessor;
        const PluginAudioParameterState bare (bareProcessor, 207, 75, 87);
        EXPECT_EQ (LoudnessCapture::limiterModeFor (bare, false), 0);
    }

    struct Case
    {
        std::vector<std::string> arguments;
        int exitCode;
        int limiterMode;
    };
    const Case cases[] = {
        // No input to render: the run fails, after the limiter rule.
        { { "--novideo" }, 1, 1 },
        { { "--novideo", "--nolimiting" }, 1, 0 },
        { { "--novideo", "--capturePreset=No Such Preset" }, 1, 1 },
        { { "--novideo", "--capturePreset" }, 1, 1 },
    };
    for (const auto& c : cases)
    {
        LoudnessCapture capture (c.arguments);
        capture.getLoudness()->setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 2, false);
        EXPECT_EQ (capture.run(), c.exitCode);
        EXPECT_EQ (capture.getLoudness()->getInt (PLUGIN_PARAM_INT_LIMITER_MODE), c.limiterMode);
    }

    LoudnessCapture capture ({ "--novideo", "--rda-square", "--normal", "--screenshot", "--backgroundFrameCount=3" });
    const auto& frames = capture.getCaptureFrameWriter();
    EXPECT_EQ (frames.layoutEnabled, (std::array<bool, 5> { true, false, false, true, false }));
    EXPECT_FALSE (frames.video);
    EXPECT_TRUE (frames.screenshot);
    EXPECT_EQ (frames.backgroundFrameCount, 3);
    EXPECT_EQ (capture.getStateTree().getType().toString(), "ZELTessaril");
}

TEST (LoudnessCapture, ReadsHistoryValuesByTheirPushNumber)
{
    LoudnessHistory history;
    history.resizeRecords (1, 4);
    auto* record = history.getRecord (2, LOUDNESS_TYPE_SHORT_TERM);
    ASSERT_NE (record, nullptr);
    for (int i = 1; i <= 6; ++i)
        record->push (0, static_cast<float> (i));

    const float inf = -std::numeric_limits<float>::infinity();
    // The ring keeps pushes 3 to 6.
    const std::pair<std::uint64_t, float> cases[] = { { 0, inf }, { 1, inf }, { 2, inf }, { 3, 3.0f }, { 6, 6.0f }, { 7, inf } };
    for (const auto& [sequence, expected] : cases)
        EXPECT_EQ (LoudnessCapture::historyValueAt (history, 0, LOUDNESS_TYPE_SHORT_TERM, 2, sequence), expected) << sequence;

    EXPECT_EQ (LoudnessCapture::historyValueAt (history, 1, LOUDNESS_TYPE_SHORT_TERM, 2, 6), inf) << "no such channel";
    EXPECT_EQ (LoudnessCapture::historyValueAt (history, 0, 12, 2, 6), inf) << "no such row";
    EXPECT_EQ (LoudnessCapture::historyValueAt (history, 0, LOUDNESS_TYPE_SHORT_TERM, 1, 6), inf) << "another slot";
}
