// The standard GUI's header combo boxes on a real editor: what they hold, how the preset choice
// steps and is picked by name and number, and how the header refresh turns a pending preset into
// a loaded one: at once, or after the "Load preset?" question when it would discard an analysis,
// with the host told of the program change. Also what the "Presets ..." button says and the
// preset services the browser lists by.

#include "gui/editor/LoudnessGuiStandard.h"

#include "../../ara/AraTaskHost.h"
#include "engine/Loudness.h"
#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessPresetStore.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/PluginProgressWindow.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/LoudnessProgramLoader.h"

#include "AsStandaloneProgram.h"
#include "ReviewImages.h"
#include "ScopedTempFolder.h"
#include "TestWavFiles.h"
#include "QuietProgress.h"
#include "ScopedPresetRules.h"
#include "MessageDispatch.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace
{
// JUCE keeps a stack of modal components and this looks at the top one. The result is null both
// when nothing is modal and when the modal component is not an alert window, so a test can use it
// to assert that no question was asked.
juce::AlertWindow* openAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

// Compares the exact button text among the alert's direct children and returns null when none
// matches. The alert owns the button, so the pointer must not be kept once the question is
// answered.
juce::TextButton* alertButton (juce::AlertWindow& alert, const juce::String& text)
{
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

// Presses the open alert's button of that text and lets the answer arrive.
void press (const juce::String& text)
{
    // A failed ASSERT leaves this helper but not the test that called it, so callers that go on to
    // rely on the answer check HasFatalFailure() afterwards.
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    auto* button = alertButton (*alert, text);
    ASSERT_NE (button, nullptr) << text;
    // triggerClick() posts the click to the message queue instead of running it here, and the
    // modal callback arrives through that queue too. Without the dispatching below, the question
    // would still be open when the caller looks at the result.
    button->triggerClick();
    dispatch (40);
    dispatch (40);
}

// Stands in for the host: it counts how often the processor reports a program change. Other kinds
// of processor change arrive through the same callback and are filtered out by the flag, so the
// tests can compare exact counts.
struct ProgramChanges : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            ++count;
    }
    int count = 0;
};

// Presets that differ only in the attack rate (matched, never analysis-relevant), one that
// changes the momentary window (analysis-relevant once a file is analysed) and a twin of Alpha.
constexpr const char* testPresets = R"([
    { "name": "Alpha", "options": { "version": 2 }, "parametersFloat": { "attackRate": 30 } },
    { "name": "Beta", "options": { "version": 2 }, "parametersFloat": { "attackRate": 40 } },
    { "name": "Window", "options": { "version": 2 }, "parametersFloat": { "attackRate": 50, "momentaryWindowMs": 250 } },
    { "name": "Alpha", "options": { "version": 2 }, "parametersFloat": { "attackRate": 60 } },
    { "name": "Twin", "options": { "version": 2 }, "parametersFloat": { "attackRate": 30 } }
])";

// An editor on a processor whose preset store holds the given list, with the preset-load rules
// that keep a load from resetting or re-theming; the store and the rules are put back afterwards.
struct CombosFixture : testing::Test
{
    // The order matters: the rules come into force first, the store is filled before the editor
    // that reads it exists, and the listener is added last, so that nothing reported while the
    // editor is built enters the count.
    void SetUp() override
    {
        rules.emplace();
        store().setList (PRESET_TYPE_PRESET, juce::JSON::parse (testPresets));

        // createEditor() hands over ownership of a raw pointer of the base editor type, which the
        // unique_ptr takes on here.
        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        gui = &editor->getGui()->getStandard();
        processor.addListener (&programChanges);
    }

    // The listener goes first because programChanges is destroyed before the processor. The editor
    // has to be deleted while its processor still lives, and the rules stay in force until the
    // editor is gone.
    void TearDown() override
    {
        processor.removeListener (&programChanges);
        editor.reset();
        rules.reset();
    }

    // The store is a single instance shared by the whole process, so a list set by one test would
    // be seen by the next one if it were not put back.
    static LoudnessPresetStore& store() { return LoudnessPresetStore::instance(); }
    Loudness& engine() { return *processor.getLoudness(); }
    juce::ComboBox& presetBox() { return *gui->getHeaderCombo (LoudnessGuiStandard::presetCombo); }
    juce::TextButton& presetsButton() { return *gui->getHeaderButton (LoudnessGuiStandard::presetsButton); }

    // Replacing the store's list does not touch the combo box, so the box is reloaded here as a
    // second step. A test that wants the two to disagree calls setList() alone.
    void usePresets (const char* json)
    {
        store().setList (PRESET_TYPE_PRESET, juce::JSON::parse (juce::String (json)));
        gui->reloadPresetsCombobox();
    }

