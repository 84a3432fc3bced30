// The standard GUI on a real editor: the shared controls of its settings tab, what the page
// refresh shows in the program and in a plug-in without ARA, the tab strips and their first
// selections, the header buttons and the input it routes (double clicks, presets keys and wheel,
// colour selectors), the mini-mode outline, and the editor in a window with its tab names left
// of the header.

#include "gui/editor/LoudnessGuiStandard.h"

#include "engine/Loudness.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include "AllocationCounter.h"
#include "AsStandaloneProgram.h"
#include "MouseEvents.h"
#include "ReviewImages.h"
#include "MessageDispatch.h"
#include "ProgressWait.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace
{
// Runs the message loop in slices of 10 ms until the condition holds, since clicks and refreshes
// arrive as messages. The result tells whether the condition was met, so callers should check it.
bool waitFor (const std::function<bool()>& condition)
{
    return ProgressWait::until (condition, ProgressWait::noProgress,
                                [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (10); });
}

// Opens a fresh editor for each test. The program marker is declared before the processor, so it
// is in place when the processor is built and is removed after both the processor and the editor
// have gone.
struct StandardFixture : testing::Test
{
    void open()
    {
        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        gui = &editor->getGui()->getStandard();
    }

    void SetUp() override { open(); }

    Loudness& engine() { return *processor.getLoudness(); }

    AsStandaloneProgram program;
    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    // Points into the editor without owning it, so it is invalid once a test resets the editor.
    LoudnessGuiStandard* gui = nullptr;
};

juce::StringArray tabNames (juce::TabbedComponent& strip)
{
    return strip.getTabNames();
}
} // namespace

//==================================================================================================
// The tab strips

TEST_F (StandardFixture, TheStripsHoldTheirTabsAndStartOnOptimizationAndTruePeak)
{
    ASSERT_TRUE (gui->isGuiAttached());
    // The order counts, because pages are chosen by index: the window test clicks tab 1 and
    // expects the "Loudness" page.
    EXPECT_EQ (tabNames (*gui->getMainStrip()),
               juce::StringArray ("Optimization", "Loudness", "Limiter", "Visualization", "Theme", "Settings", "Update", "About"));
    EXPECT_EQ (tabNames (*gui->getLimiterStrip()),
               juce::StringArray ("Integrated", "Short term", "Momentary", "RMS", "Peak", "True Peak"));
    EXPECT_EQ (tabNames (*gui->getLevelerStrip()), juce::StringArray ("TARGET", "ATTACK / RELEASE", "LOOK-AHEAD", "LOW-LEVEL"));

    EXPECT_EQ (gui->getMainPageIndex(), 0);
    EXPECT_EQ (gui->getMainStrip()->getCurrentTabName(), "Optimization");
    EXPECT_EQ (gui->getLimiterStrip()->getCurrentTabName(), "True Peak");
    EXPECT_EQ (gui->getLevelerStrip()->getCurrentTabIndex(), 0);
    // The first remembered index belongs to the limiter strip: 5 is "True Peak", the last of its
    // six tabs counted from 0.
    EXPECT_EQ (gui->getTabIndices()[0], 5);
    EXPECT_EQ (gui->getMainStrip()->getTabbedButtonBar().getOrientation(), juce::TabbedButtonBar::TabsAtTop);
    EXPECT_EQ (gui->getGateStrip()->getTabbedButtonBar().getOrientation(), juce::TabbedButtonBar::TabsAtLeft);
    EXPECT_EQ (gui->getMainStrip()->getTabBarDepth(), 27);
    EXPECT_EQ (gui->getLevelerStrip()->getTabBarDepth(), 32);
}

