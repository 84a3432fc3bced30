/*
 * Paints text buttons, toggle buttons and tick boxes for both the dark and the light palette. The
 * paint methods read flags stored as component properties, the connected edges and the toggle
 * state, then hand over to one of several free painters. Background and label are drawn by
 * separate calls that share no stored layout, so each works out the geometry again from the
 * button; the helpers for snapping, corners and the lamp must therefore give both the same answer.
 * State colours are built in steps from palette colours: base, accent tint, hover or press, then
 * reduced alpha when disabled.
 */
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelDrawing.h"

#include "PluginLookAndFeelManager.h"

#include <algorithm>
#include <utility>

namespace
{
using PluginLookAndFeelDrawing::flag;
using PluginLookAndFeelDrawing::rounded;
using PluginLookAndFeelDrawing::stroke;

using P = PluginLookAndFeel;
const juce::Colour black { juce::Colours::black }, white { juce::Colours::white };

// One of the three properties is enough. In the dark palette this test selects both the lamp
// background and the lamp label, so a new leveler kind has to be added here for the two to stay in
// step.
bool isLeveler (const juce::Component& c)
{
    return flag (c, "levelerLimiterMode") || flag (c, "levelerContourMode") || flag (c, "levelerCompensationAction");
}

// A toggleable button joined on at least one side is treated as a segment of a group, which
// changes its background, its label colour and its marker bar.
bool connectedAnywhere (const juce::Button& b)
{
    return b.isConnectedOnLeft() || b.isConnectedOnRight() || b.isConnectedOnTop() || b.isConnectedOnBottom();
}

// Keyboard focus counts the same as hover, and the true arguments include child components. A
// disabled button is not active, whatever the mouse does.
bool isActive (juce::Button& b, bool over, bool down)
{
    return b.isEnabled() && (b.isMouseOver (true) || b.hasKeyboardFocus (true) || over || down);
}

// Buttons paint in (0, 0, width - 1, height - 1) so that one-pixel strokes land on whole pixels.
juce::Rectangle<float> snapped (const juce::Component& c)
{
    // The clamp comes before the rounding, so a component of zero width gives a width of 0 and not
    // -1. A button of 80 by 24 gives 79 by 23.
    return { 0.0f, 0.0f, static_cast<float> (juce::roundToInt (juce::jmax (c.getWidth() - 1.0f, 0.0f))),
             static_cast<float> (juce::roundToInt (juce::jmax (c.getHeight() - 1.0f, 0.0f))) };
}

// Corners stay square where the button joins a neighbour.
juce::Path edgePath (const juce::Button& b, juce::Rectangle<float> r, float corner)
{
    const bool left = b.isConnectedOnLeft(), right = b.isConnectedOnRight();
    const bool top = b.isConnectedOnTop(), bottom = b.isConnectedOnBottom();
    juce::Path p;
    // The four flags stand for top left, top right, bottom left and bottom right. A corner is
    // curved only when both sides that meet there are free: a button joined on its left loses the
    // curve at top left and bottom left.
    p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner, corner, ! (left || top),
                           ! (right || top), ! (left || bottom), ! (right || bottom));
    return p;
}

void fillRounded (juce::Graphics& g, juce::Colour c, float x, float y, float w, float h, float corner)
{
    g.setColour (c);
    g.fillRoundedRectangle (x, y, w, h, corner);
}

void texture (const P& lf, juce::Graphics& g, const juce::Path& clip, juce::Rectangle<float> area, int index,
              float opacity)
{
    // The saved state undoes the clip on return. Without it, the strokes that callers draw along
    // the same outline afterwards would lose their outer half.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (clip);
    P::drawTexture (lf.getManager(), g, area, false, index, 1, opacity, false);
}

// A sheen over the upper part of a body, fading out downwards.
void sheen (juce::Graphics& g, juce::Rectangle<float> r, float share, float alpha)
{
    // The body is inset by 2 pixels on each side and the share is taken of what is left: a height
    // of 23 with a share of 0.55 gives 19 * 0.55 = 10.45. Bodies 4 pixels high or less get a
    // height of 0.
    const float h = r.getHeight() - 4.0f <= 0.0f ? 0.0f : (r.getHeight() - 4.0f) * share;
    const juce::Rectangle<float> s (r.getX() + 2.0f, r.getY() + 2.0f, juce::jmax (r.getWidth() - 4.0f, 0.0f), h);
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (rounded (s.getX(), s.getY(), s.getWidth(), s.getHeight(), 4.0f));
    g.setGradientFill (juce::ColourGradient (white.withAlpha (alpha), s.getX(), s.getY(), white.withAlpha (0.0f),
                                             s.getX(), s.getBottom(), false));
    g.fillRoundedRectangle (s, 4.0f);
}

// The recessed panel inside a leveler button. v is the margin taken from the button's edge; the
// rectangle and the corner limit are derived from it.
struct Lamp
{
    float v, x, y, w, h, corner;
};

// Both the background and the label painter call this with the same rectangle, corner and down
// value, so the text stays inside the panel. For a 79 by 23 body with corner 6, v is 2.76 and the
// result is x 2.76, y 2.85, width 73.48, height 17.31 and corner 3.24.
Lamp lampGeometry (juce::Rectangle<float> r, float cr, bool down)
{
    const float mn = juce::jmin (r.getWidth(), r.getHeight());
    Lamp l {};
    l.v = juce::jlimit (2.0f, 5.0f, 0.12f * mn);
    l.x = r.getX() + l.v;
    l.y = r.getY() + 0.85f * l.v;
    l.w = juce::jmax (r.getWidth() - 2.0f * l.v, 0.0f);
    l.h = r.getHeight() - 1.7f * l.v;
    // A flat button can have less height than the margins take: with a height of 3, v is held at 2
    // and 3 - 3.4 is negative. The lamp then collapses to zero height and no corner.
    if (l.h <= 0.0f)
    {
        l.h = 0.0f;
        l.corner = 0.0f;
    }
    else if (l.h > 6.0f)
    {
        // Taking a pixel off the height and adding half a pixel to y leaves the vertical centre
        // where it was.
        l.h -= 1.0f;
        l.corner = 0.45f * l.h;
        l.y += 0.5f;
    }
    else
    {
        l.corner = 0.45f * l.h;
    }
    // A pressed lamp sinks by one pixel, and the label follows because it is placed from the same
    // result.
    if (down)
        l.y += 1.0f;
    // The lamp's curve is held to the button's own radius less the margin, so that the two
    // outlines run roughly parallel. The floor of 1 covers margins that use up the radius.
    l.corner = juce::jmin (l.corner, juce::jmax (cr - l.v, 1.0f));
    return l;
}

