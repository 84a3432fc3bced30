/*
 * Checks the palette and framework colours that PluginLookAndFeel derives from a theme, along with
 * its shading helpers, layered shadow, width metrics and fonts. A theme test writes role colours
 * into a PluginParams with storeTheme, has a PluginLookAndFeelManager load them, then asks that
 * manager for the look-and-feel of a key. For the palette cases, expectedFor recomputes the slots
 * from the manager's role colours, so its branches and mix factors must change together with the
 * theme rules. Storing has to come before loading, because the palettes follow what the manager
 * loaded and not the params themselves.
 */
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using Colour = juce::Colour;
const Colour black { juce::Colours::black }, white { juce::Colours::white };

struct Roles
{
    Colour source, normal, target, output;
};

void storeTheme (PluginParams& params, const Roles& roles, bool dark)
{
    // The array order must match the parameter order, since the loop relies on consecutive R, G, B
    // parameters for each role. Role 2, the target, goes to offsets 6, 7 and 8 from the first
    // source channel.
    const Colour ordered[] = { roles.source, roles.normal, roles.target, roles.output };
    for (int role = 0; role < 4; ++role)
    {
        params.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role, true, ordered[role].getRed());
        params.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role + 1, true, ordered[role].getGreen());
        params.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role + 2, true, ordered[role].getBlue());
    }
    params.setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, dark, true);
}

// The palette as the theme rules define it, from the effective role colours.
struct ExpectedPalette
{
    std::array<Colour, PluginLookAndFeel::paletteSize> slots;
    bool light;
    Colour selection, selectionText;
};

// Takes effective colours, as the manager reports them after dark mode, in the order source,
// normal, output, key. The target colour has no argument of its own and can reach the palette only
// as the key colour.
ExpectedPalette expectedFor (Colour s, Colour n, Colour o, Colour k)
{
    using P = PluginLookAndFeel;
    ExpectedPalette e {};
    auto& p = e.slots;
    // Brightness is the largest channel over 255, so 127 gives 0.498 and is kept, while 128 gives
    // 0.502 and is brightened. Brightening never lowers a channel, so a light normal colour still
    // counts as light on the next line.
    const auto b = n.getBrightness() < 0.5f ? n : n.brighter (1.0f);
    e.light = b.getBrightness() >= 0.5f;
    p[P::keyColour] = k;
    p[P::sourceColour] = s;
    p[P::backgroundColour] = b;

    if (e.light)
    {
        // Slots are filled in dependency order: text before progress and outlines, menu before
        // header, widget background and highlight before button-on. Reading a slot too early would
        // mix in the transparent black that it starts with.
        p[P::textColour] = o.interpolatedWith (black, 0.045f).withMultipliedSaturation (1.04f).withAlpha (0.98f);
        p[P::menuBackgroundColour] = b.interpolatedWith (white, 0.55f).interpolatedWith (s, 0.01f);
        p[P::headerBackgroundColour] = p[P::menuBackgroundColour].interpolatedWith (white, 0.42f);
        p[P::widgetBackgroundColour] = b.interpolatedWith (white, 0.82f).interpolatedWith (s, 0.004f);
        p[P::progressBackgroundColour] = b.interpolatedWith (p[P::textColour], 0.1f).interpolatedWith (s, 0.008f);
        p[P::highlightColour] = s.darker (0.08f);
        p[P::buttonOnColour] = p[P::widgetBackgroundColour].interpolatedWith (p[P::highlightColour], 0.16f);
        // withAlpha replaces the alpha instead of scaling it, so this ends at 0.22 whatever the
        // 0.98 of the text colour.
        p[P::widgetOutlineColour] = p[P::textColour].withAlpha (0.22f);
        p[P::listOutlineColour] = p[P::textColour].withAlpha (0.18f);
        p[P::headerHighlightColour] = s.withAlpha (0.13f);
        p[P::popupOutlineColour] = p[P::textColour].withAlpha (0.3f);
        e.selection = p[P::highlightColour].darker (0.12f);
        e.selectionText = white;
    }
    else
    {
        p[P::textColour] = o;
        p[P::menuBackgroundColour] = b.withAlpha (0.91f);
        p[P::headerBackgroundColour] = b.brighter (0.08f);
        p[P::widgetBackgroundColour] = b;
        p[P::progressBackgroundColour] = b;
        // Only in this branch does the highlight follow the key colour; the light one derives it
        // from the source.
        p[P::highlightColour] = k;
        p[P::buttonOnColour] = o;
        p[P::widgetOutlineColour] = b;
        p[P::listOutlineColour] = o.withAlpha (0.2f);
        p[P::headerHighlightColour] = s.withAlpha (0.18f);
        p[P::popupOutlineColour] = o;
        e.selection = p[P::buttonOnColour];
        e.selectionText = b;
    }
    // Needs the finished text colour, so it stays after both branches.
    p[P::headerTextColour] = p[P::textColour].withAlpha (0.84f);
    return e;
}

