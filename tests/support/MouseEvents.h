#pragma once

// Mouse events for handing straight to a component's mouse handlers: at a point of the
// component, with the given modifiers (the left button by default), a press at downAt (the point
// itself when not given) and a click count.

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> at,
                                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                      std::optional<juce::Point<float>> downAt = std::nullopt, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    const auto pressed = downAt.value_or (at);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, pressed, now, clicks, pressed != at);
}
