#include "gui/PluginPlainTextEditor.h"

void PluginPlainTextEditor::applyTextColour()
{
    const auto colour = findColour (juce::TextEditor::textColourId);

    if (colourApplied && colour == appliedColour)
        return;

    applyColourToAllText (colour, false);
    colourApplied = true;
    appliedColour = colour;
}

void PluginPlainTextEditor::colourChanged()
{
    juce::TextEditor::colourChanged();
    applyTextColour();
}

void PluginPlainTextEditor::lookAndFeelChanged()
{
    juce::TextEditor::lookAndFeelChanged();
    applyTextColour();
}
