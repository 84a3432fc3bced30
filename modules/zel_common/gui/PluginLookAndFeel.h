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
    // The bold cut of the fancy font (a style change would drop the embedded typeface).
    static juce::Font createBoldFancyFont (float height);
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
    // Buttons, tick boxes, text editors and combo boxes. Painting reads only the palette and the
    // manager's cached fonts, and undoes every clip it sets.

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label) override;

    // The framed body of a combo box, also worn by buttons that look like one.
    void drawComboBody (juce::Graphics& g, juce::Colour colour, bool enabled, bool active, bool pressed, float x,
                        float y, float w, float h, bool highlight, bool arrow) const;
    // The up and down triangles of a combo box's arrow column, in three passes fading from a to b.
    static void drawArrowPair (juce::Graphics& g, juce::Colour a, juce::Colour b, float x, float y, float w, float h,
                               float fade);
    // Whether a leveler mode button's lamp is lit: its toggle state, else its text names no
    // "off" state; the active properties override either.
    static bool isLevelerLampOn (juce::Button& button);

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
    // The text itself when it fits maxWidth, else the longest head, ellipsis (U+2026) and tail that
    // fits, found by bisecting on the number of characters kept; the ellipsis alone when nothing fits.
    static juce::String getMiddleTruncatedText (const juce::String& text, const juce::Font& font, float maxWidth);
    // The width of the text's glyphs laid out on one line, as the truncation measures it.
    static float getTextWidth (const juce::Font& font, const juce::String& text);

    //==============================================================================================
    // Popup menus
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                             const juce::PopupMenu::Options& options) override;
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    int getMenuWindowFlags() override;
    void preparePopupMenuWindow (juce::Component& window) override;
    // A menu's body: flat inside a parent component, else a rounded panel with a 2-pixel margin.
    void drawMenuBackground (juce::Graphics& g, int width, int height, bool flat);

    //==============================================================================================
    // Tooltips and windows
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;
    void drawResizableWindowBorder (juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border,
                                    juce::ResizableWindow& window) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;

    //==============================================================================================
    // Tabs, table headers and groups
    int getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth) override;
    juce::Rectangle<int> getTabButtonExtraComponentBounds (const juce::TabBarButton& button,
                                                           juce::Rectangle<int>& textArea,
                                                           juce::Component& extraComponent) override;
    void drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown) override;
    void drawTabbedButtonBarBackground (juce::TabbedButtonBar& bar, juce::Graphics& g) override;
    // The tab's trimmed text, centred, underlined while the tab has the keyboard focus.
    void layoutTabText (juce::TabBarButton& button, juce::Colour colour, juce::TextLayout& out, float maxWidth);
    void drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;
    void drawGroupComponentOutline (juce::Graphics& g, int width, int height, const juce::String& text,
                                    const juce::Justification& position, juce::GroupComponent& group) override;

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
