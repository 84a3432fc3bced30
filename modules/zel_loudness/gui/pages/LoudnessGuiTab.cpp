/*
 * Builds the controls of the main GUI once in setup(), then lays out the current page again on
 * each updatePages(). A refresh collects what the page shows, picks one layout from the mode and
 * binding, and finally hides what was left out. Control callbacks change parameters through
 * actOnEngine(), while the refresh and the timer first check that the engine on show is still the
 * processor's. The timer does the lighter work between refreshes, and layoutCode tells it whether
 * the optimization page needs its tick.
 */
#include "gui/pages/LoudnessGuiTab.h"

#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARATarget.h"
#include "engine/Loudness.h"
#include "gui/PluginGuiParameterComponents.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/pages/LoudnessARATargetTexts.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "params/LoudnessParameterFunctions.h"
#include "util/PluginHostKind.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterChoices.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"
#include "processor/LoudnessHeldARATarget.h"

namespace
{
// The selector's entries: item id = base loudness type + 1.
struct LoudnessTypeItem
{
    const char* text;
    int id;
};
// Listed in display order, not id order. Ids start at 1 because a combo box reports 0 for no
// selection; "LUFS Integrated" with id 6 is base type 5.
constexpr LoudnessTypeItem loudnessTypeItems[] {
    { "LUFS Momentary", 1 }, { "LUFS Short-Term", 2 }, { "LUFS Integrated", 6 },
    { "RMS", 3 },            { "Peak", 5 },            { "True Peak", 4 },
};

// Shared by the three output type buttons, so switching one on switches its siblings off.
constexpr int outputTypeRadioGroup = 2;
} // namespace

LoudnessGuiTab::LoudnessGuiTab (LoudnessAudioProcessor& owner)
    : processor (owner),
      margins { { { 2, 2, 2, 2 }, { 0, 2, 0, 2 }, { 2, 2, 0, 2 }, { 2, 0, 0, 2 }, { 2, 3, 0, 0 }, { 2, 0, 0, 0 },
                  { 0, 2, 0, 2 }, { 3, 2, 0, 2 }, { 0, 2, 0, 2 } } }
{
    // Ten ticks a second, for polling the ARA target and updating the optimization page.
    startTimer (100);
}

LoudnessGuiTab::~LoudnessGuiTab()
{
    // The chips' existence is the sign that ARA listeners may need removing; timerCallback() uses
    // the same test before it polls.
    if (araStackChips != nullptr)
    {
        // The editor view can already be gone here, while the document listener is removed either
        // way.
        if (auto* view = processor.getEditorView())
            view->removeListener (this);
        processor.removeARADocumentListener (this);
    }
    stopTimer();
    // The slider may sit in another component than this one, so it is taken out of whichever
    // parent holds it.
    if (auto* parent = getPositionSlider().getParentComponent())
        parent->removeChildComponent (&getPositionSlider());
}

// Null for a type outside 0 to 2, and also before setupOutputType() has made the buttons.
juce::ToggleButton* LoudnessGuiTab::getOutputTypeButton (int type) const noexcept
{
    return type >= 0 && type < 3 ? outputTypeButtons[static_cast<size_t> (type)].get() : nullptr;
}

//==================================================================================================
void LoudnessGuiTab::setup()
{
    // The setup steps below use guiStandard without testing it again.
    if (guiStandard == nullptr)
        return;

    setupLogoImages();
    // The ARA controls are built only if the processor is already bound when setup() runs.
    if (processor.isBoundToARA())
        setupARATargets();
    setupLoudnessType();
    setupChannelLink();
    setupOutputType();
    setupPageOptimization();
    setupPageLimiting();
    setupPageLimiter();
    setupPageVisualization();
    setupPageTheme();
    setupPageSettings();
}

void LoudnessGuiTab::setupLoudnessType()
{
    loudnessTypeCombo = PluginGuiParameterComponents::createComboBox();
    loudnessTypeCombo->setTooltip (intParameterDescription (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    for (const auto& item : loudnessTypeItems)
        loudnessTypeCombo->addItem (item.text, item.id);
    guiStandard->addAndMakeVisible (*loudnessTypeCombo);

    // The parameter packs the kind of measurement and the channel link into one value. This
    // callback replaces the kind and keeps the link; the link button does the reverse.
    loudnessTypeCombo->onChange = [this]
    {
        actOnEngine ([this] (Loudness& shown)
                     {
                         const int current = shown.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
                         const int id = loudnessTypeCombo->getSelectedId();
                         // With nothing selected the id is 0, and the engine's current kind is
                         // kept instead of becoming -1.
                         const int kind = id >= 1 && id <= 6 ? id - 1 : baseLoudnessType (current);
                         shown.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2,
                                              meterTypeWithLink (kind, isLinkedMeasurementType (current)), false);
                     });
    };
}

void LoudnessGuiTab::setupChannelLink()
{
    channelLinkButton = &guiStandard->findOrCreateButton ("<link_off>", "channelLink");
    channelLinkButton->setTooltip ("Enable/disable channel-link");
    channelLinkButton->onClick = [this]
    {
        actOnEngine ([this] (Loudness& shown)
                     {
                         const int current = shown.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
                         // The kind comes from the selector when it has a valid choice, and from
                         // the engine when the selector is missing or empty.
                         const int id = loudnessTypeCombo != nullptr ? loudnessTypeCombo->getSelectedId() : 0;
                         const int kind = id >= 1 && id <= 6 ? id - 1 : baseLoudnessType (current);
                         shown.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2,
                                              meterTypeWithLink (kind, ! isLinkedMeasurementType (current)), false);
                     });
    };
}

