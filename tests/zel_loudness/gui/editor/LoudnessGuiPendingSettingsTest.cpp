// The latency settings that wait for Apply: which edits count as pending, what Apply asks and
// writes, what Discard puts back, and the buttons the standard GUI shows for them, on the real
// control set of a real processor (and of one bound to ARA targets of the in-process host).

#include "gui/editor/LoudnessGuiPendingSettings.h"

#include "../../ara/AraTaskHost.h"

#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessInterfaceManager.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/PluginProgressWindow.h"
#include "gui/editor/LoudnessGuiComponents.h"
#include "util/PluginHostKind.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include "ReviewImages.h"
#include "ScopedTempFolder.h"
#include "TestWavFiles.h"
#include "QuietProgress.h"
#include "MessageDispatch.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The cast also covers the case of no modal component at all, so null means that no question is
// open; the tests use it both to find the alert and to prove that none was shown.
juce::AlertWindow* openAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

// Ends the open alert as its button with that result would.
void answer (int result)
{
    auto* alert = openAlert();
    // A fatal assertion in a helper leaves only the helper: the test that called it runs on after
    // a missing alert, with the failure recorded.
    ASSERT_NE (alert, nullptr);
    // The result reaches the alert's callback through the message queue, so messages have to run
    // before the caller may check what the answer did.
    alert->exitModalState (result);
    dispatch (40);
}

// Holds a process-wide setting for one scope. `previous` is initialised before the constructor
// body writes the new value, so the destructor puts back what the scope found, also when an
// assertion leaves the test early.
struct VelocitySetting
{
    explicit VelocitySetting (bool on) : previous (LoudnessGlobals::getVelocitySensitiveKnobs())
    {
        LoudnessGlobals::setVelocitySensitiveKnobs (on);
    }
    ~VelocitySetting() { LoudnessGlobals::setVelocitySensitiveKnobs (previous); }
    bool previous;
};

// The same scoped pattern for the flag that decides whether the code behaves as the stand-alone
// program. It has to stay alive until the click on Apply has been dispatched, not just until it
// was triggered.
struct StandaloneMode
{
    explicit StandaloneMode (bool on) : previous (pluginRunsStandalone()) { setPluginRunsStandalone (on); }
    ~StandaloneMode() { setPluginRunsStandalone (previous); }
    bool previous;
};

// The control set as the standard GUI holds it: showing the processor's engine, bound to the
// host parameters with the pending ones left unbound (floats only take their range and text),
// loaded from the parameters, and the pending settings built on it.
struct PendingRig
{
    // The initialisers run in the order of the member declarations below: `components` needs `gui`
    // as its parent, and `pending` needs both of them, while its callback counts into
    // `pageRefreshes`.
    explicit PendingRig (LoudnessAudioProcessor& processorToUse)
        : processor (processorToUse), components (processorToUse, &gui),
          pending (processorToUse, components, gui, [this] { ++pageRefreshes; })
    {
        LoudnessInterfaceManager::Pointers shown;
        shown.engine = &engine();
        shown.lookAndFeelManager = &engine().getLookAndFeelManager();
        shown.processor = &processor;
        set = std::make_unique<LoudnessInterfaceManager> (shown);
        set->addObserver (&components);

        auto& flags = engine();
        // A fully bound control (2) writes its parameter with the edit itself, which would leave
        // nothing to wait for Apply. So a deferred float answers 1, a deferred combo box or button
        // answers 0, and the rest answer 2.
        components.attachParameters (
            processor, [&flags] (int i, juce::Slider&) { return flags.floatLatencyDeferred (i) ? 1 : 2; },
            [&flags] (int i, juce::ComboBox&) { return flags.intLatencyDeferred (i) ? 0 : 2; },
            [&flags] (int i) { return flags.boolLatencyDeferred (i) ? 0 : 2; });
        gui.setSize (800, 420);
        pending.build();
        // Loads the controls from the parameters after the build. Without a notification the
        // pending handlers stay quiet, so a fresh rig starts with `pageRefreshes` at 0, which some
        // tests compare against directly.
        pending.revertPendingSettings (juce::dontSendNotification);
    }

