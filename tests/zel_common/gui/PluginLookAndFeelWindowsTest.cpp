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
            EXPECT_EQ (g.getClipBounds(), image.getBounds());
        }
        window.setLookAndFeel (nullptr);
    }
}

} // namespace
