/*
 * Paints popup menus in two independent passes: a background for the window as a whole, and then
 * single rows drawn over it. Both background entry points end in one routine, told whether the
 * menu sits inside a parent component or in a desktop window of its own. A row is laid out from
 * its edges inwards, with a leading column for icon or tick, then the submenu arrow, then the
 * shortcut, and the text gets what is left. Light and dark palettes share this geometry and differ
 * in colours, opacities and highlight style.
 */
#include "gui/PluginLookAndFeel.h"
#include "PluginLookAndFeelDrawing.h"

#include "gui/PluginLookAndFeelManager.h"

#include <cmath>

namespace
{
using PluginLookAndFeelDrawing::rounded;
using PluginLookAndFeelDrawing::stroke;

const juce::Colour black { juce::Colours::black };
const juce::Colour white { juce::Colours::white };

// Snaps to whole pixels so that edges stay sharp. In the default rounding mode halves go to the
// even neighbour: 2.5 gives 2, 3.5 gives 4.
float nearest (float v) { return std::nearbyint (v); }

// Insets all four sides, but never to a negative size: 5 off a width of 8 gives width 0, not -2.
juce::Rectangle<float> shrunk (juce::Rectangle<float> r, float by)
{
    return { r.getX() + by, r.getY() + by, juce::jmax (r.getWidth() - 2.0f * by, 0.0f),
             juce::jmax (r.getHeight() - 2.0f * by, 0.0f) };
}
} // namespace

// No options means no parent component can be known, so the menu is drawn as a free desktop
// window.
void PluginLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    drawMenuBackground (g, width, height, false);
}

void PluginLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                            const juce::PopupMenu::Options& options)
{
    drawMenuBackground (g, width, height, options.getParentComponent() != nullptr);
}

// With flat the body fills the whole component. Otherwise a margin of 2 pixels stays free on each
// side: a 200 x 100 window gives a body at (2, 2) of 196 x 96. Sizes are clamped at zero before
// they are rounded.
void PluginLookAndFeel::drawMenuBackground (juce::Graphics& g, int width, int height, bool flat)
{
    const float inset = flat ? 0.0f : 4.0f;
    const float origin = flat ? 0.0f : 2.0f;
    const juce::Rectangle<float> area (origin, origin,
                                       nearest (juce::jmax (static_cast<float> (width) - inset, 0.0f)),
                                       nearest (juce::jmax (static_cast<float> (height) - inset, 0.0f)));
    // The radius follows the height only for very low menus: height 20 gives 3.6, while anything
    // above about 39 gets the full 7.
    const float corner = juce::jmin (0.18f * area.getHeight(), 7.0f);
    const auto background = getPaletteColour (backgroundColour);

    // A window that cannot be see-through shows its corners: they get the menu's own colour.
    if (flat || ! juce::Desktop::canUseSemiTransparentWindows())
        g.fillAll (background.brighter (lightPalette ? 0.2f : 0.04f));

    const auto base = (lightPalette ? background.brighter (0.24f) : background.brighter (0.05f))
                          .interpolatedWith (getPaletteColour (keyColour), 0.02f);
    // The last argument makes the gradient radial: it is brightest near the top left and reaches
    // its darkest tone at the distance of the bottom right corner.
    juce::ColourGradient gradient (lightPalette ? base.brighter (0.03f) : base.brighter (0.055f),
                                   origin + 0.2f * area.getWidth(), origin + 0.1f * area.getHeight(),
                                   lightPalette ? base.darker (0.14f) : base.darker (0.245f),
                                   origin + area.getWidth(), origin + area.getHeight(), true);
    gradient.addColour (0.55, lightPalette ? base.darker (0.06f) : base.darker (0.126f));
    const auto body = rounded (area.getX(), area.getY(), area.getWidth(), area.getHeight(), corner);
    g.setGradientFill (gradient);
    g.fillPath (body);
    {
        // The clip to the body must end with this block, or the outlines below would lose the half
        // of their width that lies outside the path.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (body);
        drawTexture (manager, g, area, false, 0, 1, lightPalette ? 0.0384f : 0.0576f, false);
    }

    // One pixel further in, the radius is one smaller, which keeps the two outlines parallel round
    // the corners.
    const float innerCorner = juce::jmax (corner - 1.0f, 1.0f);
    const auto inner = shrunk (area, 1.0f);
    g.setColour (black.withAlpha (lightPalette ? 0.12f : 0.42f));
    g.drawRoundedRectangle (area, corner, 1.0f);
    g.setColour (black.withAlpha (lightPalette ? 0.1f : 0.28f));
    g.drawRoundedRectangle (inner, innerCorner, 1.0f);
    g.setColour (white.withAlpha (lightPalette ? 0.12f : 0.06f));
    // Moved down a pixel, the light line shows just under the dark one at the top, while at the
    // bottom it lands on the outer outline.
    g.drawRoundedRectangle (inner.translated (0.0f, 1.0f), innerCorner, 1.0f);
}