    Loudness& engine() { return *processor.getLoudness(); }
    juce::Slider& blockSize() { return *components.getSlider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE); }
    juce::ComboBox& blockSizeUnits() { return *components.getComboBox (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS); }
    juce::ToggleButton& delayCompensation() { return *components.getButton (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION); }

    bool applyEnabled() { return pending.getApplyButton().isEnabled(); }
    bool discardEnabled() { return pending.getDiscardButton().isEnabled(); }

    // A block size edit that differs from the parameter.
    float editBlockSize()
    {
        // A parameter at 512 gives an edit to 256, any other value an edit to 512, so the edit is
        // never a no-op. Both are exact in float and double, which lets the tests compare them
        // with EXPECT_EQ.
        const float edited = engine().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE) == 512.0f ? 256.0f : 512.0f;
        // The synchronous notification runs the pending handler before this returns, so a caller
        // can check the Apply button without dispatching messages.
        blockSize().setValue (edited, juce::sendNotificationSync);
        return edited;
    }

    // The order matters at both ends: members are destroyed in reverse, so `set`, which has
    // `components` as its observer, goes first, then `pending`, then the controls, and `gui`,
    // their parent, after them.
    LoudnessAudioProcessor& processor;
    juce::Component gui;
    LoudnessGuiComponents components;
    int pageRefreshes = 0;
    LoudnessGuiPendingSettings pending;
    std::unique_ptr<LoudnessInterfaceManager> set;
};

// One processor serves a whole test, also where the test builds several rigs in a row. Parameter
// values and an open file therefore carry over from one rig to the next, while the controls are
// built anew.
struct PendingSettingsTest : testing::Test
{
    // `receiver` is declared after `processor` and so is destroyed before it. The destructor body
    // runs ahead of both and clears the pointer, so the audio file never holds one to a dead
    // receiver.
    ~PendingSettingsTest() override { processor.getAudioFile()->progressReceiver = nullptr; }

    // Opens a short tone in the processor's own audio file, loaded before it returns.
    void openFile()
    {
        // The file's existence doubles as the mark that the set-up is done: the first call writes
        // the tone, installs the receiver and prepares the processor, and later calls in the same
        // test just open the file again.
        if (! wav.existsAsFile())
        {
            ASSERT_TRUE (TestWavFiles::write (wav, TestWavFiles::sineFile (2, 4800, 48000, 0.25, 440.0, 16, false)));
            processor.getAudioFile()->progressReceiver = &receiver;
            processor.prepareToPlay (48000.0, 512);
        }
        processor.openAudioFiles (juce::StringArray (wav.getFullPathName()));
        // Failing here returns from this helper alone, which is why callers look at
        // HasFatalFailure() before they go on.
        ASSERT_TRUE (processor.getAudioFile()->isOpen());
    }

    LoudnessAudioProcessor processor { "ZELTest" };
    // `folder` has to stand before `wav`, whose initialiser asks it for the path.
    const ScopedTempFolder folder { "pending-settings" };
    const juce::File wav = folder.file ("tone.wav");
    PluginProgressWindow::Receiver receiver = quietProgressReceiver();
};

// Every parameter write of a store, in order, as "float 0", "int 0", "bool 2".
struct WriteRecorder : PluginParamsListener
{
    void floatParameterChanged (int index, bool, float, float) override { writes.push_back ("float " + std::to_string (index)); }
    void intParameterChanged (int index, int, int, bool) override { writes.push_back ("int " + std::to_string (index)); }
    void boolParameterChanged (int index, bool, bool, bool) override { writes.push_back ("bool " + std::to_string (index)); }
    std::vector<std::string> writes;
};

// Looks at direct children only, not at deeper descendants, and returns the first match in child
// order, or null. That is enough here: the call-out box sits in the GUI itself and the selector
// sits in the box itself.
juce::Component* findChild (juce::Component& parent, const std::function<bool (juce::Component&)>& match)
{
    for (auto* child : parent.getChildren())
        if (match (*child))
            return child;
    return nullptr;
}

// Null means that no picker has opened its selector, which the dark mode test uses to check that
// Cancel opens nothing.
juce::CallOutBox* openCallOut (juce::Component& gui)
{
    return dynamic_cast<juce::CallOutBox*> (
        findChild (gui, [] (juce::Component& c) { return dynamic_cast<juce::CallOutBox*> (&c) != nullptr; }));
}

juce::ColourSelector* selectorIn (juce::CallOutBox& box)
{
    return dynamic_cast<juce::ColourSelector*> (
        findChild (box, [] (juce::Component& c) { return dynamic_cast<juce::ColourSelector*> (&c) != nullptr; }));
}

void closeCallOut (juce::Component& gui)
{
    // Without an open box this just dispatches messages. With one, the end of its modal state is
    // handled in the dispatch, so pointers to the box or its selector are not to be used
    // afterwards; the tests look both up again.
    if (auto* box = openCallOut (gui))
        box->exitModalState (0);
    dispatch (40);
}

