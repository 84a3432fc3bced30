// The Visualization, Theme and Settings pages on a real editor, processor and engine: the user
// settings their controls write (bits per pixel, velocity-sensitive knobs, UI and axis scale,
// textures) and apply at once, the rows' units, suffixes, enabled states and widths, the colour
// rows, the Theme Manager button, and the three pages in a 1024 x 576 window, kept as pictures
// for review.

#include "gui/editor/LoudnessGuiStandard.h"

#include "engine/Loudness.h"
#include "engine/LoudnessGlobals.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/presets/LoudnessPresetManagerHolder.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "util/PluginHostKind.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/PluginGlobals.h"
#include "settings/PluginUiScale.h"

#include "QuietProgress.h"
#include "ReviewImages.h"
#include "ScopedTempFolder.h"
#include "MessageDispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
// A key of the process's settings file as it is on disk.
juce::String storedValue (const char* key)
{
    // The file is opened afresh, so the answer comes from disk and not from a copy held in memory.
    // A negative delay and doNotSave keep this short-lived reader from ever writing the file. A
    // missing key reads as "absent", which tells it apart from a key stored with empty text.
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    options.doNotSave = true;
    return juce::PropertiesFile (PluginGlobals::shared().file, options).getValue (key, "absent");
}

// The user settings these pages write, back at their defaults.
void resetUserSettings()
{
    // These settings belong to the process, not to an editor or processor, so a value left by one
    // test would reach the next. The fixture therefore calls this both before it opens an editor
    // and after it has closed the last one.
    LoudnessGlobals::setRenderBPP (8);
    LoudnessGlobals::setVelocitySensitiveKnobs (false);
    LoudnessGlobals::setScaleFactorAxis ("100%");
    PluginUiScale().reset();
    for (int texture = 0; texture < LoudnessGlobals::textureCount; ++texture)
    {
        // The flag and the path are stored separately and either can be set without the other, so
        // both have to be cleared for each texture.
        LoudnessGlobals::setTextureExternal (texture, false);
        LoudnessGlobals::setTextureFilename (texture, {});
    }
}

// First of all, so that the parameters take the deliverable's defaults (hostBPM is off in the
// stand-alone program).
struct Deliverable
{
    // The flag is set in a base class because C++ builds bases before members: the fixture's
    // processor is a member and reads the flag when it is constructed. Set in the fixture's
    // constructor body, it would come too late for the parameter defaults.
    explicit Deliverable (bool standaloneProgram) { setPluginRunsStandalone (standaloneProgram); }
};

// Each test gets its own processor and an open editor, as the stand-alone program unless a derived
// fixture passes false. The helpers below reach the controls through gui, so they are valid only
// while an editor is open.
struct SettingsPagesFixture : testing::Test, Deliverable
{
    explicit SettingsPagesFixture (bool standaloneProgram = true) : Deliverable (standaloneProgram)
    {
        // The settings must be at their defaults before openEditor(), since the editor takes them
        // over while it is set up.
        resetUserSettings();
        processor.getAudioFile()->progressReceiver = &receiver;
        processor.prepareToPlay (48000.0, 512);
        openEditor();
    }

    ~SettingsPagesFixture() override
    {
        // The editor goes first, while the processor it was created from still exists. The
        // receiver is unhooked next: it is declared after the processor and so destroyed before
        // it, which would leave the audio file with a dangling pointer.
        editor.reset();
        processor.getAudioFile()->progressReceiver = nullptr;
        // The deliverable flag and the desktop's scale factor are process-wide as well. The UI
        // scale test raises the latter to 1.2, and a later test in the same process would
        // otherwise start with it.
        setPluginRunsStandalone (false);
        resetUserSettings();
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }

    // A new editor, whose setup reads the user settings as they are now.
    void openEditor()
    {
        // The old editor is destroyed before the new one is created; the next line alone would
        // create the second while the first is still alive. References to controls taken earlier
        // dangle after this call, so tests fetch them again.
        editor.reset();
        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        gui = &editor->getGui()->getStandard();
    }

