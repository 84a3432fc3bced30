/*
 * Derives a palette from the manager's role colours, pushes it into the framework's colour scheme
 * and colour table, and supplies the shadows, embedded fonts, text widths and texture fills that
 * painting and layout build on. applyThemeColours fills the palette, sets the light flag and
 * raises the change counter; the selection, shading and shadow helpers read that state, so it has
 * to run before they give useful colours. The font, width and texture functions are static and use
 * no palette: drawTexture asks the manager it is given.
 */
#include "gui/PluginLookAndFeel.h"

#include "gui/PluginLookAndFeelManager.h"

#include "ZelThemeResources.h"

#include <juce_opengl/juce_opengl.h>

#include <cmath>

namespace
{
const juce::Colour black { juce::Colours::black };
const juce::Colour white { juce::Colours::white };

// Parses the font data anew on each call, so two fonts made here share no typeface even when data
// and height are equal.
juce::Font fontFrom (const void* data, int size, float height)
{
    auto typeface = juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
    return juce::Font (typeface).withHeight (height);
}

int measuredWidth (const juce::Font& font, const juce::String& text, int margin)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return static_cast<int> (std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth())) + margin;
}
} // namespace

// The order is a contract with the values array in applyThemeColours, which is matched to this one
// by index alone. An id moved, added or removed here needs the same change there; two swapped
// entries still compile and simply colour the wrong parts.
const std::array<int, 45>& PluginLookAndFeel::themeColourIds()
{
    using namespace juce;
    static const std::array<int, 45> ids {
        BooleanPropertyComponent::backgroundColourId, ResizableWindow::backgroundColourId,
        TabbedButtonBar::tabOutlineColourId, TooltipWindow::backgroundColourId, ProgressBar::backgroundColourId,
        AlertWindow::backgroundColourId, TextEditor::backgroundColourId, ComboBox::backgroundColourId,
        ComboBox::outlineColourId, ListBox::backgroundColourId, ListBox::outlineColourId,
        TableHeaderComponent::backgroundColourId, TableHeaderComponent::outlineColourId,
        TableHeaderComponent::highlightColourId, Slider::backgroundColourId, Slider::textBoxBackgroundColourId,
        Slider::textBoxOutlineColourId, Slider::textBoxHighlightColourId, TextButton::buttonColourId,
        TextButton::buttonOnColourId, TabbedButtonBar::tabTextColourId, TabbedButtonBar::frontOutlineColourId,
        TabbedButtonBar::frontTextColourId, ScrollBar::thumbColourId, TooltipWindow::textColourId,
        TooltipWindow::outlineColourId, ToggleButton::textColourId, ProgressBar::foregroundColourId,
        AlertWindow::textColourId, AlertWindow::outlineColourId, CaretComponent::caretColourId,
        TextEditor::outlineColourId, TextEditor::focusedOutlineColourId, TextEditor::highlightColourId,
        TextEditor::highlightedTextColourId, ComboBox::arrowColourId, ComboBox::textColourId, Label::textColourId,
        ListBox::textColourId, TableHeaderComponent::textColourId, TextEditor::textColourId,
        TextButton::textColourOffId, TextButton::textColourOnId, HyperlinkButton::textColourId,
        Slider::thumbColourId
    };
    return ids;
}

// Stores the manager by reference, so the manager must outlive this object. The palette stays at
// default, transparent colours until applyThemeColours runs.
PluginLookAndFeel::PluginLookAndFeel (PluginLookAndFeelManager& managerToUse, int keyToUse)
    : manager (managerToUse), key (keyToUse)
{
}

PluginLookAndFeel::~PluginLookAndFeel() = default;

// On a dark background the selection is the text colour with background-coloured text on it, an
// inversion. On a light one it is a darkened accent with white text. Both selection getters read
// the palette and the light flag, so they follow the last applyThemeColours.
juce::Colour PluginLookAndFeel::getSelectionColour() const noexcept
{
    return lightPalette ? getPaletteColour (highlightColour).darker (0.12f) : getPaletteColour (buttonOnColour);
}