// One row of the table: what to load, which key to inspect and the literal results. Because light
// is written out and not computed, a mistake about the 0.5 limit made both here and in the
// look-and-feel still fails.
struct ThemeCase
{
    const char* name;
    std::optional<Roles> theme; // none: the manager has loaded nothing
    bool dark;
    // Index passed to both colourFor and getLookAndFeel; 0 is the source colour, 1 the normal and
    // 3 the output.
    int key;
    // The effective normal colour the case must end with, checked literally.
    Colour normalShown;
    bool light;
};

const Roles warm { Colour (200, 90, 40), Colour (120, 127, 60), Colour (30, 160, 90), Colour (230, 230, 210) };
const Roles lightEdge { Colour (200, 90, 40), Colour (128, 20, 20), Colour (30, 160, 90), Colour (10, 20, 30) };
const Roles paper { Colour (0, 90, 200), Colour (240, 240, 235), Colour (30, 160, 90), Colour (20, 20, 20) };

const ThemeCase themeCases[] = {
    { "largest channel 127 is dark", warm, false, 1, Colour (120, 127, 60), false },
    { "largest channel 128 is light", lightEdge, false, 1, Colour (128, 20, 20), true },
    { "light theme, key 0", paper, false, 0, Colour (240, 240, 235), true },
    { "light theme, key 2", paper, false, 2, Colour (240, 240, 235), true },
    { "light theme, key 3", paper, false, 3, Colour (240, 240, 235), true },
    // Lightness 0.105 and saturation 0.01748276 with the source hue, 216 degrees.
    { "dark mode on a light theme", paper, true, 1, Colour::fromHSL (216.0f / 360.0f, 0.01748276f, 0.105f, 1.0f), false },
    { "dark mode on a dark theme changes nothing", warm, true, 1, Colour (120, 127, 60), false },
    { "dark mode, key 0", paper, true, 0, Colour::fromHSL (216.0f / 360.0f, 0.01748276f, 0.105f, 1.0f), false },
    { "before any load", std::nullopt, false, 2, Colour(), false },
};