    void showInWindow()
    {
        // This creates a native window, so a test must check hasDisplay() before calling it.
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    void showPage (int index)
    {
        // The pages checked here are 3 for Visualization, 4 for Theme and 5 for Settings. The
        // direct updatePages() brings the placement up to date before this returns, so callers can
        // check bounds without running the message loop. It also makes the page read settings that
        // a test changed after the editor opened.
        gui->getMainStrip()->setCurrentTabIndex (index);
        gui->updatePages();
    }

    Loudness& engine() { return *processor.getLoudness(); }
    juce::GroupComponent& group (const char* caption) { return gui->findOrCreateGroup (caption, ""); }
    // The index helpers dereference the lookup at once, so the index must belong to a control that
    // exists. The velocity test walks the whole index range and asks for the pointer instead.
    juce::Slider& slider (int index) { return *gui->getComponents().getSlider (index); }
    juce::ComboBox& combo (int index) { return *gui->getComponents().getComboBox (index); }
    juce::ToggleButton& toggle (int index) { return *gui->getComponents().getButton (index); }
    LoudnessVisualizationComponent& visualization() { return *gui->getVisualization(); }
    juce::ComboBox& header (LoudnessGuiStandard::HeaderCombo which) { return *gui->getHeaderCombo (which); }
    juce::Label& label (const char* key) { return gui->getLabel (key, ""); }
    juce::TextButton& keyed (const char* key, const char* text) { return gui->findOrCreateIconButton (key, text, ""); }

    // Placed: a visible child of the GUI with some size.
    bool placed (juce::Component& c) { return c.getParentComponent() == gui && c.isVisible() && ! c.getBounds().isEmpty(); }

    // The components a row holds, left to right, nested rows left out.
    static std::vector<juce::Component*> componentsOf (const juce::FlexBox& row)
    {
        // Spacers and nested boxes have no associated component and are skipped, so the size of
        // the result can be smaller than the number of items in the row.
        std::vector<juce::Component*> found;
        for (const auto& item : row.items)
            if (item.associatedComponent != nullptr)
                found.push_back (item.associatedComponent);
        return found;
    }

    static bool holds (const juce::FlexBox& row, juce::Component& c)
    {
        // Components are compared by address: a different control with the same name or text does
        // not count.
        const auto found = componentsOf (row);
        return std::find (found.begin(), found.end(), &c) != found.end();
    }

    // The order of these members matters. The processor comes first and is destroyed last, after
    // the editor that works on it.
    LoudnessAudioProcessor processor { "ZELTest" };
    const ScopedTempFolder folder { "settings-pages" };
    PluginProgressWindow::Receiver receiver = quietProgressReceiver();
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    // Points into the editor and does not own anything. It is set again by openEditor() and must
    // not be used after editor.reset().
    LoudnessGuiStandard* gui = nullptr;
};

// The same pages with the flag off before the processor is built, which gives the host-related
// controls and defaults of a plug-in.
struct PlugInSettingsPagesFixture : SettingsPagesFixture
{
    PlugInSettingsPagesFixture() : SettingsPagesFixture (false) {}
};

// The image chooser of the tests: it keeps the request and answers when the test says.
struct HeldImageChooser
{
    // The callback of the open request, empty when none is waiting. A further request before the
    // answer replaces it.
    LoudnessGuiTab::ImageChosen pending;
    int requests = 0;

    LoudnessGuiTab::ImageChooser chooser()
    {
        // The function captures this, so the object must stay where it is for as long as the GUI
        // can ask for an image. Returning without calling the callback imitates a chooser that is
        // still open.
        return [this] (LoudnessGuiTab::ImageChosen chosen)
        {
            ++requests;
            pending = std::move (chosen);
        };
    }

    void answer (const juce::File& file)
    {
        // A failed ASSERT returns from this method only, which is enough to avoid calling an empty
        // function; the test itself goes on.
        ASSERT_NE (pending, nullptr);
        // The request is taken out before it is called, so it can be answered once only, and a new
        // request made during the callback would not be wiped out afterwards.
        auto chosen = std::exchange (pending, nullptr);
        chosen (file);
    }
};
} // namespace

//==================================================================================================
// User settings

TEST_F (SettingsPagesFixture, AnUnlistedBitDepthShowsEightBitAndEveryChoiceWritesItsDepth)
{
    // 24 is not among the depths the box offers, which are 8, 16 and 32 for ids 1, 2 and 3. It has
    // to be stored before the editor is opened, because the box is filled from the setting at that
    // point.
    LoudnessGlobals::setRenderBPP (24);
    openEditor();
    auto& bits = header (LoudnessGuiStandard::bitsPerPixelCombo);
    EXPECT_EQ (bits.getText(), "8-Bit Int");
    EXPECT_EQ (LoudnessGlobals::getRenderBPP(), 24) << "showing it changes nothing";

    const int refreshes = gui->getNumPageRefreshes();
    // The box already shows id 1, and a combo box sends no change when its present item is
    // selected again. 8 bits therefore comes last, as a real change from 32, so that all three
    // choices notify and the refresh count rises by exactly 3.
    for (const auto [id, depth] : { std::pair { 2, 16 }, { 3, 32 }, { 1, 8 } })
    {
        // The synchronous notification runs the box's handler inside this call, so the setting can
        // be read on the next line.
        bits.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_EQ (LoudnessGlobals::getRenderBPP(), depth) << id;
    }
    EXPECT_EQ (gui->getNumPageRefreshes(), refreshes + 3) << "each choice refreshes the pages";

    LoudnessGlobals::setRenderBPP (32);
    openEditor();
    EXPECT_EQ (header (LoudnessGuiStandard::bitsPerPixelCombo).getText(), "32-Bit Float");
}

