#pragma once

// A text editor whose whole text always shows in its current text colour. The framework editor
// keeps the colour that each piece of text had when it was typed or pasted; this one recolours
// all of it whenever its colour or its look-and-feel changes, so no text keeps an old colour.

#include <juce_gui_basics/juce_gui_basics.h>

class PluginPlainTextEditor : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    // Recolours all existing text with the editor's own text colour; the colour of newly typed
    // text is left as it is. Does nothing when that colour was already applied.
    void applyTextColour();

protected:
    void colourChanged() override;
    void lookAndFeelChanged() override;

private:
    bool colourApplied = false;
    juce::Colour appliedColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPlainTextEditor)
};