TEST (LoudnessGuiStandardStrips, TheGateStripsFollowTheGateModes)
{
    struct Case
    {
        int attackMode, releaseMode;
        const char* gate;
        const char* ballistics;
    };
    // Either mode being non-zero is enough to start both strips on the gate; with both at 0 they
    // start on the compressor.
    const Case cases[] {
        { 0, 0, "comp", "COMP" },
        { 1, 0, "gate", "GATE" },
        { 0, 2, "gate", "GATE" },
    };

    for (const auto& c : cases)
    {
        const AsStandaloneProgram program;
        LoudnessAudioProcessor processor;
        // Both modes are written before the editor exists, because the strips pick their first tab
        // while the GUI is being built.
        processor.getLoudness()->setInt (PLUGIN_PARAM_INT_GATE_ATTACK_MODE, c.attackMode, false);
        processor.getLoudness()->setInt (PLUGIN_PARAM_INT_GATE_RELEASE_MODE, c.releaseMode, false);
        std::unique_ptr<LoudnessAudioProcessorEditor> editor (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        auto& gui = editor->getGui()->getStandard();

        EXPECT_EQ (tabNames (*gui.getGateStrip()), juce::StringArray ("gate", "comp"));
        // The tab names differ only in case between the two strips, but their positions differ
        // too, so the test compares names and not indices.
        EXPECT_EQ (gui.getGateStrip()->getCurrentTabName(), c.gate) << c.attackMode << c.releaseMode;
        EXPECT_EQ (gui.getLevelerBallisticsStrip()->getCurrentTabName(), c.ballistics) << c.attackMode << c.releaseMode;
        // The GUI remembers what each strip shows.
        EXPECT_EQ (gui.getTabIndices()[1], gui.getGateStrip()->getCurrentTabIndex());
        EXPECT_EQ (gui.getTabIndices()[3], gui.getLevelerBallisticsStrip()->getCurrentTabIndex());
    }
}

TEST_F (StandardFixture, ChoosingATabRefreshesThePagesAndTheHeaderBringsRememberedTabsBack)
{
    // Kept as a starting value because building the editor already refreshes the pages; the check
    // asks for growth, not for a fixed number.
    const int pages = gui->getNumPageRefreshes();
    gui->getMainStrip()->setCurrentTabIndex (2);
    EXPECT_EQ (gui->getMainPageIndex(), 2);
    EXPECT_GT (gui->getNumPageRefreshes(), pages);

    // Remembered indices go to the strips; a selection without a change message still reports.
    gui->setTabIndices ({ 1, 0, 3, 1 });
    // The four indices stand for the limiter, gate, leveler and ballistics strips in that order.
    // Index 0 is "gate" on the gate strip while index 1 is "GATE" on the ballistics strip, because
    // those two list their tabs in opposite order.
    EXPECT_EQ (gui->getLimiterStrip()->getCurrentTabName(), "Short term");
    EXPECT_EQ (gui->getGateStrip()->getCurrentTabName(), "gate");
    EXPECT_EQ (gui->getLevelerStrip()->getCurrentTabName(), "LOW-LEVEL");
    EXPECT_EQ (gui->getLevelerBallisticsStrip()->getCurrentTabName(), "GATE");
    gui->getLimiterStrip()->getTabbedButtonBar().setCurrentTabIndex (4, false);
    // The false above suppresses the bar's change message, so the remembered index has to be right
    // without relying on that message.
    EXPECT_EQ (gui->getTabIndices()[0], 4);
}

//==================================================================================================
// The shared controls of the settings tab

TEST_F (StandardFixture, TheLoudnessTypeSelectorOffersSixKindsAndKeepsTheChannelLink)
{
    auto* combo = gui->getLoudnessTypeCombo();
    ASSERT_NE (combo, nullptr);

    struct Item
    {
        const char* text;
        int id;
        int unlinked, linked;
    };
    // The ids do not follow the list order: "LUFS Integrated" is third with id 6, and "Peak" with
    // id 5 comes before "True Peak" with id 4. Code that selects by position in place of id would
    // set the wrong type.
    const Item items[] {
        { "LUFS Momentary", 1, LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_MOMENTARY_LINKED },
        { "LUFS Short-Term", 2, LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_SHORT_TERM_LINKED },
        { "LUFS Integrated", 6, LOUDNESS_TYPE_INTEGRATED, LOUDNESS_TYPE_INTEGRATED_LINKED },
        { "RMS", 3, LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_RMS_LINKED },
        { "Peak", 5, LOUDNESS_TYPE_PEAK, LOUDNESS_TYPE_PEAK_LINKED },
        { "True Peak", 4, LOUDNESS_TYPE_TRUE_PEAK, LOUDNESS_TYPE_TRUE_PEAK_LINKED },
    };
    ASSERT_EQ (combo->getNumItems(), 6);
    EXPECT_EQ (combo->getTooltip(), "Loudness type used to calculate gain envelope. Channel linked types integrate the input signal "
                                    "across all channels. Split processes each channel independently.");

    for (int i = 0; i < 6; ++i)
    {
        const auto& item = items[i];
        EXPECT_EQ (combo->getItemText (i), item.text);
        EXPECT_EQ (combo->getItemId (i), item.id);

        for (const bool linked : { false, true })
        {
            // The starting type carries just the link state that the selection has to keep.
            // Starting from linked RMS, choosing "Peak" must give linked Peak; starting from plain
            // RMS, it must give plain Peak.
            engine().setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, linked ? LOUDNESS_TYPE_RMS_LINKED : LOUDNESS_TYPE_RMS, false);
            // A JUCE combo box reports nothing when the chosen id is already selected. Clearing it
            // silently first makes the next selection a real change.
            combo->setSelectedId (0, juce::dontSendNotification);
            combo->setSelectedId (item.id, juce::sendNotificationSync);
            EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), linked ? item.linked : item.unlinked)
                << item.text << " linked " << linked;
        }
    }

    // The channel link flips the link of the selected kind: on "LUFS Integrated", 10 and 11.
    auto* link = gui->getChannelLinkButton();
    ASSERT_NE (link, nullptr);
    EXPECT_EQ (link->getTooltip(), "Enable/disable channel-link");
    engine().setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_INTEGRATED, false);
    combo->setSelectedId (6, juce::sendNotificationSync);
    // The type starts unlinked, so three clicks must give linked, unlinked and linked again.
    // Calling onClick directly runs the handler at once, without the message loop.
    for (const int expected : { LOUDNESS_TYPE_INTEGRATED_LINKED, LOUDNESS_TYPE_INTEGRATED, LOUDNESS_TYPE_INTEGRATED_LINKED })
    {
        link->onClick();
        EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), expected);
    }
}

