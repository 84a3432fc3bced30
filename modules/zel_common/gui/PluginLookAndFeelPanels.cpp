/*
 * Draws tabs and the bar behind them, table header columns, and group captions or divider lines. A
 * tab's width is measured with the font and trimmed text that its layout uses later, so the two
 * must change together. Tab drawing settles the text colour first, lays the text out as if the bar
 * were horizontal, and then turns it for vertical bars. Fonts come from the manager and are
 * adjusted only as local copies.
 */
#include "gui/PluginLookAndFeel.h"
#include "PluginLookAndFeelDrawing.h"

#include "gui/PluginLookAndFeelManager.h"

#include <cmath>

namespace
{
using PluginLookAndFeelDrawing::flag;

float nearest (float v) { return std::nearbyint (v); }
} // namespace

// Gives the tab's length along the bar: text width rounded up, the overlap on both ends and 20
// pixels of padding. Text 41.3 wide with an overlap of 3 gives 42 + 6 + 20 = 68. On a vertical bar
// the length runs downwards, so an extra component adds its height.
int PluginLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    const auto font = manager.getFontB (13.0f);
    int width = static_cast<int> (std::ceil (font.getStringWidthFloat (button.getButtonText().trim())))
                + 2 * getTabButtonOverlap (tabDepth) + 20;
    if (auto* extra = button.getExtraComponent())
        width += button.getTabbedButtonBar().isVertical() ? extra->getHeight() : extra->getWidth();
    return width;
}

// Splits the text area: the extra component gets up to 24 pixels at its left and textArea is
// changed in place to the rest. From x 10 and width 100, the component takes 10 to 34 and the text
// starts at 33 with width 76. The bounds are taken first because they need the old textArea.
juce::Rectangle<int> PluginLookAndFeel::getTabButtonExtraComponentBounds (const juce::TabBarButton&,
                                                                          juce::Rectangle<int>& textArea,
                                                                          juce::Component&)
{
    const int e = juce::jmin (textArea.getWidth(), 24);
    const juce::Rectangle<int> bounds (textArea.getX(), textArea.getY() + 2, e, textArea.getHeight());
    textArea = { textArea.getX() + e - 1, textArea.getY() + 1, textArea.getWidth() - e, textArea.getHeight() };
    return bounds;
}

void PluginLookAndFeel::drawTabbedButtonBarBackground (juce::TabbedButtonBar& bar, juce::Graphics& g)
{
    const auto r = bar.getLocalBounds();
    g.setColour (getPaletteColour (textColour).withAlpha (lightPalette ? 0.1f : 0.08f));
    // The hairline lies on the edge facing the content, the same side on which drawTabButton puts
    // the front tab's indicator.
    switch (bar.getOrientation())
    {
        case juce::TabbedButtonBar::TabsAtTop: g.fillRect (r.getX(), r.getBottom() - 1, r.getWidth(), 1); break;
        case juce::TabbedButtonBar::TabsAtBottom: g.fillRect (r.getX(), r.getY(), r.getWidth(), 1); break;
        case juce::TabbedButtonBar::TabsAtLeft: g.fillRect (r.getRight() - 1, r.getY(), 1, r.getHeight()); break;
        case juce::TabbedButtonBar::TabsAtRight: g.fillRect (r.getX(), r.getY(), 1, r.getHeight()); break;
    }
}

// Lays the title out on one axis: maxWidth is the length along the bar, also for vertical tabs.
// The colour becomes part of the layout, so the caller must have decided it before the call.
void PluginLookAndFeel::layoutTabText (juce::TabBarButton& button, juce::Colour colour, juce::TextLayout& out,
                                       float maxWidth)
{
    auto font = manager.getFontB (13.0f);
    // setUnderline keeps the embedded typeface, where a style change would drop it.
    font.setUnderline (button.hasKeyboardFocus (false));
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (button.getButtonText().trim(), font, colour);
    out.createLayout (s, maxWidth);
}

void PluginLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver,
                                       bool isMouseDown)
{
    auto& bar = button.getTabbedButtonBar();
    const auto orientation = bar.getOrientation();
    const bool vertical = bar.isVertical();
    const auto accent = getPaletteColour (lightPalette ? highlightColour : sourceColour);
    const auto ink = getPaletteColour (textColour);

    const auto active = button.getActiveArea().toFloat();
    // The box is inset a little more across a horizontal tab than a vertical one: an active area
    // 100 x 30 gives 96 x 25, where the radius reaches its limit of 6.
    const float v = vertical ? 2.0f : 2.5f;
    const juce::Rectangle<float> box (nearest (active.getX() + 2.0f), nearest (active.getY() + v),
                                      juce::jmax (nearest (active.getWidth() - 4.0f), 0.0f),
                                      juce::jmax (nearest (active.getHeight() - 2.0f * v), 0.0f));
    const float corner = box.getHeight() > 0.0f ? juce::jmin (0.42f * juce::jmin (box.getWidth(), box.getHeight()), 6.0f)
                                                : 0.0f;

    const bool front = bar.getCurrentTabIndex() == button.getIndex();
    const bool hover = isMouseOver || isMouseDown;
    const bool focus = button.hasKeyboardFocus (false);
    const bool enabled = button.isEnabled();

    // The front tab gets no hover fill, since its indicator already marks it, and a disabled tab
    // does not react to the mouse.
    if (! front && enabled && (hover || focus))
    {
        g.setColour (ink.withAlpha (isMouseDown ? 0.08f : 0.05f));
        g.fillRoundedRectangle (box, corner);
    }

    if (focus)
    {
        g.setColour (accent.withAlpha (0.42f));
        // Half a pixel inwards, the one pixel line covers whole pixels inside the box instead of
        // straddling its edge.
        g.drawRoundedRectangle ({ box.getX() + 0.5f, box.getY() + 0.5f, juce::jmax (box.getWidth() - 1.0f, 0.0f),
                                  juce::jmax (box.getHeight() - 1.0f, 0.0f) },
                                corner, 1.0f);
    }

    juce::Colour tc;
    if (front && enabled)
    {
        // The indicator stops short of the box ends by 18 percent, at most 8 pixels: a box 96 wide
        // gives a bar of 80, one 30 wide a bar of 19 after rounding.
        const float along = juce::jmin (0.18f * box.getWidth(), 8.0f);
        const float across = juce::jmin (0.18f * box.getHeight(), 8.0f);
        const float horizontalLength = juce::jmax (box.getWidth() - 2.0f * along, 0.0f);
        const float verticalLength = juce::jmax (box.getHeight() - 2.0f * across, 0.0f);
        juce::Rectangle<float> indicator;
        switch (orientation)
        {
            case juce::TabbedButtonBar::TabsAtTop:
                indicator = { box.getX() + along, box.getBottom() - 2.0f, horizontalLength, 2.0f };
                break;
            case juce::TabbedButtonBar::TabsAtBottom:
                indicator = { box.getX() + along, box.getY(), horizontalLength, 2.0f };
                break;
            case juce::TabbedButtonBar::TabsAtLeft:
                indicator = { box.getRight() - 2.0f, box.getY() + across, 2.0f, verticalLength };
                break;
            case juce::TabbedButtonBar::TabsAtRight:
                indicator = { box.getX(), box.getY() + across, 2.0f, verticalLength };
                break;
        }
        g.setColour (accent.withAlpha (0.92f));
        g.fillRoundedRectangle (nearest (indicator.getX()), nearest (indicator.getY()), nearest (indicator.getWidth()),
                                nearest (indicator.getHeight()), 1.0f);
        // The full alpha is set last, so the front tab's text is opaque whatever alpha the palette
        // colours have.
        tc = ink.interpolatedWith (accent, 0.18f).withAlpha (1.0f);
    }
    else
        tc = ink.withAlpha (! enabled ? 0.35f : (front ? 1.0f : (hover || focus ? 0.88f : 0.62f)));

    const auto area = button.getTextArea().toFloat();
    // For vertical tabs the sides change places: a text area 24 wide and 120 high is laid out as
    // 120 x 24 and turned afterwards.
    const float length = vertical ? area.getHeight() : area.getWidth();
    const float breadth = vertical ? area.getWidth() : area.getHeight();
    juce::TextLayout layout;
    layoutTabText (button, tc, layout, length);

    juce::AffineTransform t;
    switch (orientation)
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            // Reads upwards. The turn is about the origin and has to come before the move: for an
            // area at (2, 10) of 24 x 120, the layout's start lands at (2, 130) and its far corner
            // at (26, 10).
            t = juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi)
                    .translated (area.getX(), area.getBottom());
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            // Reads downwards: the quarter turn sends the layout's depth to the left, so it is
            // anchored at the area's top right corner.
            t = juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi)
                    .translated (area.getRight(), area.getY());
            break;
        default: t = juce::AffineTransform::translation (area.getX(), area.getY()); break;
    }

    // Ends the transform with this method, so that whatever is painted later with the same
    // graphics context is not turned or moved.
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (t);
    layout.draw (g, { 0.0f, 0.0f, length, breadth });
}