    // Brings the processor to the state in which a preset can cost something: a file is open and
    // its analysis is finished. The progress receiver is set before opening, so it is already in
    // place when the work starts.
    void openFile()
    {
        ASSERT_TRUE (TestWavFiles::write (wav, TestWavFiles::sineFile (2, 4800, 48000, 0.25, 440.0, 16, false)));
        processor.getAudioFile()->progressReceiver = &receiver;
        processor.prepareToPlay (48000.0, 512);
        processor.openAudioFiles (juce::StringArray (wav.getFullPathName()));
        ASSERT_TRUE (processor.getAudioFile()->isOpen());
        // The states are ordered, so anything above ANALYZING means the analysis is done. Without
        // that, a preset that changes the momentary window would have nothing to discard and the
        // question would not be asked.
        ASSERT_GT (engine().getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING);
    }

    // Serves as a fingerprint of the loaded preset: in testPresets the rates are 30, 40, 50, 60
    // and 30 for ids 1 to 5, so a rate of 40 proves that Beta came in.
    float attackRate() { return engine().getFloat (PLUGIN_PARAM_FLOAT_ATTACK_RATE); }

    // Members are built in this order and destroyed in reverse: the standalone setting is there
    // before the processor is constructed and outlasts it, and the folder precedes the file whose
    // path is taken from it.
    const AsStandaloneProgram program;
    std::optional<ScopedPresetRules> rules;
    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    // Points into the editor and owns nothing. It is null until SetUp has run and dangles as soon
    // as the editor is reset, as do the references returned by presetBox() and presetsButton().
    LoudnessGuiStandard* gui = nullptr;
    ProgramChanges programChanges;
    const ScopedTempFolder folder { "header-combos" };
    const juce::File wav = folder.file ("tone.wav");
    PluginProgressWindow::Receiver receiver = quietProgressReceiver();
};
} // namespace

//==================================================================================================
// The boxes

TEST_F (CombosFixture, TheTenBoxesCarryTheirNamesTextsAndTooltipsAndOnlyThePresetBoxIsHidden)
{
    using G = LoudnessGuiStandard;
    struct Case
    {
        G::HeaderCombo which;
        const char* name;
        const char* nothingSelected;
        const char* tooltip;
        const char* listTitle; // a range box's tooltip once its list has entries
    };
    const Case cases[] {
        { G::presetCombo, "Preset combo box", "Presets ...", "Parameter presets", nullptr },
        { G::themeCombo, "Color scheme combo box", "Color schemes ...", "Theme presets (changes color scheme only)", nullptr },
        { G::bitsPerPixelCombo, "Bits per pixel combo box", "Default Quality", "Rendering bits per pixel, saved with user scope", nullptr },
        { G::sourceRangeCombo, "Source range combo box", "Ranges ..", "Ranges ..", "Source range presets" },
        { G::targetRangeCombo, "Target range combo box", "Target ranges ..", "Target ranges ..", "Target range presets" },
        { G::visualRangeCombo, "Visual range combo box", "Visual ranges ..", "Visual ranges ..", "Visual range presets" },
        { G::referenceSplCombo, "Reference SPL combo box", "Reference SPL presets ..", "Reference SPL presets ..", "Reference SPL presets" },
        { G::targetSplCombo, "Target SPL combo box", "Target SPL presets ..", "Target SPL presets ..", "Target SPL presets" },
        { G::scaleFactorCombo, "Scale factor combo box", "UI scale factor ...", "User interface scaling factor", nullptr },
        { G::scaleFactorAxisCombo, "Scale factor axis combo box", "Axis scale factor ...", "Axis scaling factor", nullptr },
    };
    // Range lists may be empty, and then the checks of the first entry are skipped. This flag
    // makes the test fail if that happened for all of them, which would leave the filled case
    // unchecked.
    bool sawFilledList = false;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* box = gui->getHeaderCombo (c.which);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getName(), c.name);
        EXPECT_EQ (box->getTextWhenNothingSelected(), c.nothingSelected);
        EXPECT_EQ (box->getTextWhenNoChoicesAvailable(), "(no choices)");
        EXPECT_EQ (box->getJustificationType().getFlags(), 33);
        EXPECT_FALSE (box->isTextEditable());
        EXPECT_EQ (box->getParentComponent(), gui);
        // The preset box stays in the component tree although it is hidden: it holds the list and
        // the selection, while the presets button shows the name of the choice.
        EXPECT_EQ (box->isVisible(), c.which != G::presetCombo);

        // A box without a list title has a fixed tooltip and is not one of the range boxes, so the
        // checks below do not apply to it.
        if (c.listTitle == nullptr)
        {
            EXPECT_EQ (box->getTooltip(), c.tooltip);
            continue;
        }
        // A range box holds its list's names, ids from 1; an empty list leaves the creation tooltip.
        const int kind = c.which - G::sourceRangeCombo;
        // Subtracting the first range enumerator gives the kind: source 0, target 1, visual 2.
        // This comparison fails if the enumerators stop being consecutive or their order no longer
        // matches the engine's range kinds.
        EXPECT_EQ (gui->getRangeCombo (kind), box);
        const int count = engine().getNumRangePresets (kind);
        ASSERT_EQ (box->getNumItems(), count);
        EXPECT_EQ (box->getTooltip(), count > 0 ? c.listTitle : c.tooltip);
        if (count > 0)
        {
            EXPECT_EQ (box->getItemText (0), engine().getRangePreset (kind, 0)["name"].toString());
            EXPECT_EQ (box->getItemId (0), 1);
        }
        sawFilledList = sawFilledList || count > 0;
    }
    EXPECT_TRUE (sawFilledList);

    auto* bits = gui->getHeaderCombo (G::bitsPerPixelCombo);
    EXPECT_EQ (bits->getNumItems(), 3);
    // Looks the item up by its id, because an id is not a position: with ids from 1, id 2 would
    // sit at index 1.
    EXPECT_EQ (bits->getItemText (bits->indexOfItemId (2)), "16-Bit Float");
    // The count is one past the last valid kind and has to give null instead of a neighbouring
    // box.
    EXPECT_EQ (gui->getRangeCombo (G::rangeKindCount), nullptr);
}

