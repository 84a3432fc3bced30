// The editor's capture frames on its real OpenGL context (run under xvfb-run): in capture mode a
// frame is drawn only on request, every request is answered, also by a frame that stops early,
// and a frame that never comes ends the wait. Capture mode is fixed per process, so the checks
// run in a child started with capture options; it reports what it saw through a file.

#include "capture/LoudnessCapture.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "util/PluginHostKind.h"
#include "util/PluginCommandLine.h"

#include "ChildTestRun.h"
#include "ProgressWait.h"
#include "ReviewImages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
const char* const reportVariable = "ZEL_LOUDNESS_CAPTURE_FRAME_REPORT";

// While the context draws frames the awaited state is on its way; when a thousand frames have
// come without it, it never comes.
bool waitFor (const std::function<bool()>& condition, const LoudnessAudioProcessorEditor& editor)
{
    return ProgressWait::until (condition, [&editor] { return editor.getFramesRendered(); },
                                [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (10); }, 1000);
}

// A request that must be answered may wait as long as a loaded machine takes for a composed frame.
constexpr int answeredFrameTimeoutMs = static_cast<int> (std::chrono::milliseconds (ProgressWait::stallLimit).count());

int frameIndexOf (LoudnessAudioProcessorEditor& editor)
{
    const std::lock_guard<std::recursive_mutex> lock (editor.getRenderMutex());
    return editor.getFrameIndex();
}

// Every pixel of the editor's area opaque; the title bar above it painted (not left clear).
bool editorAreaOpaque (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); y += 7)
        for (int x = area.getX(); x < area.getRight(); x += 7)
            if (image.getPixelAt (x, y).getAlpha() != 255)
                return false;
    return true;
}
} // namespace

TEST (LoudnessCaptureFrameChild, ReportsHowRequestsAreAnswered)
{
    const char* report = childReportPath (reportVariable);
    if (report == nullptr)
        GTEST_SKIP() << "runs only as a child of LoudnessCaptureFrame tests";

    setPluginRunsStandalone (true);
    std::ostringstream out;
    LoudnessCapture capture (PluginCommandLine::getArguments());
    capture.runCaptureEditor ([&]
    {
        auto* editor = capture.getCaptureEditor();
        editor->setCaptureFrameTimeout (answeredFrameTimeoutMs);
        out << "rendering: "
            << waitFor ([editor] { return editor->isOpenGLSupported() && editor->getFramesRendered() > 2; }, *editor) << "\n";

        // Repaints without a request show the last frame again.
        const int before = frameIndexOf (*editor);
        const auto rendered = editor->getFramesRendered();
        waitFor ([&]
                 {
                     editor->getOpenGLContext().triggerRepaint();
                     return editor->getFramesRendered() > rendered + 3;
                 }, *editor);
        out << "repaints keep the frame: " << (frameIndexOf (*editor) == before) << "\n";

        // A request draws one frame and composes the layouts.
        out << "request: " << editor->requestCaptureFrame() << " frame moved on: " << (frameIndexOf (*editor) != before)
            << "\n";
        const auto border = capture.getContentComponentBorder();
        const auto scale = static_cast<float> (editor->getOpenGLContext().getRenderingScale());
        const auto normal = editor->getCaptureImage (0);
        const auto size = LoudnessAudioProcessorEditor::captureLayoutSize (0, border, editor->getWidth(), editor->getHeight(), scale);
        out << "layout 0 sized: " << (normal.getWidth() == size.x && normal.getHeight() == size.y) << "\n";
        const juce::Rectangle<int> editorArea (static_cast<int> (border.getLeft() * scale), static_cast<int> (border.getTop() * scale),
                                               static_cast<int> (editor->getWidth() * scale),
                                               static_cast<int> (editor->getHeight() * scale));
        out << "editor opaque: " << editorAreaOpaque (normal, editorArea) << "\n";
        out << "title bar painted: " << (border.getTop() > 0 && normal.getPixelAt (normal.getWidth() / 2, 2).getAlpha() == 255)
            << "\n";
        const auto wide = editor->getCaptureImage (1);
        out << "layout 1: " << wide.getWidth() << "x" << wide.getHeight() << "\n";
        writePng (normal, reviewImageFolder ("capture").getChildFile ("frame-normal.png"));
        writePng (wide, reviewImageFolder ("capture").getChildFile ("frame-720p.png"));

        // A frame that stops early (here: no look-and-feel to draw with) still answers.
        const int afterRequest = frameIndexOf (*editor);
        editor->updateInterfaces (nullptr, &capture, nullptr, editor);
        out << "early stop answered: " << editor->requestCaptureFrame() << " frame kept: " << (frameIndexOf (*editor) == afterRequest)
            << "\n";
        editor->updateInterfaces (capture.getLoudness(), &capture, capture.getAudioFile(), editor);

        // A frame that cannot come in time times out. A composed frame read back through software
        // OpenGL takes far longer than a millisecond, so a 1 ms limit runs out first, unless a frame
        // already under way answers the request: a few tries get one that starts from idle.
        editor->setCaptureFrameTimeout (1);
        {
            bool timedOut = false, withdrawn = false;
            for (int attempt = 0; attempt < 20 && ! timedOut; ++attempt)
            {
                timedOut = ! editor->requestCaptureFrame();
                withdrawn = ! editor->isFrameRequested();
            }
            out << "timed out: " << timedOut << " request withdrawn: " << withdrawn << "\n";
        }
        editor->setCaptureFrameTimeout (answeredFrameTimeoutMs);
        out << "renders again: " << editor->requestCaptureFrame() << "\n";

        // Views by name switch the editor's page and tab; a name it does not know stops the run.
        auto& standard = editor->getGui()->getStandard();
        out << "view: " << capture.selectCaptureView (" Limiter.True-Peak ") << " page " << standard.getMainPageIndex() << " tab "
            << standard.getTabIndices()[0];
        out << " / " << capture.selectCaptureView ("leveling.low-level") << " page " << standard.getMainPageIndex() << " tab "
            << standard.getTabIndices()[2];
        out << " / " << capture.selectCaptureView ("presets") << capture.selectCaptureView ("leveling.sidechain")
            << capture.selectCaptureView ("limter") << "\n";
        return 0;
    });
    std::ofstream (report) << out.str();
}

TEST (LoudnessCaptureFrame, RequestsAreAnsweredOnTheEditorsRealContext)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    EXPECT_EQ (runChildTest ("LoudnessCaptureFrameChild.*", { "--capture", "--normal", "--720p" },
                             reportVariable),
               "rendering: 1\n"
               "repaints keep the frame: 1\n"
               "request: 1 frame moved on: 1\n"
               "layout 0 sized: 1\n"
               "editor opaque: 1\n"
               "title bar painted: 1\n"
               "layout 1: 1280x720\n"
               "early stop answered: 1 frame kept: 1\n"
               "timed out: 1 request withdrawn: 1\n"
               "renders again: 1\n"
               "view: 1 page 2 tab 5 / 1 page 0 tab 3 / 100\n");
}
