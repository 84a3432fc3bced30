#include "gui/PluginLookAndFeel.h"

#include "gui/PluginLookAndFeelManager.h"

#include <cmath>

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

    const auto font = getTitleFont (13.0f).withHeight (0.65f * static_cast<float> (h));
    g.setFont (font);
    const auto title = window.getName();

    // An icon without pixels would divide by its zero height: it counts as no icon.
    const bool hasIcon = icon != nullptr && icon->isValid() && icon->getHeight() > 0;
    int tw = static_cast<int> (std::ceil (font.getStringWidthFloat (title)));
    int ih = 0, iw = 0;
    if (hasIcon)
    {
        ih = static_cast<int> (font.getHeight());
        iw = ih * icon->getWidth() / icon->getHeight() + 4;
        tw += iw;
    }

    tw = juce::jmin (tw, titleSpaceW);
    int tx = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - tw) / 2);
    if (tx + tw > titleSpaceX + titleSpaceW)
        tx = titleSpaceX + titleSpaceW - tw;

    if (hasIcon)
    {
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, tx, (h - ih) / 2, iw, ih, juce::RectanglePlacement::centred, false);
        tx += iw;
        tw -= iw;
    }

    const bool ownColour = window.isColourSpecified (juce::DocumentWindow::textColourId)
                           || isColourSpecified (juce::DocumentWindow::textColourId);
    g.setColour (ownColour ? window.findColour (juce::DocumentWindow::textColourId)
                           : getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::defaultText));
    g.drawText (title, tx, 0, tw, h, juce::Justification::centredLeft, true);
}
