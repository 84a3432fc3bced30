/*
 * Paints text labels in one of three looks: flat for a label without the "themed" property, and a
 * light or a dark variant for the rest. The text colour is settled first from the label's
 * properties, then the box is painted, then the text over it in a font fitted to the label's
 * height. Text is drawn in lines, shortened in its middle, or left to the usual end ellipsis.
 * While a label is being edited its text is not drawn here, because the label's editor shows it.
 */
#include "gui/PluginLookAndFeel.h"
#include "PluginLookAndFeelDrawing.h"

#include "gui/PluginLookAndFeelManager.h"
#include "util/PluginCommandLine.h"

#include <cmath>

namespace
{
using PluginLookAndFeelDrawing::flag;

const juce::Colour black { juce::Colours::black };

// The mark a shortened text carries in place of its middle. A self-test run's "--test-fault=
// ascii-truncation-mark" gives three full stops instead, so that the checks of the mark are seen
// to catch it.
const juce::String& truncationMark()
{
    // Worked out on the first call and kept, so one run uses the same mark throughout and the
    // returned reference stays valid.
    static const juce::String mark = PluginCommandLine::getOptionValue ("--test-fault") == "ascii-truncation-mark"
                                         ? juce::String ("...")
                                         : juce::String::charToString (0x2026);
    return mark;
}
const juce::Colour white { juce::Colours::white };

// A value box under or above its slider, or the box of a rotary one, draws no box of its own.
bool inSliderMode (juce::Label& label)
{
    auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent());
    if (slider == nullptr)
        return false;
    const auto position = slider->getTextBoxPosition();
    // A linear slider with its box at the left or right fails here, so that box is drawn like an
    // ordinary label; a rotary slider passes whatever the box position.
    if (! slider->isRotary() && position != juce::Slider::TextBoxAbove && position != juce::Slider::TextBoxBelow)
        return false;
    // When the layout leaves the slider itself less than one pixel either way, the text box is all
    // there is to see, so it keeps its normal box.
    const auto area = slider->getLookAndFeel().getSliderLayout (*slider).sliderBounds;
    return area.getWidth() >= 1 && area.getHeight() >= 1;
}
} // namespace

juce::Font PluginLookAndFeel::getLabelFont (juce::Label& label)
{
    auto font = label.getFont();

    // The default sans-serif name is taken to mean that no typeface was chosen, so the theme's
    // font is used in its place.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
    {
        // The size follows the label's height less 2, held between 3 and 13: a height of 12 gives
        // 10, 30 gives 13 and 4 gives 3. A label without height yet gets 13.
        const int h = label.getHeight();
        return manager.getFontB (h <= 0 ? 13.0f : static_cast<float> (juce::jlimit (3, 13, h - 2)));
    }

    // A font chosen for the label keeps its typeface and is only ever made smaller, to fit between
    // the top and bottom borders. With no room at all it stays as it is.
    const auto border = getLabelBorderSize (label);
    const float room = static_cast<float> (label.getHeight() - border.getTopAndBottom());
    if (room > 0.0f && room < font.getHeight())
        font.setHeight (room);
    return font;
}

void PluginLookAndFeel::drawLabelText (juce::Graphics& g, juce::Label& label, juce::Rectangle<int> area)
{
    // The caller must set the font on the graphics context first, because the middle shortening
    // below measures with the current font.
    const auto text = label.getText();
    const auto justification = label.getJustificationType();

    if (flag (label, "multiline") || text.containsChar ('\n'))
    {
        juce::StringArray lines;
        lines.addLines (text);
        // Empty text yields no lines, so the text itself is added and the loop has one line to
        // draw.
        if (lines.isEmpty())
            lines.add (text);
        // The height is shared equally in whole pixels: 40 pixels for 3 lines gives 13 each. With
        // more lines than pixels each gets 1, and the loop stops at the lower edge of the area.
        const int lh = juce::jmax (1, area.getHeight() / juce::jmax (1, lines.size()));
        for (int i = 0; i < lines.size(); ++i)
        {
            const int top = area.getY() + i * lh;
            if (top >= area.getBottom())
                break;
            g.drawText (lines[i], area.getX(), top, area.getWidth(), lh, justification, true);
        }
        return;
    }

    if (flag (label, "middleTruncate"))
        g.drawText (getMiddleTruncatedText (text, g.getCurrentFont(), static_cast<float> (area.getWidth())), area, justification, true);
    else
        g.drawText (text, area, justification, true);
}

