#include "gui/PluginPlainTextEditor.h"

#include <gtest/gtest.h>

namespace
{
// Counts of the drawn pixels by the colour that clearly dominates them, on a black background.
struct InkCount
{
    int red = 0, green = 0, blue = 0;
};

InkCount countInk (juce::Component& component)
{
    const auto snapshot = component.createComponentSnapshot (component.getLocalBounds(), false, 1.0f);
    const juce::Image::BitmapData pixels (snapshot, juce::Image::BitmapData::readOnly);
    InkCount ink;

    for (int y = 0; y < pixels.height; ++y)
    {
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto colour = pixels.getPixelColour (x, y);
            const int r = colour.getRed(), g = colour.getGreen(), b = colour.getBlue();
            ink.red += (r > g + 64 && r > b + 64) ? 1 : 0;
            ink.green += (g > r + 64 && g > b + 64) ? 1 : 0;
            ink.blue += (b > r + 64 && b > g + 64) ? 1 : 0;
        }
    }

    return ink;
}

class PluginPlainTextEditorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        editor.setBounds (0, 0, 240, 48);
        editor.setFont (juce::Font (32.0f));
        editor.setCaretVisible (false);
        for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                         juce::TextEditor::focusedOutlineColourId, juce::TextEditor::shadowColourId })
            editor.setColour (id, juce::Colours::black);

        editor.setColour (juce::TextEditor::textColourId, juce::Colours::lime);
        editor.setText ("Hello world");

        const auto ink = countInk (editor);
        if (ink.green == 0)
            GTEST_SKIP() << "no font renders text here";
    }

    PluginPlainTextEditor editor;
};
} // namespace

TEST_F (PluginPlainTextEditorTest, NewTextColourRecoloursTheExistingText)
{
    editor.setColour (juce::TextEditor::textColourId, juce::Colours::red);

    const auto ink = countInk (editor);
    EXPECT_GT (ink.red, 0);
    EXPECT_EQ (ink.green, 0);

    // Text typed afterwards takes the same colour.
    editor.moveCaretToEnd();
    editor.insertTextAtCaret (" again");
    EXPECT_EQ (countInk (editor).green, 0);
}

TEST_F (PluginPlainTextEditorTest, LookAndFeelOfANewParentRecoloursTheExistingText)
{
    // Without a colour of its own the editor takes the text colour of the look-and-feel it
    // inherits; joining a parent changes that look-and-feel without any colour-change call.
    juce::LookAndFeel_V4 lookAndFeel;
    lookAndFeel.setColour (juce::TextEditor::textColourId, juce::Colours::blue);
    juce::Component parent;
    parent.setLookAndFeel (&lookAndFeel);

    editor.removeColour (juce::TextEditor::textColourId);
    parent.addAndMakeVisible (editor);

    const auto ink = countInk (editor);
    EXPECT_GT (ink.blue, 0);
    EXPECT_EQ (ink.green, 0);

    parent.removeChildComponent (&editor);
    parent.setLookAndFeel (nullptr);
}