// Keeps the selector's name with each colour, because the name is what tells the roles apart.
// Change messages from any other kind of broadcaster are ignored.
struct ColourRecorder : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster* source) override
    {
        if (auto* selector = dynamic_cast<juce::ColourSelector*> (source))
            seen.push_back ({ selector->getName(), selector->getCurrentColour() });
    }
    std::vector<std::pair<juce::String, juce::Colour>> seen;
};
} // namespace

//==================================================================================================
TEST_F (PendingSettingsTest, BuildsTheButtonsAsThemedChildrenOfTheGuiWithApplyAndDiscardDisabled)
{
    for (const bool velocity : { true, false })
    {
        SCOPED_TRACE (velocity ? "velocity on" : "velocity off");
        // The build reads the setting while it would otherwise hold the settings mutex itself.
        const VelocitySetting setting (velocity);
        PendingRig rig (processor);
        auto& pending = rig.pending;
        auto& manager = rig.engine().getLookAndFeelManager();

        // `key` is what the look-and-feel manager is asked for. For a picker it equals the role, 0
        // to 3; Apply and Discard share key 1 with the normal colour's picker.
        struct Case
        {
            juce::Button& button;
            const char* name;
            const char* text;
            const char* tooltip;
            int key;
        };
        const Case cases[] {
            { pending.getApplyButton(), "Settings apply", "Apply", "Apply settings changes", 1 },
            { pending.getDiscardButton(), "Settings discard", "Discard", "Discard settings changes", 1 },
            { pending.getColourPicker (0), "m_sourceColorPicker", "", "Source color picker", 0 },
            { pending.getColourPicker (1), "m_normalColorPicker", "", "Normal color picker", 1 },
            { pending.getColourPicker (2), "m_targetColorPicker", "", "Target color picker", 2 },
            { pending.getColourPicker (3), "m_outputColorPicker", "", "Output color picker", 3 },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            EXPECT_EQ (c.button.getName(), c.name);
            EXPECT_EQ (c.button.getButtonText(), c.text);
            EXPECT_EQ (c.button.getTooltip(), c.tooltip);
            // Compares addresses: the button has to use the manager's own object for that key, as
            // an equal-looking copy would not take part in the manager's later colour changes.
            EXPECT_EQ (&c.button.getLookAndFeel(), &manager.getLookAndFeel (c.key));
            EXPECT_EQ (c.button.getParentComponent(), &rig.gui);
            EXPECT_TRUE (c.button.isVisible());
        }
        for (int role = 0; role < 4; ++role)
        {
            auto& picker = pending.getColourPicker (role);
            // JUCE's edge flags are left 1, right 2, top 4 and bottom 8, so 15 says that the
            // picker is joined to a neighbour on all four sides.
            EXPECT_EQ (picker.getConnectedEdgeFlags(), 15) << role;
            // A property that was never set reads as a void var, which converts to false, so this
            // also fails when the mark is missing.
            EXPECT_TRUE (static_cast<bool> (picker.getProperties()["themed"])) << role;
        }

        EXPECT_FALSE (rig.applyEnabled());
        EXPECT_FALSE (rig.discardEnabled());

        auto& toggle = pending.getVelocityToggle();
        EXPECT_EQ (toggle.getName(), "Velocity sensitive knobs");
        EXPECT_EQ (toggle.getButtonText(), "Velocity sensitive knobs");
        EXPECT_EQ (toggle.getToggleState(), velocity);
        EXPECT_EQ (toggle.getParentComponent(), &rig.gui);
        EXPECT_EQ (rig.pageRefreshes, 0) << "the toggle was set without a notification";
    }
}

TEST (LoudnessGuiPendingSettings, AFloatEditIsPendingFromOneThousandthOnOrWithANaNOnOneSideOnly)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        double control;
        float parameter;
        bool differs;
    };
    // The rows stay clear of the limit on both sides: 0.0005 away is no edit, 0.002 away is one.
    // 0.1 against 0.1f differs by about 1.5e-9, pure conversion error. A comparison of a
    // difference with NaN is false whatever the limit, so the NaN rows need a rule of their own:
    // one side counts as an edit, both sides do not.
    const Case cases[] {
        { 1024.0, 1024.0f, false },  { 1024.0005, 1024.0f, false }, { 1023.9995, 1024.0f, false },
        { 1024.002, 1024.0f, true }, { 1023.998, 1024.0f, true },   { 0.1, 0.1f, false },
        { nan, 1024.0f, true },      { 1024.0, nan, true },         { nan, nan, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LoudnessGuiPendingSettings::floatDiffers (c.control, c.parameter), c.differs)
            << c.control << " against " << c.parameter;
}