TEST_F (StandardFixture, BypassOrDeltaClickedTwiceGoesBackToNormal)
{
    struct Case
    {
        std::vector<int> clicks;
        int outputType;
    };
    // Clicking the active button 1 or 2 again returns to 0, as in { 1, 1 }, while { 1, 2 } moves
    // straight to 2. Normal has no such toggle: { 0, 0 } stays at 0.
    const Case cases[] {
        { { 1 }, 1 }, { { 1, 1 }, 0 }, { { 2 }, 2 }, { { 2, 2 }, 0 }, { { 1, 2 }, 2 }, { { 2, 0 }, 0 }, { { 0, 0 }, 0 },
    };

    for (const auto& c : cases)
    {
        engine().setInt (PLUGIN_PARAM_INT_OUTPUT_TYPE, 0, false);
        // The buttons are put back along with the parameter, silently, so that a case does not
        // begin with the previous one's button still lit.
        for (int type = 0; type < 3; ++type)
            gui->getOutputTypeButton (type)->setToggleState (type == 0, juce::dontSendNotification);

        juce::String sequence;
        for (const int clicked : c.clicks)
        {
            gui->getOutputTypeButton (clicked)->triggerClick();
            // triggerClick only posts the click. Dispatching after each one lets a second click
            // see the state the first has left behind.
            dispatch();
            sequence << clicked << " ";
        }

        EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_OUTPUT_TYPE), c.outputType) << sequence;
        // Checks the three buttons together, so a click that sets the right parameter but leaves
        // two buttons lit still fails.
        for (int type = 0; type < 3; ++type)
            EXPECT_EQ (gui->getOutputTypeButton (type)->getToggleState(), type == c.outputType) << sequence << type;
    }

    EXPECT_EQ (gui->getOutputTypeButton (1)->getButtonText(), "Bypass");
    EXPECT_EQ (gui->getOutputTypeButton (2)->getTooltip(), "Output type. Determines the type of output signal.");
}

//==================================================================================================
// What the page refresh shows

