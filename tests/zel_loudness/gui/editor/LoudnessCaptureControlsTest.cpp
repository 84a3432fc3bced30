// The capture hooks of the editor's control sets. Capture mode comes from the process's command
// line and is fixed at its first query, so the recording run is a child of this test program
// started with "--capture"; it reports the cameras' focus areas through a file. Without the option
// nothing is recorded.

#include "gui/editor/LoudnessCaptureControls.h"

#include "capture/LoudnessCapture.h"
#include "engine/Loudness.h"
#include "engine/LoudnessInterfaceManager.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGuiComponents.h"
#include "gui/editor/LoudnessGuiRanges.h"
#include "util/PluginHostKind.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"
#include "util/PluginCaptureMode.h"

#include "ChildTestRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace
{
// The parent hands this name to runChildTest and the child asks childReportPath for it, so both
// have to use the same constant.
const char* const reportVariable = "ZEL_CAPTURE_CONTROLS_REPORT";

// Writes each area as "name x y width height;" in recorded order, so a replaced entry and an added
// one look different in the report. A camera without areas gives an empty string.
std::string areasOf (const PluginCaptureCamera& camera)
{
    std::ostringstream out;
    for (const auto& area : camera.focusAreas)
        out << area.name << " " << area.bounds.getX() << " " << area.bounds.getY() << " " << area.bounds.getWidth() << " "
            << area.bounds.getHeight() << ";";
    return out.str();
}

std::string rectText (juce::Rectangle<int> r)
{
    std::ostringstream out;
    out << r.getX() << " " << r.getY() << " " << r.getWidth() << " " << r.getHeight();
    return out.str();
}

// Decides by the first area of that name and does not look at later ones. A missing name gives
// false. The comparison is exact, which works because the integer rectangle is converted to float
// before it.
bool holds (const PluginCaptureCamera& camera, const std::string& name, juce::Rectangle<int> r)
{
    for (const auto& area : camera.focusAreas)
        if (area.name == name)
            return area.bounds == r.toFloat();
    return false;
}

// The two control sets on test parents, joined to the editor, with the controls placed.
struct CaptureScene
{
    // The bounds are set by hand since nothing lays these controls out. The same numbers come back
    // in the expected report and in the holds() calls, so a change here has to be made there as
    // well.
    CaptureScene()
    {
        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        components.getSlider (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS)->setBounds (10, 20, 300, 24);
        components.getSlider (PLUGIN_PARAM_FLOAT_ATTACK)->setBounds (400, 10, 90, 110);
        components.getComboBox (PLUGIN_PARAM_INT_GUARD_MODE)->setBounds (30, 200, 120, 24);
        components.getButton (PLUGIN_PARAM_BOOL_BYPASS)->setBounds (30, 240, 80, 24);
        ranges.getTargetLufsSlider().setBounds (50, 300, 200, 30);
    }

    // Detaches both control sets while everything is still alive. Members are destroyed in reverse
    // order, so the sets go before the editor, which would otherwise be left with pointers to dead
    // observers.
    ~CaptureScene()
    {
        editor->removeObserver (&ranges);
        editor->removeObserver (&components);
    }

    Loudness& engine() { return *processor.getLoudness(); }

    // The order of these members matters: the processor comes first because the editor and the
    // controls are built from it, and the parent comes before the two sets that are given its
    // address.
    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    juce::Component parent;
    LoudnessGuiComponents components { processor, &parent };
    LoudnessGuiRanges ranges { &parent };
};
} // namespace