TEST_F (PendingSettingsTest, EachPendingControlEnablesApplyUntilItIsSetBackAndChangesNoParameter)
{
    PendingRig rig (processor);
    auto& engine = rig.engine();
    const float blockSize = engine.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE);
    const int units = engine.getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS);
    const bool compensation = engine.getBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION);
    // The first case adds 300 to this value. With an infinite block size the sum would be the same
    // value again and the edit would change nothing.
    ASSERT_TRUE (std::isfinite (blockSize));

    struct Case
    {
        const char* what;
        std::function<void()> edit, setBack;
    };
    // A starting value of 128 would be dragged to 428 and back to 128.0004, which is within the
    // tolerance and so no longer pending. The unit moves to index 1, or to 2 if it is already at
    // 1, so that it differs from the parameter in either case.
    const Case cases[] {
        { "block size dragged away and back to within 0.001",
          [&] { rig.blockSize().setValue (blockSize + 300.0, juce::sendNotificationSync); },
          [&] { rig.blockSize().setValue (blockSize + 0.0004, juce::sendNotificationSync); } },
        { "block size unit", [&] { rig.blockSizeUnits().setSelectedItemIndex (units == 1 ? 2 : 1, juce::sendNotificationSync); },
          [&] { rig.blockSizeUnits().setSelectedItemIndex (units, juce::sendNotificationSync); } },
        { "delay compensation", [&] { rig.delayCompensation().setToggleState (! compensation, juce::sendNotificationSync); },
          [&] { rig.delayCompensation().setToggleState (compensation, juce::sendNotificationSync); } },
    };
    // The cases share one rig. Each one has to end with nothing pending, otherwise the next would
    // find Apply enabled before its own edit.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int pagesBefore = rig.pageRefreshes;
        c.edit();
        EXPECT_TRUE (rig.pending.isPending());
        EXPECT_TRUE (rig.applyEnabled());
        EXPECT_TRUE (rig.discardEnabled());
        // An edit may refresh the page more than once, so the test asks for an increase rather
        // than an exact count.
        EXPECT_GT (rig.pageRefreshes, pagesBefore);
        // The edit lives in the control alone until Apply. As no parameter moves, the values read
        // at the start also remain the right ones for the later cases to go back to.
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), blockSize);
        EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS), units);
        EXPECT_EQ (engine.getBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION), compensation);

        c.setBack();
        // Pending is the result of comparing controls with parameters, not a flag that an edit
        // leaves behind, so setting the control back is enough to clear it.
        EXPECT_FALSE (rig.pending.isPending());
        EXPECT_FALSE (rig.applyEnabled());
        EXPECT_FALSE (rig.discardEnabled());
    }
}

TEST_F (PendingSettingsTest, PhaseModeAndTheBoundParametersNeverEnableApply)
{
    PendingRig rig (processor);
    auto& engine = rig.engine();
    // Flagged as changing the latency, but not deferred.
    ASSERT_TRUE (engine.intAffectsLatency (PLUGIN_PARAM_INT_PHASE_MODE));
    // Both flags matter: "affects latency" alone does not make a setting wait for Apply, only
    // "deferred" does. If the phase mode became deferred, the test would have lost its subject, so
    // it stops here.
    ASSERT_FALSE (engine.intLatencyDeferred (PLUGIN_PARAM_INT_PHASE_MODE));

    auto& phaseMode = *rig.components.getComboBox (PLUGIN_PARAM_INT_PHASE_MODE);
    ASSERT_GT (phaseMode.getNumItems(), 1);
    phaseMode.setSelectedItemIndex (engine.getInt (PLUGIN_PARAM_INT_PHASE_MODE) == 0 ? 1 : 0, juce::sendNotificationSync);
    EXPECT_EQ (rig.pageRefreshes, 0) << "no pending handler on its control";
    // No handler ran for this control, so the evaluation is started by hand. Otherwise the
    // disabled button would prove only that nobody had looked.
    rig.pending.pendingSettingsChanged();
    EXPECT_FALSE (rig.pending.isPending());
    EXPECT_FALSE (rig.applyEnabled());

    // A float that the host sees goes through its binding at once.
    int bound = -1;
    // Takes the first float that is not deferred, has a host parameter and is not an output. The
    // `bound < 0` condition ends the search at the first hit, and -1 is left over if there is
    // none, which the assertion below catches.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT && bound < 0; ++i)
        if (! engine.floatLatencyDeferred (i) && processor.getHostFloatParameter (i) != nullptr
            && ! LoudnessAudioProcessor::isOutputParameter (1, i))
            bound = i;
    ASSERT_GE (bound, 0);
    auto& slider = *rig.components.getSlider (bound);
    // Goes to the minimum, or to the maximum if the slider already stands at the minimum, so the
    // value really changes wherever the default lies.
    const double target = slider.getValue() == slider.getMinimum() ? slider.getMaximum() : slider.getMinimum();
    slider.setValue (target, juce::sendNotificationSync);
    EXPECT_NEAR (engine.getFloat (bound), target, 1.0e-3) << floatParameterId (bound);
    rig.pending.pendingSettingsChanged();
    EXPECT_FALSE (rig.applyEnabled());
    EXPECT_FALSE (rig.discardEnabled());
}