// The box needs some item to show, but opening an editor must not replace a stored value that the
// list lacks. Only a choice in the box writes the setting.
TEST_F (SettingsPagesFixture, AnAxisScaleOutsideTheListSelectsTheHundredPercentItemAndKeepsItsText)
{
    // One value lies between sizes the list does offer, 80% and 130%, and the other lies above
    // both.
    for (const char* stored : { "125%", "200%" })
    {
        SCOPED_TRACE (stored);
        LoudnessGlobals::setScaleFactorAxis (stored);
        openEditor();
        EXPECT_EQ (header (LoudnessGuiStandard::scaleFactorAxisCombo).getSelectedId(), 4);
        EXPECT_EQ (LoudnessGlobals::getScaleFactorAxis(), stored);
    }

    LoudnessGlobals::setScaleFactorAxis ("80%");
    openEditor();
    auto& axis = header (LoudnessGuiStandard::scaleFactorAxisCombo);
    EXPECT_EQ (axis.getSelectedId(), 2);
    axis.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (LoudnessGlobals::getScaleFactorAxis(), "130%");

    // storedValue() reads the file itself, so a value that had only changed in memory, or was
    // waiting for a delayed save, would fail here.
    EXPECT_EQ (storedValue ("scaleFactorAxis"), "130%")
        << "the choice is in the settings file at once";
}

TEST_F (SettingsPagesFixture, AHundredAndTwentyPercentUiScaleKeepsTheWindowSizeAtTheNewScaleAndWritesTheFile)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    showInWindow();
    ASSERT_EQ (editor->getWidth(), 1024);
    ASSERT_EQ (editor->getHeight(), 576);
    auto& scale = header (LoudnessGuiStandard::scaleFactorCombo);
    EXPECT_EQ (scale.getText(), "100% UI Scaling");

    // Id 6 is the 120% item. The message loop then runs once, so that window changes posted by the
    // new scale arrive before the size is checked.
    scale.setSelectedId (6, juce::sendNotificationSync);
    dispatch();
    EXPECT_EQ (PluginUiScale().getScaleText(), "120%");
    EXPECT_FLOAT_EQ (editor->getCurrentScale(), 1.2f);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.2f);
    // The size is in logical pixels, so it stays the same while the window covers 1.2 times as
    // much in each direction, about 1229 x 691 for 1024 x 576.
    EXPECT_EQ (editor->getWidth(), 1024);
    EXPECT_EQ (editor->getHeight(), 576);

    const auto file = PluginGlobals::shared().file;
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_EQ (storedValue ("scaleFactor"), "120%");

    // Nothing is dispatched between this choice and the checks, so the scale and the file must
    // both be up to date when the handler returns.
    scale.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (editor->getCurrentScale(), 1.0f);
    EXPECT_EQ (storedValue ("scaleFactor"), "100%");
}

TEST_F (SettingsPagesFixture, VelocitySensitivityReachesTheKnobsAtOnceAndNoOtherSlider)
{
    // The sliders are sorted by style, since only the rotary ones are knobs. Indices without a
    // slider are passed over.
    std::vector<juce::Slider*> knobs, others;
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (auto* s = gui->getComponents().getSlider (i))
            (s->getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag ? knobs : others).push_back (s);
    // Both lists must have entries, or the loops below would pass without checking anything.
    ASSERT_FALSE (knobs.empty());
    ASSERT_FALSE (others.empty());

    auto& velocity = gui->getPendingSettings().getVelocityToggle();
    EXPECT_EQ (velocity.getTooltip(), "Enable/disable velocity-sensitive knobs, saved with user scope");
    // On comes first because the setting starts off, and a button told to take the state it
    // already has sends no notification.
    for (const bool on : { true, false })
    {
        SCOPED_TRACE (on ? "on" : "off");
        velocity.setToggleState (on, juce::sendNotificationSync);
        EXPECT_EQ (LoudnessGlobals::getVelocitySensitiveKnobs(), on);
        for (auto* knob : knobs)
            EXPECT_EQ (knob->getVelocityBasedMode(), on) << knob->getName();
        for (auto* other : others)
            EXPECT_FALSE (other->getVelocityBasedMode()) << other->getName();
    }
}

//==================================================================================================
// Textures

