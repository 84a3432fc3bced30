#pragma once

// The program's one look-and-feel. It turns the role colours of its manager into a palette of
// fifteen colours for a light or a dark background and writes that palette into the framework's
// colour scheme and colour table; the drawing code reads the palette by slot. A manager owns one
// per key 0..3, which differ only in which role colour is their key colour.
//
// The palette is rewritten on the message thread only (the manager hands theme changes from
// other threads over to it), so painting never sees a half-written table.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class PluginLookAndFeelManager;

class PluginLookAndFeel : public juce::LookAndFeel_V4
{
public:
    enum PaletteSlot
    {
        keyColour,
        sourceColour,
        backgroundColour,
        textColour,
        menuBackgroundColour,
        headerBackgroundColour,
        widgetBackgroundColour,
        progressBackgroundColour,
        buttonOnColour,
        widgetOutlineColour,
        listOutlineColour,
        headerHighlightColour,
        popupOutlineColour,
        highlightColour,
        headerTextColour,
        paletteSize
    };

    // Every framework colour id the palette sets, in the order it sets them.
    static const std::array<int, 45>& themeColourIds();

    PluginLookAndFeel (PluginLookAndFeelManager& manager, int key);
    ~PluginLookAndFeel() override;

    // Recomputes the palette from the manager's colours and writes the framework colours.
    void applyThemeColours();

    juce::Colour getPaletteColour (PaletteSlot slot) const noexcept { return palette[static_cast<size_t> (slot)]; }
    juce::Colour getSelectionColour() const noexcept;
    juce::Colour getSelectionTextColour() const noexcept;
    bool isLightPalette() const noexcept { return lightPalette; }
    int getKey() const noexcept { return key; }
    int getChangeCounter() const noexcept { return changeCounter; }
    PluginLookAndFeelManager& getManager() const noexcept { return manager; }

    // Move a colour towards or away from the background of this palette.
    juce::Colour towardBackground (juce::Colour c, float amount) const;
    juce::Colour awayFromBackground (juce::Colour c, float amount) const;

    void drawSoftShadow (juce::Graphics& g, juce::Component& component, juce::Rectangle<float> r) const;

    // Typefaces built fresh from the embedded font data on every call: meant for the manager's
    // caches and for layout, never for painting.
    static juce::Font createTextFont (float height);
    static juce::Font createFancyFont (float height);
    static juce::Font createSymbolicFont (float height);
    // Parsed once per process.
    static juce::Font getTitleFont (float height);

    // Widths for layout: one line of text measured with its whitespace, rounded up, plus a margin.
    static int buttonPreferredWidth (juce::Button& button);
    static int labelPreferredWidth (juce::Label& label);
    static int comboPreferredWidth (juce::ComboBox& comboBox);
    static int compactButtonPreferredWidth (juce::Button& button);

    // Paints one of the manager's textures into area (shape 0 rectangle, 2 ellipse, else a
    // rounded rectangle with corner 5); nothing in the light palette or without a texture.
    static void drawTexture (PluginLookAndFeelManager& manager, juce::Graphics& g, juce::Rectangle<float> area,
                             bool rotate, int index, int shape, float opacity, bool cover);

    //==============================================================================================
    // Sliders
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;
    juce::Label* createSliderTextBox (juce::Slider& slider) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    // A soft shadow along the inside of the path's edge, lit from the top left.
    static void drawInnerShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour);

    //==============================================================================================
    // Labels
    juce::Font getLabelFont (juce::Label& label) override;
    void drawLabel (juce::Graphics& g, juce::Label& label) override;
    // The label's text in the current font: line by line when it is "multiline" or holds a line
    // feed, else on one line, shortened in the middle with "middleTruncate".
    void drawLabelText (juce::Graphics& g, juce::Label& label, juce::Rectangle<int> area);
    // The text itself when it fits maxWidth, else the longest head, ellipsis and tail that fits.
    static juce::String truncateMiddle (const juce::String& text, const juce::Font& font, int maxWidth);

    //==============================================================================================
    // Windows
    void drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;

private:
    void drawFlatLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                               juce::Slider& slider);
    void drawGlossyLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                 float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                 juce::Slider& slider);

    PluginLookAndFeelManager& manager;
    const int key;
    bool lightPalette = false;
    std::array<juce::Colour, paletteSize> palette {};
    int changeCounter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLookAndFeel)
};

// A soft rounded shadow of seven layers, the outermost transparent, the innermost at the colour's
// alpha times 0.8.
void drawLayeredShadow (juce::Graphics& g, juce::Colour colour, juce::Rectangle<float> r, juce::Point<float> offset,
                        float radius);