TEST_F (PendingSettingsTest, ApplyWritesTheFloatsThenTheIntsThenTheBoolsAndDisablesItself)
{
    PendingRig rig (processor);
    auto& engine = rig.engine();
    const float edited = rig.editBlockSize();
    const int units = engine.getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS) == 1 ? 2 : 1;
    rig.blockSizeUnits().setSelectedItemIndex (units, juce::sendNotificationSync);
    const bool compensation = ! engine.getBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION);
    rig.delayCompensation().setToggleState (compensation, juce::sendNotificationSync);

    WriteRecorder recorder;
    engine.addListener (recorder);
    // triggerClick() only posts the click; it runs, and Apply with it, in the dispatch that
    // follows. The recorder has to be listening until then.
    rig.pending.getApplyButton().triggerClick();
    dispatch (40);
    engine.removeListener (recorder);

    EXPECT_EQ (openAlert(), nullptr) << "nothing to lose: no question";
    // The indexes of the block size, its unit and the delay compensation, spelled out in the order
    // in which Apply has to write them.
    const std::vector<std::string> pendingWrites { "float 0", "int 0", "bool 2" };
    std::vector<std::string> seen;
    // Applying may write other parameters as well, and those are left out. Repeated writes of the
    // three are kept, so a second write of one of them fails the comparison just as a wrong order
    // does.
    for (const auto& write : recorder.writes)
        if (std::find (pendingWrites.begin(), pendingWrites.end(), write) != pendingWrites.end())
            seen.push_back (write);
    EXPECT_EQ (seen, pendingWrites);

    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), edited);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS), units);
    EXPECT_EQ (engine.getBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION), compensation);
    EXPECT_FALSE (rig.applyEnabled());
    EXPECT_FALSE (rig.discardEnabled());
    EXPECT_EQ (rig.blockSize().getValue(), edited);
}

TEST_F (PendingSettingsTest, AChangeOfTheBlockSizeElsewhereDiscardsTheEditThroughAPostedDiscardClick)
{
    PendingRig rig (processor);
    auto& engine = rig.engine();
    const float edited = rig.editBlockSize();
    ASSERT_TRUE (rig.applyEnabled());

    // What the standard GUI's parameter listener does for a latency float changed elsewhere.
    struct DiscardOnLatencyChange : PluginParamsListener
    {
        DiscardOnLatencyChange (Loudness& e, juce::Button& d) : engine (e), discard (d) {}
        void floatParameterChanged (int index, bool, float, float) override
        {
            // Runs inside the parameter write, where the controls must not be touched; the posted
            // click leaves that work to the message loop.
            if (engine.floatAffectsLatency (index))
                discard.triggerClick();
        }
        Loudness& engine;
        juce::Button& discard;
    } listener (engine, rig.pending.getDiscardButton());

    engine.addListener (listener);
    // Differs from the edit in both cases: an edit to 512 meets 256 from the host, an edit to 256
    // meets 128. The slider's value then shows which of the two won.
    const float fromHost = edited == 256.0f ? 128.0f : 256.0f;
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, nullptr, fromHost);
    // The click is already queued and does not need the listener any more, so the removal does not
    // cancel it.
    engine.removeListener (listener);

    EXPECT_EQ (rig.blockSize().getValue(), edited) << "the click is posted, not run by the writer";
    EXPECT_TRUE (rig.applyEnabled());

    dispatch (40);
    // Discard copies from the parameter to the control. The other direction would overwrite the
    // host's value with the edit.
    EXPECT_EQ (rig.blockSize().getValue(), fromHost);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), fromHost);
    EXPECT_FALSE (rig.pending.isPending());
    EXPECT_FALSE (rig.applyEnabled());
    EXPECT_FALSE (rig.discardEnabled());
}