TEST_F (SettingsPagesFixture, AChosenImageShowsItsNameAndCloseAtOnceAndCloseClearsBoth)
{
    HeldImageChooser chooser;
    gui->setImageChooser (chooser.chooser());
    showPage (4);

    // Ties a texture index to the keys under which the GUI keeps its two buttons and its name
    // label. One pass per kind shows that each handler changes its own texture.
    struct Kind
    {
        int texture;
        const char* browse;
        const char* close;
        const char* label;
    };
    const Kind kinds[] {
        { LoudnessGlobals::texturePanel, "browsePanelFilename", "closePanelTexture", "panelTexture" },
        { LoudnessGlobals::textureMeter, "browseMeterFilename", "closeMeterTexture", "meterTexture" },
        { LoudnessGlobals::textureSlider, "browseSliderFilename", "closeSliderTexture", "sliderTexture" },
        { LoudnessGlobals::textureBackground, "browseBackgroundFilename", "closeBackgroundTexture", "backgroundTexture" },
    };
    const auto wood = folder.file ("wood.png");

    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.label);
        auto& browse = keyed (kind.browse, "Browse ...");
        auto& close = keyed (kind.close, "Close");
        EXPECT_TRUE (placed (browse));
        EXPECT_FALSE (placed (close));
        EXPECT_EQ (browse.getButtonText(), "Browse ...");
        EXPECT_TRUE (label (kind.label).getText().isEmpty());

        // A cancelled chooser changes nothing.
        browse.triggerClick();
        // triggerClick() only posts the click, so the handler runs when the messages are
        // dispatched.
        dispatch();
        // Exactly one request per click. The check also has to come before answer(), which needs a
        // waiting callback.
        ASSERT_EQ (chooser.requests, 1);
        // An empty file stands for a cancelled dialog. It must set neither the flag nor the path.
        chooser.answer ({});
        EXPECT_FALSE (LoudnessGlobals::isTextureExternal (kind.texture));
        EXPECT_TRUE (placed (browse));

        // The click returns before the user answers; the answer shows at once, without another
        // refresh, for every kind.
        browse.triggerClick();
        dispatch();
        ASSERT_EQ (chooser.requests, 2);
        EXPECT_TRUE (placed (browse)) << "nothing changes while the chooser is open";
        // The callback runs inside answer(), and no messages are dispatched before the checks
        // below, so the label and the buttons must have been updated by the callback itself.
        chooser.answer (wood);
        EXPECT_EQ (label (kind.label).getText(), "wood.png");
        EXPECT_TRUE (placed (close));
        EXPECT_FALSE (placed (browse));
        EXPECT_EQ (close.getButtonText(), "Close");
        EXPECT_EQ (LoudnessGlobals::getTextureFilename (kind.texture), wood.getFullPathName());
        EXPECT_TRUE (LoudnessGlobals::isTextureExternal (kind.texture));
        EXPECT_TRUE (editor->isPageRefreshPending()) << "the editor's frame is asked to load the picture";

        close.triggerClick();
        dispatch();
        EXPECT_TRUE (LoudnessGlobals::getTextureFilename (kind.texture).isEmpty());
        EXPECT_FALSE (LoudnessGlobals::isTextureExternal (kind.texture));
        EXPECT_TRUE (label (kind.label).getText().isEmpty());
        EXPECT_TRUE (placed (browse));
        EXPECT_FALSE (placed (close));
        // The next kind counts from zero again; without this its first click would be request 3,
        // not 1.
        chooser.requests = 0;
    }
}

TEST_F (SettingsPagesFixture, AStoredPathWithoutItsFlagShowsTheNameWithBrowse)
{
    // The settings are changed with the editor already open, so it is showPage() that has to pick
    // them up. The label shows the last part of the path, here "brushed.jpg".
    LoudnessGlobals::setTextureFilename (LoudnessGlobals::textureMeter, "/images/steel/brushed.jpg");
    LoudnessGlobals::setTextureExternal (LoudnessGlobals::textureSlider, true);
    showPage (4);

    EXPECT_EQ (label ("meterTexture").getText(), "brushed.jpg");
    EXPECT_TRUE (placed (keyed ("browseMeterFilename", "Browse ...")));
    EXPECT_FALSE (placed (keyed ("closeMeterTexture", "Close")));
    // The flag alone gives "Close", with no name to show.
    EXPECT_TRUE (label ("sliderTexture").getText().isEmpty());
    // The two settings decide different things: the flag chooses between "Browse ..." and "Close",
    // the path gives the label its text.
    EXPECT_TRUE (placed (keyed ("closeSliderTexture", "Close")));
    EXPECT_EQ (keyed ("browsePanelFilename", "Browse ...").getTooltip(), "Browse for panel texture file, saved with user scope");
    EXPECT_EQ (keyed ("closeSliderTexture", "Close").getTooltip(), "Close slider texture file, saved with user scope");
}

TEST_F (SettingsPagesFixture, AnEditorClosedWhileTheChooserIsOpenIgnoresTheAnswer)
{
    HeldImageChooser chooser;
    gui->setImageChooser (chooser.chooser());
    showPage (4);
    keyed ("browsePanelFilename", "Browse ...").triggerClick();
    dispatch();
    ASSERT_EQ (chooser.requests, 1);

    // From here on gui dangles, so only the process-wide settings are checked. The chooser still
    // holds the callback, which has outlived the GUI it was made for and must notice that.
    editor.reset();
    chooser.answer (folder.file ("wood.png"));
    EXPECT_FALSE (LoudnessGlobals::isTextureExternal (LoudnessGlobals::texturePanel));
    EXPECT_TRUE (LoudnessGlobals::getTextureFilename (LoudnessGlobals::texturePanel).isEmpty());
}

//==================================================================================================
// Rows

