/*
 * Lays out and paints sliders for a JUCE look and feel. getSliderLayout adjusts the stock bounds,
 * and the side margins it leaves on horizontal sliders make room for tracks that are painted past
 * the slider area. Linear painting enters at drawLinearSlider, which picks the flat painter, the
 * glossy painter or JUCE's own from lightPalette and the style, while drawRotarySlider handles
 * both palettes itself. Per-slider switches such as "minRelative" are looked up by name through
 * flag. Within each painter the order of calls is the stacking order: track, then fill, then thumb
 * or pointer.
 */
#include "gui/PluginLookAndFeel.h"
#include "PluginLookAndFeelDrawing.h"

#include "gui/PluginLookAndFeelManager.h"

#include <cmath>

namespace
{
using PluginLookAndFeelDrawing::flag;

using juce::Colour;
using juce::Rectangle;

const Colour black { juce::Colours::black };
const Colour white { juce::Colours::white };

// For these styles the painters below use minSliderPos and maxSliderPos for both the fill and the
// thumbs, and leave sliderPos alone.
bool isTwoValue (juce::Slider::SliderStyle s)
{
    return s == juce::Slider::TwoValueHorizontal || s == juce::Slider::TwoValueVertical;
}

// Three-value sliders add a thumb at sliderPos to the min and max thumbs. Only the flat painter
// here draws that third thumb; with the dark palette drawLinearSlider hands the style to JUCE.
bool isThreeValue (juce::Slider::SliderStyle s)
{
    return s == juce::Slider::ThreeValueHorizontal || s == juce::Slider::ThreeValueVertical;
}

// The mouse counts only over the slider itself, while keyboard focus also counts in a child such
// as the text box. The enabled state is not looked at here, so a caller that wants no highlight on
// a disabled slider has to test it as well.
bool hot (juce::Slider& slider)
{
    return slider.isMouseOverOrDragging (false) || slider.hasKeyboardFocus (true);
}

// Where a single-value fill starts: the range start for "minRelative", else what the framework passed.
float valueOrigin (juce::Slider& slider, juce::Slider::SliderStyle style, float minSliderPos)
{
    // Two-value and three-value styles ignore "minRelative", because their fill runs between two
    // thumbs and not from an origin. On a vertical slider the range start is at the bottom, so the
    // origin can be a larger coordinate than the slider position; callers must accept either
    // order.
    if (! isTwoValue (style) && ! isThreeValue (style) && flag (slider, "minRelative"))
        return static_cast<float> (slider.getPositionOfValue (slider.getRange().getStart()));
    return minSliderPos;
}

// Insets a rectangle on all sides without letting its size go negative. A 3 wide rectangle shrunk
// by 2.5 gets width 0, not -2, though its left edge still moves in by the full 2.5.
Rectangle<float> shrunk (Rectangle<float> r, float by)
{
    return { r.getX() + by, r.getY() + by, juce::jmax (r.getWidth() - 2.0f * by, 0.0f),
             juce::jmax (r.getHeight() - 2.0f * by, 0.0f) };
}

// Position and size are rounded separately, which keeps the size steady while a thumb moves. The
// far edge may therefore differ from its own rounded value: x 0.4 with width 2.4 ends at 2,
// although 2.8 would round to 3.
Rectangle<float> roundedToInts (float x, float y, float w, float h)
{
    return { std::round (x), std::round (y), std::round (w), std::round (h) };
}

// The gradient is radial: it is centred on p1 and reaches the colour "to" at the distance of p2,
// beyond which that colour continues. The stop is a proportion of that distance between 0 and 1,
// not a pixel offset.
void fillRadial (juce::Graphics& g, Colour from, juce::Point<float> p1, Colour to, juce::Point<float> p2, double stop,
                 Colour stopColour, Rectangle<float> r, float corner)
{
    juce::ColourGradient gradient (from, p1, to, p2, true);
    gradient.addColour (stop, stopColour);
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (r, corner);
}

juce::Path roundedPath (Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (r, corner);
    return p;
}

} // namespace