juce::Colour PluginLookAndFeel::getSelectionTextColour() const noexcept
{
    return lightPalette ? white : getPaletteColour (backgroundColour);
}

// Works in dependency order: role colours, light flag, palette slots, then the framework's scheme
// and single colours. Many slots are mixed from slots assigned a few lines earlier, so moving a
// line up can make it read the previous theme's colour.
void PluginLookAndFeel::applyThemeColours()
{
    auto scheme = getCurrentColourScheme();
    auto& p = palette;
    const auto at = [&p] (PaletteSlot slot) -> juce::Colour& { return p[static_cast<size_t> (slot)]; };

    // Role 0 is the accent shared by all keys; only keyColour depends on this object's key, and
    // for key 0 the two are equal.
    const auto source = manager.colourFor (0);
    at (keyColour) = manager.colourFor (key);
    at (sourceColour) = source;
    const auto background = PluginLookAndFeelManager::backgroundFor (manager.colourFor (1));
    at (backgroundColour) = background;
    // Brightness is the strongest channel over 255, so a channel of 128 (0.502) counts as light
    // and 127 (0.498) as dark. The flag must be set before the getters and the light helper below,
    // which choose by it.
    lightPalette = background.getBrightness() >= 0.5f;
    const auto output = manager.colourFor (3);

    if (lightPalette)
    {
        // Comes first because the progress background and the outlines below are mixed from it.
        // The amounts are fractions of the way to the other colour: 0.045 moves the text 4.5
        // percent towards black.
        at (textColour) = output.interpolatedWith (black, 0.045f).withMultipliedSaturation (1.04f).withAlpha (0.98f);
        at (menuBackgroundColour) = background.interpolatedWith (white, 0.55f).interpolatedWith (source, 0.01f);
        at (headerBackgroundColour) = at (menuBackgroundColour).interpolatedWith (white, 0.42f);
        at (widgetBackgroundColour) = background.interpolatedWith (white, 0.82f).interpolatedWith (source, 0.004f);
        at (progressBackgroundColour) = background.interpolatedWith (at (textColour), 0.1f).interpolatedWith (source, 0.008f);
        at (highlightColour) = source.darker (0.08f);
        // Needs both the widget background and the highlight, so those two are assigned before it.
        // At 0.16 the "on" state is a light tint, which ordinary text can still be read on.
        at (buttonOnColour) = at (widgetBackgroundColour).interpolatedWith (at (highlightColour), 0.16f);
        at (widgetOutlineColour) = at (textColour).withAlpha (0.22f);
        at (listOutlineColour) = at (textColour).withAlpha (0.18f);
        at (headerHighlightColour) = source.withAlpha (0.13f);
        at (popupOutlineColour) = at (textColour).withAlpha (0.3f);
    }
    else
    {
        at (textColour) = output;
        at (menuBackgroundColour) = background.withAlpha (0.91f);
        at (headerBackgroundColour) = background.brighter (0.08f);
        at (widgetBackgroundColour) = background;
        at (progressBackgroundColour) = background;
        // The dark palette highlights with the key colour, so here keys differ in highlight too;
        // the light branch takes the shared source colour instead.
        at (highlightColour) = at (keyColour);
        at (buttonOnColour) = at (textColour);
        // Same colour as the widget background, so framework outlines that use this slot merge
        // into the widget body on dark themes.
        at (widgetOutlineColour) = background;
        at (listOutlineColour) = at (textColour).withAlpha (0.2f);
        at (headerHighlightColour) = source.withAlpha (0.18f);
        at (popupOutlineColour) = at (textColour);
    }

    at (headerTextColour) = at (textColour).withAlpha (0.84f);

    const auto text = at (textColour);
    const auto widget = at (widgetBackgroundColour);
    // Safe to ask only from here on: both getters read slots that the branches above have just
    // filled.
    const auto selection = getSelectionColour();
    const auto selectionText = getSelectionTextColour();
    const auto light = [this] (juce::Colour l, juce::Colour d) { return lightPalette ? l : d; };

    using Scheme = juce::LookAndFeel_V4::ColourScheme;
    scheme.setUIColour (Scheme::windowBackground, background);
    // Fully transparent, so framework parts that fill with the scheme's widget background let what
    // lies behind them show.
    scheme.setUIColour (Scheme::widgetBackground, background.withAlpha (0.0f));
    scheme.setUIColour (Scheme::menuBackground, light (widget, at (menuBackgroundColour)));
    scheme.setUIColour (Scheme::outline, text.withAlpha (lightPalette ? 0.22f : 0.1f));
    scheme.setUIColour (Scheme::defaultText, text);
    scheme.setUIColour (Scheme::defaultFill, light (widget, text));
    scheme.setUIColour (Scheme::highlightedText, selectionText);
    scheme.setUIColour (Scheme::highlightedFill, selection);
    scheme.setUIColour (Scheme::menuText, text);
    // Setting the scheme makes LookAndFeel_V4 rewrite its own default colours from it. The
    // setColour loop must therefore come afterwards, or its values would be overwritten.
    setColourScheme (scheme);

    // One value per entry of themeColourIds, in the same order. For example, index 19 pairs
    // TextButton::buttonOnColourId with the buttonOnColour slot, and index 42 its "on" text:
    // background-coloured on dark themes, because the button is then filled with the text colour.
    const std::array<juce::Colour, 45> values {
        background,
        background,
        background.interpolatedWith (text, lightPalette ? 0.14f : 0.2f),
        widget,
        at (progressBackgroundColour),
        background,
        widget,
        widget,
        at (widgetOutlineColour),
        widget,
        at (listOutlineColour),
        at (headerBackgroundColour),
        at (listOutlineColour),
        at (headerHighlightColour),
        widget,
        widget,
        at (widgetOutlineColour),
        selection,
        widget,
        at (buttonOnColour),
        text,
        text.withAlpha (0.6f),
        text,
        light (text.withAlpha (0.46f), text),
        text,
        at (popupOutlineColour),
        text,
        light (source.darker (0.08f), text),
        text,
        at (popupOutlineColour),
        text,
        text.withAlpha (lightPalette ? 0.22f : 0.6f),
        light (source.darker (0.08f).withAlpha (0.55f), text.withAlpha (0.6f)),
        selection,
        selectionText,
        text,
        text,
        text,
        text,
        at (headerTextColour),
        text,
        text,
        light (text, background),
        text,
        at (keyColour),
    };

    const auto& ids = themeColourIds();
    for (size_t i = 0; i < ids.size(); ++i)
        setColour (ids[i], values[i]);

    // Raised once per rewrite, after the last colour is in place, so code that keeps something
    // derived from the palette can compare counts to see that it is stale.
    ++changeCounter;
}

