/*
 * Rounds a dragged dB or LU value to the nearest tenth, −14.26 becoming about −14.3, then passes
 * it through the base slider's snapping again.
 */
#include "gui/controls/LoudnessDragSnapSlider.h"

#include <cmath>

double LoudnessDragSnapSlider::snapValue (double attemptedValue, DragMode dragMode)
{
    const auto v = juce::Slider::snapValue (attemptedValue, dragMode);
    if (dragMode == notDragging)
        return v;

    const auto suffix = getTextValueSuffix();
    if (suffix != "dB" && suffix != "LU")
        return v;

    const auto step = static_cast<double> (0.1f);
    return juce::Slider::snapValue (std::round (v / step) * step, dragMode);
}