//==================================================================================================
juce::Slider::SliderLayout PluginLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    const bool condensed = flag (slider, "condensed");
    auto layout = juce::LookAndFeel_V2::getSliderLayout (slider);

    // A text-only slider gives its whole area to the text box. The empty slider bounds also make
    // drawLinearSlider return early, so no track or thumb is painted behind the text.
    if (flag (slider, "textboxOnly"))
    {
        layout.sliderBounds = {};
        layout.textBoxBounds = slider.getLocalBounds();
        return layout;
    }

    if (slider.isRotary())
        return layout;

    auto& sb = layout.sliderBounds;
    auto& tb = layout.textBoxBounds;
    const auto style = slider.getSliderStyle();

    if (slider.isHorizontal())
    {
        // Too narrow for a useful track. A condensed slider gets some width back just below, but
        // its height stays 0, and that is enough for drawLinearSlider to paint nothing.
        if (slider.getWidth() <= 80)
            sb.setSize (0, 0);

        int w = 90;
        if (condensed)
        {
            // The text box shrinks from 90 to 40, and the 50 pixels gained go to the slider.
            // Widening by 50 and moving left by 50 keeps the right edge where it was, so both
            // lines must use the same amount, and it must match the difference between the two box
            // widths.
            sb.setWidth (juce::jmax (sb.getWidth() + 50, 0));
            sb.setX (sb.getX() - 50);
            w = 40;
        }
        tb.setSize (w, 22);

        if (isTwoValue (style))
            sb.setX (sb.getX() - 4);
        else
        {
            // Takes 8 pixels off each end, so 200 wide at x 90 becomes 184 at x 98. The glossy
            // track is painted 8 pixels past each end and the flat one 4, and a glossy thumb
            // reaches 6 past its position, so all of them need this margin.
            sb.setX (sb.getX() + 8);
            sb.setWidth (juce::jmax (sb.getWidth() - 16, 0));
        }
    }
    else if (slider.isVertical())
    {
        if (slider.getHeight() <= 24)
            sb.setSize (0, 0);
        tb.setSize (90, 22);
        if (! isTwoValue (style))
            sb.setY (sb.getY() - 2);
    }

    return layout;
}

juce::Label* PluginLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class creates the label and the caller takes ownership of it, as JUCE expects from
    // this method. The calls that follow only restyle it.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setJustificationType (juce::Justification::centred);
    label->setFont (manager.getFontB (13.0f));

    // The label is tied to the look and feel registered for the same key, together with its
    // current change counter. createComboBoxTextBox does the same, so keep the two in step.
    auto& own = manager.getLookAndFeel (key);
    manager.applyLookAndFeel (label, &own, key, own.getChangeCounter());

    // Colours set on the label itself take precedence over those of its look and feel. They are
    // read from this object and not from the slider, so a highlight colour set on one slider does
    // not reach its text box.
    label->setColour (juce::TextEditor::highlightColourId, findColour (juce::TextEditor::highlightColourId));
    label->setColour (juce::TextEditor::highlightedTextColourId,
                      findColour (juce::TextEditor::highlightedTextColourId));
    label->getProperties().set ("themed", true);
    return label;
}

//==================================================================================================
void PluginLookAndFeel::drawInnerShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour)
{
    juce::Graphics::ScopedSaveState state (g);
    // Half of every stroke falls outside the path. The clip removes that half, which turns plain
    // outlines into a shadow that lies wholly inside the shape.
    g.reduceClipRegion (path);

    auto moved = path;
    // Shifting the outline up and left pushes its bottom and right edges one pixel into the clip
    // and its top and left edges one pixel out, so the shadow is heavier at the bottom right.
    moved.applyTransform (juce::AffineTransform::translation (-1.0f, -1.0f));
    // withAlpha replaces the alpha and does not scale it, so the caller's alpha is taken out first
    // and multiplied into each pass below.
    const float alpha = colour.getFloatAlpha();
    const auto opaque = colour.withAlpha (1.0f);

    for (int i = 0; i < 3; ++i)
    {
        // The passes go from wide and faint to narrow and strong: widths 10, 5.5 and 1 with alphas
        // 0.06, 0.17 and 0.28. Their overlap gives a soft falloff without a blur.
        g.setColour (opaque.withAlpha ((0.06f + 0.11f * static_cast<float> (i)) * alpha));
        g.strokePath (moved, juce::PathStrokeType (10.0f - 4.5f * static_cast<float> (i), juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));
    }
}

