#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

#include "ThemedPaintingTheme.h"

#include <gtest/gtest.h>

namespace
{
using juce::Colour;

void loadTheme (PluginLookAndFeelManager& manager, bool light)
{
    loadThemedPaintingTheme (manager, light);
}

// Pixels close to the title colour, i.e. drawn text.
int textPixels (const juce::Image& image, Colour text)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - text.getRed()) + std::abs (p.getGreen() - text.getGreen())
                    + std::abs (p.getBlue() - text.getBlue()) < 60
                && p.getAlpha() > 200)
                ++count;
        }
    return count;
}

int near (Colour a, Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue())
           + std::abs (a.getAlpha() - b.getAlpha());
}

TEST (ThemedWindow, TitleBarPaintsItsTextWithAnyIcon)
{
    PluginLookAndFeelManager manager;
    const juce::Image noPixels;
    juce::Image icon (juce::Image::ARGB, 16, 16, true);
    icon.clear (icon.getBounds(), juce::Colours::red);

    for (bool light : { false, true })
    {
        loadTheme (manager, light);
        auto& laf = manager.getLookAndFeel (1);
        juce::DocumentWindow window ("Vantorin", laf.getPaletteColour (PluginLookAndFeel::backgroundColour), 0, false);
        window.setLookAndFeel (&laf);
        const auto text = laf.getPaletteColour (PluginLookAndFeel::textColour);

        for (const juce::Image* candidate : std::initializer_list<const juce::Image*> { nullptr, &noPixels, &icon })
        {
            juce::Image image (juce::Image::ARGB, 300, 28, true);
            {
                juce::Graphics g (image);
                g.fillAll (laf.getPaletteColour (PluginLookAndFeel::backgroundColour));
                const auto clip = g.getClipBounds();
                laf.drawDocumentWindowTitleBar (window, g, 300, 28, 10, 280, candidate, false);
                EXPECT_EQ (g.getClipBounds(), clip);
            }
            EXPECT_GT (textPixels (image, text), 20) << light;
            // Only a real icon shows its red (at 0.6 opacity: the window is not active).
            bool red = false;
            for (int x = 0; x < 300 && ! red; ++x)
                red = image.getPixelAt (x, 14).getRed() - image.getPixelAt (x, 14).getGreen() > 90;
            EXPECT_EQ (red, candidate == &icon) << light;
        }

        for (auto [w, h] : { std::pair { 0, 0 }, { 1, 1 }, { 1, 40 }, { 40, 1 }, { 3, 3 } })
        {
            juce::Image image (juce::Image::ARGB, 50, 50, true);
            juce::Graphics g (image);
            laf.drawDocumentWindowTitleBar (window, g, w, h, 0, w, &icon, true);
            laf.drawDocumentWindowTitleBar (window, g, w, h, 0, w, &noPixels, false);
            laf.drawTooltip (g, "Short-term loudness", w, h);
            laf.drawTooltip (g, {}, w, h);
            laf.drawResizableWindowBorder (g, w, h, juce::BorderSize<int> (4), window);
            EXPECT_EQ (g.getClipBounds(), image.getBounds());
        }
        window.setLookAndFeel (nullptr);
    }
}

TEST (ThemedWindow, TitleBarAndBorderBackgroundsFollowThePalette)
{
    PluginLookAndFeelManager manager;
    for (bool light : { false, true })
    {
        loadTheme (manager, light);
        auto& laf = manager.getLookAndFeel (1);
        const auto background = laf.getPaletteColour (PluginLookAndFeel::backgroundColour);
        const auto source = laf.getPaletteColour (PluginLookAndFeel::sourceColour);
        juce::DocumentWindow window ("V", background, 0, false);
        window.setLookAndFeel (&laf);

        juce::Image bar (juce::Image::ARGB, 200, 24, true);
        {
            juce::Graphics g (bar);
            g.fillAll (background);
            laf.drawDocumentWindowTitleBar (window, g, 200, 24, 0, 200, nullptr, false);
        }
        juce::Image border (juce::Image::ARGB, 60, 60, true);
        {
            juce::Graphics g (border);
            laf.drawResizableWindowBorder (g, 60, 60, juce::BorderSize<int> (4), window);
        }

        if (light)
        {
            const auto fill = background.interpolatedWith (juce::Colours::white, 0.24f).interpolatedWith (source, 0.018f);
            EXPECT_EQ (bar.getPixelAt (4, 4), fill);
            EXPECT_LE (near (bar.getPixelAt (4, 23), fill.overlaidWith (laf.getPaletteColour (PluginLookAndFeel::textColour).withAlpha (0.16f))), 6);
            EXPECT_EQ (border.getPixelAt (30, 30), background.interpolatedWith (source, 0.018f));
        }
        else
        {
            // Only the panel texture over what lies beneath: no texture is loaded here.
            EXPECT_EQ (bar.getPixelAt (4, 4), background);
            EXPECT_EQ (bar.getPixelAt (4, 23), background);
            EXPECT_EQ (border.getPixelAt (30, 30), background);
        }
        EXPECT_EQ (border.getPixelAt (0, 0), border.getPixelAt (30, 30));
        window.setLookAndFeel (nullptr);
    }
}