float PluginLookAndFeel::getTextWidth (const juce::Font& font, const juce::String& text)
{
    // The text is laid out from its first glyph to its last with white space counted, so leading
    // and trailing spaces add to the width.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

juce::String PluginLookAndFeel::getMiddleTruncatedText (const juce::String& text, const juce::Font& font, float maxWidth)
{
    // Text that fits is returned untouched; the search below relies on the full length being too
    // wide.
    if (getTextWidth (font, text) <= maxWidth)
        return text;

    const int length = text.length();
    // Builds the text that keeps k characters, the odd one going to the head. For "abcdefghij" and
    // k = 5 the head is "abc" and the tail "ij", with the mark between them. Spaces next to the
    // mark are trimmed.
    const auto candidate = [&text, length] (int k)
    {
        return text.substring (0, (k + 1) / 2).trimEnd() + truncationMark()
               + text.substring (length - k / 2).trimStart();
    };

    // Binary search for the largest k that fits, taking the width to grow with k. The value in lo
    // is known to fit or is 0, and hi is too large. For length 10 with 5 fitting and 6 not, it
    // tries 5, 7 and 6 and keeps 5.
    int lo = 0, hi = length;
    while (hi - lo > 1)
    {
        const int k = (lo + hi) / 2;
        if (getTextWidth (font, candidate (k)) <= maxWidth)
            lo = k;
        else
            hi = k;
    }
    // If nothing fits, lo is still 0 and the mark alone is returned, even when that is wider than
    // maxWidth.
    return candidate (lo);
}

void PluginLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto text = getPaletteColour (textColour);
    const auto source = getPaletteColour (sourceColour);
    const bool enabled = label.isEnabled();
    const bool highlight = flag (label, "highlight");
    const bool noShadow = flag (label, "noshadow");

    // "accent" wins over "highlight" when both are set; with neither, the label's own text colour
    // stands.
    auto tc = label.findColour (juce::Label::textColourId);
    if (flag (label, "accent"))
        tc = lightPalette ? source.darker (0.08f) : source;
    else if (highlight)
        tc = source.interpolatedWith (text, 0.5f);

    // Sets the font before drawLabelText runs, as that method measures with it. The factor a fades
    // the text of a disabled label.
    const auto textStep = [&] (float a)
    {
        g.setFont (getLabelFont (label));
        g.setColour (tc.withMultipliedAlpha (a));
        drawLabelText (g, label, getLabelBorderSize (label).subtractedFrom (label.getLocalBounds()));
    };

    if (! flag (label, "themed"))
    {
        g.fillAll (label.findColour (juce::Label::backgroundColourId));
        if (label.isBeingEdited())
        {
            if (enabled)
                g.setColour (label.findColour (juce::Label::outlineColourId));
        }
        else
        {
            const float a = enabled ? 1.0f : 0.5f;
            textStep (a);
            g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (a));
        }
        g.drawRect (label.getLocalBounds(), 1);
        return;
    }

    const auto bounds = label.getLocalBounds().toFloat();
    // The box is snapped to whole pixels and the outline lies half a pixel inside it, so that a
    // line one pixel wide covers whole pixels. A label of 100 by 20 gives a box of 99 by 19 at 0,
    // 0 and an outline of 98 by 18 at 0.5, 0.5. The lower limit of 0 keeps tiny labels from
    // getting negative sizes.
    const juce::Rectangle<float> box (std::nearbyint (bounds.getX() + 0.5f), std::nearbyint (bounds.getY() + 0.5f),
                                      juce::jmax (std::nearbyint (bounds.getWidth() - 1.0f), 0.0f),
                                      juce::jmax (std::nearbyint (bounds.getHeight() - 1.0f), 0.0f));
    const juce::Rectangle<float> outline (box.getX() + 0.5f, box.getY() + 0.5f, juce::jmax (box.getWidth() - 1.0f, 0.0f),
                                          juce::jmax (box.getHeight() - 1.0f, 0.0f));
    const bool sliderMode = inSliderMode (label);
    // Focus counts when a child such as the editor holds it, while the mouse has to be over the
    // label itself. A disabled label is never hot, so the hot branches below run with a at 1.
    const bool isHot = enabled && (label.hasKeyboardFocus (true) || label.isMouseOver (false));
    // The label's own outline colour is drawn last, over the box, and is skipped when fully
    // transparent or when the label belongs to a slider.
    const auto outlineStep = [&] (float a)
    {
        const auto own = label.findColour (juce::Label::outlineColourId);
        if (! sliderMode && own.getAlpha() != 0)
        {
            g.setColour (own.withMultipliedAlpha (a));
            g.drawRoundedRectangle (outline, 6.0f, 1.0f);
        }
    };

    if (lightPalette)
    {
        const float a = enabled ? 1.0f : 0.45f;
        const auto hc = getPaletteColour (highlightColour);
        if (label.isBeingEdited())
        {
            if (enabled)
            {
                g.setColour (hc.withAlpha (0.44f));
                g.drawRoundedRectangle (outline, 6.0f, 1.5f);
            }
            return;
        }

        const auto fill = getPaletteColour (highlight ? buttonOnColour : widgetBackgroundColour);
        if (! isHot)
        {
            if (! sliderMode && ! noShadow)
            {
                g.setColour (fill.withMultipliedAlpha (a));
                g.fillRoundedRectangle (box, 6.0f);
                g.setColour ((highlight ? hc.withAlpha (0.25f) : text.withAlpha (0.16f)).withMultipliedAlpha (a));
                g.drawRoundedRectangle (outline, 6.0f, 1.0f);
            }
        }
        else if (sliderMode)
        {
            // This hover tint ignores "noshadow", which suppresses only the box of ordinary
            // labels.
            g.setColour (text.withAlpha (0.07f));
            g.fillRoundedRectangle (box, 6.0f);
        }
        else if (! noShadow)
        {
            g.setColour (fill.interpolatedWith (hc, 0.035f).withMultipliedAlpha (a));
            g.fillRoundedRectangle (box, 6.0f);
            g.setColour (hc.withAlpha (0.34f * a));
            g.drawRoundedRectangle (outline, 6.0f, 1.5f);
        }

        textStep (a);
        outlineStep (a);
        return;
    }

    const float a = enabled ? 1.0f : 0.5f;
    if (label.isBeingEdited())
    {
        if (enabled)
        {
            g.setColour (label.findColour (juce::Label::outlineColourId));
            g.drawRect (label.getLocalBounds(), 1);
        }
        return;
    }

    if (sliderMode)
    {
        if (isHot)
        {
            g.setColour (text.withAlpha (0.07f));
            g.fillRoundedRectangle (box, 6.0f);
        }
        textStep (a);
        return;
    }

    if (! noShadow)
    {
        auto b = getPaletteColour (backgroundColour);
        if (! enabled)
            b = b.withMultipliedAlpha (0.55f);
        juce::Path path;
        path.addRoundedRectangle (box, 6.0f);
        juce::ColourGradient gradient (towardBackground (b, 0.65f), box.getX(), box.getY(), awayFromBackground (b, 0.06f),
                                       box.getX(), box.getBottom(), false);
        gradient.addColour (0.45, towardBackground (b, 0.4f));
        g.setGradientFill (gradient);
        g.fillPath (path);
        {
            // The texture is clipped to the rounded shape. The saved state ends with this scope,
            // so the lines drawn afterwards are not cut by that clip.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (path);
            drawTexture (manager, g, box, false, 0, 1, isHot ? 0.0768f : 0.096f, false);
        }
        g.setColour (black.withAlpha (0.3f));
        g.drawRoundedRectangle (outline, 6.0f, 1.0f);
        // A dark line one pixel inside the outline, with a faint white one a pixel below it, gives
        // the box a sunken edge. The corner is 5 instead of 6 because the line lies one pixel
        // further in.
        const juce::Rectangle<float> inner (box.getX() + 1.0f, box.getY() + 1.0f, juce::jmax (box.getWidth() - 2.0f, 0.0f),
                                            juce::jmax (box.getHeight() - 2.0f, 0.0f));
        g.setColour (black.withAlpha (0.26f));
        g.drawRoundedRectangle (inner, 5.0f, 1.0f);
        g.setColour (white.withAlpha (0.06f));
        g.drawRoundedRectangle (inner.translated (0.0f, 1.0f), 5.0f, 1.0f);

        // A disabled label gets no ring even when highlighted; an enabled highlighted one keeps
        // its ring without the mouse, a little fainter.
        if (enabled && (isHot || highlight))
        {
            if (highlight)
            {
                g.setColour (source.interpolatedWith (text, 0.5f).withAlpha (isHot ? 0.18f : 0.14f));
                g.drawRoundedRectangle (outline, 6.0f, 1.5f);
            }
            else
            {
                g.setColour (text.withAlpha (0.18f));
                g.drawRoundedRectangle (outline, 6.0f, 1.0f);
            }
        }
    }

    textStep (a);
    outlineStep (a);
}