TEST (PluginLookAndFeel, PaletteSchemeAndColourIdsFollowTheTheme)
{
    for (const auto& c : themeCases)
    {
        SCOPED_TRACE (c.name);
        PluginParams params;
        // A fresh manager for each row keeps the last row, which loads nothing, from seeing the
        // theme of an earlier one.
        PluginLookAndFeelManager manager;

        if (c.theme)
        {
            storeTheme (params, *c.theme, c.dark);
            manager.loadColoursFromParams (params);
        }

        // The expected palette below is computed from the manager's own role colours, so a wrong
        // normal colour would feed both sides and go unnoticed without this literal check.
        EXPECT_EQ (manager.colourFor (1).getARGB(), c.normalShown.getARGB());
        auto& laf = manager.getLookAndFeel (c.key);
        EXPECT_EQ (laf.isLightPalette(), c.light);

        const auto e = expectedFor (manager.colourFor (0), manager.colourFor (1), manager.colourFor (3),
                                    manager.colourFor (c.key));
        // With the wrong branch of expectedFor the comparisons below would mean nothing. The
        // assertion ends the whole test, so later rows do not run either.
        ASSERT_EQ (e.light, c.light);

        for (int slot = 0; slot < PluginLookAndFeel::paletteSize; ++slot)
            EXPECT_EQ (laf.getPaletteColour (static_cast<PluginLookAndFeel::PaletteSlot> (slot)).getARGB(),
                       e.slots[static_cast<size_t> (slot)].getARGB())
                << "slot " << slot;

        EXPECT_EQ (laf.getSelectionColour().getARGB(), e.selection.getARGB());
        EXPECT_EQ (laf.getSelectionTextColour().getARGB(), e.selectionText.getARGB());
        EXPECT_EQ (manager.backgroundColour().getARGB(), e.slots[PluginLookAndFeel::backgroundColour].getARGB());

        // Sampled framework colours: the table's overrides win over the scheme's values.
        using P = PluginLookAndFeel;
        const auto text = e.slots[P::textColour];
        EXPECT_EQ (laf.findColour (juce::ResizableWindow::backgroundColourId), e.slots[P::backgroundColour]);
        EXPECT_EQ (laf.findColour (juce::Slider::thumbColourId), e.slots[P::keyColour]);
        EXPECT_EQ (laf.findColour (juce::ScrollBar::thumbColourId), c.light ? text.withAlpha (0.46f) : text);
        EXPECT_EQ (laf.findColour (juce::TextButton::textColourOnId), c.light ? text : e.slots[P::backgroundColour]);
        EXPECT_EQ (laf.findColour (juce::TabbedButtonBar::tabOutlineColourId),
                   e.slots[P::backgroundColour].interpolatedWith (text, c.light ? 0.14f : 0.2f));
        // For a light palette this is the same colour as the highlight slot, the source darkened
        // by 0.08, but at alpha 0.55.
        EXPECT_EQ (laf.findColour (juce::TextEditor::focusedOutlineColourId),
                   c.light ? e.slots[P::sourceColour].darker (0.08f).withAlpha (0.55f) : text.withAlpha (0.6f));
        EXPECT_EQ (laf.findColour (juce::TableHeaderComponent::textColourId), e.slots[P::headerTextColour]);
        EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId),
                   c.light ? e.slots[P::widgetBackgroundColour] : e.slots[P::menuBackgroundColour]);
        // Only the alpha differs from the background slot: at 0, a widget filled straight from the
        // scheme leaves what is behind it visible.
        EXPECT_EQ (laf.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground),
                   e.slots[P::backgroundColour].withAlpha (0.0f));
    }
}

TEST (PluginLookAndFeel, LightBackgroundIsTheNormalColourBrightenedByOne)
{
    // 255 - (255 - 128) / 2 on the red channel, the others likewise.
    PluginParams params;
    PluginLookAndFeelManager manager;
    storeTheme (params, lightEdge, false);
    manager.loadColoursFromParams (params);
    // Halving the distance to 255 leaves fractions that are truncated: 128 gives 191.5 and becomes
    // 191, 20 gives 137.5 and becomes 137.
    EXPECT_EQ (manager.backgroundColour(), Colour (191, 137, 137));
}