TEST (LoudnessGuiStandardPages, APlugInWithoutARAShowsItsNoticeAndTheProgramItsVisualisation)
{
    for (const bool standalone : { false, true })
    {
        // Declared ahead of the processor and filled in the second round alone. The first round
        // therefore builds processor and editor as a plug-in, and the marker outlives both in the
        // second.
        std::optional<AsStandaloneProgram> program;
        if (standalone)
            program.emplace();
        LoudnessAudioProcessor processor;
        std::unique_ptr<LoudnessAudioProcessorEditor> editor (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        auto& gui = editor->getGui()->getStandard();
        auto* visualization = gui.getVisualization();
        ASSERT_NE (visualization, nullptr);
        EXPECT_EQ (visualization->getBounds(), gui.getLocalBounds());

        auto* notice = gui.getARANotice();
        if (standalone)
        {
            // In the program the notice may never have been created or may just be hidden; both
            // are accepted.
            EXPECT_TRUE (notice == nullptr || ! notice->isVisible());
            // The Optimization page: the plot inside the "Visualization" box.
            const auto box = gui.findOrCreateGroup ("Visualization", "").getBounds().toFloat();
            // The lookup above would create a missing group, so its mere existence proves nothing.
            // Visibility shows that the page refresh really placed it.
            EXPECT_TRUE (gui.findOrCreateGroup ("Visualization", "").isVisible());
            // The plot starts 12 pixels in from the left of the box and 25 down from its top, and
            // must not reach past the box on any side.
            EXPECT_EQ (visualization->getVisualRect().getPosition(), box.getPosition() + juce::Point<float> (12.0f, 25.0f));
            EXPECT_TRUE (box.contains (visualization->getVisualRect()));
            continue;
        }

        ASSERT_NE (notice, nullptr);
        EXPECT_TRUE (notice->isVisible());
        EXPECT_EQ (notice->getText(), "This plug-in requires ARA 2 support.");
        EXPECT_EQ (notice->getBounds(), gui.getLocalBounds());
        EXPECT_EQ (notice->getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_NEAR (notice->getAlpha(), 0.5f, 0.01f);
        EXPECT_FLOAT_EQ (notice->getFont().getHeight(), processor.getLoudness()->getLookAndFeelManager().getFontB (24.0f).getHeight());
        // Without ARA the visualisation component still covers the whole tab but has no area to
        // plot in, so the notice is not drawn over a graph.
        EXPECT_TRUE (visualization->getVisualRect().isEmpty());
        // JUCE paints children in index order, so the higher index lies on top.
        EXPECT_GT (gui.getIndexOfChildComponent (notice), gui.getIndexOfChildComponent (visualization)) << "the notice lies in front";
    }
}

TEST_F (StandardFixture, MiniModeShowsNoPageAndPaintsOnlyItsOutline)
{
    // Calls paint directly on a cleared transparent image. Child components are not drawn that
    // way, so an alpha of 0 means that the tab itself painted nothing at that point.
    const auto render = [this]
    {
        juce::Image image (juce::Image::ARGB, gui->getWidth(), gui->getHeight(), true);
        juce::Graphics g (image);
        gui->paint (g);
        return image;
    };

    const auto off = render();
    EXPECT_EQ (off.getPixelAt (0, gui->getHeight() / 2).getAlpha(), 0) << "without mini mode nothing is drawn";
    EXPECT_EQ (off.getPixelAt (gui->getWidth() / 2, gui->getHeight() / 2).getAlpha(), 0);

    engine().setBool (PLUGIN_PARAM_BOOL_MINI_MODE, true, false);
    // Adds a row by hand so that the refresh has something to clear; without it the row count of 0
    // below could hold by chance.
    gui->getRows().addRow (juce::FlexBox::Direction::row);
    gui->updatePages();
    EXPECT_EQ (gui->getRows().getNumRows(), 0);
    EXPECT_EQ (gui->getLayoutCode(), LoudnessGuiTab::layoutNone);

    auto& theme = engine().getLookAndFeelManager();
    const auto on = render();
    const auto fill = theme.backgroundColour();
    const auto inside = on.getPixelAt (gui->getWidth() / 2, gui->getHeight() / 2);
    EXPECT_EQ (inside.getARGB(), fill.getARGB());
    const auto edge = on.getPixelAt (0, gui->getHeight() / 2);
    // The outline is the third base colour at 18 percent alpha over the fill. The tolerance of 24
    // allows for an edge pixel that is not fully covered, and the last check, that edge and inside
    // differ, keeps that tolerance from accepting a missing outline.
    const auto expected = fill.overlaidWith (theme.baseColourFor (3).withMultipliedAlpha (0.18f));
    EXPECT_NEAR (edge.getRed(), expected.getRed(), 24);
    EXPECT_NEAR (edge.getGreen(), expected.getGreen(), 24);
    EXPECT_NEAR (edge.getBlue(), expected.getBlue(), 24);
    EXPECT_NE (edge.getARGB(), inside.getARGB());
}

TEST_F (StandardFixture, ADoubleClickOnTheVisualisationMaximisesAndAnotherRestores)
{
    auto* visualization = gui->getVisualization();
    ASSERT_NE (visualization, nullptr);
    auto* root = editor->getGui();
    // Hands the tab an event that names the target as its component and carries a click count of
    // 2. The handler can thus tell a double click on the visualisation from one on the tab itself.
    const auto doubleClick = [&] (juce::Component& target, juce::ModifierKeys mods)
    {
        gui->mouseDoubleClick (mouseEventAt (target, { 200.0f, 200.0f }, mods, std::nullopt, 2));
    };

    doubleClick (*visualization, juce::ModifierKeys::rightButtonModifier);
    EXPECT_FALSE (gui->isVisualizationMaximized()) << "the right button";
    doubleClick (*gui, juce::ModifierKeys::leftButtonModifier);
    EXPECT_FALSE (gui->isVisualizationMaximized()) << "not on the visualisation";

    doubleClick (*visualization, juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE (gui->isVisualizationMaximized());
    EXPECT_TRUE (editor->isPageRefreshPending());
    EXPECT_EQ (visualization->getVisualRect(), gui->getLocalBounds().toFloat());
    // Called directly because the page refresh is still pending at this point. The way back is
    // tested through the message loop instead, where the dispatched refresh has to bring the slot
    // button back.
    root->updateHeaderVisibility();
    EXPECT_FALSE (root->getSlotButton (0)->isVisible());

    doubleClick (*visualization, juce::ModifierKeys::leftButtonModifier);
    EXPECT_FALSE (gui->isVisualizationMaximized());
    dispatch();
    EXPECT_TRUE (root->getSlotButton (0)->isVisible());
}

//==================================================================================================
// Header buttons and the input routed through them

TEST_F (StandardFixture, TheHeaderButtonsAreKeyedAndThePresetsButtonTakesTheKeyboard)
{
    using B = LoudnessGuiStandard;
    auto* presets = gui->getHeaderButton (B::presetsButton);
    ASSERT_NE (presets, nullptr);
    // The lookup returns an existing button for a known key and makes a new one otherwise. Equal
    // addresses therefore prove that the header button is registered under exactly this text and
    // identifier.
    EXPECT_EQ (presets, &gui->findOrCreateButton ("Presets ...", "browser"));
    // The preset the parameters match follows the browser's name.
    EXPECT_EQ (presets->getTooltip(), presets->getButtonText() == "Custom Settings"
                                          ? juce::String ("Open preset browser")
                                          : "Open preset browser: " + presets->getButtonText());
    EXPECT_TRUE (static_cast<bool> (presets->getProperties()["comboBoxLike"]));
    EXPECT_TRUE (presets->getWantsKeyboardFocus());
    EXPECT_EQ (gui->getHeaderButton (B::presetManagerButton), &gui->findOrCreateButton ("<edit>", "preset"));
    EXPECT_EQ (gui->getHeaderButton (B::presetManagerButton)->getTooltip(), "Open Preset Manager");

    struct Keyed
    {
        B::HeaderButton which;
        const char* text;
        bool themed;
    };
    // The themed flag here says whether to check the property; for the play and stop buttons the
    // test makes no statement about it.
    for (const auto& k : { Keyed { B::primaryActionButton, "Open file(s) ...", true }, Keyed { B::secondaryActionButton, "Close file", true },
                           Keyed { B::playButton, "<play>", false }, Keyed { B::stopButton, "<stop>", false },
                           Keyed { B::resetMetersButton, "Reset meters", true } })
    {
        EXPECT_EQ (gui->getHeaderButton (k.which), &gui->findOrCreateButton (k.text, "")) << k.text;
        if (k.themed)
            EXPECT_TRUE (static_cast<bool> (gui->getHeaderButton (k.which)->getProperties()["themed"])) << k.text;
    }

    // The analyse-all button is keyed by its identifier alone; a click inverts the parameter.
    auto* analyzeAll = gui->getHeaderButton (B::analyzeAllButton);
    EXPECT_EQ (analyzeAll, &gui->findOrCreateIconButton ("analyzeAll", "<other>", ""));
    EXPECT_TRUE (static_cast<bool> (analyzeAll->getProperties()["highlight"]));
    EXPECT_TRUE (analyzeAll->getTooltip().startsWith ("Analyze all. If enabled, all loudness types will be analyzed"));
    // The current value is read first, so the check holds whichever way the parameter defaults.
    const bool before = engine().getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL);
    analyzeAll->onClick();
    EXPECT_EQ (engine().getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL), ! before);
}

TEST_F (StandardFixture, UpDownAndTheWheelOnThePresetsButtonStepThePresets)
{
    std::vector<int> steps;
    // Replaces the step callback with a recorder, so the test sees the direction of each step
    // without loading a preset.
    gui->onPresetStep = [&steps] (int delta) { steps.push_back (delta); };
    auto* presets = gui->getHeaderButton (LoudnessGuiStandard::presetsButton);
    auto* other = gui->getHeaderButton (LoudnessGuiStandard::playButton);

    EXPECT_TRUE (gui->keyPressed (juce::KeyPress (juce::KeyPress::upKey), presets));
    EXPECT_TRUE (gui->keyPressed (juce::KeyPress (juce::KeyPress::downKey), presets));
    // A key that is not up or down, or one sent from another button, must be reported as unhandled
    // so that it can travel on to other components.
    EXPECT_FALSE (gui->keyPressed (juce::KeyPress (juce::KeyPress::leftKey), presets));
    EXPECT_FALSE (gui->keyPressed (juce::KeyPress (juce::KeyPress::upKey), other));

    struct Wheel
    {
        float x, y;
        std::optional<int> step;
    };
    // Wheel up steps back by one and wheel down steps forward, whatever the size of the movement.
    // In the third row the sideways -0.75 outweighs the upward 0.5 and gives 1, where the vertical
    // part alone would give -1. No movement gives no step.
    for (const auto& w : { Wheel { 0.0f, 0.5f, -1 }, Wheel { 0.0f, -0.25f, 1 }, Wheel { -0.75f, 0.5f, 1 }, Wheel { 0.0f, 0.0f, {} } })
    {
        const auto count = steps.size();
        juce::MouseWheelDetails wheel {};
        wheel.deltaX = w.x;
        wheel.deltaY = w.y;
        gui->mouseWheelMove (mouseEventAt (*presets, { 5.0f, 5.0f }), wheel);
        // The same wheel event over another button must add nothing, so the count below may grow
        // by one at most.
        gui->mouseWheelMove (mouseEventAt (*other, { 5.0f, 5.0f }), wheel);
        ASSERT_EQ (steps.size(), count + (w.step ? 1u : 0u)) << w.x << " " << w.y;
        if (w.step)
            EXPECT_EQ (steps.back(), *w.step) << w.x << " " << w.y;
    }

    // The up key gave -1 and the down key 1, and they are still the first two entries, so the
    // wheel steps were appended after them.
    EXPECT_EQ (std::vector<int> (steps.begin(), steps.begin() + 2), (std::vector<int> { -1, 1 })) << "the two keys";
}

TEST_F (StandardFixture, AColourSelectorWritesItsRolesColourFrom0To255)
{
    struct Case
    {
        const char* name;
        int red;
    };
    for (const auto& c : { Case { "source", PLUGIN_PARAM_FLOAT_SOURCE_R }, Case { "normal", PLUGIN_PARAM_FLOAT_NORMAL_R },
                           Case { "target", PLUGIN_PARAM_FLOAT_TARGET_R }, Case { "output", PLUGIN_PARAM_FLOAT_OUTPUT_R } })
    {
        // The selector's name alone decides which role's colour is written. The colour is set
        // silently and the callback called by hand, so the write happens exactly once.
        juce::ColourSelector selector;
        selector.setName (c.name);
        selector.setCurrentColour (juce::Colour (juce::uint8 (16), juce::uint8 (32), juce::uint8 (48), juce::uint8 (7)), juce::dontSendNotification);
        gui->changeListenerCallback (&selector);
        // Red, green and blue sit at three consecutive parameter indices, which the + 1 and + 2
        // below rely on. The values arrive as 16, 32 and 48, not as fractions of 1, and the alpha
        // of 7 has no place among them.
        EXPECT_FLOAT_EQ (engine().getFloat (c.red), 16.0f) << c.name;
        EXPECT_FLOAT_EQ (engine().getFloat (c.red + 1), 32.0f) << c.name;
        EXPECT_FLOAT_EQ (engine().getFloat (c.red + 2), 48.0f) << c.name;
    }

    // Records the whole run of colour parameters, so a write by either of the two foreign
    // broadcasters below shows up, whichever colour it hits.
    std::vector<float> colours;
    for (int i = PLUGIN_PARAM_FLOAT_SOURCE_R; i <= PLUGIN_PARAM_FLOAT_OUTPUT_B; ++i)
        colours.push_back (engine().getFloat (i));
    juce::ColourSelector stranger;
    stranger.setName ("elsewhere");
    stranger.setCurrentColour (juce::Colours::white, juce::dontSendNotification);
    gui->changeListenerCallback (&stranger);
    // A plain broadcaster is not a colour selector, so the callback has to check the type before
    // it reads a name or a colour.
    juce::ChangeBroadcaster notASelector;
    gui->changeListenerCallback (&notASelector);
    for (int i = PLUGIN_PARAM_FLOAT_SOURCE_R; i <= PLUGIN_PARAM_FLOAT_OUTPUT_B; ++i)
        EXPECT_EQ (engine().getFloat (i), colours[static_cast<size_t> (i - PLUGIN_PARAM_FLOAT_SOURCE_R)]) << i;
}

// The writer's thread only marks: the tab's timer asks the editor for the header refresh, which
// brings the marked control up to date.
TEST_F (StandardFixture, ParameterChangesWantAHeaderRefreshThatTheTimerAsksForButTheMeterOutputsDoNot)
{
    // Opening the editor may leave refreshes posted and marks set. Dispatching, running the timer
    // once and dispatching again brings everything to rest, so a refresh seen later comes from the
    // change under test.
    dispatch();
    // Goes through the Timer base, where timerCallback is public, so the test can run a tick
    // exactly when it wants one.
    auto& timer = static_cast<juce::Timer&> (*gui);
    timer.timerCallback();
    dispatch();
    ASSERT_FALSE (editor->isHeaderRefreshPending());

    // Both are meter outputs that are written while audio runs. If they marked the header, it
    // would be refreshed continually during playback.
    engine().setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, false, -3.0f);
    engine().setFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE, false, -1.0f);
    timer.timerCallback();
    EXPECT_FALSE (editor->isHeaderRefreshPending());

    struct Change
    {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] {
        { "float", [this] { engine().setFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, false, 0.5f); } },
        { "int", [this] { engine().setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 2, false); } },
        { "bool", [this] { engine().setBool (PLUGIN_PARAM_BOOL_SHOW_AXIS, ! engine().getBool (PLUGIN_PARAM_BOOL_SHOW_AXIS), false); } },
        { "optimisation state", [this] { engine().setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED); } },
    };
    for (const auto& change : changes)
    {
        change.make();
        // Checked before any tick or dispatch: the write itself must leave the editor untouched,
        // since in use it can come from a thread that may not post messages.
        EXPECT_FALSE (editor->isHeaderRefreshPending()) << change.what << ": the writer posts nothing";
        timer.timerCallback();
        EXPECT_TRUE (editor->isHeaderRefreshPending()) << change.what;
        dispatch();
        EXPECT_FALSE (editor->isHeaderRefreshPending()) << change.what;
    }

    // The header refresh synced the control of the changed float.
    EXPECT_EQ (gui->getComponents().getSlider (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH)->getValue(),
               engine().getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH));

    // Once the editor is gone the engine has no listener of it left.
    const auto listeners = engine().getListeners().size();
    editor.reset();
    // The engine belongs to the processor and outlives the editor, so a listener left registered
    // would be called after its destruction.
    EXPECT_LT (engine().getListeners().size(), listeners);
}