TEST_F (SettingsPagesFixture, TheSettingsRowsSetTheirSuffixesAndSizeComboBoxesByTheirText)
{
    // The dither strength has no unit, whatever the slider showed before.
    auto& dither = slider (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH);
    // A wrong suffix is planted first, since an empty one could otherwise simply be the slider's
    // initial state. Building the row is what has to remove it.
    dither.setTextValueSuffix (" dB");
    gui->getRowDither();
    EXPECT_TRUE (dither.getTextValueSuffix().isEmpty());

    // A box shows its selected item's text, or its placeholder: the row measures it each time.
    auto& axis = header (LoudnessGuiStandard::scaleFactorAxisCombo);
    // Each call builds the row anew and looks up the axis box's item. The -1 for a box that is not
    // in the row cannot equal a measured width.
    const auto widthIn = [this, &axis]
    {
        for (const auto& item : gui->getRowInterfaceOptions().items)
            if (item.associatedComponent == &axis)
                return item.width;
        return -1.0f;
    };
    // A second box with the placeholder's text as its selected item supplies the expected width,
    // so the test does not depend on font metrics.
    juce::ComboBox same;
    same.addItem ("Axis scale factor ...", 1);
    same.setSelectedId (1, juce::dontSendNotification);
    const float selected = widthIn();
    // Id 0 deselects everything, and without a notification the stored axis scale stays as it is.
    // The box's text is then empty, and the row must fall back to measuring the placeholder.
    axis.setSelectedId (0, juce::dontSendNotification);
    EXPECT_EQ (axis.getText(), "");
    EXPECT_EQ (widthIn(), static_cast<float> (PluginLookAndFeel::comboPreferredWidth (same)));
    EXPECT_NE (widthIn(), selected);
}

TEST_F (SettingsPagesFixture, TimeRowsShowTheMemberOfTheSelectedUnit)
{
    // One unit of one selector and what its row should hold. unit is the zero-based item index,
    // not the combo box id. Two sliders mean a fraction, numerator first. A null caption means
    // that the caption's text is not checked.
    struct Case
    {
        int selector;
        int unit;
        std::vector<int> sliders;
        const char* caption;
        const char* suffix;
        float selectorWidth;
    };
    const Case cases[] {
        { PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, { PLUGIN_PARAM_FLOAT_BLOCK_SIZE }, "Blocksize", "", 250.0f },
        { PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1, { PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS }, "Blocksize", " ms", 250.0f },
        { PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 2, { PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN },
          "Blocksize", "", 250.0f },
        { PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 1, { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS }, nullptr, " secs", 160.0f },
        { PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 3,
          { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN }, nullptr, "", 160.0f },
        { PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 2,
          { PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_NUM, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN }, nullptr, "", 250.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.selector) + " unit " + juce::String (c.unit));
        auto& selector = combo (c.selector);
        // The selector may hold an edit not applied yet: the row follows the selector.
        selector.setSelectedItemIndex (c.unit, juce::dontSendNotification);
        // The row is fetched after the selector has been changed, because its contents are chosen
        // while it is built. The lookahead row is the fallback for the one selector not tested
        // for.
        auto& row = c.selector == PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2 ? gui->getRowHistoryLength()
                    : c.selector == PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS    ? gui->getRowBlockSize()
                                                                         : gui->getRowLookaheadBudget();
        const auto parts = componentsOf (row);

        const bool fraction = c.sliders.size() == 2;
        // A fraction row has five parts: caption, numerator, slash, denominator and selector. The
        // others have three: caption, slider and selector. This is an ASSERT because the indices
        // used below depend on the count.
        ASSERT_EQ (parts.size(), fraction ? 5u : 3u);
        auto* caption = dynamic_cast<juce::Label*> (parts[0]);
        ASSERT_NE (caption, nullptr);
        if (c.caption != nullptr)
            EXPECT_EQ (caption->getText(), c.caption);
        EXPECT_EQ (parts[1], &slider (c.sliders[0]));
        EXPECT_EQ (slider (c.sliders[0]).getTextValueSuffix(), c.suffix);
        if (fraction)
        {
            auto* slash = dynamic_cast<juce::Label*> (parts[2]);
            ASSERT_NE (slash, nullptr);
            EXPECT_EQ (slash->getText(), "/ ");
            // Fitted to its text, not a caption's 130 px.
            EXPECT_GT (row.items[2].width, 4.0f);
            EXPECT_LT (row.items[2].width, 40.0f);
            EXPECT_EQ (parts[3], &slider (c.sliders[1]));
        }
        EXPECT_EQ (parts.back(), &selector);
        EXPECT_EQ (row.items.getReference (row.items.size() - 1).width, c.selectorWidth);
    }

    // Samples read as whole numbers.
    EXPECT_EQ (slider (PLUGIN_PARAM_FLOAT_BLOCK_SIZE).getTextFromValue (512.9), "512");

    // A unit without a member shows its selector alone.
    combo (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS).setSelectedId (0, juce::dontSendNotification);
    EXPECT_EQ (componentsOf (gui->getRowBlockSize()), std::vector<juce::Component*> { &combo (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS) });
}