//==================================================================================================
void PluginLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                          juce::Slider& slider)
{
    if (width <= 0 || height <= 0)
        return;

    // The dark palette has no glossy version of the three-value styles, so JUCE's painter takes
    // them. drawGlossyLinearSlider relies on this: it treats whatever is not two-value as having a
    // single thumb.
    if (lightPalette)
        drawFlatLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    else if (isThreeValue (style))
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                                slider);
    else
        drawGlossyLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void PluginLookAndFeel::drawFlatLinearSlider (juce::Graphics& g, int xi, int yi, int wi, int hi, float sliderPos,
                                              float minSliderPos, float maxSliderPos,
                                              juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const float x = static_cast<float> (xi), y = static_cast<float> (yi);
    const float width = static_cast<float> (wi), height = static_cast<float> (hi);
    const bool enabled = slider.isEnabled();
    const float a = enabled ? 1.0f : 0.42f;
    const bool hl = enabled && hot (slider);
    const bool horizontal = slider.isHorizontal();

    // The track is 18% of the slider's thickness, held between 4 and 6 pixels. A slider 30 high
    // gives 5.4, a corner radius of 2.7 and, after rounding, a track 5 pixels high.
    const float t = juce::jlimit (4.0f, 6.0f, 0.18f * (horizontal ? height : width));
    const float k = t / 2.0f;
    const auto track = horizontal ? roundedToInts (x - 4.0f, y + height / 2.0f - t / 2.0f, width + 8.0f, t)
                                  : roundedToInts (x + width / 2.0f - t / 2.0f, y - 4.0f, t, height + 8.0f);

    const auto fill = getPaletteColour (key == 1 ? highlightColour : keyColour).withMultipliedAlpha (a);
    const auto text = getPaletteColour (textColour);

    g.setColour (getPaletteColour (progressBackgroundColour).withMultipliedAlpha (a));
    g.fillRoundedRectangle (track, k);
    g.setColour (text.withAlpha (0.12f * a));
    g.drawRoundedRectangle (shrunk (track, 0.5f), k, 1.0f);

    const bool single = ! isTwoValue (style) && ! isThreeValue (style);
    const float from = single ? valueOrigin (slider, style, minSliderPos) : minSliderPos;
    const float to = single ? sliderPos : maxSliderPos;
    const float trackStart = horizontal ? track.getX() : track.getY();
    const float trackEnd = horizontal ? track.getRight() : track.getBottom();
    // Taking the smaller and larger of the two positions makes the fill independent of direction,
    // which vertical sliders and values below the origin need. The result is then cut to the
    // track, and nothing is painted if no length is left.
    const float lo = juce::jmax (juce::jmin (from, to), trackStart);
    const float hiPos = juce::jmin (juce::jmax (from, to), trackEnd);

    if (hiPos - lo > 0.0f)
    {
        g.setColour (fill);
        g.fillRoundedRectangle (horizontal ? Rectangle<float> (lo, track.getY(), hiPos - lo, track.getHeight())
                                           : Rectangle<float> (track.getX(), lo, track.getWidth(), hiPos - lo),
                                k);
    }

    const float thickness = horizontal ? height : width;
    const float rawLength = 0.64f * thickness, rawBreadth = 0.34f * thickness;
    // Length runs across the track and breadth along it. For a thickness of 30 the raw values 19.2
    // and 10.2 round to a thumb 10 by 19.
    const float length = std::round (juce::jlimit (14.0f, 20.0f, rawLength));
    const float breadth = std::round (juce::jlimit (8.0f, 11.0f, rawBreadth));
    // Half of the breadth after clamping but before rounding: 4 for 8, 5.5 for 11, and 0.17 of the
    // thickness in between. It centres the thumb on its position, so changing the breadth limits
    // means changing these numbers too.
    const float lead = rawBreadth <= 8.0f ? 4.0f : (rawBreadth >= 11.0f ? 5.5f : 0.17f * thickness);
    const float corner = juce::jmin (0.45f * juce::jmin (breadth, length), 4.0f);
    const bool mainIsValue = single && flag (slider, "minRelative");

    const auto thumb = [&] (float p, bool main)
    {
        const float start = p - lead;
        const auto r = horizontal ? roundedToInts (start, y + (height - length) / 2.0f, breadth, length)
                                  : roundedToInts (x + (width - length) / 2.0f, start, length, breadth);
        g.setColour (black.withAlpha (0.1f * a));
        g.fillRoundedRectangle (r.translated (0.0f, 1.5f), corner);
        g.setColour (getPaletteColour (main && mainIsValue ? buttonOnColour : headerBackgroundColour)
                         .withMultipliedAlpha (a));
        g.fillRoundedRectangle (r, corner);
        if (hl)
        {
            // The fill colour may already be dimmed, but withAlpha overwrites that alpha. This is
            // why the factor a is multiplied in again here and in the other outline colours.
            g.setColour (fill.withAlpha (0.52f * a));
            g.drawRoundedRectangle (shrunk (r, 0.5f), corner, 1.5f);
        }
        else
        {
            g.setColour (text.withAlpha (0.22f * a));
            g.drawRoundedRectangle (shrunk (r, 0.5f), corner, 1.0f);
        }
    };

    if (single)
        thumb (sliderPos, true);
    else
    {
        // The value thumb of a three-value slider comes last so that it stays on top when it meets
        // either limit.
        thumb (minSliderPos, false);
        thumb (maxSliderPos, false);
        if (isThreeValue (style))
            thumb (sliderPos, true);
    }
}