// The pending settings inside the attached GUI: nothing waits after attaching; a block-size edit
// waits for Apply; the host changing the block size, on a thread of its own, only asks for the
// Discard click: the GUI's timer posts it on the message thread, and the click drops the edit.
TEST_F (StandardFixture, ABlockSizeEditWaitsForApplyAndAHostChangeDiscardsIt)
{
    auto& pending = gui->getPendingSettings();
    EXPECT_FALSE (pending.getApplyButton().isEnabled());
    EXPECT_FALSE (pending.getDiscardButton().isEnabled());
    EXPECT_EQ (pending.getApplyButton().getParentComponent(), gui);

    auto* blockSize = gui->getComponents().getSlider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE);
    ASSERT_NE (blockSize, nullptr);
    const float before = engine().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE);
    // Picks an end of the range that differs from the current value, as setting a slider to the
    // value it already has sends no notification and the edit would not count.
    const double edited = blockSize->getValue() == blockSize->getMaximum() ? blockSize->getMinimum() : blockSize->getMaximum();
    blockSize->setValue (edited, juce::sendNotificationSync);
    EXPECT_TRUE (pending.getApplyButton().isEnabled());
    // The edit lives in the slider alone for now; the engine keeps its old block size until Apply
    // is clicked.
    EXPECT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), before);

    // The host moves the block size elsewhere, on its own thread. Its hook in the GUI allocates
    // nothing there (posting the click would), and until the GUI's timer runs nothing is posted.
    auto& timer = static_cast<juce::Timer&> (*gui);
    // With the real timer stopped, the dispatch below cannot run a tick by accident, and the click
    // can come only from the tick called by hand.
    timer.stopTimer();
    // The middle of the range cannot equal the edited value, which is one of its ends, so the
    // host's change really conflicts with the edit.
    const float host = static_cast<float> (blockSize->getMinimum() + blockSize->getMaximum()) * 0.5f;
    std::size_t hookAllocations = 0;
    std::thread writer ([&]
                        {
                            engine().setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, host);
                            // Counting begins after the engine write, so allocations made by
                            // setFloat are left out and just the GUI's hook, called directly on
                            // the next line, is measured.
                            const ScopedAllocationCounter allocations;
                            gui->floatParameterChanged (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, before, host);
                            hookAllocations = allocations.count();
                        });
    // Joining makes the count written by the other thread readable here without a data race.
    writer.join();
    EXPECT_EQ (hookAllocations, 0u) << "the writer's thread posts nothing";
    EXPECT_DOUBLE_EQ (blockSize->getValue(), edited);
    dispatch();
    EXPECT_TRUE (pending.getApplyButton().isEnabled()) << "no click arrived from the writer's thread";

    // The tick posts the Discard click and the dispatch delivers it. After that nothing is pending
    // and the slider follows the engine again.
    timer.timerCallback();
    dispatch();
    EXPECT_FALSE (pending.getApplyButton().isEnabled());
    EXPECT_NEAR (blockSize->getValue(), engine().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), 1.0e-3);
}