TEST_F (PendingSettingsTest, OnlyTheStandaloneProgramAsksBeforeClosingAnOpenFile)
{
    struct Case
    {
        const char* what;
        bool standalone, fileOpen, asks;
    };
    // The order counts, since the cases share the processor: the first two end with the file
    // closed by Apply, which is what lets the last one start without a file.
    const Case cases[] {
        { "stand-alone program with a file open", true, true, true },
        { "plug-in with a file open", false, true, false },
        { "stand-alone program without a file", true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const StandaloneMode mode (c.standalone);
        PendingRig rig (processor);
        if (c.fileOpen)
        {
            openFile();
            if (HasFatalFailure())
                return;
        }

        // Read anew for each case, because every case applies its edit. Starting from 128, for
        // example, the edits would be 512, then 256, then 512 again.
        const float before = rig.engine().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE);
        const float edited = rig.editBlockSize();
        rig.pending.getApplyButton().triggerClick();
        dispatch (40);

        if (c.asks)
        {
            auto* alert = openAlert();
            ASSERT_NE (alert, nullptr);
            EXPECT_EQ (alert->getName(), "Apply settings changes");
            EXPECT_EQ (alert->getNumButtons(), 2);
            // The prompt doubles as the decision: a text means that Apply asks first, an empty
            // string, as in the other branch, that it applies at once.
            EXPECT_EQ (processor.applyARASettingsPrompt(),
                       "These changes affect plug-in latency or optimization. Press OK to close the current audio file "
                       "and apply them, or Cancel to discard the changes.");

            // Cancel refuses this one attempt but does not discard: the edit stays in the control
            // and both buttons stay enabled, so that the next click can ask the same question
            // again.
            answer (0);
            EXPECT_TRUE (processor.getAudioFile()->isOpen()) << "Cancel";
            EXPECT_EQ (rig.engine().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), before) << "Cancel";
            EXPECT_EQ (rig.blockSize().getValue(), edited) << "Cancel";
            EXPECT_TRUE (rig.applyEnabled()) << "Cancel";
            EXPECT_TRUE (rig.discardEnabled()) << "Cancel";

            rig.pending.getApplyButton().triggerClick();
            dispatch (40);
            answer (1);
        }
        else
        {
            EXPECT_EQ (openAlert(), nullptr);
            EXPECT_EQ (processor.applyARASettingsPrompt(), "");
        }

        // Reached by all three cases. In the plug-in the open file is closed without a question,
        // so only the stand-alone user gets the chance to keep it.
        EXPECT_FALSE (processor.getAudioFile()->isOpen());
        EXPECT_EQ (rig.engine().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), edited);
        EXPECT_FALSE (rig.applyEnabled());
    }
}

TEST_F (PendingSettingsTest, AQuestionLeftOpenAppliesNothingOnceTheGuiIsGone)
{
    const StandaloneMode mode (true);
    openFile();
    if (HasFatalFailure())
        return;

    const float before = processor.getLoudness()->getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE);
    {
        // The inner scope destroys the controls and the pending settings while the alert is still
        // open. The processor and its file outlive them, so the test can tell whether a late OK
        // still acts.
        PendingRig rig (processor);
        rig.editBlockSize();
        rig.pending.getApplyButton().triggerClick();
        dispatch (40);
        ASSERT_NE (openAlert(), nullptr);
    }
    // The callback now runs after its GUI has gone. It has to notice that and do nothing, neither
    // closing the file nor writing the block size.
    answer (1);
    EXPECT_TRUE (processor.getAudioFile()->isOpen());
    EXPECT_EQ (processor.getLoudness()->getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), before);
}

TEST (LoudnessGuiPendingSettingsARA, OKAppliesOnlyToTheTargetTheQuestionWasAbout)
{
    struct Case
    {
        const char* what;
        bool analysed;
        int rebindTo;  // -1 stays, 0 the track, 1 unbound
        bool asks, applies;
    };
    const Case cases[] {
        { "a clip that is only bound applies without asking", false, -1, false, true },
        { "an analysed clip asks, and OK applies", true, -1, true, true },
        { "bound to the track before OK", true, 0, true, false },
        { "unbound before OK", true, 1, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new host per case, so that neither the analysis nor a changed binding reaches the next
        // one.
        AraTaskHost h;
        h.select ({ h.clipRef });
        ASSERT_EQ (h.processor.getARATargetAttached(), h.clip);
        if (c.analysed)
        {
            // Only a started clip analyses what it loads.
            h.clip->markARATargetStarted();
            ASSERT_TRUE (h.prepare (*h.clip));
        }

        PendingRig rig (h.processor);
        // Read from the clip itself and not through the processor, whose bound target changes in
        // the last two cases. The track's and the processor's own engine are watched too, to catch
        // an edit written to the wrong place.
        auto& clipEngine = h.clip->getLoudness();
        const float before = clipEngine.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE);
        const float trackBefore = h.track->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE);
        const float ownBefore = h.processor.getLoudnessDefault().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE);
        const float edited = rig.editBlockSize();
        rig.pending.getApplyButton().triggerClick();
        dispatch (40);

        if (c.asks)
        {
            ASSERT_NE (openAlert(), nullptr);
            EXPECT_EQ (h.processor.applyARASettingsPrompt(),
                       "Applying these settings discards its analysis, its optimization, and any frozen render. This clip "
                       "will pass audio through unprocessed. Press OK to apply, or Cancel to leave it unchanged.");
            // Changes the binding while the question is open. The question was about the clip, so
            // the OK that follows must reach neither the clip, which is no longer bound, nor the
            // track that took its place.
            if (c.rebindTo == 0)
                h.processor.bindARATarget (h.track);
            else if (c.rebindTo == 1)
                h.processor.bindARATarget (nullptr);
            answer (1);
        }
        EXPECT_EQ (openAlert(), nullptr);

        EXPECT_EQ (clipEngine.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), c.applies ? edited : before);
        EXPECT_EQ (h.track->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), trackBefore);
        EXPECT_EQ (h.processor.getLoudnessDefault().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), ownBefore);
        // An OK that no longer fits its target leaves the edit pending, so Apply stays enabled;
        // after a real Apply it is disabled.
        EXPECT_EQ (rig.applyEnabled(), ! c.applies);
    }
}

