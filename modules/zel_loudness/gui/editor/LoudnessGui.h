#pragma once

// The editor's content: the standard GUI over the whole area, with a small header laid over its
// top right corner: the light/dark switch, the A, B and C buttons of the processor's A/B slots,
// the copy button between slots 0 and 1, and the "Source", "Target" and "Output" labels in their
// role colours. It links the editor's interface manager to the standard GUI: attaching the GUI
// root registers the standard GUI.
//
// Message thread only.

#include "engine/LoudnessInterfaceObserver.h"
#include "gui/GuiRowLayout.h"
#include "gui/editor/LoudnessGuiStandard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class LoudnessAudioProcessor;

class LoudnessGui : public LoudnessInterfaceObserver, public juce::Component, public juce::Button::Listener
{
public:
    explicit LoudnessGui (LoudnessAudioProcessor& processor);
    ~LoudnessGui() override;

    // Rebuilds the header; nothing without a look-and-feel manager.
    void interfacesChanged() override;
    void managerAttached (LoudnessInterfaceManager* manager) override;
    void managerDetached (LoudnessInterfaceManager* manager) override;

    // What the editor forwards: 0 header refresh, 1 page refresh (with the header); every
    // command re-colours the labels and re-judges the header's visibility first.
    void handleCommandMessage (int id) override;
    void paint (juce::Graphics&) override {}
    void resized() override;
    void buttonClicked (juce::Button*) override {}
    void buttonStateChanged (juce::Button* button) override;

    // "A › B" with slot A active, "A ‹ B" with B; hidden (text kept) with C.
    void updateCopyButton();
    void updateHeaderVisibility();
    // After the processor reset its slots: the buttons show the active slot, the tabs go back.
    void resetSlotButtons();

    LoudnessGuiStandard& getStandard() noexcept { return standard; }
    juce::Label* getHeaderLabel (int role) const noexcept;
    juce::Button* getSlotButton (int slot) const noexcept { return slotButtons[static_cast<size_t> (slot)]; }
    juce::Button* getCopyButton() const noexcept { return copyButton; }
    GuiRowLayout* getHeaderRow() const noexcept { return headerRow.get(); }

private:
    bool headerShown() const noexcept;
    void copySlot();
    void colourLabels();

    LoudnessAudioProcessor& processor;
    LoudnessGuiStandard standard;
    std::unique_ptr<juce::Label> outputLabel, sourceLabel, targetLabel;
    std::unique_ptr<GuiRowLayout> headerRow;
    juce::Button* lightDarkSwitch = nullptr;
    juce::Button* copyButton = nullptr;
    std::array<juce::Button*, 3> slotButtons {};
};