// Shifts lightness only and doesn't mix in the background colour itself. An amount of 0.5 becomes
// brighter (0.37) on a light palette and darker (0.35) on a dark one.
juce::Colour PluginLookAndFeel::towardBackground (juce::Colour c, float amount) const
{
    return lightPalette ? c.brighter (amount * 0.74f) : c.darker (amount * 0.7f);
}

// The opposite shift with smaller factors, so it does not undo towardBackground: 0.5 becomes
// darker (0.24) or brighter (0.275).
juce::Colour PluginLookAndFeel::awayFromBackground (juce::Colour c, float amount) const
{
    return lightPalette ? c.darker (amount * 0.48f) : c.brighter (amount * 0.55f);
}

// Approximates a blur by stacking translucent rounded rectangles, largest and faintest first. The
// layers overlap, so the middle ends up denser than any single one: an input alpha of 0.15 gives
// an innermost layer of 0.12 but about 0.27 in total.
void drawLayeredShadow (juce::Graphics& g, juce::Colour colour, juce::Rectangle<float> r, juce::Point<float> offset,
                        float radius)
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f || radius <= 0.0f)
        return;

    const auto c = colour.withMultipliedAlpha (0.8f);
    const float alpha = c.getFloatAlpha();
    // Opaque copy, so that withAlpha in the loop sets the whole alpha from the value taken above.
    const auto base = c.withAlpha (1.0f);

    for (int n = 6; n >= 0; --n)
    {
        const float t = static_cast<float> (n) / 6.0f;
        const float spread = radius * t;
        // Squaring makes the shadow fade quickly outwards. With radius 6, layer n = 3 has t = 0.5:
        // it spreads 3 pixels, has corner 8 and keeps a quarter of the alpha.
        g.setColour (base.withAlpha (alpha * (1.0f - t) * (1.0f - t)));
        g.fillRoundedRectangle (r.getX() - spread + offset.x, r.getY() - spread + offset.y,
                                juce::jmax (r.getWidth() + 2.0f * spread, 0.0f),
                                juce::jmax (r.getHeight() + 2.0f * spread, 0.0f), spread + 5.0f);
    }
}