TEST (LoudnessCaptureControlsChild, RecordsTheControlsOfChangedParameters)
{
    const char* reportPath = childReportPath (reportVariable);
    if (reportPath == nullptr)
        GTEST_SKIP() << "runs only as a child of LoudnessCaptureControls tests";

    // Set before the scene is built, because capture mode keeps the answer of its first query.
    setPluginRunsStandalone (true);
    std::ostringstream report;
    {
        CaptureScene scene;
        auto& editor = *scene.editor;
        auto& layouts = scene.processor.getCaptureFrameWriter().layoutEnabled;
        // Layout 1 stays off on purpose: its line in the report must remain empty while 0 and 3
        // record the same area.
        layouts[0] = layouts[3] = true;
        editor.setCamerasEnabled (true);
        report << (PluginCaptureMode::isCaptureMode() ? "capture" : "normal") << "\n";

        // The range bound is a text box only: recorded by its text box, which fills it.
        editor.addObserver (&scene.components);
        scene.engine().setFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, -25.0f);
        report << "layout 0: " << areasOf (editor.getCamera (0)) << "\n";
        report << "layout 3: " << areasOf (editor.getCamera (3)) << "\n";
        report << "layout 1: " << areasOf (editor.getCamera (1)) << "\n";

        // A second change replaces the entries.
        scene.components.getSlider (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS)->setTopLeftPosition (12, 22);
        // The new value differs from the -25 above, so this is a change again. With the slider
        // moved from (10, 20) to (12, 22), a leftover entry would show up as a second
        // "targetMinLUFS" in the line.
        scene.engine().setFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, -26.0f);
        report << "again: " << areasOf (editor.getCamera (0)) << "\n";

        // A knob by its slider area; a combo box and a button by their bounds.
        auto& attack = *scene.components.getSlider (PLUGIN_PARAM_FLOAT_ATTACK);
        const auto knobArea = LoudnessCaptureControls::sliderArea (attack, scene.engine().getLookAndFeelManager().getLookAndFeel (1));
        scene.engine().setFloat (PLUGIN_PARAM_FLOAT_ATTACK, false, scene.engine().getFloat (PLUGIN_PARAM_FLOAT_ATTACK) + 1.0f);
        // The second condition keeps the check meaningful: if the slider area equalled the bounds,
        // the result could not tell which of the two was recorded.
        report << "knob by its slider area: " << (holds (editor.getCamera (3), "attack", knobArea) && knobArea != attack.getBounds())
               << "\n";
        scene.engine().setInt (PLUGIN_PARAM_INT_GUARD_MODE, 2, false);
        scene.engine().setBool (PLUGIN_PARAM_BOOL_BYPASS, true, false);
        // The two results are printed without a space, so success reads "11".
        report << "combo box and button: " << holds (editor.getCamera (0), "guardMode", { 30, 200, 120, 24 })
               << holds (editor.getCamera (0), "bypass", { 30, 240, 80, 24 }) << "\n";

        // The range set ignores other parameters and records its slider under the pair's name.
        editor.addObserver (&scene.ranges);
        // Counted before the direct calls below, which bypass the engine and hand the range set an
        // index that is not one of its pair. The difference must be 0.
        const auto count = editor.getCamera (0).focusAreas.size();
        scene.ranges.recordFloatControl (50);
        scene.ranges.floatParameterChanged (50, false, 0.0f, 1.0f);
        report << "index 50 adds: " << editor.getCamera (0).focusAreas.size() - count << "\n";
        // Both control sets now observe this parameter and use the same name for it. The entry
        // must end up with the range slider's area, not with the text box placed at (12, 22).
        scene.engine().setFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, -27.0f);
        const auto rangeArea = LoudnessCaptureControls::sliderArea (scene.ranges.getTargetLufsSlider(),
                                                                    scene.engine().getLookAndFeelManager().getLookAndFeel (1));
        report << "range slider: " << holds (editor.getCamera (3), "targetMinLUFS", rangeArea) << " " << rectText (rangeArea) << "\n";

        // From another thread nothing is touched there; the message loop records it.
        std::thread automation ([&] { scene.engine().setFloat (PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, false, -9.0f); });
        automation.join();
        report << "from a thread: " << holds (editor.getCamera (0), "targetMaxLUFS", rangeArea);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        report << " then " << holds (editor.getCamera (0), "targetMaxLUFS", rangeArea) << "\n";

        // A control set whose manager has no editor records nothing, and nothing goes wrong.
        LoudnessInterfaceManager::Pointers pointers;
        pointers.engine = &scene.engine();
        pointers.lookAndFeelManager = &scene.engine().getLookAndFeelManager();
        pointers.processor = &scene.processor;
        LoudnessInterfaceManager withoutEditor (pointers);
        juce::Component otherParent;
        LoudnessGuiComponents other (scene.processor, &otherParent);
        // The scene's own set sees the knee change as well, but its knee slider was never given
        // bounds. An area of 0 0 90 110 could therefore only come from this second set.
        other.getSlider (PLUGIN_PARAM_FLOAT_KNEE)->setBounds (0, 0, 90, 110);
        withoutEditor.addObserver (&other);
        scene.engine().setFloat (PLUGIN_PARAM_FLOAT_KNEE, false, scene.engine().getFloat (PLUGIN_PARAM_FLOAT_KNEE) + 1.0f);
        report << "without an editor: " << holds (editor.getCamera (0), "knee", { 0, 0, 90, 110 }) << "\n";
        // Needed before the block ends: `other` is destroyed before the manager, which would still
        // have it in its list.
        withoutEditor.removeObserver (&other);
    }
    // Written once the scene is gone, so a crash during its teardown also leaves the parent
    // without the expected report.
    std::ofstream (reportPath) << report.str();
}

