#pragma once

// A manager in a fixed light or dark theme and helpers that paint real components into
// software images, for the drawing tests of the look-and-feel.

#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>

namespace themed_painting
{
// Role colours far enough apart that a pixel tells which one it came from.
inline const juce::Colour sourceRole { 200, 90, 40 }, targetRole { 30, 160, 90 }, outputRole { 225, 225, 220 };
inline const juce::Colour darkNormal { 40, 44, 52 }, lightNormal { 235, 235, 228 };

struct Theme
{
    explicit Theme (bool light)
    {
        const juce::Colour roles[] = { sourceRole, light ? lightNormal : darkNormal, targetRole,
                                       light ? juce::Colour (20, 20, 24) : outputRole };
        for (int role = 0; role < 4; ++role)
        {
            params.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role, true, roles[role].getRed());
            params.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role + 1, true, roles[role].getGreen());
            params.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role + 2, true, roles[role].getBlue());
        }
        params.setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, ! light, true);
        manager.loadColoursFromParams (params);
    }

    PluginLookAndFeel& laf (int key = 2) { return manager.getLookAndFeel (key); }

    PluginParams params;
    PluginLookAndFeelManager manager;
};

// Paints the component and its children as the framework would, at the given size.
inline juce::Image paint (juce::Component& c, juce::LookAndFeel& laf, int w, int h)
{
    c.setLookAndFeel (&laf);
    c.setBounds (0, 0, w, h);
    juce::Image image (juce::Image::ARGB, juce::jmax (w, 1), juce::jmax (h, 1), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        c.paintEntireComponent (g, false);
    }
    c.setLookAndFeel (nullptr);
    return image;
}

template <typename Draw>
juce::Image paintWith (int w, int h, Draw&& draw)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (w, 1), juce::jmax (h, 1), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g);
    return image;
}

inline int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
           + std::abs (a.getBlue() - b.getBlue()) + std::abs (a.getAlpha() - b.getAlpha());
}

inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Pixels inside area whose every channel is at least floor (an opaque near-white mark).
inline int countBright (const juce::Image& image, juce::Rectangle<int> area, int floor = 200)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            n += c.getRed() >= floor && c.getGreen() >= floor && c.getBlue() >= floor && c.getAlpha() >= floor;
        }
    return n;
}
// Bounds of the pixels inside area for which keep is true; empty when there is none.
template <typename Keep>
juce::Rectangle<int> boundsOf (const juce::Image& image, juce::Rectangle<int> area, Keep&& keep)
{
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (keep (image.getPixelAt (x, y)))
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

// Bounds of the pixels more opaque than alpha.
inline juce::Rectangle<int> inkBounds (const juce::Image& image, int alpha = 0)
{
    return boundsOf (image, image.getBounds(), [alpha] (juce::Colour c) { return c.getAlpha() > alpha; });
}

// Calls draw (laf, g, w, h) in both palettes at the degenerate sizes 0x0, 1x1, 1x40, 40x1 and
// 3x3, into a clipped image, and checks that every call leaves the clip as it found it.
template <typename Draw>
void paintAtTinySizes (Draw&& draw)
{
    const std::pair<int, int> sizes[] = { { 0, 0 }, { 1, 1 }, { 1, 40 }, { 40, 1 }, { 3, 3 } };
    for (bool light : { true, false })
    {
        Theme theme (light);
        auto& laf = theme.laf();
        for (auto [w, h] : sizes)
        {
            juce::Image image (juce::Image::ARGB, 50, 50, true);
            juce::Graphics g (image);
            g.reduceClipRegion (0, 0, 45, 45);
            const auto clip = g.getClipBounds();
            draw (laf, g, w, h);
            EXPECT_EQ (g.getClipBounds(), clip) << (light ? "light " : "dark ") << w << "x" << h;
        }
    }
}
} // namespace themed_painting