// Ids run one ahead of positions because JUCE reserves id 0 for "nothing selected". Item i stands
// for 70 + 10 * i percent, so index 0 with id 1 is 70% and index 8 with id 9 is 150%.
TEST_F (CombosFixture, TheScaleBoxesHoldNineItemsFromSeventyToOneHundredFiftyPercent)
{
    for (const auto& [which, suffix] : { std::pair { LoudnessGuiStandard::scaleFactorCombo, "UI Scaling" },
                                         std::pair { LoudnessGuiStandard::scaleFactorAxisCombo, "Axis Scaling" } })
    {
        auto* box = gui->getHeaderCombo (which);
        ASSERT_EQ (box->getNumItems(), 9) << suffix;
        for (int i = 0; i < 9; ++i)
        {
            EXPECT_EQ (box->getItemId (i), i + 1);
            EXPECT_EQ (box->getItemText (i), juce::String (70 + 10 * i) + "% " + suffix);
        }
    }
    // The two ends are repeated as literal texts, so that a mistake in the formula above cannot
    // hide in both the test and the code.
    EXPECT_EQ (gui->getHeaderCombo (LoudnessGuiStandard::scaleFactorCombo)->getItemText (0), "70% UI Scaling");
    EXPECT_EQ (gui->getHeaderCombo (LoudnessGuiStandard::scaleFactorCombo)->getItemText (8), "150% UI Scaling");
}

//==================================================================================================
// Selection rules

