/*
 * Measures and draws tooltips and paints the background and title bar of windows. Tooltips take
 * two steps: getTooltipBounds wraps the text to find a size and a place, and drawTooltip wraps it
 * again inside that size, so the padding of both has to agree. Window painting branches on
 * lightPalette: flat tinted fills when it is set, a drawn texture otherwise.
 */
#include "gui/PluginLookAndFeel.h"

#include "gui/PluginLookAndFeelManager.h"

#include <cmath>

namespace
{
juce::AttributedString tooltipText (PluginLookAndFeelManager& manager, const juce::String& text, juce::Colour colour)
{
    // Shared by measuring and drawing, so that both wrap the same font in the same way; the colour
    // has no effect on the size.
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.append (text, manager.getFontA (13.0f), colour);
    return s;
}
} // namespace

juce::Rectangle<int> PluginLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                         juce::Rectangle<int> parentArea)
{
    const bool noParent = parentArea.getWidth() <= 0 || parentArea.getHeight() <= 0;
    const float maxWidth = noParent ? 388.0f : static_cast<float> (juce::jlimit (120, 420, parentArea.getWidth() - 12));
    // With no parent the area is centred on the pointer, so neither test below is true and the tip
    // goes to the right and below.
    const auto area = noParent ? juce::Rectangle<int> (400, 400).withCentre (screenPos) : parentArea;

    juce::TextLayout layout;
    layout.createLayout (tooltipText (manager, tipText, juce::Colours::black), maxWidth);
    // The 14 is 2 more than drawTooltip takes off again, which covers the fraction lost in the
    // cast: a layout 100.7 wide gives 114, and 114 - 12 = 102 still holds the line without a new
    // wrap.
    const int w = static_cast<int> (layout.getWidth() + 14.0f);
    const int h = static_cast<int> (layout.getHeight() + 6.0f);

    // The tip opens towards the larger half of the area: in an area 1000 wide from 0, a pointer at
    // 800 with a tip 200 wide gives x = 588.
    const int x = screenPos.x > area.getCentreX() ? screenPos.x - w - 12 : screenPos.x + 24;
    const int y = screenPos.y > area.getCentreY() ? screenPos.y - h - 6 : screenPos.y + 6;
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (area);
}

void PluginLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (findColour (juce::TooltipWindow::backgroundColourId));
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (0, 0, width, height, 1);

    // A tip narrower than its padding gets a width of zero, not a negative one.
    const float textWidth = static_cast<float> (juce::jmax (width - 12, 0));
    juce::TextLayout layout;
    layout.createLayout (tooltipText (manager, text, findColour (juce::TooltipWindow::textColourId)), textWidth);
    layout.draw (g, { 6.0f, 2.0f, textWidth, static_cast<float> (juce::jmax (height - 8, 0)) });
}

void PluginLookAndFeel::drawResizableWindowBorder (juce::Graphics& g, int w, int h, const juce::BorderSize<int>&,
                                                   juce::ResizableWindow&)
{
    const auto background = getPaletteColour (backgroundColour);
    if (lightPalette)
    {
        g.fillAll (background.interpolatedWith (getPaletteColour (sourceColour), 0.018f));
        return;
    }
    // The fill has to come before the texture, as it would cover it.
    g.fillAll (background);
    drawTexture (manager, g, { 0.0f, 0.0f, static_cast<float> (w), static_cast<float> (h) }, false, 1, 0, 0.12f, false);
}

void PluginLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                    int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                    bool drawTitleTextOnLeft)
{
    if (w <= 0 || h <= 0)
        return;

    const auto background = getPaletteColour (backgroundColour);
    if (lightPalette)
    {
        g.fillAll (background.interpolatedWith (juce::Colours::white, 0.24f)
                       .interpolatedWith (getPaletteColour (sourceColour), 0.018f));
        g.setColour (getPaletteColour (textColour).withAlpha (0.16f));
        g.fillRect (0, h - 1, w, 1);
    }
    else
        drawTexture (manager, g, { 0.0f, 0.0f, static_cast<float> (w), static_cast<float> (h) }, true, 1, 1, 0.12f,
                     false);

    // withHeight replaces the 13: a bar 30 pixels high gets a 19.5 pixel title.
    const auto font = getTitleFont (13.0f).withHeight (0.65f * static_cast<float> (h));
    g.setFont (font);
    const auto title = window.getName();

    // An icon without pixels would divide by its zero height: it counts as no icon.
    const bool hasIcon = icon != nullptr && icon->isValid() && icon->getHeight() > 0;
    int tw = static_cast<int> (std::ceil (font.getStringWidthFloat (title)));
    int ih = 0, iw = 0;
    if (hasIcon)
    {
        // The width keeps the icon's proportions, multiplied before dividing so that integers lose
        // little: a 32 x 16 icon at height 19 gets 19 * 32 / 16 + 4 = 42, the 4 being room at its
        // sides.
        ih = static_cast<int> (font.getHeight());
        iw = ih * icon->getWidth() / icon->getHeight() + 4;
        tw += iw;
    }

    // Clipped first, so that the shift below can't push the title left of titleSpaceX. Centring is
    // on the whole window: with w 400, a space of 250 from 10 and tw 200, the centred 100 would
    // end at 300, past 260, so tx becomes 60.
    tw = juce::jmin (tw, titleSpaceW);
    int tx = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - tw) / 2);
    if (tx + tw > titleSpaceX + titleSpaceW)
        tx = titleSpaceX + titleSpaceW - tw;

    if (hasIcon)
    {
        // Dims the icon only: setColour below replaces this opacity before the title is drawn.
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, tx, (h - ih) / 2, iw, ih, juce::RectanglePlacement::centred, false);
        tx += iw;
        tw -= iw;
    }

    // A text colour set on the window or on this look and feel wins; otherwise the colour scheme's
    // default text is used.
    const bool ownColour = window.isColourSpecified (juce::DocumentWindow::textColourId)
                           || isColourSpecified (juce::DocumentWindow::textColourId);
    g.setColour (ownColour ? window.findColour (juce::DocumentWindow::textColourId)
                           : getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::defaultText));
    g.drawText (title, tx, 0, tw, h, juce::Justification::centredLeft, true);
}