TEST (PluginLookAndFeel, KeysDifferOnlyInTheirKeyColourAndDarkHighlight)
{
    PluginParams params;
    PluginLookAndFeelManager manager;
    // Dark mode turns this light theme dark, which the test depends on: in a light palette the
    // highlight would not vary with the key.
    storeTheme (params, paper, true);
    manager.loadColoursFromParams (params);

    auto& first = manager.getLookAndFeel (0);
    for (int key = 1; key < 4; ++key)
    {
        auto& other = manager.getLookAndFeel (key);
        for (int slot = 0; slot < PluginLookAndFeel::paletteSize; ++slot)
        {
            if (slot == PluginLookAndFeel::keyColour || slot == PluginLookAndFeel::highlightColour)
                continue;
            const auto s = static_cast<PluginLookAndFeel::PaletteSlot> (slot);
            EXPECT_EQ (first.getPaletteColour (s), other.getPaletteColour (s)) << key << " " << slot;
        }
        // In a dark palette the selection is the button-on slot, which holds the output colour,
        // and so does the text slot.
        EXPECT_EQ (other.getSelectionColour(), other.getPaletteColour (PluginLookAndFeel::textColour));
        for (auto id : PluginLookAndFeel::themeColourIds())
        {
            // The slider thumb takes the key colour, so it is the one id allowed to differ between
            // keys.
            if (id != juce::Slider::thumbColourId)
            {
                EXPECT_EQ (first.findColour (id), other.findColour (id)) << key << " " << id;
            }
        }
    }
}

// Compares addresses, so a key below 0 or above 3 must yield the very object held for key 1, not
// an equal copy.
TEST (PluginLookAndFeel, KeyOutsideTheFourIsKeyOne)
{
    PluginLookAndFeelManager manager;
    for (int key : { -1, 4, 7, 1000 })
    {
        EXPECT_EQ (&manager.getLookAndFeel (key), &manager.getLookAndFeel (1));
        EXPECT_EQ (manager.getLookAndFeel (key).getKey(), 1);
    }
}

TEST (PluginLookAndFeel, ShadingHelpersAndShadowLayers)
{
    PluginParams params;
    PluginLookAndFeelManager manager;
    storeTheme (params, paper, false);
    manager.loadColoursFromParams (params);
    auto& light = manager.getLookAndFeel (1);
    const Colour c (100, 150, 200);

    EXPECT_EQ (light.towardBackground (c, 0.0f), c);
    EXPECT_EQ (light.awayFromBackground (c, 0.0f), c);
    // In a light palette, towards the background means brighter and away from it darker. At full
    // amount, red 100 becomes 255 - 155 / 1.74, stored as 165, in one direction and 100 / 1.48,
    // stored as 67, in the other.
    EXPECT_EQ (light.towardBackground (c, 1.0f), c.brighter (0.74f));
    EXPECT_EQ (light.awayFromBackground (c, 1.0f), c.darker (0.48f));

    // One opaque white shadow on black: the innermost layer covers r at alpha 0.8; the outer
    // layers fade away towards the spread radius.
    juce::Image image (juce::Image::ARGB, 60, 60, true, juce::SoftwareImageType());
    {
        // The inner scope ends the drawing context before any pixel is read.
        juce::Graphics g (image);
        g.fillAll (black);
        drawLayeredShadow (g, white, { 20.0f, 20.0f, 20.0f, 20.0f }, {}, 12.0f);
    }
    const auto centre = image.getPixelAt (30, 30);
    // Accepts 144 and up around a middle of 204; the next check narrows that to above 200.
    EXPECT_NEAR (centre.getRed(), 255 * (0.8 + 0.2 * 0.0), 60); // layers add up inside
    EXPECT_GT (centre.getRed(), 200);
    // The rectangle spans 20 to 40, so x = 15 is 5 pixels outside it and within the radius of 12:
    // lit, but dimmer than the centre. The point (2, 2) is 18 pixels out on both axes and stays
    // black.
    EXPECT_GT (image.getPixelAt (15, 30).getRed(), 0);
    EXPECT_LT (image.getPixelAt (15, 30).getRed(), centre.getRed());
    EXPECT_EQ (image.getPixelAt (2, 2).getRed(), 0);

    juce::Image untouched (juce::Image::ARGB, 10, 10, true, juce::SoftwareImageType());
    {
        juce::Graphics g (untouched);
        // An empty rectangle and a zero radius must each draw nothing. The pixel checked
        // afterwards lies inside the second rectangle, so a shadow drawn there would show.
        drawLayeredShadow (g, white, { 2.0f, 2.0f, 0.0f, 5.0f }, {}, 4.0f);
        drawLayeredShadow (g, white, { 2.0f, 2.0f, 5.0f, 5.0f }, {}, 0.0f);
    }
    EXPECT_EQ (untouched.getPixelAt (4, 4).getAlpha(), 0);
}