TEST_F (SettingsPagesFixture, TheProgramShowsNoHostTogglesAndAlwaysLetsTheBpmBeSet)
{
    // The default is off here because the fixture set the stand-alone flag before the processor
    // was constructed.
    EXPECT_FALSE (engine().getBool (PLUGIN_PARAM_BOOL_HOST_BPM));
    // A preset made in a host may switch host tempo on; the program has none to follow.
    for (const bool host : { true, false })
    {
        engine().setBoolChecked (PLUGIN_PARAM_BOOL_HOST_BPM, host, false);
        // Building the row also sets the slider's enabled state and suffix, so this call must come
        // before the checks on them.
        auto& row = gui->getRowBPM();
        EXPECT_TRUE (slider (PLUGIN_PARAM_FLOAT_BPM).isEnabled()) << host;
        EXPECT_EQ (slider (PLUGIN_PARAM_FLOAT_BPM).getTextValueSuffix(), " bpm");
        EXPECT_FALSE (holds (row, toggle (PLUGIN_PARAM_BOOL_HOST_BPM)));
    }
    EXPECT_FALSE (holds (gui->getRowDelayCompensation(), toggle (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION)));

    // Nor does the page show them.
    showPage (5);
    EXPECT_FALSE (placed (toggle (PLUGIN_PARAM_BOOL_HOST_BPM)));
    EXPECT_FALSE (placed (toggle (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION)));
    EXPECT_TRUE (placed (slider (PLUGIN_PARAM_FLOAT_BPM)));
}

TEST_F (PlugInSettingsPagesFixture, APlugInShowsTheHostTempoAndDelayCompensationTogglesAndHostTempoDisablesTheBpm)
{
    for (const bool host : { true, false })
    {
        engine().setBoolChecked (PLUGIN_PARAM_BOOL_HOST_BPM, host, false);
        auto& bpm = gui->getRowBPM();
        // The BPM can be edited only while the host does not supply it. The second pass, with host
        // tempo off, shows that the row enables the slider again as well as disabling it.
        EXPECT_EQ (slider (PLUGIN_PARAM_FLOAT_BPM).isEnabled(), ! host);
        EXPECT_TRUE (holds (bpm, toggle (PLUGIN_PARAM_BOOL_HOST_BPM)));
        EXPECT_EQ (bpm.items.getReference (bpm.items.size() - 1).width, 250.0f);
    }

    auto& compensation = gui->getRowDelayCompensation();
    // The items are indexed below, so their number is asserted first. The toggle comes last, after
    // the 160 px item, and is as wide as its own text needs.
    ASSERT_EQ (compensation.items.size(), 3);
    EXPECT_EQ (compensation.items[1].width, 160.0f);
    EXPECT_EQ (compensation.items[2].associatedComponent, &toggle (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION));
    EXPECT_EQ (compensation.items[2].width,
               static_cast<float> (PluginLookAndFeel::buttonPreferredWidth (toggle (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION))));
}

TEST_F (SettingsPagesFixture, TheVisualizerTogglesPackRightAndLeaveThresholdsOutInMilkMode)
{
    for (const bool milk : { false, true })
    {
        SCOPED_TRACE (milk ? "milk" : "no milk");
        engine().setBoolChecked (PLUGIN_PARAM_BOOL_MILK_MODE, milk, false);
        auto& row = gui->getRowVisualizerToggles();
        // The order counts as well as the contents, since the vectors are compared element by
        // element. The thresholds toggle is last, so in milk mode the row simply ends one earlier.
        std::vector<juce::Component*> expected { &toggle (PLUGIN_PARAM_BOOL_BREATH), &toggle (PLUGIN_PARAM_BOOL_BAR_MODE),
                                                 &toggle (PLUGIN_PARAM_BOOL_DELTA_FIELD) };
        if (! milk)
            expected.push_back (&toggle (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS));
        EXPECT_EQ (componentsOf (row), expected);

        // performLayout() sets the bounds of the components directly, so the row can be measured
        // at a chosen size without showing its page.
        row.performLayout (juce::Rectangle<float> (0.0f, 0.0f, 900.0f, 22.0f));
        // The walk goes from the right edge inwards, with a 2 px margin on both sides of each
        // toggle. The last one ends at 898; if it were 100 px wide it would start at 798, the edge
        // would move to 796 and its neighbour would end at 794.
        float right = 900.0f;
        for (auto it = expected.rbegin(); it != expected.rend(); ++it)
        {
            auto& t = *static_cast<juce::ToggleButton*> (*it);
            EXPECT_EQ (t.getWidth(), PluginLookAndFeel::buttonPreferredWidth (t)) << t.getName();
            EXPECT_NEAR (t.getRight(), right - 2.0f, 1.0f) << t.getName();
            right = static_cast<float> (t.getX()) - 2.0f;
        }
    }
}

TEST_F (SettingsPagesFixture, ANarrowColourRowShrinksOnlyItsSliders)
{
    // Picker 2 belongs to the target colour, whose red, green and blue parameters have consecutive
    // indices.
    auto& picker = gui->getPendingSettings().getColourPicker (2);
    for (const float width : { 900.0f, 500.0f })
    {
        SCOPED_TRACE (width);
        auto& row = gui->getRowColor (picker, PLUGIN_PARAM_FLOAT_TARGET_R, PLUGIN_PARAM_FLOAT_TARGET_R + 1, PLUGIN_PARAM_FLOAT_TARGET_R + 2);
        row.performLayout (juce::Rectangle<float> (0.0f, 0.0f, width, 22.0f));
        EXPECT_EQ (picker.getWidth(), 24);
        const auto& caption = gui->getLabel ("Target G", "");
        EXPECT_EQ (caption.getWidth(), 75);
        const int r = slider (PLUGIN_PARAM_FLOAT_TARGET_R).getWidth();
        EXPECT_NEAR (slider (PLUGIN_PARAM_FLOAT_TARGET_R + 1).getWidth(), r, 1);
        EXPECT_NEAR (slider (PLUGIN_PARAM_FLOAT_TARGET_R + 2).getWidth(), r, 1);
        // The picker takes 24 + 4 px and each caption 75 + 4, so the sliders share what is left.
        // At 900 px that is 900 - 28 - 237 = 635, about 208 px per slider after its margins; at
        // 500 px it is 235, about 74 px. The tolerance of 3 allows one pixel of rounding for each
        // slider.
        EXPECT_NEAR (3 * (r + 4), width - 28.0f - 3 * 79.0f, 3.0f);
    }
}