TEST (ThemedWindow, TooltipBoundsOpenAwayFromTheParentsCentre)
{
    PluginLookAndFeelManager manager;
    loadTheme (manager, true);
    auto& laf = manager.getLookAndFeel (1);
    const juce::String shortTip ("Peak"), longTip ("The loudness of the last three seconds, gated and weighted "
                                                   "as the broadcast norms describe, shown in LUFS");

    // The size the tip takes when laid out in the tooltip font within maxWidth.
    const auto sizeAt = [&manager] (const juce::String& text, float maxWidth)
    {
        juce::AttributedString s;
        s.setJustification (juce::Justification::topLeft);
        s.append (text, manager.getFontA (13.0f));
        juce::TextLayout layout;
        layout.createLayout (s, maxWidth);
        return juce::Point<int> (static_cast<int> (layout.getWidth() + 14.0f), static_cast<int> (layout.getHeight() + 6.0f));
    };

    const struct
    {
        const char* name;
        const juce::String& text;
        juce::Point<int> mouse;
        juce::Rectangle<int> parent;
        float layoutWidth;
        int rightOfMouse, belowMouse; // +1: gap 24 right / 6 below; -1: 12 left / 6 above
    } cases[] = {
        { "no parent", shortTip, { 1000, 500 }, {}, 388.0f, +1, +1 },
        { "no parent, long", longTip, { 1000, 500 }, { 0, 0, 0, 600 }, 388.0f, +1, +1 },
        { "left half, top half", shortTip, { 30, 40 }, { 0, 0, 800, 600 }, 420.0f, +1, +1 },
        { "right half, bottom half", shortTip, { 700, 500 }, { 0, 0, 800, 600 }, 420.0f, -1, -1 },
        { "right of a 100 pixel parent", shortTip, { 80, 50 }, { 0, 0, 100, 300 }, 120.0f, -1, +1 },
        { "left of a 100 pixel parent, below", shortTip, { 20, 250 }, { 0, 0, 100, 300 }, 120.0f, +1, -1 },
        { "long tip in a 100 pixel parent", longTip, { 10, 10 }, { 0, 0, 100, 300 }, 120.0f, +1, +1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto area = c.parent.getWidth() > 0 && c.parent.getHeight() > 0 ? c.parent
                                                                               : juce::Rectangle<int> (400, 400).withCentre (c.mouse);
        const auto size = sizeAt (c.text, c.layoutWidth);
        const auto got = laf.getTooltipBounds (c.text, c.mouse, c.parent);
        EXPECT_TRUE (area.contains (got)) << got.toString();
        EXPECT_EQ (got.getWidth(), juce::jmin (size.x, area.getWidth()));
        EXPECT_EQ (got.getHeight(), juce::jmin (size.y, area.getHeight()));
        const juce::Rectangle<int> placed (c.rightOfMouse > 0 ? c.mouse.x + 24 : c.mouse.x - size.x - 12,
                                           c.belowMouse > 0 ? c.mouse.y + 6 : c.mouse.y - size.y - 6, size.x, size.y);
        EXPECT_EQ (got, placed.constrainedWithin (area));
    }

    // The narrower the layout, the more lines a long tip takes.
    const auto wide = laf.getTooltipBounds (longTip, { 10, 10 }, { 0, 0, 1000, 800 });
    const auto narrow = laf.getTooltipBounds (longTip, { 10, 10 }, { 0, 0, 100, 800 });
    EXPECT_GT (narrow.getHeight(), wide.getHeight());
    EXPECT_GT (sizeAt (longTip, 120.0f).y, sizeAt (longTip, 420.0f).y);
}

TEST (ThemedWindow, TooltipInItsColoursWithAnOutline)
{
    PluginLookAndFeelManager manager;
    for (bool light : { false, true })
    {
        loadTheme (manager, light);
        auto& laf = manager.getLookAndFeel (1);
        juce::Image image (juce::Image::ARGB, 160, 30, true);
        {
            juce::Graphics g (image);
            laf.drawTooltip (g, "Peak", 160, 30);
        }
        const auto fill = laf.findColour (juce::TooltipWindow::backgroundColourId);
        EXPECT_EQ (image.getPixelAt (150, 20), fill);
        EXPECT_LE (near (image.getPixelAt (0, 0), fill.overlaidWith (laf.findColour (juce::TooltipWindow::outlineColourId))), 6);
        EXPECT_EQ (image.getPixelAt (159, 29), image.getPixelAt (0, 0));
        // Text pixels: nearer the text colour than the fill, inside the text inset.
        const auto text = laf.findColour (juce::TooltipWindow::textColourId);
        int inked = 0, outside = 0;
        for (int y = 1; y < 29; ++y)
            for (int x = 1; x < 159; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (near (p, text.withAlpha (1.0f)) < near (p, fill))
                    (x >= 6 && y >= 2 ? inked : outside) += 1;
            }
        EXPECT_GT (inked, 10);
        EXPECT_EQ (outside, 0);
    }
}
} // namespace
