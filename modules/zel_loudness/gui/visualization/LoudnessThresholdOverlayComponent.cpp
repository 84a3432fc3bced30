/*
 * Answers mouse claims by asking the owner's callback, claiming nothing when none is installed,
 * and converts events to the target's coordinates, if one is set, before passing them on.
 */
#include "gui/visualization/LoudnessThresholdOverlayComponent.h"

bool LoudnessThresholdOverlayComponent::hitTest (int x, int y)
{
    return onHitTest ? onHitTest (juce::Point<float> (static_cast<float> (x), static_cast<float> (y))) : false;
}

void LoudnessThresholdOverlayComponent::forward (const MouseCallback& callback, const juce::MouseEvent& e) const
{
    if (! callback)
        return;

    if (target != nullptr)
        callback (e.getEventRelativeTo (target));
    else
        callback (e);
}