// Draws only the shadow, so the caller paints the body over it afterwards. A disabled component
// gets a weaker shadow of the same size.
void PluginLookAndFeel::drawSoftShadow (juce::Graphics& g, juce::Component& component, juce::Rectangle<float> r) const
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    const bool enabled = component.isEnabled();

    if (lightPalette)
    {
        const auto c = black.withAlpha (enabled ? 0.15f : 0.09f);
        const juce::Rectangle<float> around (r.getX() - 0.5f, r.getY() - 0.5f, juce::jmax (r.getWidth() + 1.0f, 0.0f),
                                             juce::jmax (r.getHeight() + 1.0f, 0.0f));
        // A wide, faint halo on all sides, then a tighter and stronger shadow dropped 1.5 pixels,
        // which gives the body its lift.
        drawLayeredShadow (g, c.withMultipliedAlpha (0.5f), around, {}, 10.0f);
        drawLayeredShadow (g, c, around, { 0.0f, 1.5f }, 8.0f);
        return;
    }

    // Black alone would look harsh on a tinted theme, so the shadow is the background colour moved
    // 42 percent towards black. It falls to the lower right in a single pass.
    const auto c = getPaletteColour (backgroundColour).interpolatedWith (black, 0.42f).withAlpha (enabled ? 0.42f : 0.25f);
    const juce::Rectangle<float> around (r.getX() - 1.0f, r.getY() - 1.0f, juce::jmax (r.getWidth() + 2.0f, 0.0f),
                                         juce::jmax (r.getHeight() + 2.0f, 0.0f));
    drawLayeredShadow (g, c, around, { 1.5f, 1.75f }, 6.0f);
}

//==================================================================================================
juce::Font PluginLookAndFeel::createTextFont (float height)
{
    return fontFrom (ZelTheme::JetBrainsMonoMedium_ttf, ZelTheme::JetBrainsMonoMedium_ttfSize, height - 2.0f);
}

juce::Font PluginLookAndFeel::createFancyFont (float height)
{
    return fontFrom (ZelTheme::JetBrainsMonoMedium_ttf, ZelTheme::JetBrainsMonoMedium_ttfSize, height - 2.0f);
}

juce::Font PluginLookAndFeel::createBoldFancyFont (float height)
{
    return fontFrom (ZelTheme::JetBrainsMonoBold_ttf, ZelTheme::JetBrainsMonoBold_ttfSize, height - 2.0f);
}

// Icons are enlarged where text is reduced: a nominal 13 gives 15 here and 11 in the text fonts,
// so both can be asked for with the same number.
juce::Font PluginLookAndFeel::createSymbolicFont (float height)
{
    return fontFrom (ZelTheme::MaterialIconsRegular_ttf, ZelTheme::MaterialIconsRegular_ttfSize, height + 2.0f);
}

juce::Font PluginLookAndFeel::getTitleFont (float height)
{
    // The 12 is only a starting size, since each call returns a copy at the requested height. That
    // height is used as given, without the offset of the other makers.
    static const juce::Font title = fontFrom (ZelTheme::ComfortaaRegular_ttf, ZelTheme::ComfortaaRegular_ttfSize, 12.0f);
    return title.withHeight (height);
}

