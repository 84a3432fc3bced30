/*
 * Builds the header row over the standard GUI and connects its slot buttons to the processor's A/B
 * slots. interfacesChanged creates the row and its labels once a look-and-feel manager is present,
 * and takes the buttons from the standard GUI. A changed toggle state reaches buttonStateChanged,
 * which stores the slot being left and recalls the chosen one; the copy button ends in the same
 * path by clicking the other slot's button. headerShown decides whether the header may be seen and
 * is asked again after resizes, commands and slot changes.
 */
#include "gui/editor/LoudnessGui.h"

#include "engine/Loudness.h"
#include "engine/LoudnessInterfaceManager.h"
#include "gui/PluginLookAndFeelManager.h"
#include "processor/LoudnessAudioProcessor.h"

#include <algorithm>

namespace
{
// The arrows are UTF-8 bytes, so button texts go through String::fromUTF8; the raw copyForward
// also serves as the name under which the standard GUI is asked for the copy button.
const char* const copyForward = "A \xe2\x80\xba B";
const char* const copyBackward = "A \xe2\x80\xb9 B";
const char* const slotTexts[] { "A", "B", "C" };

// Role numbers of the look-and-feel manager.
constexpr int sourceRole = 0;
constexpr int targetRole = 2;
constexpr int outputRole = 3;
} // namespace

LoudnessGui::LoudnessGui (LoudnessAudioProcessor& processorToUse)
    : LoudnessInterfaceObserver ("LoudnessGui"), processor (processorToUse), standard (processorToUse)
{
    addAndMakeVisible (standard);
    // This component has no size yet; the setSize below runs resized, which gives the standard GUI
    // its real bounds.
    standard.setBounds (getLocalBounds());
    setSize (800, 420);
}

LoudnessGui::~LoudnessGui()
{
    // The row points to the labels, so it is destroyed before them.
    headerRow.reset();
    outputLabel.reset();
    sourceLabel.reset();
    targetLabel.reset();
}

void LoudnessGui::managerAttached (LoudnessInterfaceManager* manager)
{
    // The manager hands the standard GUI its set before it joins, as for every observer.
    manager->addObserver (&standard);
}

void LoudnessGui::managerDetached (LoudnessInterfaceManager* manager)
{
    // The standard GUI's own detachment takes its controls, its range panel and its engine
    // listeners with it.
    manager->removeObserver (&standard);
}

juce::Label* LoudnessGui::getHeaderLabel (int role) const noexcept
{
    switch (role)
    {
        case sourceRole: return sourceLabel.get();
        case targetRole: return targetLabel.get();
        case outputRole: return outputLabel.get();
        // Role 1 has no header label, and a known role gives null too until interfacesChanged has
        // built its label, so callers must test the result.
        default: return nullptr;
    }
}

void LoudnessGui::colourLabels()
{
    if (lookAndFeelManager == nullptr)
        return;

    for (const int role : { sourceRole, targetRole, outputRole })
        if (auto* label = getHeaderLabel (role))
            label->setColour (juce::Label::textColourId, lookAndFeelManager->colourFor (role));
}

void LoudnessGui::interfacesChanged()
{
    if (lookAndFeelManager == nullptr)
        return;

    const auto font = lookAndFeelManager->getFontB (13.0f);
    const auto makeLabel = [&font] (const char* name, const char* text)
    {
        auto label = std::make_unique<juce::Label> (name, text);
        label->setFont (font);
        label->setJustificationType (juce::Justification::centred);
        label->setEditable (false, false, false);
        label->setSize (50, 18);
        return label;
    };

    // The old row goes before the labels it points to.
    headerRow.reset();
    sourceLabel = makeLabel ("Source label", "Source");
    targetLabel = makeLabel ("Target label", "Target");
    outputLabel = makeLabel ("Output label", "Output");
    colourLabels();

    headerRow = std::make_unique<GuiRowLayout> (*this);

    lightDarkSwitch = guiComponents != nullptr ? &guiComponents->getPreferDarkButton() : nullptr;
    if (lightDarkSwitch != nullptr)
        headerRow->add (lightDarkSwitch);

    const int active = processor.getABSlots().getActiveSlot();

    for (int slot = 0; slot < 3; ++slot)
    {
        auto& button = standard.findOrCreateButton (slotTexts[slot], "");
        button.setRadioGroupId (1);
        button.setClickingTogglesState (true);
        button.setTooltip ({});
        button.setSize (25, 18);
        button.removeListener (this);
        button.addListener (this);
        // No notification, so that setting up the buttons does not run the slot change in
        // buttonStateChanged.
        if (slot == active)
            button.setToggleState (true, juce::dontSendNotification);
        slotButtons[static_cast<size_t> (slot)] = &button;
    }

    auto& copy = standard.findOrCreateButton (copyForward, "");
    copy.setTooltip ({});
    copy.setSize (50, 18);
    // Only the first build sets the text here. updateCopyButton leaves it alone while slot 2 is
    // active, so a rebuild at that moment keeps the last direction shown.
    if (copyButton == nullptr)
        copy.setButtonText (juce::String::fromUTF8 (copyForward));
    copy.onClick = [this] { copySlot(); };
    copyButton = &copy;

    headerRow->addGap();
    for (auto* button : slotButtons)
        headerRow->add (button);
    headerRow->add (copyButton);
    updateCopyButton();

    if (lightDarkSwitch != nullptr)
    {
        lightDarkSwitch->setTooltip ("switch between light/dark mode");
        lightDarkSwitch->setSize (100, 18);
    }

    headerRow->addGap();
    headerRow->add (sourceLabel.get());
    headerRow->add (targetLabel.get());
    headerRow->add (outputLabel.get());
    headerRow->attachAndLayout();

    updateHeaderVisibility();
    LoudnessGuiComponentManager::applyThemeKey (*lookAndFeelManager, *this, 1);
}