float levelerCorner (juce::Rectangle<float> r)
{
    // Small buttons get a radius in proportion to their shorter side; from about 17 pixels upwards
    // the limit of 6 applies.
    return juce::jmin (0.35f * juce::jmin (r.getWidth(), r.getHeight()), 6.0f);
}

//==================================================================================================
void plainBackground (const P& lf, juce::Graphics& g, juce::Button& button, bool toggled, bool over, bool down)
{
    const auto r = snapped (button);
    const bool enabled = button.isEnabled(), highlight = flag (button, "highlight");
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    // A toggled button takes the text colour as its face, so drawButtonText has to switch the dark
    // palette's label to the background colour to keep it readable.
    auto b = lf.getPaletteColour (toggled ? P::textColour : P::backgroundColour);
    if (! enabled)
        b = b.withMultipliedAlpha (0.55f);
    const auto p = edgePath (button, r, 6.0f);
    // Press is tested before hover, because a pressed button is normally hovered too and should
    // darken.
    if (down)
        b = b.darker (0.105f);
    else if (over)
        b = b.brighter (0.011f);

    // The last argument makes the gradient radial: it is centred on the top left corner and
    // reaches its darkest tone at the bottom right.
    juce::ColourGradient fill (b.brighter (0.0275f), x, y, b.darker (0.175f), x + w, y + h, true);
    fill.addColour (0.55, b.darker (0.07f));
    g.setGradientFill (fill);
    g.fillPath (p);
    texture (lf, g, p, r, 0, over ? 0.24f : 0.192f);

    // A highlighted button takes its edge from a mix of source and text colour; others derive it
    // from the face colour, so the edge follows hover and press as well.
    auto e = highlight ? lf.getPaletteColour (P::sourceColour).interpolatedWith (lf.getPaletteColour (P::textColour), 0.5f)
                       : b;
    if (! enabled)
        e = e.withMultipliedAlpha (0.55f);
    const auto o1 = e.brighter (0.22f).withAlpha (0.3f);
    const auto o2 = highlight ? e.brighter (0.055f).withAlpha (0.4f) : e.darker (0.42f).withAlpha (0.4f);
    const float width = highlight ? 2.0f : 1.0f;
    stroke (g, p, o1, width);
    // The second stroke runs over the first and shifts from the light tone at top left to the
    // other tone at bottom right, which gives the edge its lit side.
    g.setGradientFill (juce::ColourGradient (o1, x, y, o2, x + w, y + h, true));
    g.strokePath (p, juce::PathStrokeType (width));

    if (toggled && enabled)
    {
        const auto t = lf.getPaletteColour (highlight ? P::sourceColour : P::keyColour);
        // A wide faint bar under a narrow strong one reads as a glowing line. With h at 23 the
        // glow covers 20 to 24 and the core 21 to 23; both keep 6 pixels clear at either end.
        fillRounded (g, t.withAlpha (0.3f), x + 6.0f, y + h - 3.0f, juce::jmax (w - 12.0f, 0.0f), 4.0f, 1.0f);
        fillRounded (g, t.withAlpha (0.65f), x + 6.0f, y + h - 2.0f, juce::jmax (w - 12.0f, 0.0f), 2.0f, 1.0f);
    }
    if (enabled && (over || button.hasKeyboardFocus (true)))
        stroke (g, p, lf.getPaletteColour (P::textColour).withAlpha (0.12f), highlight ? 1.5f : 1.0f);
}

// A colour picker is filled with the role colour of its key, which it edits.
void swatchBackground (const P& lf, juce::Graphics& g, juce::Button& button, bool over, bool down)
{
    const auto r = snapped (button);
    const auto p = edgePath (button, r, 6.0f);
    // The toggle state is not used here, and only the painted hover and press flags change the
    // tone; keyboard focus leaves a swatch as it is.
    auto c = lf.getPaletteColour (P::keyColour);
    if (down)
        c = c.darker (0.15f);
    else if (over)
        c = c.brighter (0.08f);
    // Alpha is reduced last, after the hover or press tone has been chosen.
    if (! button.isEnabled())
        c = c.withMultipliedAlpha (0.55f);
    g.setColour (c);
    g.fillPath (p);
    stroke (g, p, lf.getPaletteColour (P::textColour).withAlpha (over ? 0.45f : 0.25f), 1.0f);
}