juce::Font PluginLookAndFeel::getPopupMenuFont()
{
    return manager.getFontB (14.0f);
}

int PluginLookAndFeel::getMenuWindowFlags()
{
    // The menu body draws its own edge; a window-manager shadow would double it.
    return 0;
}

// Goes with the test in drawMenuBackground: where see-through windows exist, that method leaves
// the corners and margin unpainted, so the window must not claim to be opaque. A menu inside a
// parent is left as it is.
void PluginLookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    if (window.isOnDesktop() && juce::Desktop::canUseSemiTransparentWindows())
        window.setOpaque (false);
}

// Draws one row in a fixed order: highlight, then measuring, then leading column, text, shortcut
// and arrow. The measuring steps share textWidth and each takes its part from what the one before
// left, so their order decides who gives way in a narrow row: the text first, then the shortcut,
// and the arrow last.
void PluginLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                           bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                           const juce::String& text, const juce::String& shortcutKeyText,
                                           const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    const auto x = static_cast<float> (area.getX()), y = static_cast<float> (area.getY());
    const auto w = static_cast<float> (area.getWidth()), h = static_cast<float> (area.getHeight());
    const auto background = getPaletteColour (backgroundColour);
    const auto key = getPaletteColour (keyColour);
    const auto ink = getPaletteColour (textColour);

    if (isSeparator)
    {
        const float length = nearest (juce::jmax (w - 16.0f, 0.0f));
        const float left = nearest (x + 8.0f);
        const float top = nearest (y) + nearest (juce::jmax (h, 0.0f)) * 0.5f;
        g.setColour (black.withAlpha (lightPalette ? 0.1f : 0.35f));
        g.drawLine (left, top, left + length, top, 1.0f);
        if (! lightPalette)
        {
            g.setColour (white.withAlpha (0.05f));
            g.drawLine (left, top + 1.0f, left + length, top + 1.0f, 1.0f);
        }
        return;
    }

    // A row 20 high gets a highlight 18 high with radius 6 and, inset by 4 above and below, an
    // accent bar 10 high.
    const juce::Rectangle<float> hr (nearest (x + 3.0f), nearest (y + 1.0f), juce::jmax (nearest (w - 6.0f), 0.0f),
                                     juce::jmax (nearest (h - 2.0f), 0.0f));
    const float corner = juce::jmin (0.45f * hr.getHeight(), 6.0f);
    const float barHeight = juce::jmax (hr.getHeight() - 8.0f, 0.0f);

    if (isHighlighted && lightPalette)
    {
        const auto accent = getPaletteColour (sourceColour).darker (0.08f);
        const auto wash = background.interpolatedWith (white, 0.58f);
        g.setColour (isActive ? wash.interpolatedWith (accent, 0.13f)
                              : background.interpolatedWith (wash.interpolatedWith (accent, 0.05f), 0.48f));
        g.fillRoundedRectangle (hr, corner);
        g.setColour (accent.withAlpha (isActive ? 0.32f : 0.14f));
        g.drawRoundedRectangle (hr, corner, 1.0f);
        if (isActive)
        {
            g.setColour (accent.withAlpha (0.82f));
            g.fillRoundedRectangle (hr.getX(), hr.getY() + 4.0f, 2.0f, barHeight, 1.0f);
        }
    }
    else if (isHighlighted)
    {
        auto base = background.brighter (0.06f).interpolatedWith (key, 0.1f);
        // Done before the gradient is built, because its three stops are derived from base and
        // carry its alpha along.
        if (! isActive)
            base = base.withMultipliedAlpha (0.6f);
        const auto path = rounded (hr.getX(), hr.getY(), hr.getWidth(), hr.getHeight(), corner);
        juce::ColourGradient gradient (base.brighter (0.055f), hr.getX() + 0.2f * hr.getWidth(),
                                       hr.getY() + 0.1f * hr.getHeight(), base.darker (0.238f), hr.getRight(),
                                       hr.getBottom(), true);
        gradient.addColour (0.55, base.darker (0.126f));
        g.setGradientFill (gradient);
        g.fillPath (path);
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (path);
            drawTexture (manager, g, hr, false, 0, 1, 0.0528f, false);
        }
        stroke (g, path, black.withAlpha (0.28f), 1.0f);
        if (isActive)
        {
            // The wide faint bar goes first and stands out one pixel on either side of the
            // stronger one, as a soft glow.
            g.setColour (key.withAlpha (0.35f));
            g.fillRoundedRectangle (hr.getX() - 1.0f, hr.getY() + 4.0f, 5.0f, barHeight, 1.0f);
            g.setColour (key.withAlpha (0.8f));
            g.fillRoundedRectangle (hr.getX(), hr.getY() + 4.0f, 3.0f, barHeight, 1.0f);
        }
    }

    auto font = getPopupMenuFont();
    const float innerHeight = juce::jmax (h - 2.0f, 0.0f);
    // The font may fill the row less 2 pixels, divided by 1.3: a row 17 high allows 15 / 1.3,
    // about 11.5. Only the local font is shrunk; the 14 pixel font is never enlarged.
    const float fontLimit = juce::jmax (innerHeight / 1.3f, 1.0f);
    if (font.getHeight() > fontLimit)
        font.setHeight (fontLimit);

    const int width = area.getWidth();
    // The side margin grows with the width up to 5 pixels: 0 below 20, 3 at 60, 5 from 100 on. A
    // row 200 wide therefore keeps 188 for its contents.
    const int side = width >= 20 ? (width < 100 ? width / 20 : 5) : 0;
    const float left = x + static_cast<float> (side) + 1.0f;
    const float top = y + 1.0f;
    const float innerWidth = static_cast<float> (juce::jmax (juce::jmax (width - 2, 0) - 2 * side, 0));

    // Too narrow an item has no leading column rather than a text area of negative width.
    const float column = juce::jmin (juce::jmax (nearest (fontLimit), 1.0f), innerWidth);
    const float textLeft = left + column;
    float textWidth = innerWidth - column;

    juce::Rectangle<float> arrowArea;
    if (hasSubMenu)
    {
        const float arrowWidth = juce::jmax (std::ceil (0.6f * font.getAscent()), 1.0f);
        // With less room than the arrow needs, the arrow takes all of it and the text gets
        // nothing.
        if (textWidth < arrowWidth)
        {
            arrowArea = { textLeft, top, textWidth, innerHeight };
            textWidth = 0.0f;
        }
        else
        {
            arrowArea = { left + innerWidth - arrowWidth, top, arrowWidth, innerHeight };
            // Three pixels separate text and arrow. From 174 with an arrow of 7, 164 remain; a
            // remainder under 3 becomes 0 so that the width cannot turn negative.
            textWidth = textWidth - arrowWidth < 3.0f ? 0.0f : textWidth - arrowWidth - 3.0f;
        }
    }

    juce::Rectangle<float> shortcutArea;
    if (shortcutKeyText.isNotEmpty())
    {
        const float shortcutWidth = std::ceil (font.getStringWidthFloat (shortcutKeyText));
        const float gap = std::ceil (font.getStringWidthFloat ("   "));
        const float s = juce::jmin (textWidth, shortcutWidth);
        // Placed at the right end of the remaining room, so it must be computed before textWidth
        // is reduced.
        shortcutArea = { textLeft + textWidth - s, top, s, innerHeight };
        // The gap takes only what the shortcut leaves: 164 with a shortcut of 40 and a gap of 10
        // leaves 114 for the text, while 30 leaves none.
        textWidth -= s + juce::jmin (textWidth - s, gap);
    }

    auto tc = textColourToUse != nullptr ? *textColourToUse : ink;
    // An active row replaces the alpha of a colour passed in, an inactive one scales it: alpha 0.5
    // becomes 0.86 when active and 0.225 when not.
    tc = isActive ? tc.withAlpha (isHighlighted ? 1.0f : 0.86f) : tc.withMultipliedAlpha (0.45f);

    // The icon has priority in the leading column: a ticked item that has an icon shows no tick.
    if (icon != nullptr)
    {
        g.setOpacity (isActive ? 1.0f : 0.45f);
        icon->drawWithin (g,
                          { left + 2.0f, top + 2.0f, juce::jmax (column - 4.0f, 0.0f),
                            juce::jmax (nearest (innerHeight) - 4.0f, 0.0f) },
                          juce::RectanglePlacement::centred, 1.0f);
        g.setOpacity (1.0f);
    }
    else if (isTicked)
    {
        // The tick is drawn in fractions of a box inside the column: a column of 14 and an inner
        // height of 18 give a box of 9 x 9.
        const float ix = juce::jmax (0.18f * column, 1.0f), iy = juce::jmax (0.25f * innerHeight, 1.0f);
        const float bx = nearest (left + ix), by = nearest (top + iy);
        const float bw = nearest (juce::jmax (column - 2.0f * ix, 0.0f));
        const float bh = nearest (juce::jmax (innerHeight - 2.0f * iy, 0.0f));
        juce::Path tick;
        tick.startNewSubPath (bx + 0.18f * bw, by + 0.5f * bh);
        tick.lineTo (bx + 0.42f * bw, by + 0.78f * bh);
        tick.lineTo (bx + 0.86f * bw, by + 0.22f * bh);
        // An inactive item's tick stays as faint as its text.
        g.setColour (isActive ? ink.interpolatedWith (key, 0.25f).withAlpha (0.95f)
                              : ink.withMultipliedAlpha (0.45f * 0.95f));
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setFont (font);
    g.setColour (tc);
    g.drawText (text, juce::Rectangle<float> (textLeft, top, textWidth, innerHeight), juce::Justification::centredLeft, true);

    if (shortcutKeyText.isNotEmpty())
    {
        // Sets the alpha outright rather than scaling that of tc, so the shortcut stays a step
        // fainter than the text in all three states.
        g.setColour (tc.withAlpha (! isActive ? 0.35f : (isHighlighted ? 0.85f : 0.65f)));
        g.drawText (shortcutKeyText, shortcutArea, juce::Justification::centredRight, true);
    }

    if (hasSubMenu)
    {
        const auto centre = arrowArea.getCentre();
        juce::Path arrow;
        // The arrow keeps its size of 5 x 6 whatever the font height; only its centre follows the
        // row.
        arrow.addTriangle (centre.x - 2.5f, centre.y - 3.0f, centre.x + 2.5f, centre.y, centre.x - 2.5f, centre.y + 3.0f);
        g.setColour (tc.withAlpha (! isActive ? 0.35f : (isHighlighted ? 0.9f : 0.7f)));
        g.fillPath (arrow);
    }
}