TEST_F (CombosFixture, SteppingWrapsAndStartsAtAnEndWithoutASelection)
{
    struct Case
    {
        const char* what;
        const char* presets;
        int selected; // item id before the step, 0 for none
        int delta;
        int expected; // item id after the step; -1: nothing happens
    };
    const char* none = "[]";
    const char* one = R"([ { "name": "Only", "options": { "version": 2 }, "parametersFloat": { "attackRate": 30 } } ])";
    // With the five test presets, down from 5 passes the end and lands on 1, and up from 1 lands
    // on 5. Id 0 has no neighbours, so up enters the list at its end (5) and down at its start
    // (1). With a single preset both directions come back to 1.
    const Case cases[] {
        { "no presets, up", none, 0, -1, -1 },
        { "no presets, down", none, 0, 1, -1 },
        { "one preset, up", one, 1, -1, 1 },
        { "one preset, down", one, 1, 1, 1 },
        { "one preset, none selected", one, 0, 1, 1 },
        { "n presets, down from the first", testPresets, 1, 1, 2 },
        { "n presets, up from the first wraps", testPresets, 1, -1, 5 },
        { "n presets, down from the last wraps", testPresets, 5, 1, 1 },
        { "n presets, none selected, up", testPresets, 0, -1, 5 },
        { "n presets, none selected, down", testPresets, 0, 1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        usePresets (c.presets);
        // Sets the starting point silently, so that no load is triggered and the step itself is
        // the sole cause of what is counted below. The counts are taken afresh for each row
        // because earlier rows have already loaded presets.
        presetBox().setSelectedId (c.selected, juce::dontSendNotification);
        const int refreshes = gui->getNumHeaderRefreshes();
        const int changes = programChanges.count;

        // Through the presets button's Down/Up keys, as the user steps.
        const auto key = c.delta > 0 ? juce::KeyPress::downKey : juce::KeyPress::upKey;
        // The key is reported as coming from the presets button, where the user's focus would be.
        // It counts as handled even when the list is empty and there is nothing to step to.
        EXPECT_TRUE (gui->keyPressed (juce::KeyPress (key), &presetsButton()));

        if (c.expected < 0)
        {
            EXPECT_EQ (gui->getNumHeaderRefreshes(), refreshes) << "no header refresh";
            EXPECT_EQ (programChanges.count, changes);
            continue;
        }
        // Even stepping onto the same preset loads it again.
        EXPECT_EQ (presetBox().getSelectedId(), c.expected);
        // The box's selection is what is displayed and the current id is what is loaded. The two
        // agree, with nothing pending, once the load has gone through, and here that has happened
        // before keyPressed() returns.
        EXPECT_EQ (gui->getCurrentPresetId(), c.expected);
        EXPECT_FALSE (gui->isPresetSelectionPending());
        EXPECT_EQ (programChanges.count, changes + 1);
        // Turns the id back into a position: id 5 is the item at index 4.
        EXPECT_EQ (presetsButton().getButtonText(), presetBox().getItemText (c.expected - 1));
    }
}

// The text has to be a whole number that is an item's id: "2x" is refused and not read as 2, and
// "0" is refused although it is the box's value for no selection.
TEST_F (CombosFixture, SelectionByNumberTakesOnlyAnItemThatExists)
{
    gui->reloadPresetsCombobox();
    struct Case
    {
        const char* text;
        int expected; // 0: nothing happens
    };
    const Case cases[] { { "0", 0 }, { "-3", 0 }, { "99", 0 }, { "x", 0 }, { "2x", 0 }, { "", 0 }, { "2", 2 }, { "5", 5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Each row starts from preset 1 actually loaded: the silent selection alone changes just
        // the box, and updatePresets (true) then acts on it. A row that wrongly loaded something
        // would therefore show up as a different id.
        presetBox().setSelectedId (1, juce::dontSendNotification);
        gui->updatePresets (true);
        ASSERT_EQ (gui->getCurrentPresetId(), 1);
        // Taken after the load that resets the row, so that load is not mistaken for the effect of
        // the text under test.
        const int changes = programChanges.count;

        gui->selectPresetByNumber (c.text);
        EXPECT_EQ (gui->getCurrentPresetId(), c.expected == 0 ? 1 : c.expected);
        EXPECT_EQ (programChanges.count, changes + (c.expected == 0 ? 0 : 1));
    }
}

TEST_F (CombosFixture, SelectionByNameTakesTheFirstOfTwinsAndIgnoresAnUnknownName)
{
    gui->reloadPresetsCombobox();
    gui->selectPresetByName ("Alpha", &engine());
    EXPECT_EQ (gui->getCurrentPresetId(), 1) << "the first of the two presets named Alpha";
    // The store's look-up by name finds the first entry too: its attack rate came in.
    EXPECT_FLOAT_EQ (attackRate(), 30.0f);

    // Names are compared with regard to case, so "alpha" is as unknown as a name that appears
    // nowhere, and neither call reaches the host.
    const int changes = programChanges.count;
    gui->selectPresetByName ("alpha", &engine());
    gui->selectPresetByName ("Nothing like it", &engine());
    EXPECT_EQ (gui->getCurrentPresetId(), 1);
    EXPECT_EQ (programChanges.count, changes);
}

TEST_F (CombosFixture, ANameTheStoreNoLongerKnowsKeepsThePresetInForceAndTellsTheHostNothing)
{
    gui->reloadPresetsCombobox();
    // Puts a known preset in force first. Otherwise the checks at the end could not tell "kept
    // what was loaded" from "nothing was ever loaded".
    gui->selectPresetByNumber ("2");
    ASSERT_EQ (gui->getCurrentPresetId(), 2);
    ASSERT_EQ (presetsButton().getButtonText(), "Beta");

    // The box still lists Window while the store's list lost it.
    usePresets (testPresets);
    store().setList (PRESET_TYPE_PRESET, juce::JSON::parse (R"([ { "name": "Alpha" }, { "name": "Beta" } ])"));
    const int changes = programChanges.count;
    const float before = attackRate();
    // Number 3 is still an item of the box, so it passes the check on the number. The load fails
    // later, when the store is asked for the name "Window", and the box's selection then has to go
    // back from 3 to 2.
    gui->selectPresetByNumber ("3");

    EXPECT_EQ (gui->getCurrentPresetId(), 2);
    EXPECT_EQ (presetBox().getSelectedId(), 2);
    EXPECT_EQ (presetsButton().getButtonText(), "Beta");
    EXPECT_EQ (programChanges.count, changes);
    EXPECT_FLOAT_EQ (attackRate(), before);
    EXPECT_FALSE (gui->isPresetSelectionPending());
}

//==================================================================================================
// Loading and the question before it

TEST_F (CombosFixture, APresetThatLeavesTheAnalysisAloneLoadsAtOnceAndTellsTheHost)
{
    openFile();
    // The ASSERTs inside openFile() return from that function alone, so the test has to stop
    // itself here. Carrying on without an analysed file would make the later checks meaningless.
    if (HasFatalFailure())
        return;
    gui->reloadPresetsCombobox();

    gui->selectPresetByNumber ("2");
    EXPECT_EQ (openAlert(), nullptr);
    EXPECT_FLOAT_EQ (attackRate(), 40.0f);
    EXPECT_EQ (gui->getCurrentPresetId(), 2);
    // The count is absolute: neither opening the file nor refilling the box may report a program
    // change, just the one load.
    EXPECT_EQ (programChanges.count, 1);
    EXPECT_EQ (presetsButton().getButtonText(), "Beta");
    EXPECT_EQ (presetsButton().getTooltip(), "Open preset browser: Beta");
    // The open file shows that the load did not take the path that discards the analysis.
    EXPECT_TRUE (processor.getAudioFile()->isOpen());
}

TEST_F (CombosFixture, AnAnalysisRelevantPresetAsksFirstCancelKeepsTheHeaderAndLoadPresetLoads)
{
    openFile();
    if (HasFatalFailure())
        return;
    gui->reloadPresetsCombobox();
    // Beta differs from the others in its attack rate alone, so it loads without a question even
    // with an analysis present and gives the header a known preset to fall back to.
    gui->selectPresetByNumber ("2");
    ASSERT_EQ (gui->getCurrentPresetId(), 2);
    const float window = engine().getFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS);

    // Cancel has to come first: it leaves preset 2 and the analysis as they were, so the same
    // question can be asked again. After "Load Preset" the preset in force would be 3 and the
    // checks for 2 would no longer hold.
    for (const char* answer : { "Cancel", "Load Preset" })
    {
        SCOPED_TRACE (answer);
        const int changes = programChanges.count;
        // Returns while the question is still on screen. The load is put off until an answer
        // arrives, which is why the state in between can be examined.
        gui->selectPresetByNumber ("3");

        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Load preset?");
        EXPECT_NE (alertButton (*alert, "Load Preset"), nullptr);
        EXPECT_NE (alertButton (*alert, "Cancel"), nullptr);
        // While it is open the header shows the preset in force and nothing is pending.
        EXPECT_EQ (presetBox().getSelectedId(), 2);
        EXPECT_EQ (presetsButton().getButtonText(), "Beta");
        EXPECT_FALSE (gui->isPresetSelectionPending());
        EXPECT_EQ (programChanges.count, changes);

        press (answer);
        if (HasFatalFailure())
            return;
        EXPECT_EQ (openAlert(), nullptr);

        // The answer is wrapped in a juce::String so that the text is compared. Two plain char
        // pointers would be compared by address.
        if (juce::String (answer) == "Cancel")
        {
            EXPECT_EQ (gui->getCurrentPresetId(), 2);
            EXPECT_EQ (presetsButton().getButtonText(), "Beta");
            EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS), window);
            EXPECT_EQ (programChanges.count, changes);
        }
        else
        {
            EXPECT_EQ (gui->getCurrentPresetId(), 3);
            EXPECT_EQ (presetsButton().getButtonText(), "Window");
            // Both of the preset's values are checked: the window of 250 that caused the question
            // and the attack rate of 50 that would not have caused one.
            EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS), 250.0f);
            EXPECT_FLOAT_EQ (attackRate(), 50.0f);
            EXPECT_EQ (programChanges.count, changes + 1);
        }
    }
}