// Toggled or active segments are painted as raised, the others as sunken. The seam, the marker bar
// and the outline then go on top in that order.
void segmentBackground (const P& lf, juce::Graphics& g, juce::Button& button, bool toggled, bool over, bool down)
{
    const auto r = snapped (button);
    const bool enabled = button.isEnabled(), highlight = flag (button, "highlight");
    const bool focus = button.hasKeyboardFocus (true);
    const bool a = isActive (button, over, down);
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const auto m = lf.getPaletteColour (highlight ? P::sourceColour : P::keyColour);
    const auto p = edgePath (button, r, 6.0f);

    const auto d = lf.getPaletteColour (P::backgroundColour).darker (0.2f);
    // A toggled segment is lifted and tinted with the accent, an active one is only lifted
    // slightly, and an idle one keeps the dark base tone.
    auto b = toggled ? d.brighter (0.08f).interpolatedWith (m, highlight ? 0.1f : 0.07f) : (a ? d.brighter (0.03f) : d);
    if (! enabled)
        b = b.withMultipliedAlpha (0.55f);
    if (down)
        b = b.darker (0.1f);

    if (toggled || a)
    {
        // k scales the depth of the raised look, so a segment that is merely hovered gets a weaker
        // version of the toggled one. The far end of the gradient darkens by 0.7 * 0.58 = 0.406
        // when toggled and by 0.7 * 0.445 = 0.3115 when only active.
        const float k = toggled ? 1.0f : 0.55f, s = toggled ? 0.2f : 0.146f;
        juce::ColourGradient fill (b.brighter (0.55f * s), x + 0.2f * w, y + 0.1f * h,
                                   b.darker (0.7f * (0.3f * k + 0.28f)), x + w, y + h, true);
        fill.addColour (0.55, b.darker (0.7f * (0.14f * k + 0.18f)));
        g.setGradientFill (fill);
        g.fillPath (p);
        texture (lf, g, p, r, 0, 0.048f * k * (a ? 1.1f : 1.0f));
        stroke (g, p, white.withAlpha (0.08f * k), 1.0f);
        // A dark line one pixel inside the light edge gives the raised segment a bevel.
        stroke (g, rounded (x + 1.0f, y + 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 5.0f),
                black.withAlpha (0.3f * k), 1.0f);

        if (toggled && enabled)
        {
            sheen (g, r, 0.55f, 0.08f);
            // The wide faint stroke goes under the narrower strong one, so the accent fades
            // outwards.
            stroke (g, p, m.withAlpha (0.12f), 2.5f);
            stroke (g, p, m.withAlpha (0.3f), 1.5f);
        }
    }
    else
    {
        // The light runs the other way here: dark at the top and lighter at the bottom, which
        // makes an idle segment look recessed.
        juce::ColourGradient fill (b.darker (0.385f), x, y, b.brighter (0.033f), x, y + h, false);
        fill.addColour (0.45, b.darker (0.245f));
        g.setGradientFill (fill);
        g.fillPath (p);
        stroke (g, p, black.withAlpha (0.26f), 1.0f);
    }

    // Only the segment to the right of a join, or below it, draws the seam, so two neighbours do
    // not draw it twice. A segment joined on both its left and its top draws just the left one.
    if (button.isConnectedOnLeft())
    {
        g.setColour (black.withAlpha (0.32f));
        g.fillRect (x, y, 1.0f, h);
        g.setColour (white.withAlpha (0.05f));
        g.fillRect (x + 1.0f, y, 1.0f, h);
    }
    else if (button.isConnectedOnTop())
    {
        g.setColour (black.withAlpha (0.32f));
        g.fillRect (x, y, w, 1.0f);
        g.setColour (white.withAlpha (0.05f));
        g.fillRect (x, y + 1.0f, w, 1.0f);
    }

    if (toggled && enabled)
    {
        // The bar stands upright at the right edge only in a pure column. As soon as a segment has
        // a neighbour to its left or right, the bar lies along the bottom.
        const bool vertical = (button.isConnectedOnTop() || button.isConnectedOnBottom())
                              && ! button.isConnectedOnLeft() && ! button.isConnectedOnRight();
        const auto bar = vertical ? juce::Rectangle<float> (x + w - 3.0f, y + 6.0f, 3.0f, h - 12.0f)
                                  : juce::Rectangle<float> (x + 6.0f, y + h - 3.0f, juce::jmax (w - 12.0f, 0.0f), 3.0f);
        // The test uses the bar's long side. The upright bar's height is not clamped when it is
        // built, so this also keeps a negative height from being painted: at h = 10 it would be
        // -2.
        if ((vertical ? h - 12.0f : bar.getWidth()) > 1.0f)
        {
            // The glow extends 2 pixels above and below the core in both orientations.
            fillRounded (g, m.withAlpha (0.28f), bar.getX(), bar.getY() - 2.0f, bar.getWidth(), bar.getHeight() + 4.0f,
                         1.0f);
            fillRounded (g, m.withAlpha (0.9f), bar.getX(), bar.getY(), bar.getWidth(), bar.getHeight(), 1.0f);
        }
    }

    // A highlighted segment keeps a ring at all times while enabled and focus only strengthens it;
    // an ordinary segment shows one on focus alone.
    if (enabled && highlight)
        stroke (g, p, m.withAlpha (focus ? 0.22f : 0.16f), 1.5f);
    else if (enabled && focus)
        stroke (g, p, m.withAlpha (0.22f), 1.0f);
}

// Painted from back to front: shadow, translucent body, outer bevel, lamp, lamp bevel, gloss,
// accent ring. The lamp's text is not part of this; it comes from lampLabel.
void levelerBackground (const P& lf, juce::Graphics& g, juce::Button& button, bool over, bool down)
{
    const auto r = snapped (button);
    const bool enabled = button.isEnabled(), focus = button.hasKeyboardFocus (true);
    const bool a = isActive (button, over, down), on = P::isLevelerLampOn (button);
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const auto source = lf.getPaletteColour (P::sourceColour), background = lf.getPaletteColour (P::backgroundColour);

    const float K = enabled ? 1.0f : 0.55f;
    // Opacity of the body for active, idle and lit. The disabled values are the enabled ones times
    // 0.55, for example 0.6 * 0.55 = 0.33, so a change to one needs the same change to its
    // partner.
    const float gActive = enabled ? 0.6f : 0.33f, gIdle = enabled ? 0.52f : 0.286f, gOn = enabled ? 0.68f : 0.374f;
    auto b = on ? background.interpolatedWith (source, 0.07f) : background;
    // A lit lamp takes precedence over hover: a lit button keeps the same opacity whether active
    // or not.
    const float ga = on ? gOn : (a ? gActive : gIdle);
    if (a)
        b = b.brighter (0.02f);
    if (down)
        b = b.darker (0.08f);
    if (! enabled)
        b = b.withMultipliedAlpha (0.55f);

    const float cr = levelerCorner (r);
    const auto p = edgePath (button, r, cr);
    // The shadow has to come before the body, which is then painted over it. Buttons joined to a
    // neighbour go without one.
    if (! connectedAnywhere (button))
        lf.drawSoftShadow (g, button, r);

    const float t = on ? 0.1f : (a ? 0.05f : 0.02f);
    juce::ColourGradient fill (b.brighter (0.022f).withAlpha (ga), x + 0.2f * w, y, b.darker (0.084f).withAlpha (ga),
                               x + w, y + h, true);
    fill.addColour (0.55, b.interpolatedWith (source, t).darker (0.1f).withAlpha (0.92f * ga));
    g.setGradientFill (fill);
    g.fillPath (p);
    texture (lf, g, p, r, 0, a ? 0.01848f : 0.0168f);

    stroke (g, p, black.withAlpha (0.24f * K), 1.0f);
    // The inner outline is one pixel in on every side with a radius one less, so its curve follows
    // the outer one. Joined corners stay square here too.
    auto q = edgePath (button,
                       { x + 1.0f, y + 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f) },
                       juce::jmax (cr - 1.0f, 1.0f));
    stroke (g, q, black.withAlpha (0.15f * K), 1.0f);
    // This moves the path itself, so the dark line must be stroked first. The light copy one pixel
    // lower makes the pair look engraved.
    q.applyTransform (juce::AffineTransform::translation (0.0f, 1.0f));
    stroke (g, q, white.withAlpha (0.05f * K), 1.0f);

    const auto l = lampGeometry (r, cr, down);
    const auto lamp = rounded (l.x, l.y, l.w, l.h, l.corner);
    auto c = background.interpolatedWith (black, 0.55f);
    // A lit lamp leans towards the source colour and an unlit one slightly towards the text
    // colour; both start from a background mixed more than half with black.
    c = on ? c.interpolatedWith (source, 0.1f) : c.interpolatedWith (lf.getPaletteColour (P::textColour), 0.04f);
    if (a)
        c = c.brighter (0.01f);
    if (! enabled)
        c = c.withMultipliedAlpha (0.6f);

    juce::ColourGradient lampFill (c.brighter (0.055f), l.x, l.y, c.darker (0.385f), l.x, l.y + l.h, false);
    lampFill.addColour (0.55, c.interpolatedWith (black, 0.18f));
    g.setGradientFill (lampFill);
    g.fillPath (lamp);
    stroke (g, lamp, black.withAlpha (0.85f * K), 1.0f);

    // The lamp can already have zero size on a very small button, so the inset sizes are clamped
    // and the radius is kept at 1 or more.
    const float iw = juce::jmax (l.w - 2.0f, 0.0f), ih = juce::jmax (l.h - 2.0f, 0.0f);
    const float ic = juce::jmax (l.corner - 1.0f, 1.0f);
    auto inner = rounded (l.x + 1.0f, l.y + 1.0f, iw, ih, ic);
    stroke (g, inner, black.withAlpha (0.55f * K), 1.0f);
    inner.applyTransform (juce::AffineTransform::translation (0.0f, 1.0f));
    stroke (g, inner, white.withAlpha (0.04f * K), 1.0f);

    {
        // The gloss covers the upper 55 percent of the lamp's inside and fades to nothing: an
        // inner height of 15.31 gives 8.42 pixels. The block ends the clip before the ring is
        // stroked.
        const float gh = 0.55f * ih;
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (rounded (l.x + 1.0f, l.y + 1.0f, iw, gh, ic));
        g.setGradientFill (juce::ColourGradient (white.withAlpha (0.05f * K), l.x + 1.0f, l.y + 1.0f,
                                                 white.withAlpha (0.0f), l.x + 1.0f, l.y + 1.0f + gh, false));
        g.fillRoundedRectangle (l.x + 1.0f, l.y + 1.0f, iw, gh, ic);
    }

    if (enabled && (on || a))
    {
        // Without a lit lamp the ring has 0.65 times the strength it has with one, for example
        // 0.12 * 0.65 = 0.078. Focus strengthens both strokes in either case.
        const float a1 = on ? (focus ? 0.12f : 0.08f) : (focus ? 0.078f : 0.052f);
        const float a2 = on ? (focus ? 0.22f : 0.15f) : (focus ? 0.143f : 0.0975f);
        stroke (g, p, source.withAlpha (a1 * K), 1.5f);
        stroke (g, p, source.withAlpha (a2 * K), 1.0f);
    }
}