// Measures at nominal height 13 whatever the button's own size, so a button painted with a larger
// font needs more room than this returns. Each call parses the font again, which suits layout but
// not painting.
int PluginLookAndFeel::buttonPreferredWidth (juce::Button& button)
{
    return measuredWidth (createFancyFont (13.0f), button.getButtonText(), 36);
}

int PluginLookAndFeel::labelPreferredWidth (juce::Label& label)
{
    // With false, the label's stored text is measured, not what is being typed into an open
    // editor.
    return measuredWidth (createFancyFont (13.0f), label.getText (false), 10);
}

int PluginLookAndFeel::comboPreferredWidth (juce::ComboBox& comboBox)
{
    // Id 0 means that no item is selected, so the placeholder text sets the width.
    const auto text = comboBox.getSelectedId() != 0 ? comboBox.getText() : comboBox.getTextWhenNothingSelected();
    return measuredWidth (createFancyFont (13.0f), text, 30);
}

int PluginLookAndFeel::compactButtonPreferredWidth (juce::Button& button)
{
    // A button without the property counts as plain text. Icon buttons have to be measured in the
    // icon font, because their text is a single glyph of that font and would have another width
    // elsewhere.
    const bool symbolic = button.getProperties().getWithDefault ("symbolic", false);
    const auto font = symbolic ? createSymbolicFont (13.0f) : createFancyFont (13.0f);
    return measuredWidth (font, button.getButtonText(), 24);
}

//==================================================================================================
void PluginLookAndFeel::drawTexture (PluginLookAndFeelManager& manager, juce::Graphics& g, juce::Rectangle<float> area,
                                     bool rotate, int index, int shape, float opacity, bool cover)
{
    // An OpenGL context current on this thread selects the manager's other cache variant. If that
    // has no valid image, the plain one is tried before giving up.
    const bool contextCurrent = juce::OpenGLContext::getCurrentContext() != nullptr;
    auto image = manager.cacheEntry (index, contextCurrent);

    if (! image.isValid() && contextCurrent)
        image = manager.cacheEntry (index, false);

    // Same threshold as applyThemeColours, tested on the manager's role colour because a static
    // function has no light flag to read.
    if (! image.isValid() || manager.colourFor (1).getBrightness() >= 0.5f)
        return;

    const auto iw = static_cast<float> (image.getWidth());
    const auto ih = static_cast<float> (image.getHeight());
    juce::AffineTransform t;

    if (! cover)
    {
        // A half turn about the image's own centre leaves it within its own bounds, so it must
        // come before the move to the area.
        if (rotate)
            t = juce::AffineTransform::rotation (juce::MathConstants<float>::pi, iw / 2.0f, ih / 2.0f);
        // Without cover the image keeps its own size from the area's top left corner, and the fill
        // repeats it if the area is larger.
        t = t.translated (area.getX(), area.getY());
    }
    else
    {
        // The larger ratio fills both directions and crops the surplus evenly. A 200 x 100 image
        // in a 100 x 100 area gives s = 1 and a horizontal shift of (100 - 200) / 2 = -50, so 50
        // pixels are lost on each side.
        const float s = juce::jmax (area.getHeight() / ih, area.getWidth() / iw);
        // Mirroring both axes about the centre is the same half turn as in the other branch.
        if (rotate)
            t = juce::AffineTransform::scale (-1.0f, -1.0f, iw / 2.0f, ih / 2.0f);
        t = t.scaled (s).translated (area.getX() + (area.getWidth() - iw * s) / 2.0f,
                                     area.getY() + (area.getHeight() - ih * s) / 2.0f);
    }

    g.setFillType (juce::FillType (image, t));
    // Has to follow setFillType, which replaces the whole fill, opacity included.
    g.setOpacity (opacity);

    if (shape == 0)
        g.fillRect (area);
    else if (shape == 2)
        g.fillEllipse (area);
    else
        g.fillRoundedRectangle (area, 5.0f);
}
