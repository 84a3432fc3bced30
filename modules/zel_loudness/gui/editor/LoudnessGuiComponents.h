#pragma once

// The editor's bound parameter controls. So far it holds the light/dark switch that the GUI
// root's header shows: a toggle of the bool parameter preferDark of the current engine, whose
// click writes the negated value and which follows the parameter when the set changes.
//
// Message thread only.

#include "engine/LoudnessInterfaceObserver.h"

#include <juce_gui_basics/juce_gui_basics.h>

class LoudnessGuiComponents : public LoudnessInterfaceObserver
{
public:
    LoudnessGuiComponents();
    ~LoudnessGuiComponents() override;

    void interfacesChanged() override;

    juce::TextButton& getPreferDarkButton() noexcept { return preferDark; }

private:
    juce::TextButton preferDark { "preferDark" };
};