TEST (LoudnessGuiPendingSettingsARA, TheQuestionNamesTheLevelOfTheBoundTarget)
{
    AraTaskHost h;
    h.select ({ h.clipRef });
    ASSERT_EQ (h.processor.getARATargetMode(), ARA_TARGET_MODE_PLAYBACK_REGION);

    struct Case
    {
        LoudnessARATarget* target;
        const char* level;
    };
    // All three are bound while the selection stays at the clip level, so a prompt built from the
    // selected level would say "clip" each time and fail for the track and the source.
    const Case cases[] { { h.clip, "clip" }, { h.track, "track" }, { h.source, "source" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        // A committed render is enough to be lost; the clip level stays the selected one.
        c.target->setARATargetStage (ARA_TARGET_STAGE_COMMITTED);
        h.processor.bindARATarget (c.target);
        ASSERT_EQ (h.processor.getARATargetAttached(), c.target);
        EXPECT_EQ (h.processor.applyARASettingsPrompt(),
                   "Applying these settings discards its analysis, its optimization, and any frozen render. This "
                       + juce::String (c.level)
                       + " will pass audio through unprocessed. Press OK to apply, or Cancel to leave it unchanged.");
        // Back to no stage while still bound: the same target now has nothing to lose and the
        // prompt becomes empty, which shows that the stage and not the binding brings up the
        // question.
        c.target->setARATargetStage (ARA_TARGET_STAGE_NONE);
        EXPECT_EQ (h.processor.applyARASettingsPrompt(), "") << "only bound, nothing to lose";
    }
    h.processor.bindARATarget (nullptr);
}

TEST_F (PendingSettingsTest, APickerOpensTheSelectorOfItsRoleAfterLeavingDarkMode)
{
    PendingRig rig (processor);
    auto& engine = rig.engine();
    auto& manager = engine.getLookAndFeelManager();
    // Brings the manager's base colours in line with the parameters first, as the selector's
    // colour is compared with them below.
    manager.loadColoursFromParams (engine);
    ColourRecorder recorder;
    rig.pending.setColourChangeListener (&recorder);
    // A call-out box takes the keyboard focus, which needs a window.
    rig.gui.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    rig.gui.setVisible (true);
    // The selector shows its colour with full alpha, so the manager's colours are made opaque
    // before they are compared with it.
    const auto opaque = [] (juce::Colour c) { return c.withAlpha (static_cast<juce::uint8> (0xff)); };

    // Light: the selector opens at once, at the button, showing the role's colour.
    engine.setDarkMode (false);
    dispatch (40);
    rig.pending.getColourPicker (0).triggerClick();
    dispatch (40);
    auto* box = openCallOut (rig.gui);
    ASSERT_NE (box, nullptr);
    auto* selector = selectorIn (*box);
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getName(), "source");
    EXPECT_EQ (selector->getCurrentColour(), opaque (manager.baseColourFor (0)));
    EXPECT_EQ (selector->getWidth(), 300);
    EXPECT_EQ (selector->getHeight(), 400);

    selector->setCurrentColour (juce::Colour (16, 32, 48));
    // JUCE delivers change messages asynchronously and merges those still waiting, so the recorder
    // has nothing before this dispatch and exactly one entry after it.
    dispatch (40);
    ASSERT_EQ (recorder.seen.size(), 1u);
    EXPECT_EQ (recorder.seen[0].first, "source");
    EXPECT_EQ (recorder.seen[0].second, juce::Colour (16, 32, 48));
    closeCallOut (rig.gui);

    // Dark: Cancel keeps dark mode and opens nothing; OK keeps the dark colours as the theme.
    engine.setDarkMode (true);
    dispatch (40);
    // Taken before dark mode is left, since these shown colours are what OK has to turn into the
    // theme and could not be read from the manager as dark colours later.
    std::array<juce::Colour, 4> dark;
    for (int role = 0; role < 4; ++role)
        dark[static_cast<size_t> (role)] = manager.colourFor (role);
    // If the dark and the base colour were equal, the checks after OK would pass without anything
    // having been carried over.
    ASSERT_NE (opaque (dark[1]), opaque (manager.baseColourFor (1))) << "dark mode shows colours of its own";

    rig.pending.getColourPicker (2).triggerClick();
    dispatch (40);
    auto* warning = openAlert();
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (warning->getName(), "Dark mode warning");
    EXPECT_EQ (&warning->getLookAndFeel(), &manager.getLookAndFeel (2));
    answer (0);
    EXPECT_TRUE (engine.isDarkMode());
    EXPECT_EQ (openCallOut (rig.gui), nullptr);

    rig.pending.getColourPicker (2).triggerClick();
    dispatch (40);
    answer (1);
    EXPECT_FALSE (engine.isDarkMode());
    for (int role = 0; role < 4; ++role)
    {
        const auto colour = dark[static_cast<size_t> (role)];
        EXPECT_EQ (manager.baseColourFor (role), colour) << role;
        // Each role has three consecutive floats, red first and blue two further on. Role 2, the
        // target, starts at SOURCE_R + 6 and has its blue at SOURCE_R + 8.
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role), colour.getRed()) << role;
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role + 2), colour.getBlue()) << role;
    }
    // The box opens only after OK, and it has to show the dark colour that was just taken over,
    // not the base colour the role had before.
    box = openCallOut (rig.gui);
    ASSERT_NE (box, nullptr);
    selector = selectorIn (*box);
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getName(), "target");
    EXPECT_EQ (selector->getCurrentColour(), opaque (dark[2]));
    closeCallOut (rig.gui);
    rig.gui.removeFromDesktop();
}