// The light palette uses this one painter for leveler buttons, segments and plain buttons alike,
// with flat fills and no texture or bevel.
void lightBackground (const P& lf, juce::Graphics& g, juce::Button& button, bool over, bool down)
{
    const auto r = snapped (button);
    const bool enabled = button.isEnabled(), highlight = flag (button, "highlight");
    const bool focus = button.hasKeyboardFocus (true);
    const bool segmentLike = button.isToggleable() && connectedAnywhere (button);
    const float K = enabled ? 1.0f : 0.42f;
    const bool a = isActive (button, over, down);
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const auto text = lf.getPaletteColour (P::textColour);

    // A leveler button can count as on without being toggleable, because its state may come from
    // its text or its properties. Other buttons need a real toggle state.
    const bool on = isLeveler (button) ? P::isLevelerLampOn (button)
                                       : (button.isToggleable() && button.getToggleState());
    const auto m = highlight ? lf.getPaletteColour (P::sourceColour).darker (0.08f)
                             : lf.getPaletteColour (lf.getKey() == 1 ? P::highlightColour : P::keyColour);

    auto f = lf.getPaletteColour (segmentLike ? P::menuBackgroundColour : P::widgetBackgroundColour);
    // The first match decides the face: on, then active, then highlighted. An active highlighted
    // button is thus tinted by 0.055 and not by both amounts.
    if (on)
        f = lf.getPaletteColour (P::buttonOnColour).interpolatedWith (m, 0.035f);
    else if (a)
        f = f.interpolatedWith (m, 0.055f);
    else if (highlight)
        f = f.interpolatedWith (m, 0.03f);
    // The press tint is added to whichever face was chosen above, so it also shows on a lit
    // button.
    if (down)
        f = f.interpolatedWith (text, 0.055f);

    const auto p = edgePath (button, r, 6.0f);
    g.setColour (f.withMultipliedAlpha (K));
    g.fillPath (p);

    // Same precedence idea for the outline, except that highlight is tested before active; an
    // active button ends at 0.3 either way. Only a plain idle button takes its outline from the
    // text colour.
    const auto o = on ? m.withAlpha (0.42f)
                      : highlight ? m.withAlpha (a ? 0.3f : 0.22f) : a ? m.withAlpha (0.3f) : text.withAlpha (0.15f);
    stroke (g, p, o.withMultipliedAlpha (K), focus ? 1.5f : 1.0f);

    g.setColour (text.withAlpha (0.1f * K));
    // As with the dark segments, the right or lower neighbour draws the dividing line, and left is
    // tested first.
    if (button.isConnectedOnLeft())
        g.fillRect (x, y, 1.0f, h);
    else if (button.isConnectedOnTop())
        g.fillRect (x, y, w, 1.0f);

    if (enabled && segmentLike && on)
    {
        // Same orientation rule as in segmentBackground: upright at the right edge in a pure
        // column, otherwise along the bottom.
        const bool vertical = (button.isConnectedOnTop() || button.isConnectedOnBottom())
                              && ! button.isConnectedOnLeft() && ! button.isConnectedOnRight();
        if (vertical)
            fillRounded (g, m.withAlpha (0.88f), x + w - 2.0f, y + 6.0f, 2.0f, juce::jmax (h - 12.0f, 0.0f), 1.0f);
        else
            fillRounded (g, m.withAlpha (0.88f), x + 6.0f, y + h - 2.0f, juce::jmax (w - 12.0f, 0.0f), 2.0f, 1.0f);
    }
}