void LoudnessGuiTab::setupOutputType()
{
    for (int type = 0; type < 3; ++type)
    {
        auto button = std::make_unique<juce::ToggleButton> (outputTypeName (type));
        button->setTooltip ("Output type. Determines the type of output signal.");
        button->setRadioGroupId (outputTypeRadioGroup);
        button->onClick = [this, type] { setOutputType (type); };
        guiStandard->addAndMakeVisible (*button);
        outputTypeButtons[static_cast<size_t> (type)] = std::move (button);
    }
}

void LoudnessGuiTab::setOutputType (int clicked)
{
    actOnEngine ([this, clicked] (Loudness& shown)
                 {
                     // Bypass and Delta toggle back to Normal when clicked while on.
                     const int current = shown.getInt (PLUGIN_PARAM_INT_OUTPUT_TYPE);
                     // Clicking 2 while 2 is on gives 0; clicking 1 while 2 is on gives 1. Normal,
                     // type 0, stays on when clicked again.
                     const int next = clicked != 0 && current == clicked ? 0 : clicked;
                     shown.setIntChecked (PLUGIN_PARAM_INT_OUTPUT_TYPE, next, false);
                     // A radio button stays lit when clicked again, so the buttons are set from
                     // the value the engine now holds. Without this, a toggle back to Normal would
                     // leave the old button lit.
                     syncOutputTypeButtons (shown.getInt (PLUGIN_PARAM_INT_OUTPUT_TYPE));
                 });
}

//==================================================================================================
void LoudnessGuiTab::updatePages()
{
    // Counted before the early returns, so a refresh that stops there counts too.
    ++pageRefreshes;

    if (guiStandard == nullptr || ! guiStandard->isGuiAttached() || guiStandard->getVisualization() == nullptr)
        return;

    // Until the editor follows a binding made on another thread, the engine this shows may be one
    // the processor let go of, and the host may have destroyed it: the page leaves it alone, and
    // the follow refreshes it at once. The hold keeps the engine shown for the whole refresh.
    const LoudnessHeldARATarget shown (processor);
    if (! shown.shows (engine))
        return;

    updateHeaderActions();

    // The last refresh's list is kept for comparison while this one fills a new list. The clear()
    // is needed because a moved-from container has no guaranteed content.
    shownBefore = std::move (shownOnPage);
    shownOnPage.clear();

    auto& gui = *guiStandard;
    auto& visualization = *gui.getVisualization();

    // Visualization children are pushed far out of view with their size unchanged, so one that the
    // current layout doesn't place again can't be seen.
    for (auto* child : getChildren())
        if (child->getComponentID() == "LoudnessVisualizationComponent")
            child->setBounds (child->getBounds() - juce::Point<int> (10000, 10000));

    // What only some pages show stays hidden until their builders place it.
    for (const char* group : { "Visualization", "Dynamics" })
        gui.findOrCreateGroup (group, "").setVisible (false);
    gui.hidePageStrips();

    visualization.setBounds (getLocalBounds());
    visualization.setVisible (true);

    bool frozen = false;
    {
        // This hold has its own scope, so it is released before the commands are updated below.
        const LoudnessHeldARATarget held (processor);
        frozen = held.get() != nullptr && held.get()->isShownFrozen();
    }
    if (frozen != boundTargetFrozen)
    {
        // Commands are updated only when the frozen state flips, not on every refresh.
        boundTargetFrozen = frozen;
        if (editor != nullptr)
            editor->postUpdateCommands();
    }

    // The standalone program works without ARA, so only a plug-in in a host can count as unbound.
    // Once that no longer applies, the notice from an earlier refresh is hidden.
    const bool unboundPlugIn = ! pluginRunsStandalone() && ! processor.isBoundToARA();
    if (araNotice != nullptr && ! unboundPlugIn)
        araNotice->setVisible (false);

    // The first matching layout wins: mini mode, then the missing binding, the frozen target, the
    // maximized visualization and last the selected page. A frozen target therefore replaces
    // whichever page is selected.
    if (engine != nullptr && engine->getBool (PLUGIN_PARAM_BOOL_MINI_MODE))
    {
        rows.startPage();
        // Stops the timer's optimization tick, which runs only while this is layoutOptimization.
        layoutCode = layoutNone;
    }
    else if (unboundPlugIn)
    {
        rows.startPage();
        // The visual gets an empty area, and the notice is raised after the visualization so that
        // it isn't covered.
        visualization.setVisualRect ({ 0.0f, 0.0f }, { 0.0f, 0.0f });
        visualization.toFront (false);
        visualization.setVisible (true);
        showARANotice();
    }
    else if (boundTargetFrozen)
    {
        rows.startPage();
        updatePageFrozenARATarget();
    }
    else if (gui.isVisualizationMaximized())
    {
        visualization.setVisualRect ({ 0.0f, 0.0f },
                                     { static_cast<float> (visualization.getWidth()), static_cast<float> (visualization.getHeight()) });
        visualization.toFront (false);
    }
    else
    {
        rows.startPage();
        // Cleared before the page is built, so the code of the page shown before can't carry over
        // to a page that sets none.
        layoutCode = layoutNone;
        switch (gui.getMainPageIndex())
        {
            case 0: updatePageOptimization(); break;
            case 1: updatePageLoudness(); break;
            case 2: updatePageLimiter(); break;
            case 3: updatePageVisualization(); break;
            case 4: updatePageTheme(); break;
            case 5: updatePageSettings(); break;
            case 6: updatePageUpdate(); break;
            case 7: updatePageAbout(); break;
            default: break;
        }
        // On ordinary pages the visualization lies behind the controls, and its meter is then
        // raised among its own siblings.
        visualization.toBack();
        visualization.getMeter().toFront (false);
    }

    // Runs after every layout, since only then is it known which components this refresh has
    // shown.
    hideComponentsLeftOut();
    layoutGroups();
    placePresetBrowser();

    if (lookAndFeelManager != nullptr)
    {
        lookAndFeelManager->refreshComponent (getTopLevelComponent());
        colourHeaderButtons();
    }
}