TEST_F (PendingSettingsTest, ApplyAndDiscardShowThePendingStateOnScreen)
{
    PendingRig rig (processor);
    auto& engine = rig.engine();
    engine.getLookAndFeelManager().loadColoursFromParams (engine);

    rig.gui.setSize (420, 40);
    rig.pending.getApplyButton().setBounds (10, 10, 80, 22);
    rig.pending.getDiscardButton().setBounds (100, 10, 80, 22);
    // The pickers start at 190, 214, 238 and 262 and end at 286, before the toggle at 290. Nothing
    // overlaps, so each area compared below shows one button alone.
    for (int role = 0; role < 4; ++role)
        rig.pending.getColourPicker (role).setBounds (190 + 24 * role, 10, 24, 22);
    rig.pending.getVelocityToggle().setBounds (290, 10, 120, 22);

    // At scale 1 one image pixel is one GUI pixel, so the buttons' bounds, which are relative to
    // the GUI, can be used directly as areas of the image.
    const auto snapshot = [&rig] { return rig.gui.createComponentSnapshot (rig.gui.getLocalBounds(), true, 1.0f); };
    const auto sameArea = [] (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        // Right and bottom are exclusive, and a single differing pixel is enough for a mismatch.
        // An empty area would count as the same, so the bounds have to be set before the areas are
        // taken.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    const auto applyArea = rig.pending.getApplyButton().getBounds();
    const auto discardArea = rig.pending.getDiscardButton().getBounds();

    const auto idle = snapshot();
    rig.editBlockSize();
    const auto edited = snapshot();
    // Synchronous, so that the buttons are disabled again before the next snapshot is taken.
    rig.pending.revertPendingSettings (juce::sendNotificationSync);
    const auto reverted = snapshot();

    const auto pictures = reviewImageFolder ("pending-settings");
    ASSERT_TRUE (pictures.createDirectory());
    EXPECT_TRUE (writePng (idle, pictures.getChildFile ("idle.png")));
    EXPECT_TRUE (writePng (edited, pictures.getChildFile ("edited.png")));

    EXPECT_FALSE (sameArea (idle, edited, applyArea)) << "Apply lights up for an edit";
    EXPECT_FALSE (sameArea (idle, edited, discardArea));
    EXPECT_TRUE (sameArea (idle, reverted, applyArea)) << "and greys out once it is discarded";
    EXPECT_TRUE (sameArea (idle, reverted, discardArea));
    EXPECT_TRUE (sameArea (idle, edited, rig.pending.getColourPicker (0).getBounds())) << "the pickers stay as they are";
}