// The open question remembers the preset it was asked about and does not read the box when it is
// answered. It would otherwise load whatever was chosen in the meantime.
TEST_F (CombosFixture, AChoiceMadeWhileTheQuestionIsOpenLoadsOnItsOwnAndLoadPresetStillLoadsTheAskedOne)
{
    openFile();
    if (HasFatalFailure())
        return;
    gui->reloadPresetsCombobox();
    gui->selectPresetByNumber ("3");
    ASSERT_NE (openAlert(), nullptr);

    // The modal alert blocks the user's mouse and keys but not a call from code, so a second
    // choice can arrive now. Beta leaves the analysis alone and loads at once, without a second
    // question.
    gui->selectPresetByNumber ("2");
    EXPECT_EQ (gui->getCurrentPresetId(), 2);
    EXPECT_FLOAT_EQ (attackRate(), 40.0f);

    press ("Load Preset");
    EXPECT_EQ (gui->getCurrentPresetId(), 3);
    EXPECT_EQ (presetsButton().getButtonText(), "Window");
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS), 250.0f);
    // One change for Beta while the question was open and one for Window after the answer. Putting
    // up the question itself reports nothing.
    EXPECT_EQ (programChanges.count, 2);
}

// With the reset flag on, the preset that makes the other tests ask goes straight through, and its
// window of 250 arrives without an answer being given.
TEST_F (CombosFixture, ResetOnPresetLoadLoadsAnAnalysisRelevantPresetWithoutAsking)
{
    openFile();
    if (HasFatalFailure())
        return;
    gui->reloadPresetsCombobox();
    // This is a global setting that outlives the test body. It has to be changed after SetUp,
    // whose rules switch such resetting off.
    LoudnessGlobals::setResetOnPresetLoad (true);

    gui->selectPresetByNumber ("3");
    EXPECT_EQ (openAlert(), nullptr);
    EXPECT_EQ (gui->getCurrentPresetId(), 3);
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS), 250.0f);
    EXPECT_EQ (programChanges.count, 1);
}