TEST (PluginLookAndFeel, TextMetricsAndFonts)
{
    juce::TextButton empty;
    // With no text only the padding is left, 24 or 36 pixels; the checks below subtract it to
    // compare bare text widths.
    EXPECT_EQ (PluginLookAndFeel::compactButtonPreferredWidth (empty), 24);
    EXPECT_EQ (PluginLookAndFeel::buttonPreferredWidth (empty), 36);

    // The text font is monospaced: every further character adds the same advance.
    juce::TextButton one ("x"), three ("xxx");
    one.setButtonText ("x");
    three.setButtonText ("xxx");
    const int w1 = PluginLookAndFeel::buttonPreferredWidth (one), w3 = PluginLookAndFeel::buttonPreferredWidth (three);
    EXPECT_GT (w1, 36);
    // Widths are whole pixels, so rounding in the single character counts three times: an advance
    // of 6.6 taken as 7 would give 21 against 20.
    EXPECT_NEAR (w3 - 36, 3 * (w1 - 36), 2);

    juce::Label label ("l", "abc");
    // Label padding is 10, and "abc" is as wide as "xxx" in a monospaced font.
    EXPECT_EQ (PluginLookAndFeel::labelPreferredWidth (label) - 10, PluginLookAndFeel::buttonPreferredWidth (three) - 36);

    juce::ComboBox combo;
    combo.setTextWhenNothingSelected ("xxx");
    // While nothing is selected the placeholder sets the width, beside a padding of 30; once an
    // item is selected, its own text does.
    EXPECT_EQ (PluginLookAndFeel::comboPreferredWidth (combo) - 30, w3 - 36);
    combo.addItem ("x", 1);
    combo.setSelectedId (1, juce::dontSendNotification);
    EXPECT_EQ (PluginLookAndFeel::comboPreferredWidth (combo) - 30, w1 - 36);

    const auto text = PluginLookAndFeel::createTextFont (13.0f);
    // The requested height is not always the resulting one: 13 gives 11 for text and 15 for icons,
    // while a title keeps its 20.
    EXPECT_FLOAT_EQ (text.getHeight(), 11.0f);
    EXPECT_EQ (text.getTypefaceName(), "JetBrains Mono");
    EXPECT_FLOAT_EQ (PluginLookAndFeel::createSymbolicFont (13.0f).getHeight(), 15.0f);
    EXPECT_EQ (PluginLookAndFeel::createSymbolicFont (13.0f).getTypefaceName(), "Material Icons");
    EXPECT_FLOAT_EQ (PluginLookAndFeel::getTitleFont (20.0f).getHeight(), 20.0f);
    EXPECT_EQ (PluginLookAndFeel::getTitleFont (20.0f).getTypefaceName(), "Comfortaa");

    // The icon font holds the glyphs the pages show, e.g. "edit" (U+E3C9) and "play_arrow" (U+E037).
    auto icons = PluginLookAndFeel::createSymbolicFont (13.0f);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (icons, juce::String::charToString (static_cast<juce::juce_wchar> (0xe3c9)), 0.0f, 0.0f);
    // Must stop the test on failure, since the next line reads glyph 0.
    ASSERT_EQ (glyphs.getNumGlyphs(), 1);
    EXPECT_FALSE (glyphs.getGlyph (0).isWhitespace());
    // A count of -1 takes in all glyphs from index 0, and false leaves whitespace out of the box.
    EXPECT_GT (glyphs.getBoundingBox (0, -1, false).getWidth(), 5.0f);
}
} // namespace