//==================================================================================================
// Theme page

TEST_F (SettingsPagesFixture, TheThemePageRebuiltTwiceHasOneEditButtonThatOpensOneThemeManager)
{
    // Counts the GUI's direct children by component name, which is the button's text and its key
    // joined together.
    const auto editButtons = [this]
    {
        int n = 0;
        for (auto* child : gui->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getName() == "<edit>theme")
                ++n;
        return n;
    };
    // The second call rebuilds a page that already has its button; a rebuild that added another
    // would make the count 2.
    showPage (4);
    showPage (4);
    EXPECT_EQ (editButtons(), 1);

    auto& edit = gui->findOrCreateButton ("<edit>", "theme");
    EXPECT_TRUE (placed (edit));
    EXPECT_EQ (edit.getWidth(), 60);
    EXPECT_EQ (edit.getTooltip(), "Open Preset Manager");
    EXPECT_TRUE (placed (header (LoudnessGuiStandard::themeCombo)));
    // The 4 px gap is what two neighbouring 2 px margins add up to.
    EXPECT_EQ (header (LoudnessGuiStandard::themeCombo).getRight() + 4, edit.getX());

    // The skip stands this far down so that the checks on the button itself still run without a
    // display.
    if (! hasDisplay())
        GTEST_SKIP() << "no display for the manager window: run the tests under xvfb-run";
    edit.triggerClick();
    dispatch();
    auto* first = gui->getPresetManager (PRESET_TYPE_THEME);
    ASSERT_NE (first, nullptr);
    edit.triggerClick();
    dispatch();
    EXPECT_NE (gui->getPresetManager (PRESET_TYPE_THEME), nullptr);
    EXPECT_EQ (gui->getPresetManager (PRESET_TYPE_PRESET), nullptr);
    // The desktop's windows are counted by title, because the pointer held by the GUI could not
    // reveal a first manager left open behind the second.
    int windows = 0;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i); window != nullptr && window->getName() == "Theme Manager")
            ++windows;
    EXPECT_EQ (windows, 1) << "the second window replaced the first";
}

//==================================================================================================
// The three pages in a window, with pictures for review