// Draws the background, then the sort arrow, then the name, because the arrow takes its room from
// the name's. The colours are looked up through the header, so a colour set on that component
// applies here.
void PluginLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                               const juce::String& columnName, int, int width, int height,
                                               bool isMouseOver, bool isMouseDown, int columnFlags)
{
    const auto highlight = header.findColour (juce::TableHeaderComponent::highlightColourId);
    if (isMouseDown)
        g.fillAll (highlight);
    else if (isMouseOver)
        g.fillAll (highlight.withMultipliedAlpha (0.625f));

    float textWidth = static_cast<float> (juce::jmax (width - 8, 0));
    const float textHeight = static_cast<float> (juce::jmax (height, 0));
    const auto ink = header.findColour (juce::TableHeaderComponent::textColourId);

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    if (forwards || (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0)
    {
        // The arrow takes half the height from the text's right end. In a column of 100 x 24 the
        // text room of 92 gives up 12: the arrow lies between 86 and 94, and the name ends at 84.
        const float a = juce::jmin (textWidth, static_cast<float> (height) / 2.0f);
        const juce::Rectangle<float> room (textWidth + 4.0f - a + 2.0f, 2.0f, juce::jmax (a - 4.0f, 0.0f),
                                           juce::jmax (static_cast<float> (height) - 4.0f, 0.0f));
        // A share of 4 pixels or less leaves no room inside its margins, and nothing can be scaled
        // to fit an empty rectangle. The share is still taken from the text.
        if (! room.isEmpty())
        {
            juce::Path triangle;
            // A unit shape whose tip points up for a forwards sort, as y grows downwards. It is
            // scaled with its proportions kept, so a room 8 x 20 gives a triangle 8 wide and 6.4
            // high.
            triangle.addTriangle (0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);
            g.setColour (ink);
            g.fillPath (triangle, triangle.getTransformToScaleToFit (room, true, juce::Justification::centred));
        }
        textWidth -= a;
    }

    g.setColour (ink);
    // Two pixels less than the height, within 3 to 13: 24 gives 13, 12 gives 10. A column without
    // height asks for 13 rather than a size that is not positive.
    g.setFont (manager.getBoldFontB (height <= 0 ? 13.0f : static_cast<float> (juce::jlimit (3, 13, height - 2))));
    g.drawText (columnName, juce::Rectangle<float> (4.0f, 0.0f, textWidth, textHeight), juce::Justification::centredLeft,
                true);
}

// Draws no frame. A group without text serves as a divider line, and one with text gets a caption
// in capitals at its top. Disabled groups use half the opacity for both.
void PluginLookAndFeel::drawGroupComponentOutline (juce::Graphics& g, int width, int height, const juce::String& text,
                                                   const juce::Justification& position, juce::GroupComponent& group)
{
    const bool enabled = group.isEnabled();
    const auto line = getPaletteColour (textColour)
                          .withAlpha (lightPalette ? (enabled ? 0.1f : 0.05f) : (enabled ? 0.08f : 0.04f));

    if (text.isEmpty())
    {
        g.setColour (line);
        // The height decides first, so a group of 30 x 30 gets a horizontal line. One that is at
        // least 40 both ways draws nothing.
        if (height < 40)
            g.fillRect (2, height / 2, width - 4, 1);
        else if (width <= 39)
            g.fillRect (width / 2, 2, 1, height - 4);
        return;
    }

    if (flag (group, "groupDivider"))
    {
        g.setColour (line);
        g.fillRect (0, 2, 1, height - 2);
    }

    // The extra spacing and the capitals must be in place before the title is measured, or its
    // room would come out too narrow.
    const auto font = manager.getFontB (12.0f).withExtraKerningFactor (0.12f);
    const auto title = text.toUpperCase();
    // Seven pixels stay free on each side. A title of 60 in a group 200 wide gets room 62 and
    // starts at 7, at 69 when centred or at 131 when right-aligned; a longer one is cut to 186 and
    // ends in an ellipsis.
    const float room = juce::jmin (font.getStringWidthFloat (title) + 2.0f, static_cast<float> (juce::jmax (width - 14, 0)));
    float x = 7.0f;
    if (position.testFlags (juce::Justification::horizontallyCentred))
        x = (static_cast<float> (width) - room) / 2.0f;
    else if (position.testFlags (juce::Justification::right))
        x = static_cast<float> (width) - 7.0f - room;

    g.setFont (font);
    g.setColour (group.findColour (juce::GroupComponent::textColourId).withMultipliedAlpha (enabled ? 0.62f : 0.31f));
    g.drawText (title, juce::Rectangle<float> (x, -1.0f, room, 15.0f), juce::Justification::centredLeft, true);
}
