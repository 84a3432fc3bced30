// A parameter slider shown for a moment in a popup menu, for controls too small to hold one.

#include "gui/editor/LoudnessGuiStandard.h"

void LoudnessGuiStandard::showSliderPopup (LoudnessGuiStandard& gui, juce::Slider& slider, juce::Component& caption,
                                           const juce::String& suffix, juce::Component* target)
{
    // Drawn in the menu's colours rather than the page's.
    slider.sendLookAndFeelChange();
    slider.setTextValueSuffix (suffix);

    // The menu holds both as children while it lives, and leaves them to their owners after.
    juce::PopupMenu menu;
    menu.addCustomItem (1, caption, 300, 26, false);
    menu.addCustomItem (2, slider, 300, 26, false);
    gui.showPopupMenu (menu, target);
}