//==================================================================================================
// The engraved or glowing label inside a leveler button's lamp.
void lampLabel (const P& lf, juce::Graphics& g, juce::Button& button, bool over, bool down)
{
    // Text made up only of spaces counts as empty, and the lamp then stays blank.
    const auto text = button.getButtonText().trim();
    if (text.isEmpty())
        return;

    const bool enabled = button.isEnabled(), on = P::isLevelerLampOn (button), act = isActive (button, over, down);
    const float K = enabled ? 1.0f : 0.45f;
    const auto r = snapped (button);
    const auto l = lampGeometry (r, levelerCorner (r), down);
    // The margins grow with the lamp but do not fall below 4 and 2 pixels. For the 73.48 by 17.31
    // lamp they are 4.41 and 2.77, which rounds to a text box at 7, 6 of 65 by 12.
    const float e = juce::jmax (0.06f * l.w, 4.0f), t = juce::jmax (0.16f * l.h, 2.0f);
    const juce::Rectangle<int> box (juce::roundToInt (l.x + e), juce::roundToInt (l.y + t),
                                    juce::roundToInt (juce::jmax (l.w - 2.0f * e, 0.0f)),
                                    juce::roundToInt (juce::jmax (l.h - 2.0f * t, 0.0f)));
    // The size follows the lamp's height within 10 to 18: 0.62 * 17.31 gives 10.73.
    g.setFont (lf.getManager().getFontB (juce::jlimit (10.0f, 18.0f, 0.62f * l.h)).withExtraKerningFactor (0.08f));

    const auto source = lf.getPaletteColour (P::sourceColour);
    // Lit text takes the source colour. Unlit text is the palette's text colour at 70 percent, and
    // being active brightens either one a little.
    auto tc = on ? (act ? source.brighter (0.07f) : source) : lf.getPaletteColour (P::textColour).withMultipliedAlpha (0.7f);
    if (! on && act)
        tc = tc.brighter (0.07f);
    tc = tc.withMultipliedAlpha (K);

    // Each pass draws the same text in the same box shifted by whole pixels, so the effects below
    // are built from copies of the label.
    const auto draw = [&] (juce::Colour c, int dx, int dy)
    {
        g.setColour (c);
        g.drawText (text, box.translated (dx, dy), juce::Justification::centred, true);
    };
    if (! on && enabled)
    {
        // A dark copy below and a faint light copy above make unlit text look cut into the panel.
        draw (black.withAlpha (0.55f * K), 0, 1);
        draw (white.withAlpha (0.04f * K), 0, -1);
    }
    if (enabled && (on || act))
    {
        const float gl = on ? (act ? 0.32f : 0.26f) : 0.32f;
        // An unlit button that is hovered or focused glows at 0.3 of the strength: 0.32 * 0.3 =
        // 0.096 for each shifted copy.
        const float k2 = on ? K : 0.3f * K;
        // One copy in each of the four directions forms a one-pixel halo around the letters.
        for (auto [dx, dy] : { std::pair { 0, -1 }, std::pair { 0, 1 }, std::pair { -1, 0 }, std::pair { 1, 0 } })
            draw (source.withAlpha (gl * k2), dx, dy);
        draw (source.withAlpha ((act ? 0.18f : 0.14f) * k2), 0, 0);
    }
    // The real label goes last so that it stays sharp above the engraving and the glow.
    draw (tc, 0, 0);
}
} // namespace

//==================================================================================================
bool PluginLookAndFeel::isLevelerLampOn (juce::Button& button)
{
    // These are compared with the whole trimmed, lower-case text. " Bypass " matches and reads as
    // off, while "off 2" does not match and reads as on.
    static const char* const offWords[] = { "off", "byp", "bypass", "out", "disabled", "none" };

    bool on;
    if (button.isToggleable())
    {
        // For a toggleable button the text is ignored, so a label such as "Off" does not turn the
        // lamp off.
        on = button.getToggleState();
    }
    else
    {
        const auto text = button.getButtonText().trim().toLowerCase();
        // A button with no text counts as off; any text outside the list counts as on.
        on = text.isNotEmpty() && std::none_of (std::begin (offWords), std::end (offWords),
                                                [&] (const char* w) { return text == w; });
    }

    const auto& props = button.getProperties();
    // An explicit property overrides the state found above. The limiter flag is tested first, so a
    // button that carries both flags does not look at the compensation property, even if its own
    // active property is absent.
    if (flag (button, "levelerLimiterMode"))
    {
        if (props.contains ("levelerLimiterActive"))
            on = static_cast<bool> (props["levelerLimiterActive"]);
    }
    else if (flag (button, "levelerCompensationAction") && props.contains ("levelerCompensationActionActive"))
    {
        on = static_cast<bool> (props["levelerCompensationActionActive"]);
    }
    return on;
}

// Chooses the painter for a button's background. The tests go from special to general, and their
// order decides what a button with several flags looks like.
void PluginLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                              const juce::Colour& backgroundColour,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const bool over = shouldDrawButtonAsHighlighted, down = shouldDrawButtonAsDown;
    // In the dark palette, buttons without the themed flag keep the stock JUCE background. In the
    // light palette they are drawn here as well.
    if (! flag (button, "themed") && ! lightPalette)
    {
        LookAndFeel_V4::drawButtonBackground (g, button, backgroundColour, over, down);
        return;
    }

    if (flag (button, "comboBoxLike"))
    {
        const bool enabled = button.isEnabled();
        // The combo body gets the button's full width and height, not the snapped rectangle that
        // the painters above use.
        drawComboBody (g, findColour (juce::ComboBox::backgroundColourId), enabled, isActive (button, over, down),
                       down, 0.0f, 0.0f, static_cast<float> (button.getWidth()),
                       static_cast<float> (button.getHeight()), flag (button, "highlight"), true);
        return;
    }

    // The swatch test comes before the palette test, so swatches look alike in both palettes. The
    // light test comes before the leveler test because lightBackground handles levelers itself.
    if (flag (button, "colourSwatch"))
        swatchBackground (*this, g, button, over, down);
    else if (lightPalette)
        lightBackground (*this, g, button, over, down);
    else if (isLeveler (button))
        levelerBackground (*this, g, button, over, down);
    else if (button.isToggleable() && connectedAnywhere (button))
        segmentBackground (*this, g, button, button.getToggleState(), over, down);
    else
        plainBackground (*this, g, button, button.isToggleable() && button.getToggleState(), over, down);
}

// The text is 2 pixels smaller than the button's height, within 3 to 13: a height of 12 gives 10,
// and 24 gives 13. A height of zero or less falls back to 13.
juce::Font PluginLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    const float size = buttonHeight <= 0 ? 13.0f : juce::jlimit (3.0f, 13.0f, buttonHeight - 2.0f);
    return flag (button, "symbolic") ? manager.getSymbolicFont (size) : manager.getFontB (size);
}