void PluginLookAndFeel::drawGlossyLinearSlider (juce::Graphics& g, int xi, int yi, int wi, int hi, float sliderPos,
                                                float minSliderPos, float maxSliderPos,
                                                juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const float x = static_cast<float> (xi), y = static_cast<float> (yi);
    const float width = static_cast<float> (wi), height = static_cast<float> (hi);
    const bool enabled = slider.isEnabled();
    // Unlike the flat painter, this keeps the hover state for a disabled slider, so its shading
    // still reacts slightly. Parts reserved for enabled sliders test that flag separately.
    const bool hl = hot (slider);
    const bool horizontal = slider.isHorizontal();
    const float a = enabled ? 1.0f : 0.55f;

    auto K = getPaletteColour (backgroundColour);
    auto V = getPaletteColour (keyColour);
    // The accent for the value bar and the thumb details lies halfway between the text and key
    // colours. It has to be mixed before V is dimmed below, or the dimming would be applied to it
    // twice.
    auto P = getPaletteColour (textColour).interpolatedWith (V, 0.5f);
    if (! enabled)
    {
        K = K.withMultipliedAlpha (0.55f);
        P = P.withMultipliedAlpha (0.35f);
        V = V.withMultipliedAlpha (0.45f);
    }
    const auto shade = getPaletteColour (textColour).interpolatedWith (getPaletteColour (backgroundColour), 0.6f);

    Rectangle<float> area;
    // The thumb is 12 pixels long, centred on p, and its cross size stops growing at 28 - 4 = 24.
    // For a height of 40 it spans y + 7 to y + 31, while the track computed below spans y + 11 to
    // y + 27. Both share a centre, so the offsets here and there must change together.
    const auto thumbAt = [&] (float p) -> Rectangle<float>
    {
        if (horizontal)
        {
            const float h2 = juce::jmin (height, 28.0f);
            const float top = y - 2.0f + (height > 28.0f ? (height - 28.0f) / 2.0f : 0.0f);
            return { p - 6.0f, top + 3.0f, 12.0f, juce::jmax (h2 - 4.0f, 0.0f) };
        }
        const float w2 = juce::jmin (width, 28.0f);
        const float left = x - 1.0f + (width > 28.0f ? (width - 28.0f) / 2.0f : 0.0f);
        return { left + 3.0f, p - 6.0f, juce::jmax (w2 - 4.0f, 0.0f), 12.0f };
    };

    if (horizontal)
    {
        if (width <= 20.0f)
            return;
        const float h2 = juce::jmin (height, 28.0f);
        const float top = y - 2.0f + (height > 28.0f ? (height - 28.0f) / 2.0f : 0.0f);
        area = { x - 8.0f, top + 7.0f, juce::jmax (width + 16.0f, 0.0f), juce::jmax (h2 - 12.0f, 0.0f) };
    }
    else
    {
        const float w2 = juce::jmin (width, 28.0f);
        const float left = x - 1.0f + (width > 28.0f ? (width - 28.0f) / 2.0f : 0.0f);
        area = { left + 8.0f, y - 8.0f, juce::jmax (w2 - 14.0f, 0.0f), juce::jmax (height + 16.0f, 0.0f) };
    }

    const auto channel = shrunk (area, 2.5f);
    // The amount by which the value bar is cut back from a thumb. A track 16 high leaves a channel
    // of 11 and gives 0.28 * 11 = 3.08; an empty channel falls back to 1.
    const float e = (channel.getWidth() <= 0.0f || channel.getHeight() <= 0.0f)
                        ? 1.0f
                        : juce::jlimit (1.0f, 6.0f, 0.28f * juce::jmin (channel.getWidth(), channel.getHeight()));

    Rectangle<float> fillRect;
    if (isTwoValue (style))
    {
        const float start = juce::jmin (minSliderPos, maxSliderPos);
        const float end = start + juce::jmax (maxSliderPos - minSliderPos, 0.0f);
        const float cStart = horizontal ? channel.getX() : channel.getY();
        const float cEnd = horizontal ? channel.getRight() : channel.getBottom();
        float lo = juce::jmax (start, cStart);
        float len = juce::jmax (juce::jmin (end, cEnd) - lo, 0.0f);
        // Both ends meet a thumb, so both are pulled in, but only if something remains. With e at
        // 3, a span from 100 to 150 becomes 103 to 147, while one of 6 or less is left whole.
        if (len > 2.0f * e)
        {
            lo += e;
            len = juce::jmax (len - 2.0f * e, 0.0f);
        }
        fillRect = horizontal ? Rectangle<float> (lo, channel.getY(), len, channel.getHeight())
                              : Rectangle<float> (channel.getX(), lo, channel.getWidth(), len);
    }
    else
    {
        const float origin = valueOrigin (slider, style, minSliderPos);
        const float lo = juce::jmin (origin, sliderPos);
        float d = juce::jmax (std::abs (sliderPos - origin), 0.0f);
        // The far end gives way to the thumb; which end is far depends on the fill's direction.
        const bool farIsLow = sliderPos < origin;
        float start = lo;
        // With e at 3, origin 10 and position 60, the bar runs from 10 to 57. With the two swapped
        // it runs from 13 to 60, so the end at the origin stays put either way.
        if (d > e)
        {
            d = juce::jmax (d - e, 0.0f);
            if (farIsLow)
                start += e;
        }
        fillRect = horizontal ? Rectangle<float> (start, channel.getY(), d, channel.getHeight())
                              : Rectangle<float> (channel.getX(), start, channel.getWidth(), d);
    }

    // Track body.
    {
        const auto r = area;
        drawSoftShadow (g, slider, r);
        fillRadial (g, K.brighter (0.0825f), { r.getX() + 0.18f * r.getWidth(), r.getY() + 0.1f * r.getHeight() },
                    K.darker (0.77f), { r.getRight(), r.getBottom() }, 0.55, K.darker (0.385f), r, 6.0f);

        // The rim grows with the track. A smaller side of 16 gives s = 1.92, an inset of 2.42 and
        // an inner corner of 4.08; once s is 1 or less, fixed values keep the rim visible.
        const float s = 0.12f * juce::jmin (r.getWidth(), r.getHeight());
        const float inset = s > 1.0f ? s + 0.5f : 1.5f;
        const float innerCorner = s > 1.0f ? juce::jmax (6.0f - s, 1.0f) : 5.0f;
        const auto outer = shrunk (r, 0.5f);
        const auto inner = shrunk (r, inset);
        juce::Path rim;
        rim.addRoundedRectangle (outer, 6.0f);
        rim.addRoundedRectangle (inner, innerCorner);
        // Even-odd filling leaves the inner rectangle as a hole. With the default winding rule the
        // path would fill solid and cover the track body just painted.
        rim.setUsingNonZeroWinding (false);
        g.setGradientFill (juce::ColourGradient (
            K.brighter (0.3025f).withAlpha (0.95f),
            { outer.getX() + 0.2f * outer.getWidth(), outer.getY() + 0.1f * outer.getHeight() },
            K.darker (0.875f).withAlpha (0.95f), { outer.getRight(), outer.getBottom() }, false));
        g.fillPath (rim);

        g.setColour (K.brighter (0.33f).withAlpha (0.45f * a));
        g.drawRoundedRectangle (outer, 6.0f, 1.0f);
        g.setColour (K.darker (0.735f).withAlpha (0.75f * a));
        g.drawRoundedRectangle (inner, innerCorner, 1.0f);
    }

    // Channel.
    {
        const auto r = channel;
        const float c = juce::jmin (0.5f * juce::jmin (r.getWidth(), r.getHeight()), 5.0f);
        fillRadial (g, K.brighter (hl ? 0.055f : 0.033f),
                    { r.getX() + 0.15f * r.getWidth(), r.getY() + 0.1f * r.getHeight() },
                    K.darker (hl ? 0.826f : 1.001f), { r.getX() + 0.5f * r.getWidth(), r.getY() + 1.15f * r.getHeight() },
                    0.4, K.darker (hl ? 0.406f : 0.504f), r, c);
        g.setColour (K.darker (0.945f).withAlpha ((hl ? 0.5f : 0.62f) * a));
        g.drawRoundedRectangle (r.expanded (0.5f), c, 1.0f);
        g.setColour (K.brighter (0.165f).withAlpha ((hl ? 0.2f : 0.12f) * a));
        g.drawRoundedRectangle (shrunk (r, 0.5f), c, 1.0f);

        if (hl && enabled)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.setOpacity (0.55f * a);
            drawInnerShadow (g, roundedPath (shrunk (r, 0.5f), c), shade);
        }
        drawTexture (manager, g, r, false, 3, 1, hl ? 0.4416f : 0.3936f, false);
    }

    // Value bar.
    if (fillRect.getWidth() > 1.0f && fillRect.getHeight() > 1.0f)
    {
        const auto& cn = channel;
        const auto& fr = fillRect;
        const float c = juce::jmin (0.5f * juce::jmin (cn.getWidth(), cn.getHeight()), 4.0f);
        const auto M = P.interpolatedWith (V, hl ? 0.28f : 0.18f);

        juce::Graphics::ScopedSaveState state (g);
        // The fill of a single-value slider was not limited to the channel, so this clip holds it
        // there, along with the glow. The saved state ends with this block; otherwise the thumbs,
        // which are larger than the channel, would be cut off too.
        g.reduceClipRegion (roundedPath (cn, c));

        const auto glow = cn.expanded (2.0f).getIntersection (fr.expanded (2.0f));
        if (! glow.isEmpty())
        {
            g.setColour (M.withAlpha ((hl ? 0.2f : 0.14f) * a));
            g.fillRoundedRectangle (glow, c);
        }
        fillRadial (g, M.brighter (0.099f).withAlpha (0.95f * a), fr.getTopLeft(), M.darker (0.77f).withAlpha (0.95f * a),
                    fr.getBottomRight(), 0.55, M.interpolatedWith (K.brighter (0.33f), 0.35f).withAlpha (0.95f * a), fr,
                    c);
        g.setColour (M.brighter (0.2475f).withAlpha ((hl ? 0.2f : 0.14f) * a));
        g.drawRoundedRectangle (fr, c, 1.0f);
        drawTexture (manager, g, fr, false, 3, 1, 0.36f, false);
        drawInnerShadow (g, roundedPath (fr, c), shade);
    }

    const auto drawThumb = [&] (Rectangle<float> r)
    {
        const float m = juce::jmin (r.getWidth(), r.getHeight());
        const float c = juce::jmin (0.5f * m, 5.0f);
        drawSoftShadow (g, slider, r);
        juce::ColourGradient body (K.brighter (0.055f), { r.getX() + 0.25f * r.getWidth(), r.getY() + 0.1f * r.getHeight() },
                                   K.darker (0.805f), { r.getX() + 0.5f * r.getWidth(), r.getBottom() }, true);
        g.setGradientFill (body);
        g.fillRoundedRectangle (r, c);
        g.setColour (K.brighter (0.22f).withAlpha (0.16f * a));
        g.drawRoundedRectangle (r, c, 1.0f);
        g.setColour (white.withAlpha ((enabled ? 0.1f : 0.06f) * a));
        // A faint white sheet set in from the edges, nearer the top left than the bottom right. On
        // a 12 by 24 thumb it starts at 1.2, 0.96 and measures 7.68 by 19.68.
        g.fillRoundedRectangle (r.getX() + 0.1f * m, r.getY() + 0.08f * m, juce::jmax (r.getWidth() - 0.36f * m, 0.0f),
                                juce::jmax (r.getHeight() - 0.36f * m, 0.0f), juce::jmin (0.35f * m, c));
        g.setColour (P.interpolatedWith (V, 0.35f).withAlpha ((hl ? 0.55f : 0.4f) * a));
        g.drawRoundedRectangle (shrunk (r, 2.0f), c, 1.0f);

        if (enabled)
        {
            const float gi = 0.3f * m;
            g.setColour (P.withAlpha ((hl ? 0.55f : 0.4f) * a));
            if (r.getWidth() >= r.getHeight())
                g.drawLine (r.getX() + gi, r.getCentreY(),
                            r.getX() + gi + juce::jmax (r.getWidth() - 2.0f * gi, 0.0f), r.getCentreY(), 1.0f);
            else
                g.drawLine (r.getCentreX(), r.getY() + gi, r.getCentreX(),
                            r.getY() + gi + juce::jmax (r.getHeight() - 2.0f * gi, 0.0f), 1.0f);
        }
        drawTexture (manager, g, r, false, 3, 1, 0.408f, false);
        if (hl)
            drawInnerShadow (g, roundedPath (r, c), shade);
    };

    if (isTwoValue (style))
    {
        drawThumb (thumbAt (minSliderPos));
        drawThumb (thumbAt (maxSliderPos));
    }
    else
        drawThumb (thumbAt (sliderPos));
}

