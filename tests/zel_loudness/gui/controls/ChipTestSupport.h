#pragma once

// What the chip-row tests share: mouse events aimed straight at a component, a software
// rendering of a component (or of any painter) over the theme's background, the two palettes on
// a real engine, pixel measures and the PNG files kept for review.

#include "engine/Loudness.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace chip_test
{
inline juce::MouseEvent mouseAt (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods = {},
                                 int clicks = 1, juce::Point<float> downAt = { -1.0f, -1.0f })
{
    const auto button = mods.isAnyMouseButtonDown() ? mods : mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             button,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &target,
             &target,
             now,
             downAt.x < 0.0f ? position : downAt,
             now,
             clicks,
             false };
}

inline const juce::ModifierKeys alt { juce::ModifierKeys::altModifier };
inline const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };
inline const juce::ModifierKeys ctrl { juce::ModifierKeys::ctrlModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

// A click: down and up at the same point.
inline void click (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods = {})
{
    target.mouseDown (mouseAt (target, position, mods));
    target.mouseUp (mouseAt (target, position, mods));
}

inline juce::MouseWheelDetails wheel (float deltaX, float deltaY)
{
    juce::MouseWheelDetails details {};
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    return details;
}

// On a fresh engine: the light palette, the default theme on a light normal colour, or the dark
// one, the default theme with preferDark on.
inline void applyPalette (Loudness& engine, bool light)
{
    const juce::Colour normal (236, 236, 231), output (28, 30, 36);
    if (light)
        for (auto [index, c] : { std::pair { PLUGIN_PARAM_FLOAT_NORMAL_R, normal }, { PLUGIN_PARAM_FLOAT_OUTPUT_R, output } })
        {
            engine.setFloat (index, true, c.getRed());
            engine.setFloat (index + 1, true, c.getGreen());
            engine.setFloat (index + 2, true, c.getBlue());
        }
    engine.setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, ! light, true);
    engine.getLookAndFeelManager().loadColoursFromParams (engine);
}

inline juce::Image render (int width, int height, juce::Colour background, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    paint (g);
    return image;
}

inline juce::Image render (juce::Component& component, juce::Colour background)
{
    return render (component.getWidth(), component.getHeight(), background,
                   [&] (juce::Graphics& g) { component.paintEntireComponent (g, true); });
}

// Largest channel difference between two colours, 0..255.
inline int distance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

// How far a pixel leans to red over green: the accent of the painting tests is a red.
inline int redness (juce::Colour c)
{
    return c.getRed() - c.getGreen();
}

inline juce::File artifactFolder()
{
#ifdef ZEL_ARTIFACT_DIR
    return juce::File (ZEL_ARTIFACT_DIR).getChildFile ("chip-rows");
#else
    return juce::File::getCurrentWorkingDirectory().getChildFile ("artifacts/chip-rows");
#endif
}

inline void keep (const juce::Image& image, const juce::String& name)
{
    const auto folder = artifactFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}
} // namespace chip_test