// Draws the label to match the background chosen in drawButtonBackground. The cases for unthemed,
// combo-like and dark leveler buttons each return early; the rest share the colour and layout code
// at the end.
void PluginLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                        bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const bool over = shouldDrawButtonAsHighlighted, down = shouldDrawButtonAsDown;
    const bool enabled = button.isEnabled();
    const int width = button.getWidth(), height = button.getHeight();
    const auto font = getTextButtonFont (button, height);
    // An upper limit for the side margins, taken from the font so that small text is not squeezed
    // by wide margins. A font height of 13 gives 8.
    const int fh = juce::roundToInt (font.getHeight() * 0.6f);

    // Only the themed flag matters here, not the palette: an unthemed button takes its text
    // colours from the button in the light palette too.
    if (! flag (button, "themed"))
    {
        g.setFont (font);
        g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                                : juce::TextButton::textColourOffId)
                         .withMultipliedAlpha (enabled ? 1.0f : 0.5f));
        const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
        const int cornerSize = juce::jmin (width, height) / 2;
        // The margin is tighter on a joined side. An 80 by 24 button has a cornerSize of 12, so a
        // free side gets 2 + 12 / 2 = 8 and a joined side 2 + 12 / 4 = 5.
        const int left = juce::jmin (fh, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
        const int right = juce::jmin (fh, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
        const int tw = width - left - right;
        if (tw > 0)
            g.drawText (button.getButtonText(), left, yIndent, tw, height - 2 * yIndent,
                        juce::Justification::centred, true);
        return;
    }

    if (flag (button, "comboBoxLike"))
    {
        g.setFont (font);
        g.setColour (findColour (juce::ComboBox::textColourId).withMultipliedAlpha (enabled ? 1.0f : 0.5f));
        // The text starts 7 pixels in and leaves 23 free at the right: a width of 100 gives 70
        // pixels of text, ending at 77. The nested clamps keep narrow buttons from producing a
        // negative width.
        g.drawText (button.getButtonText(), 7, 1, juce::jmax (juce::jmax (width - 25, 0) - 5, 0),
                    juce::jmax (height - 4, 0), juce::Justification::centredLeft, true);
        return;
    }

    // In the light palette leveler buttons have no lamp, so their label falls through to the
    // ordinary code below.
    if (isLeveler (button) && ! lightPalette)
    {
        lampLabel (*this, g, button, over, down);
        return;
    }

    const auto text = getPaletteColour (textColour);
    const bool on = button.getToggleState();
    juce::Colour tc;
    if (button.isToggleable() && connectedAnywhere (button))
    {
        auto m = getPaletteColour (flag (button, "highlight") ? sourceColour : keyColour);
        if (lightPalette)
            m = m.darker (0.2f);
        const bool act = isActive (button, over, down);
        if (enabled && on)
        {
            // The label of a chosen segment moves 28 percent towards the accent and is then made
            // fully opaque, whatever alpha the palette colours carry.
            tc = text.interpolatedWith (m, 0.28f);
            if (lightPalette)
                tc = tc.darker (0.05f);
            tc = tc.withAlpha (1.0f);
        }
        else if (! lightPalette)
            tc = text.withAlpha (enabled ? (act ? 0.88f : 0.7f) : 0.45f);
        else if (! enabled && on)
            tc = text.darker (0.05f).withAlpha (0.45f);
        else
            tc = text.withAlpha (enabled ? (act ? 0.92f : 0.78f) : 0.45f);
    }
    else if (button.isToggleable())
    {
        // In the dark palette plainBackground fills a toggled button with the text colour, so the
        // label must change to the background colour. The light palette keeps its text colour in
        // both states.
        const auto base = on && ! lightPalette ? getPaletteColour (backgroundColour) : text;
        tc = base.withMultipliedAlpha (! enabled ? 0.5f : (on ? 1.0f : 0.85f));
    }
    else
    {
        tc = text.withMultipliedAlpha (enabled ? 1.0f : 0.5f);
    }

    g.setFont (font);
    g.setColour (tc);
    const int yIndent = button.proportionOfHeight (0.3f);
    // Margins are 5 pixels on a free side and 3 on a joined one, unless the font's limit is
    // smaller.
    const int left = juce::jmin (fh, button.isConnectedOnLeft() ? 3 : 5);
    const int right = juce::jmin (fh, button.isConnectedOnRight() ? 3 : 5);
    const int tw = width - left - right;
    if (tw > 0)
    {
        const int yi = juce::jmin (yIndent, 4);
        // The box sits one pixel left of the margin: a width of 80 with two free sides gives 70
        // pixels from 4 to 74. Text in the symbolic font is placed one pixel lower.
        g.drawText (button.getButtonText(), left - 1, yi + (flag (button, "symbolic") ? 1 : 0), tw, height - 2 * yi,
                    juce::Justification::centred, true);
    }
}

// Draws an optional panel, then the tick box through drawTickBox, then the label, each on top of
// the one before.
void PluginLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const bool over = shouldDrawButtonAsHighlighted, down = shouldDrawButtonAsDown;
    const bool enabled = button.isEnabled(), on = button.getToggleState(), highlight = flag (button, "highlight");
    const bool a = isActive (button, over, down);
    // The light palette ignores the highlight flag for this accent. drawTickBox applies the same
    // rule, so panel, box and label text agree.
    const auto m = lightPalette ? getPaletteColour (sourceColour).darker (0.08f)
                                : getPaletteColour (highlight ? sourceColour : keyColour);
    auto textCol = button.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (enabled ? 1.0f : 0.5f);
    if (enabled && on)
        textCol = textCol.interpolatedWith (m, a ? 0.18f : 0.12f);

    const int width = button.getWidth(), height = button.getHeight();
    // This flag drops the whole panel including its rings and marker bar; the tick box and the
    // label are still drawn.
    if (! flag (button, "noshadow"))
    {
        if (lightPalette)
        {
            // The light palette has no panel at rest, only a faint wash of accent while the button
            // is active.
            if (a)
                fillRounded (g, m.withAlpha (down ? 0.075f : 0.045f), 0.5f, 0.5f, juce::jmax (width - 1.0f, 0.0f),
                             juce::jmax (height - 1.0f, 0.0f), 6.0f);
        }
        else
        {
            const auto r = snapped (button);
            const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
            const auto p = rounded (x, y, w, h, 6.0f);
            auto b = getPaletteColour (backgroundColour).interpolatedWith (black, 0.18f);
            if (! enabled)
                b = b.withMultipliedAlpha (0.55f);
            b = down ? b.darker (0.1f) : (a ? b.brighter (0.02f) : b);
            // How far the middle of the gradient leans towards the accent. Being ticked counts for
            // more than hover.
            const float t = on ? (a ? 0.1f : 0.08f) : (a ? 0.04f : 0.02f);
            juce::ColourGradient fill (b.brighter (0.055f), x + 0.18f * w, y, b.darker (0.294f), x + 0.82f * w, y + h,
                                       false);
            fill.addColour (0.55, b.interpolatedWith (m, t).darker (0.1f));
            g.setGradientFill (fill);
            g.fillPath (p);
            texture (*this, g, p, r, 0, a ? 0.0552f : 0.048f);
            stroke (g, p, black.withAlpha (0.32f), 1.0f);
            auto inner = rounded (x + 1.0f, y + 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 5.0f);
            stroke (g, inner, black.withAlpha (0.2f), 1.0f);
            // As in levelerBackground, the path is shifted only after its dark stroke, so the
            // light line falls one pixel below it.
            inner.applyTransform (juce::AffineTransform::translation (0.0f, 1.0f));
            stroke (g, inner, white.withAlpha (0.06f), 1.0f);
            sheen (g, r, 0.55f, 0.07f);

            if (enabled && (a || highlight))
            {
                const auto ring = getPaletteColour (highlight ? sourceColour : keyColour);
                const float outer = a ? 0.12f : 0.09f, innerAlpha = a ? 0.26f : 0.2f;
                // The ring appears on hover or focus for ordinary buttons, and permanently for
                // highlighted ones.
                stroke (g, p, ring.withAlpha (outer), 2.5f);
                stroke (g, p, ring.withAlpha (innerAlpha), highlight ? 1.5f : 1.0f);
            }
            if (enabled && on)
            {
                // Glow and core of the marker bar: with h at 23 they cover 18 to 25 and 20 to 23,
                // inset by 10 pixels at each end.
                fillRounded (g, m.withAlpha (0.26f), x + 10.0f, y + h - 5.0f, juce::jmax (w - 20.0f, 0.0f), 7.0f, 1.0f);
                fillRounded (g, m.withAlpha (0.85f), x + 10.0f, y + h - 3.0f, juce::jmax (w - 20.0f, 0.0f), 3.0f, 1.0f);
            }
        }
    }

    // The box is centred on the height and its offset rounded: for 24 pixels, (24 - 15.4) * 0.5 =
    // 4.3 becomes 4.
    drawTickBox (g, button, 6.0f, static_cast<float> (juce::roundToInt ((height - 15.4f) * 0.5f)), 15.4f, 15.4f, on,
                 enabled, over, down);

    g.setFont (manager.getFontB (13.0f));
    g.setColour (textCol);
    // The label starts at 29, clear of the box that ends at 21, and keeps 2 pixels free at the
    // right. The last argument turns off the ellipsis for text that is too long.
    g.drawText (button.getButtonText(), 29, -1, juce::jmax (juce::jmax (width - 29, 0) - 2, 0), height,
                juce::Justification::centredLeft, false);
}