// The alert is a window of its own and can outlive the GUI that opened it. Its answer must then
// find the GUI gone and do nothing, not call into a deleted object.
TEST_F (CombosFixture, AQuestionLeftOpenLoadsNothingOnceTheGuiIsGone)
{
    openFile();
    if (HasFatalFailure())
        return;
    gui->reloadPresetsCombobox();
    gui->selectPresetByNumber ("3");
    ASSERT_NE (openAlert(), nullptr);

    processor.removeListener (&programChanges);
    // From here on gui dangles, so the rest of the test goes through the processor and the alert
    // and uses neither the box nor the button.
    editor.reset();
    press ("Load Preset");
    // The engine belongs to the processor, not to the editor, and can still be read. A window of
    // 250 would mean that the answer had loaded the preset after all.
    EXPECT_NE (engine().getFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS), 250.0f);
    // Restores the registration made in SetUp, which TearDown takes away again.
    processor.addListener (&programChanges);
    EXPECT_EQ (programChanges.count, 0);
}

TEST_F (CombosFixture, EditedParametersShowCustomSettingsAndEditingBackShowsTheLastLoadedMatch)
{
    gui->reloadPresetsCombobox();
    struct Case
    {
        const char* what;
        const char* load; // number of the preset loaded first
        const char* shownBack;
    };
    // Alpha (1) and Twin (5) carry the same attack rate: the one loaded last wins the tie.
    const Case cases[] { { "Alpha loaded", "1", "Alpha" }, { "Twin loaded", "5", "Twin" }, { "Alpha again", "1", "Alpha" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        gui->selectPresetByNumber (c.load);
        ASSERT_EQ (presetsButton().getButtonText(), c.shownBack);

        // No test preset has a rate of 33, so the engine's settings match no entry and the current
        // id becomes 0. The change is made in the engine directly, hence the explicit header
        // refresh that does the matching.
        engine().setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_RATE, false, nullptr, 33.0f);
        gui->updateHeaderActions();
        EXPECT_EQ (gui->getCurrentPresetId(), 0);
        EXPECT_EQ (presetsButton().getButtonText(), "Custom Settings");
        EXPECT_EQ (presetsButton().getTooltip(), "Open preset browser");

        // A rate of 30 fits both id 1 and id 5, so matching by value alone cannot decide which
        // name to show.
        engine().setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_RATE, false, nullptr, 30.0f);
        gui->updateHeaderActions();
        EXPECT_EQ (presetsButton().getButtonText(), c.shownBack);
    }
}

TEST_F (CombosFixture, SelectingNothingOnlyShowsCustomSettings)
{
    gui->reloadPresetsCombobox();
    gui->selectPresetByNumber ("2");
    const int changes = programChanges.count;

    // Id 0 clears the selection. Handling that as a choice must not load anything: the text
    // changes to "Custom Settings" and the host hears nothing.
    presetBox().setSelectedId (0, juce::dontSendNotification);
    gui->updatePresets (true);
    EXPECT_FALSE (gui->isPresetSelectionPending());
    EXPECT_EQ (presetsButton().getButtonText(), "Custom Settings");
    EXPECT_EQ (presetsButton().getTooltip(), "Open preset browser");
    EXPECT_EQ (programChanges.count, changes);
}

//==================================================================================================
// The question's wording and the browser's services