TEST_F (SettingsPagesFixture, TheVisualizationThemeAndSettingsPagesFillTheirGroups)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    showInWindow();
    ASSERT_EQ (editor->getWidth(), 1024);
    ASSERT_EQ (editor->getHeight(), 576);
    const auto pictures = reviewImageFolder ("gui");
    pictures.createDirectory();

    // Both the group and the control are children of the GUI, so their bounds share one coordinate
    // system and can be compared directly.
    const auto inside = [this] (const char* caption, juce::Component& c)
    {
        EXPECT_TRUE (placed (c)) << c.getName();
        EXPECT_TRUE (group (caption).getBounds().contains (c.getBounds())) << caption << ": " << c.getName() << " "
                                                                            << c.getBounds().toString();
    };
    const auto shoot = [this, &pictures] (const char* name)
    {
        // Messages run for a while first, so that refreshes and repaints already asked for reach
        // the picture. The snapshot is taken at scale 1, so one image pixel is one logical pixel,
        // which the colour check on the Theme page relies on.
        dispatch (200);
        auto* root = editor->getGui();
        auto image = root->createComponentSnapshot (root->getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (writePng (image, pictures.getChildFile (name)));
        return image;
    };

    // Visualization: six rows, the toggles right-aligned, the history row below.
    showPage (3);
    EXPECT_EQ (gui->getLayoutCode(), LoudnessGuiTab::layoutVisualization);
    // Six rows at the 26 px step checked below take up 156 of these 182 px.
    EXPECT_GE (group ("Visualizer").getHeight(), 182);
    EXPECT_GE (group ("History").getY(), group ("Visualizer").getBottom());
    // One control from each row, top to bottom, so the distance between neighbours is the row
    // step.
    std::vector<juce::Component*> column { &combo (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE), &slider (PLUGIN_PARAM_FLOAT_BUCKET_SIZE),
                                           &slider (PLUGIN_PARAM_FLOAT_DELTA_X), &slider (PLUGIN_PARAM_FLOAT_SHADER_PARAM1),
                                           &slider (PLUGIN_PARAM_FLOAT_PANEL_PARAM1), &toggle (PLUGIN_PARAM_BOOL_BREATH) };
    for (size_t i = 0; i < column.size(); ++i)
    {
        inside ("Visualizer", *column[i]);
        if (i > 0)
            EXPECT_NEAR (column[i]->getY() - column[i - 1]->getY(), 26, 1) << column[i]->getName();
    }
    inside ("Visualizer", header (LoudnessGuiStandard::bitsPerPixelCombo));
    auto& thresholds = toggle (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS);
    inside ("Visualizer", thresholds);
    EXPECT_NEAR (thresholds.getRight(), gui->getGroupContentArea ("Visualizer").getRight() - 4.0f, 1.0f) << "the row's margin and its own";
    inside ("History", combo (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2));
    EXPECT_EQ (combo (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2).getWidth(), 160);
    EXPECT_FALSE (visualization().getVisualRect().isEmpty());
    shoot ("visualization-page.png");

    // Theme: the theme row, four picker rows, four texture rows with "Browse ...".
    showPage (4);
    EXPECT_EQ (gui->getLayoutCode(), LoudnessGuiTab::layoutTheme);
    inside ("Colors", header (LoudnessGuiStandard::themeCombo));
    inside ("Colors", gui->findOrCreateButton ("<edit>", "theme"));
    for (int role = 0; role < 4; ++role)
    {
        auto& picker = gui->getPendingSettings().getColourPicker (role);
        inside ("Colors", picker);
        // The sliders run in threes per role, and + 2 picks the third of the row: role 0 gives
        // offset 2, role 3 gives offset 11.
        inside ("Colors", slider (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role + 2));
        EXPECT_EQ (picker.getWidth(), 24);
    }
    for (const char* key : { "browsePanelFilename", "browseMeterFilename", "browseSliderFilename", "browseBackgroundFilename" })
    {
        auto& browse = keyed (key, "Browse ...");
        inside ("Textures", browse);
        EXPECT_EQ (browse.getWidth(), 160);
    }
    const auto theme = shoot ("theme-page.png");

    // Each picker shows its role's colour as the editor uses it (dark mode's while it is on).
    for (int role = 0; role < 4; ++role)
    {
        auto& picker = gui->getPendingSettings().getColourPicker (role);
        // The picker's bounds are relative to the GUI, while the picture starts at the root
        // component's corner. Going through screen positions adds the offset between them: with
        // the GUI 30 px below the root, a centre at y = 60 is read at y = 90.
        const auto centre = picker.getBounds().getCentre() + gui->getScreenPosition() - editor->getGui()->getScreenPosition();
        const auto expected = engine().getLookAndFeelManager().colourFor (role);
        const auto shown = theme.getPixelAt (centre.x, centre.y);
        // The tolerance of 12 levels per channel leaves room for small differences between the
        // stored colour and the painted one.
        EXPECT_NEAR (shown.getRed(), expected.getRed(), 12) << role;
        EXPECT_NEAR (shown.getGreen(), expected.getGreen(), 12) << role;
        EXPECT_NEAR (shown.getBlue(), expected.getBlue(), 12) << role;
    }

    // Settings: "General" with the two scale boxes, "Latency" with the block size and the
    // disabled Discard and Apply.
    showPage (5);
    EXPECT_EQ (gui->getLayoutCode(), LoudnessGuiTab::layoutSettings);
    EXPECT_EQ (header (LoudnessGuiStandard::scaleFactorCombo).getText(), "100% UI Scaling");
    EXPECT_EQ (header (LoudnessGuiStandard::scaleFactorAxisCombo).getText(), "100% Axis Scaling");
    // The casts give the list a single element type, which its deduction needs, as the controls
    // are of different classes.
    for (juce::Component* c : { static_cast<juce::Component*> (&header (LoudnessGuiStandard::scaleFactorCombo)),
                                static_cast<juce::Component*> (&header (LoudnessGuiStandard::scaleFactorAxisCombo)),
                                static_cast<juce::Component*> (&gui->getPendingSettings().getVelocityToggle()),
                                static_cast<juce::Component*> (&slider (PLUGIN_PARAM_FLOAT_BPM)),
                                static_cast<juce::Component*> (&slider (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH)) })
        inside ("General", *c);
    auto& apply = gui->getPendingSettings().getApplyButton();
    auto& discard = gui->getPendingSettings().getDiscardButton();
    for (juce::Component* c : { static_cast<juce::Component*> (&combo (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS)),
                                static_cast<juce::Component*> (&apply), static_cast<juce::Component*> (&discard) })
        inside ("Latency", *c);
    // The editor is freshly opened and no setting on this page has been edited, so there is
    // nothing to apply or discard.
    EXPECT_FALSE (apply.isEnabled());
    EXPECT_FALSE (discard.isEnabled());
    // Discard stands left of Apply with the usual 4 px between them, and Apply ends at the right
    // of the group's content area, inside the same two margins as the thresholds toggle.
    EXPECT_EQ (discard.getRight() + 4, apply.getX());
    EXPECT_NEAR (apply.getRight(), gui->getGroupContentArea ("Latency").getRight() - 4.0f, 1.0f);
    shoot ("settings-page.png");
}
