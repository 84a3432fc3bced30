#pragma once

// The editor's float slider: while it is dragged, a value shown in dB or LU snaps to steps of
// 0.1, so that a drag lands on the values people type; other units and typed values keep the
// slider's own snapping.

#include <juce_gui_basics/juce_gui_basics.h>

class LoudnessDragSnapSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    double snapValue (double attemptedValue, DragMode dragMode) override;
};