// Draws a tick box at any position in a component. The light palette has a flat version that
// returns early; the dark one builds a frame with a recessed well inside it.
void PluginLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w,
                                     float h, bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted,
                                     bool shouldDrawButtonAsDown)
{
    const bool down = shouldDrawButtonAsDown;
    // Position and size are rounded separately, so edges fall on whole pixels. The 15.4 square
    // that drawToggleButton asks for becomes 15 by 15.
    const juce::Rectangle<float> bx (static_cast<float> (juce::roundToInt (x)), static_cast<float> (juce::roundToInt (y)),
                                     static_cast<float> (juce::roundToInt (w)), static_cast<float> (juce::roundToInt (h)));
    const float F = juce::jmin (bx.getWidth(), bx.getHeight());
    const auto m = lightPalette ? getPaletteColour (sourceColour).darker (0.08f)
                                : getPaletteColour (flag (component, "highlight") ? sourceColour : keyColour);
    const float K = isEnabled ? 1.0f : 0.55f;
    // Written out here instead of calling isActive, because the component need not be a button and
    // the enabled state arrives as an argument.
    const bool a = isEnabled
                   && (component.isMouseOver (true) || component.hasKeyboardFocus (true) || shouldDrawButtonAsHighlighted
                       || down);
    const auto text = getPaletteColour (textColour);
    const auto outlineBox = [&] (float corner)
    {
        // The half-pixel inset centres a one-pixel stroke inside the box: for a box at x = 6 the
        // line covers 6 to 7.
        return rounded (bx.getX() + 0.5f, bx.getY() + 0.5f, juce::jmax (bx.getWidth() - 1.0f, 0.0f),
                        juce::jmax (bx.getHeight() - 1.0f, 0.0f), corner);
    };
    const auto tick = [&] (juce::Rectangle<int> area, juce::Point<float> p0, juce::Point<float> p1,
                           juce::Point<float> p2, juce::Colour c)
    {
        const auto at = [&] (juce::Point<float> f)
        {
            // Tick points are fractions of the area, with 0, 0 at its top left and 1, 1 at its
            // bottom right, so the mark scales with the box.
            return juce::Point<float> (area.getX() + f.x * area.getWidth(), area.getY() + f.y * area.getHeight());
        };
        juce::Path path;
        path.startNewSubPath (at (p0));
        path.lineTo (at (p1));
        path.lineTo (at (p2));
        g.setColour (c);
        g.strokePath (path, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    if (lightPalette)
    {
        const float c = juce::jmin (0.25f * F, 3.0f);
        juce::Colour fill, outline;
        float width;
        if (! ticked)
        {
            fill = getPaletteColour (widgetBackgroundColour);
            // Press is tested before hover, so a pressed box shows the text tint and not the
            // accent tint.
            fill = down ? fill.interpolatedWith (text, 0.04f) : (a ? fill.interpolatedWith (m, 0.055f) : fill);
            outline = a ? m.withAlpha (0.42f) : text.withAlpha (0.24f);
            width = a ? 1.5f : 1.0f;
        }
        else
        {
            fill = down ? m.interpolatedWith (text, 0.1f) : m;
            outline = m.withAlpha (0.72f);
            width = a ? 1.5f : 1.0f;
        }
        fillRounded (g, fill.withMultipliedAlpha (K), bx.getX(), bx.getY(), bx.getWidth(), bx.getHeight(), c);
        stroke (g, outlineBox (c), outline.withMultipliedAlpha (K), width);
        if (ticked)
        {
            // The mark is inset by 23 percent of the box: a box of 15 gives 3.45, so one at 6, 4
            // has its mark area at 9, 7 with 8 by 8 pixels.
            const float j = 0.23f * F;
            const juce::Rectangle<int> inset (juce::roundToInt (bx.getX() + j), juce::roundToInt (bx.getY() + j),
                                              juce::jmax (juce::roundToInt (bx.getWidth() - 2.0f * j), 0),
                                              juce::jmax (juce::roundToInt (bx.getHeight() - 2.0f * j), 0));
            tick (inset, { 0.08f, 0.5f }, { 0.4f, 0.92f }, { 1.0f, 0.06f }, white.withAlpha (0.95f * K));
        }
        return;
    }

    // The radius grows with the box up to 6; a box of 15 gets 5.25.
    const float c = juce::jmin (0.35f * F, 6.0f);
    const auto p = rounded (bx.getX(), bx.getY(), bx.getWidth(), bx.getHeight(), c);
    auto b = getPaletteColour (backgroundColour).interpolatedWith (black, 0.24f);
    if (! isEnabled)
        b = b.withMultipliedAlpha (0.55f);
    b = down ? b.darker (0.1f) : (a ? b.brighter (0.02f) : b);
    juce::ColourGradient frame (b.brighter (0.055f), bx.getX() + 0.18f * bx.getWidth(), bx.getY(), b.darker (0.294f),
                                bx.getX() + 0.82f * bx.getWidth(), bx.getBottom(), false);
    frame.addColour (0.55, b.darker (0.126f));
    g.setGradientFill (frame);
    g.fillPath (p);
    texture (*this, g, p, bx, 0, a ? 0.0552f : 0.048f);
    stroke (g, p, black.withAlpha (0.3f), 1.0f);
    auto inner = rounded (bx.getX() + 1.0f, bx.getY() + 1.0f, juce::jmax (bx.getWidth() - 2.0f, 0.0f),
                          juce::jmax (bx.getHeight() - 2.0f, 0.0f), juce::jmax (c - 1.0f, 1.0f));
    stroke (g, inner, black.withAlpha (0.18f), 1.0f);
    inner.applyTransform (juce::AffineTransform::translation (0.0f, 1.0f));
    stroke (g, inner, white.withAlpha (0.06f), 1.0f);

    // The well lies 2 pixels inside the frame: the 15 pixel box at 6, 4 gives a well at 8, 6 of 11
    // by 11. Boxes under 4 pixels end with an empty well and no negative size.
    auto wl = juce::Rectangle<int> (juce::roundToInt (bx.getX() + 2.0f), juce::roundToInt (bx.getY() + 2.0f),
                                    juce::jmax (juce::roundToInt (bx.getWidth() - 4.0f), 0),
                                    juce::jmax (juce::roundToInt (bx.getHeight() - 4.0f), 0))
                  .toFloat();
    // Only the well moves when pressed. Everything below is placed from wl, so the highlight, bar
    // and tick move with it while the frame stays put.
    if (down)
        wl = wl.translated (1.0f, 1.0f);
    const float cw = juce::jmax (c - 2.0f, 1.0f);
    // A ticked well is filled with the accent itself; an empty one is a darkened background with
    // just a trace of it.
    auto k = ticked ? m.brighter (0.06f)
                    : getPaletteColour (backgroundColour)
                          .darker (0.18f)
                          .interpolatedWith (black, 0.22f)
                          .interpolatedWith (m, a ? 0.06f : 0.03f);
    if (ticked && a)
        k = k.brighter (0.06f);
    if (! isEnabled)
        k = k.withMultipliedAlpha (0.65f);

    {
        const auto well = rounded (wl.getX(), wl.getY(), wl.getWidth(), wl.getHeight(), cw);
        // From here to the end of the block all drawing is cut to the well's shape, including the
        // fill below that is 2 pixels larger on each side.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (well);
        if (ticked && isEnabled)
            fillRounded (g, k.withAlpha (0.22f * K), wl.getX() - 2.0f, wl.getY() - 2.0f, wl.getWidth() + 4.0f,
                         wl.getHeight() + 4.0f, cw + 2.0f);
        g.setGradientFill (juce::ColourGradient (k.brighter (ticked ? 0.099f : 0.055f).withAlpha (0.95f * K), wl.getX(),
                                                 wl.getY(), k.darker (ticked ? 0.385f : 0.28f).withAlpha (0.95f * K),
                                                 wl.getRight(), wl.getBottom(), false));
        g.fillPath (well);
        drawTexture (manager, g, wl, false, 3, 1, (ticked ? 0.168f : 0.0864f) * K, false);

        // The shine is sized from what remains after taking 0.4 * F off the well. For the 11 pixel
        // well and F = 15 that is 5, giving an ellipse of 3 by 2 at 11, 8. In a very small well
        // the remainder is not positive and the size becomes 0.
        const auto spotW = wl.getWidth() - 0.4f * F, spotH = wl.getHeight() - 0.4f * F;
        const juce::Rectangle<float> spot (
            static_cast<float> (juce::roundToInt (wl.getX() + 0.2f * F)), static_cast<float> (juce::roundToInt (wl.getY() + 0.15f * F)),
            spotW > 0.0f ? static_cast<float> (juce::roundToInt (0.55f * spotW)) : 0.0f,
            spotH > 0.0f ? static_cast<float> (juce::roundToInt (0.4f * spotH)) : 0.0f);
        g.setGradientFill (juce::ColourGradient (white.withAlpha (ticked ? 0.28f : 0.1f), spot.getX(), spot.getY(),
                                                 juce::Colours::transparentWhite, spot.getRight(), spot.getBottom(),
                                                 false));
        g.fillEllipse (spot);

        stroke (g,
                rounded (wl.getX() + 0.5f, wl.getY() + 0.5f, juce::jmax (wl.getWidth() - 1.0f, 0.0f),
                         juce::jmax (wl.getHeight() - 1.0f, 0.0f), cw),
                k.brighter (0.22f).withAlpha (K * (a ? 0.45f : (ticked ? 0.32f : 0.16f))), 1.0f);
        // This stroke is centred on the clip's own edge, so only its inner half shows.
        stroke (g, well, black.withAlpha (0.26f), 1.0f);

        if (ticked && isEnabled)
        {
            // For the well at 8, 6 the bar starts at 10 and is 7 wide; the glow covers 13 to 17
            // and the core 14 to 16.
            const float barX = static_cast<float> (juce::roundToInt (wl.getX() + 2.0f));
            const float barW = static_cast<float> (juce::jmax (juce::roundToInt (wl.getWidth() - 4.0f), 0));
            const float barY = wl.getBottom() - 3.0f;
            fillRounded (g, m.withAlpha (0.3f), barX, barY - 1.0f, barW, 4.0f, 1.0f);
            fillRounded (g, m.withAlpha (0.8f), barX, barY, barW, 2.0f, 1.0f);
        }
        if (ticked)
        {
            const juce::Rectangle<int> inset (juce::roundToInt (wl.getX() + 4.0f), juce::roundToInt (wl.getY() + 4.0f),
                                              juce::jmax (juce::roundToInt (wl.getWidth() - 8.0f), 0),
                                              juce::jmax (juce::roundToInt (wl.getHeight() - 8.0f), 0));
            // Drawn last inside the clip so that the mark lies over the shine and the bar. The 11
            // pixel well leaves an area of 3 by 3 at 12, 10, so the lowest point lands near 13.3,
            // 12.3.
            tick (inset, { 0.18f, 0.5f }, { 0.42f, 0.78f }, { 0.86f, 0.22f }, white.withAlpha (0.9f * K));
        }
    }

    // Stroked after the block has restored the clip, since this ring follows the outer frame and
    // would otherwise be cut away.
    if (a)
        stroke (g, outlineBox (c), m.withAlpha (0.18f), 1.0f);
}