//==================================================================================================
// In a window

TEST (LoudnessGuiStandardWindow, TheTabNamesRunLeftToRightClearOfTheHeaderAndAClickChoosesThePage)
{
    // The test needs a real native window for its peer, so it is skipped and not failed where
    // there is no display.
    if (! hasDisplay())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    const AsStandaloneProgram program;
    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
    editor->addToDesktop (0);
    editor->setVisible (true);
    // The layout checks below depend on this size, so a different one stops the test here instead
    // of producing misleading overlaps.
    ASSERT_EQ (editor->getBounds().getWidth(), 1024);
    ASSERT_EQ (editor->getBounds().getHeight(), 576);
    auto* root = editor->getGui();
    auto& gui = root->getStandard();
    auto& bar = gui.getMainStrip()->getTabbedButtonBar();

    // Collects the visible header items in the root's coordinates, the same space the tab areas
    // are converted to. Null and hidden entries are left out because they cover nothing.
    std::vector<juce::Rectangle<int>> header;
    for (auto* item : root->getHeaderRow()->getEntries())
        if (item != nullptr && item->isShowing())
            header.push_back (root->getLocalArea (item->getParentComponent(), item->getBounds()));
    ASSERT_GE (header.size(), 8u);

    // Holds the right edge of the tab before. Each tab has to start at or beyond it, which rules
    // out overlap and a wrong order; -1 lets the first one start at 0.
    int right = -1;
    for (int i = 0; i < bar.getNumTabs(); ++i)
    {
        auto* tab = bar.getTabButton (i);
        ASSERT_NE (tab, nullptr);
        EXPECT_EQ (tab->getButtonText(), LoudnessGuiStandard::pageNames[static_cast<size_t> (i)]);
        EXPECT_TRUE (tab->isShowing()) << i;
        const auto area = root->getLocalArea (tab->getParentComponent(), tab->getBounds());
        EXPECT_GE (area.getX(), right) << tab->getButtonText();
        EXPECT_GT (area.getWidth(), 0) << tab->getButtonText();
        right = area.getRight();
        for (const auto& item : header)
            EXPECT_FALSE (area.intersects (item)) << tab->getButtonText() << " meets " << item.toString();
    }

    // A real click through the window on "Loudness".
    auto* loudness = bar.getTabButton (1);
    // The editor is the desktop window here, so its local coordinates are the ones its peer
    // expects for mouse events.
    const auto centre = editor->getLocalPoint (loudness, loudness->getLocalBounds().getCentre()).toFloat();
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    const int pages = gui.getNumPageRefreshes();
    // Without this check a component lying over the tab would swallow the click, and the failure
    // would show up only as a wait that never succeeds.
    ASSERT_EQ (editor->getComponentAt (centre.toInt()), loudness) << "nothing lies over the tab";
    const auto now = juce::Time::currentTimeMillis();
    // Press and release are two events at the same spot: the left-button modifier means down, and
    // the empty modifiers 50 ms later mean up. A tab sees a click from the pair and not from
    // either one alone.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre, {}, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, now + 50);
    EXPECT_TRUE (waitFor ([&] { return gui.getMainPageIndex() == 1; }));
    EXPECT_EQ (bar.getCurrentTabName(), "Loudness");
    EXPECT_GT (gui.getNumPageRefreshes(), pages);

    // The GUI's components as the window paints them over the GL frame, kept for review: the
    // strip on "Loudness" (its bar is transparent, so only the tab texts and the bar's line show).
    const auto image = root->createComponentSnapshot (root->getLocalBounds(), true, 1.0f);
    const auto folder = reviewImageFolder ("gui");
    folder.createDirectory();
    EXPECT_TRUE (writePng (image, folder.getChildFile ("standard-gui-components.png")));

    // Cuts the strip at the right edge of the last tab and drops its lowest two pixels, so that
    // the bar's line is not counted as text.
    const auto strip = root->getLocalArea (bar.getParentComponent(), bar.getBounds()).withRight (right).withTrimmedBottom (2);
    int text = 0;
    for (int y = strip.getY(); y < strip.getBottom(); ++y)
        for (int x = strip.getX(); x < strip.getRight(); ++x)
            text += image.getPixelAt (x, y).getAlpha() > 128;
    // Counts pixels that are more than half opaque. As the bar is transparent these come from the
    // tab names, and a strip that painted no text would stay far below 200.
    EXPECT_GT (text, 200) << folder.getChildFile ("standard-gui-components.png").getFullPathName();
}