// Sets up the label again on each call and keeps it in araNotice, which lets a later refresh hide
// it once the plug-in is bound.
void LoudnessGuiTab::showARANotice()
{
    araNotice = &getLabel ("ARANotBound", "");
    araNotice->setText ("This plug-in requires ARA 2 support.", juce::dontSendNotification);
    if (lookAndFeelManager != nullptr)
        araNotice->setFont (lookAndFeelManager->getFontB (24.0f));
    araNotice->setBounds (getLocalBounds());
    araNotice->setJustificationType (juce::Justification::centred);
    araNotice->setAlpha (0.5f);
    araNotice->setVisible (true);
    araNotice->toFront (false);
}

// Needs a look-and-feel manager; updatePages() tests for one before calling.
void LoudnessGuiTab::colourHeaderButtons()
{
    using Button = LoudnessGuiStandard::HeaderButton;
    const auto text = lookAndFeelManager->colourFor (0);
    const auto fill = lookAndFeelManager->colourFor (1);

    for (const auto which : { Button::primaryActionButton, Button::secondaryActionButton, Button::playButton, Button::stopButton,
                              Button::resetMetersButton })
        if (auto* button = guiStandard->getHeaderButton (which))
        {
            // The on and off states get the same colours, so a toggled header button looks no
            // different. Buttons the header doesn't have are skipped.
            button->setColour (juce::TextButton::buttonColourId, fill);
            button->setColour (juce::TextButton::buttonOnColourId, fill);
            button->setColour (juce::TextButton::textColourOffId, text);
            button->setColour (juce::TextButton::textColourOnId, text);
        }
}

//==================================================================================================
void LoudnessGuiTab::timerCallback()
{
    if (araStackChips != nullptr)
        pollARATarget();

    // As the page refresh: nothing of an engine the editor has not yet left.
    const LoudnessHeldARATarget shown (processor);
    // Both tests are needed: the optimization page must be laid out, and its engine must still be
    // the one the processor holds.
    if (layoutCode == layoutOptimization && shown.shows (engine))
        updateOptimizationPageTick();
}

//==================================================================================================
juce::String LoudnessGuiTab::araTargetHint (LoudnessARATarget* target) const
{
    // The facts are read anew on each call, so the hint follows the target's loading state. A null
    // target is allowed and gives the text for a missing selection or an empty list.
    return LoudnessARATargetTexts::noTargetText (LoudnessARATargetFacts::read (processor, target));
}