//==================================================================================================
void PluginLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                          juce::Slider& slider)
{
    // Six pixels are kept free on each side, and the dial is the largest square centred in the
    // rest. An area of 100 by 80 gives a diameter of 68 that starts at x + 16, y + 6.
    const int aw = width - 12, ah = height - 12;
    if (aw <= 0 || ah <= 0)
        return;

    const float d = static_cast<float> (juce::jmin (aw, ah));
    const float r = d / 2.0f;
    const float ox = static_cast<float> (x) + 6.0f + (static_cast<float> (aw) - d) / 2.0f;
    const float oy = static_cast<float> (y) + 6.0f + (static_cast<float> (ah) - d) / 2.0f;
    const float cx = ox + r, cy = oy + r;

    const float span = rotaryEndAngle - rotaryStartAngle;
    const float valueAngle = rotaryStartAngle + sliderPosProportional * span;
    const auto range = slider.getRange();
    // A range with zero strictly inside fills from zero in either direction, unless "minRelative"
    // asks for the range start. For -10 to 30 without skew, zero sits a quarter of the way along
    // the span. The proportion comes from the slider so that a skewed range stays in line with the
    // pointer.
    const bool spansZero = ! flag (slider, "minRelative") && range.getStart() < 0.0 && range.getEnd() > 0.0;
    const float originAngle = spansZero
                                  ? rotaryStartAngle + span * static_cast<float> (slider.valueToProportionOfLength (0.0))
                                  : rotaryStartAngle;

    const bool enabled = slider.isEnabled();
    const float a = enabled ? 1.0f : 0.42f;
    const bool hl = enabled && hot (slider);
    const auto text = getPaletteColour (textColour);
    const auto vc = (key == 1 ? getPaletteColour (lightPalette ? highlightColour : sourceColour)
                              : getPaletteColour (keyColour))
                        .withMultipliedAlpha (a);

    const float s = juce::jlimit (3.0f, 7.0f, 0.11f * r);
    // Puts the outer edge of the stroke half a pixel inside the radius. For r = 34 the stroke is
    // 3.74 wide and its centre line lies at 31.63.
    const float q = r - s / 2.0f - 0.5f;
    const juce::PathStrokeType stroke (s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    background.addCentredArc (cx, cy, q, q, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (text.withAlpha ((lightPalette ? 0.13f : 0.11f) * a));
    g.strokePath (background, stroke);

    // Angles are in radians, clockwise from twelve o'clock, as addCentredArc measures them. Hence
    // sine for x and minus cosine for y, since y grows downwards.
    const auto at = [cx, cy] (float angle, float radius)
    { return juce::Point<float> (cx + radius * std::sin (angle), cy - radius * std::cos (angle)); };

    if (spansZero)
    {
        g.setColour (text.withAlpha (0.45f * a));
        g.drawLine ({ at (originAngle, q - s / 2.0f), at (originAngle, q + s / 2.0f) }, 1.5f);
    }

    // With round caps even a tiny arc would show as a dot at the origin, so a value practically on
    // it draws none.
    if (std::abs (valueAngle - originAngle) > 0.001f)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, q, q, 0.0f, juce::jmin (valueAngle, originAngle), juce::jmax (valueAngle, originAngle),
                           true);
        g.setColour (hl ? vc.interpolatedWith (text, 0.2f) : vc);
        g.strokePath (arc, stroke);
    }

    // Leaves a gap between ring and knob of 0.75 of the stroke, at least 2 pixels. With the stroke
    // at 3.74 the knob is inset by about 7.05, and on a very small dial its size stops at 0.
    const float o = juce::jmax (0.75f * s, 2.0f) + s + 0.5f;
    const Rectangle<float> knob (ox + o, oy + o, juce::jmax (d - 2.0f * o, 0.0f), juce::jmax (d - 2.0f * o, 0.0f));
    const float kr = knob.getWidth() / 2.0f;

    g.setColour ((lightPalette ? getPaletteColour (headerBackgroundColour)
                               : getPaletteColour (backgroundColour).interpolatedWith (text, 0.08f))
                     .withMultipliedAlpha (a));
    g.fillEllipse (knob);
    if (! lightPalette)
        drawTexture (manager, g, knob, false, 3, 2, 0.24f * a, true);

    g.setColour (hl ? vc.withAlpha (0.55f * a) : text.withAlpha ((lightPalette ? 0.16f : 0.1f) * a));
    g.drawEllipse (shrunk (knob, 0.5f), hl ? 1.5f : 1.0f);

    juce::Path pointer;
    // The pointer runs from 40% to 84% of the knob's radius, so it scales with the knob and stays
    // clear of both centre and rim.
    pointer.startNewSubPath (at (valueAngle, 0.4f * kr));
    pointer.lineTo (at (valueAngle, 0.84f * kr));
    g.setColour (text.withAlpha (0.88f * a));
    g.strokePath (pointer, juce::PathStrokeType (juce::jlimit (2.0f, 3.5f, 0.07f * r), juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
}
