#pragma once

// A transparent child in front of the visualisation that claims the mouse only where a threshold
// handle is (onHitTest decides), so that clicks elsewhere reach the components behind it. It
// draws nothing and hands every mouse event, in the target component's coordinates, to the
// callbacks its owner installs. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class LoudnessThresholdOverlayComponent : public juce::Component
{
public:
    using MouseCallback = std::function<void (const juce::MouseEvent&)>;

    explicit LoudnessThresholdOverlayComponent (juce::Component* targetComponent = nullptr) : target (targetComponent) {}

    juce::Component* target = nullptr;
    std::function<bool (juce::Point<float>)> onHitTest;
    MouseCallback onMouseDown;
    MouseCallback onMouseDrag;
    MouseCallback onMouseUp;
    MouseCallback onMouseDoubleClick;
    MouseCallback onMouseMove;
    MouseCallback onMouseExit;

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override {}

    void mouseMove (const juce::MouseEvent& e) override { forward (onMouseMove, e); }
    void mouseExit (const juce::MouseEvent& e) override { forward (onMouseExit, e); }
    void mouseDown (const juce::MouseEvent& e) override { forward (onMouseDown, e); }
    void mouseDrag (const juce::MouseEvent& e) override { forward (onMouseDrag, e); }
    void mouseUp (const juce::MouseEvent& e) override { forward (onMouseUp, e); }
    void mouseDoubleClick (const juce::MouseEvent& e) override { forward (onMouseDoubleClick, e); }

private:
    void forward (const MouseCallback& callback, const juce::MouseEvent& e) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessThresholdOverlayComponent)
};