TEST (LoudnessGuiStandardPresetText, TheScopeNoteSpeaksOfTheFileOrOfTheBoundTargetsLevel)
{
    const AsStandaloneProgram program;
    LoudnessAudioProcessor processor;
    // Declared after the processor, so it is destroyed before it, as JUCE requires of an editor.
    std::unique_ptr<LoudnessAudioProcessorEditor> editor (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
    EXPECT_EQ (editor->getGui()->getStandard().presetScopeNote(),
               "This preset changes how the current audio file is analyzed. Loading it will close the file and discard "
               "its analysis and optimization.");
}

// The note's wording follows the target that is bound at the time of the call, so one editor gives
// three different texts as the binding changes.
TEST (LoudnessGuiStandardPresetText, WithABoundTargetTheNoteNamesItsLevel)
{
    AraTaskHost h;
    h.select ({ h.clipRef });
    std::unique_ptr<LoudnessAudioProcessorEditor> editor (static_cast<LoudnessAudioProcessorEditor*> (h.processor.createEditor()));
    auto& gui = editor->getGui()->getStandard();

    struct Case
    {
        LoudnessARATarget* target;
        ARATargetMode mode;
        const char* level;
    };
    const Case cases[] { { h.clip, ARA_TARGET_MODE_PLAYBACK_REGION, "clip" },
                         { h.track, ARA_TARGET_MODE_REGION_SEQUENCE, "track" },
                         { h.source, ARA_TARGET_MODE_AUDIO_SOURCE, "source" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        // The mode is set before the matching target is bound, so that both describe the same
        // level when the note is asked for.
        h.processor.setARATargetMode (c.mode);
        h.processor.bindARATarget (c.target);
        const juce::String level (c.level);
        EXPECT_EQ (gui.presetScopeNote(), "This preset changes how this " + level + " is analyzed. Loading it returns the " + level
                                              + " to passing its audio through unprocessed and discards its analysis, its "
                                                "optimization, and any frozen render.");
    }
    h.processor.bindARATarget (nullptr);
}

// These helpers read presets that may be hand-written, so odd JSON types must give a usable value.
// A given category wins, then "User" for a true user flag, then "Uncategorized", and an empty
// category counts as none.
TEST (LoudnessGuiStandardPresetText, CategoryOrderAndDescriptionOfAPreset)
{
    struct Case
    {
        const char* json;
        const char* category;
        int order;
        const char* description;
    };
    // An order may be a number or numeric text: "250" gives 250 and 12.7 is cut to 12. Empty text,
    // a boolean or an array falls back to 100000. Values beyond the int range, such as 4000000000,
    // stop at the largest int and do not wrap round to a negative order. A numeric description of
    // 7 becomes the text "7".
    const Case cases[] {
        { R"({ "category": "Broadcast", "categoryOrder": 3, "description": "EBU R128" })", "Broadcast", 3, "EBU R128" },
        { R"({ "user": true, "categoryOrder": "250" })", "User", 250, "" },
        { R"({ "user": false, "categoryOrder": 12.7 })", "Uncategorized", 12, "" },
        { R"({ "category": "", "categoryOrder": "" })", "Uncategorized", 100000, "" },
        { R"({ "categoryOrder": true })", "Uncategorized", 100000, "" },
        { R"({ "categoryOrder": [ 1 ] })", "Uncategorized", 100000, "" },
        { R"({ "categoryOrder": 1e30 })", "Uncategorized", std::numeric_limits<int>::max(), "" },
        { R"({ "categoryOrder": 4000000000, "description": 7 })", "Uncategorized", std::numeric_limits<int>::max(), "7" },
        { "{}", "Uncategorized", 100000, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto preset = juce::JSON::parse (juce::String (c.json));
        EXPECT_EQ (LoudnessGuiTab::presetCategory (preset), c.category);
        EXPECT_EQ (LoudnessGuiTab::presetCategoryOrder (preset), c.order);
        EXPECT_EQ (LoudnessGuiTab::presetDescription (preset), c.description);
    }
}

//==================================================================================================
// On screen

TEST_F (CombosFixture, TheLoadPresetQuestionIsThemedWithItsNoteAndBothButtons)
{
    // Opening a real window needs a display server, so the test is skipped, not failed, where the
    // variable is empty.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display";

    openFile();
    if (HasFatalFailure())
        return;
    editor->setSize (900, 560);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    // Gives the new window time to be created and laid out before the question is opened over it.
    dispatch (200);

    gui->reloadPresetsCombobox();
    gui->selectPresetByNumber ("3");
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    dispatch (200);

    // The alert takes the theme of the engine's look-and-feel.
    EXPECT_EQ (&alert->getLookAndFeel(), static_cast<juce::LookAndFeel*> (&engine().getLookAndFeelManager().getLookAndFeel (1)));
    const auto image = alert->createComponentSnapshot (alert->getLocalBounds(), true, 1.0f);
    const auto pictures = reviewImageFolder ("header-combos");
    ASSERT_TRUE (pictures.createDirectory());
    EXPECT_TRUE (writePng (image, pictures.getChildFile ("load-preset-question.png")));

    for (const char* text : { "Load Preset", "Cancel" })
    {
        auto* button = alertButton (*alert, text);
        ASSERT_NE (button, nullptr) << text;
        EXPECT_TRUE (button->isVisible()) << text;
        // A child's bounds are given in its parent's coordinates, so they are compared with the
        // alert's local bounds and not with its position on screen.
        EXPECT_TRUE (alert->getLocalBounds().contains (button->getBounds())) << text;
    }
    // The note wraps into several lines inside the alert, which stays narrower than the text in one line.
    auto* methods = dynamic_cast<juce::AlertWindow::LookAndFeelMethods*> (&alert->getLookAndFeel());
    ASSERT_NE (methods, nullptr);
    // Measured with the alert's own message font, so that the comparison holds for whatever font
    // the theme brings. An alert narrower than this single line must have wrapped the note.
    const auto oneLine = methods->getAlertWindowMessageFont().getStringWidth (gui->presetScopeNote());
    EXPECT_LT (alert->getWidth(), oneLine);

    // Closes the modal alert before the editor leaves the desktop, so that no open question is
    // carried into the next test.
    press ("Cancel");
    editor->removeFromDesktop();
}

//==================================================================================================
// The theme and range boxes

TEST_F (CombosFixture, TheThemeBoxAppliesItsChoiceAndOtherwiseFollowsTheColours)
{
    auto& box = *gui->getHeaderCombo (LoudnessGuiStandard::themeCombo);
    // Ids 2 and 3 are both used below, so fewer than three themes would leave the test without its
    // second case.
    ASSERT_GE (box.getNumItems(), 3);
    // The engine is viewed through its theme preset base, so that findMatchingEntry() searches the
    // themes.
    LoudnessPresets<PRESET_TYPE_THEME>& themes = engine();

    // The user's choice: its colours come in and the box keeps showing it.
    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (gui->isThemeSelectionPending());
    EXPECT_EQ (gui->getCurrentThemeId(), 2);
    // The match is counted from 1, like the box's ids, so 2 is the second theme.
    EXPECT_EQ (themes.findMatchingEntry(), 2) << "the colours are the second theme's";
    // A refresh shows the theme that matches the colours. It must arrive at the same entry here
    // and not move the box off the user's choice.
    gui->updateHeaderActions();
    EXPECT_EQ (box.getSelectedId(), 2);

    // Colours set elsewhere: the next header refresh shows their theme.
    LoudnessProgramLoader::selectTheme (engine(), 2);
    gui->updateHeaderActions();
    // The loader counts themes from 0 and the box from 1, so index 2 appears as id 3.
    EXPECT_EQ (gui->getCurrentThemeId(), 3);
    EXPECT_EQ (box.getSelectedId(), 3);
}

TEST_F (CombosFixture, ARangeChoiceAppliesItsEntryAndEndsLearning)
{
    // The visual list's first two entries switch the automatic range on, globally or per panel.
    constexpr int visualKind = 2;
    auto& visual = *gui->getRangeCombo (visualKind);
    ASSERT_GE (visual.getNumItems(), 2);
    // Entry 2 is chosen before entry 1, so that the per-panel setting is first switched on and
    // then has to be switched off again.
    for (const int id : { 2, 1 })
    {
        SCOPED_TRACE (id);
        visual.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_TRUE (engine().getRangeAuto());
        EXPECT_EQ (engine().getRangePerPanel(), id == 2);
        // The refresh works out the selection again from the engine's settings, so the box would
        // jump elsewhere if the choice had been applied incompletely.
        gui->updateHeaderActions();
        EXPECT_EQ (visual.getSelectedId(), id) << "the engine's settings match the choice";
    }

    // A source or target range chosen by hand ends learning it.
    struct Case
    {
        int kind, learnParameter;
    };
    for (const auto& c : { Case { 0, PLUGIN_PARAM_BOOL_LEARN_SOURCE }, Case { 1, PLUGIN_PARAM_BOOL_LEARN_TARGET } })
    {
        SCOPED_TRACE (c.kind);
        auto& box = *gui->getRangeCombo (c.kind);
        ASSERT_GE (box.getNumItems(), 2);
        engine().setBoolChecked (c.learnParameter, true, false);
        // Takes an entry other than the one shown, since a JUCE combo box reports no change when
        // its present id is selected again. From 2 it goes to 1, and from anything else, including
        // no selection, to 2.
        box.setSelectedId (box.getSelectedId() == 2 ? 1 : 2, juce::sendNotificationSync);
        EXPECT_FALSE (engine().getBool (c.learnParameter));
    }
}