void LoudnessGui::updateCopyButton()
{
    if (copyButton == nullptr)
        return;

    const int active = processor.getABSlots().getActiveSlot();
    if (active == 0)
        copyButton->setButtonText (juce::String::fromUTF8 (copyForward));
    else if (active == 1)
        copyButton->setButtonText (juce::String::fromUTF8 (copyBackward));

    copyButton->setVisible (active != 2 && headerShown());
}

// Copies first, then switches to the other slot. 1 - active turns 0 into 1 and 1 into 0; slot 2
// has no partner and would give index -1, so it returns early. The click then goes through
// buttonStateChanged like one made by the user.
void LoudnessGui::copySlot()
{
    auto& slots = processor.getABSlots();
    const int active = slots.getActiveSlot();

    if (active == 2 || engine == nullptr)
        return;

    slots.copyActiveSlot (*engine, processor);

    // The click arrives as a message and selects the other slot through the radio group.
    if (auto* other = slotButtons[static_cast<size_t> (1 - active)])
        other->triggerClick();
}

void LoudnessGui::buttonStateChanged (juce::Button* button)
{
    // JUCE also reports hovering and pressing here, so most of the work below is skipped unless
    // the toggled slot really differs from the active one.
    if (engine == nullptr || std::find (slotButtons.begin(), slotButtons.end(), button) == slotButtons.end())
        return;

    // Stays -1 when no slot button is on, as can happen while the radio group turns the old button
    // off before the new one comes on.
    int chosen = -1;
    for (int slot = 0; slot < 3 && chosen == -1; ++slot)
        if (slotButtons[static_cast<size_t> (slot)] != nullptr && slotButtons[static_cast<size_t> (slot)]->getToggleState())
            chosen = slot;

    auto& slots = processor.getABSlots();
    if (chosen == -1 || chosen == slots.getActiveSlot())
        return;

    // Storing comes first and setActiveSlot last, because getActiveSlot must still name the slot
    // being left. From A to C this stores slot 0, recalls slot 2 and then makes 2 active.
    slots.storeABSlot (slots.getActiveSlot(), *engine, processor);

    // Only the gain change reset depends on the recall's result; the chosen slot becomes active
    // either way.
    if (slots.recallABSlot (chosen, *engine, processor))
        processor.getGainChangeFeature().resetAndPublishZero();

    slots.setActiveSlot (chosen);
    updateCopyButton();
}

bool LoudnessGui::headerShown() const noexcept
{
    return ! standard.isVisualizationMaximized() && ! standard.isBoundTargetFrozen();
}

void LoudnessGui::updateHeaderVisibility()
{
    standard.setVisible (true);

    if (headerRow != nullptr)
        headerRow->setVisible (headerShown());

    // The row shows the copy button with the others; it stays hidden while slot C is active.
    updateCopyButton();
}

void LoudnessGui::resized()
{
    standard.setBounds (getLocalBounds());
    updateHeaderVisibility();

    // The constructor's setSize gets here before any row has been built.
    if (headerRow != nullptr)
        headerRow->layout();
}

void LoudnessGui::handleCommandMessage (int id)
{
    colourLabels();
    updateHeaderVisibility();

    if (id == 0)
        standard.updateHeaderActions();
    else if (id == 1)
        standard.updatePages();
}

void LoudnessGui::resetSlotButtons()
{
    const int active = processor.getABSlots().getActiveSlot();

    // The toggles are silent, so buttonStateChanged does not store or recall a slot while the
    // buttons are brought into line with the processor.
    for (int slot = 0; slot < 3; ++slot)
        if (auto* button = slotButtons[static_cast<size_t> (slot)])
            button->setToggleState (slot == active, juce::dontSendNotification);

    updateCopyButton();
    standard.setTabIndices ({ 5, 1, 0, 0 });
    standard.updatePages();
}