TEST (LoudnessCaptureControls, InCaptureModeEachChangeRecordsItsControlInTheEnabledLayouts)
{
    // The expected range slider area: its look-and-feel's slider bounds at the slider's place.
    LoudnessAudioProcessor processor;
    LoudnessGuiRanges ranges (nullptr);
    // Has to be the same rectangle as in CaptureScene, since the child computes its area from that
    // one and the texts are compared.
    ranges.getTargetLufsSlider().setBounds (50, 300, 200, 30);
    const auto area = LoudnessCaptureControls::sliderArea (ranges.getTargetLufsSlider(),
                                                          processor.getLoudness()->getLookAndFeelManager().getLookAndFeel (1));
    // With an empty area the comparison with the child's report would prove little.
    ASSERT_FALSE (area.isEmpty());

    EXPECT_EQ (runChildTest ("LoudnessCaptureControlsChild.RecordsTheControlsOfChangedParameters", { "--capture" }, reportVariable),
               "capture\n"
               "layout 0: targetMinLUFS 10 20 300 24;\n"
               "layout 3: targetMinLUFS 10 20 300 24;\n"
               "layout 1: \n"
               "again: targetMinLUFS 12 22 300 24;\n"
               "knob by its slider area: 1\n"
               "combo box and button: 11\n"
               "index 50 adds: 0\n"
               "range slider: 1 " + rectText (area) + "\n"
               "from a thread: 0 then 1\n"
               "without an editor: 0\n");
}

TEST (LoudnessCaptureControls, OutsideCaptureModeNothingIsRecorded)
{
    // The rest holds only if the test program itself was started without "--capture".
    ASSERT_FALSE (PluginCaptureMode::isCaptureMode());
    CaptureScene scene;
    auto& editor = *scene.editor;
    scene.processor.getCaptureFrameWriter().layoutEnabled[0] = true;
    editor.setCamerasEnabled (true);
    EXPECT_FALSE (editor.getCamera (0).enabled) << "cameras switch only in capture mode";
    // Switched on by hand so that a disabled camera cannot be the reason why nothing is recorded.
    // Only the capture mode is left to prevent it.
    editor.getCamera (0).enabled = true;

    editor.addObserver (&scene.components);
    editor.addObserver (&scene.ranges);
    scene.engine().setFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, -25.0f);
    scene.engine().setInt (PLUGIN_PARAM_INT_GUARD_MODE, 2, false);
    std::thread automation ([&] { scene.engine().setFloat (PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, false, -9.0f); });
    automation.join();
    // Gives a recording posted from the other thread the chance to arrive before the list is found
    // empty.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_TRUE (editor.getCamera (0).focusAreas.empty());

    // Calls the editor directly, without a control set in between, to show that the editor refuses
    // the area itself.
    editor.recordFocusBounds ("any", { 1.0f, 1.0f }, { 5.0f, 5.0f });
    EXPECT_TRUE (editor.getCamera (0).focusAreas.empty());
}
