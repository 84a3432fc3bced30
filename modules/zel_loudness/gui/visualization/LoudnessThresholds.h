#pragma once

// The thresholds' handles of the visualisation: the frame being drawn adds the handles it placed
// to the back list, and publishing the frame swaps it with the front list that the pointer's
// hit tests read on the message thread. A handle is the threshold it moves and the rectangle it
// occupies in component pixels.

#include <juce_graphics/juce_graphics.h>

#include <mutex>
#include <vector>

class LoudnessThresholds
{
public:
    struct Handle
    {
        int parameter = -1;
        int role = 0;
        juce::Rectangle<float> area;
    };

    // Render thread: the frame's handles.
    void clearBackHandles() { backHandles.clear(); }
    void addBackHandle (const Handle& handle) { backHandles.push_back (handle); }

    // Render thread, once the frame is drawn: its handles become the ones hit tests see.
    void swapHandleLists();

    // Any thread: the published handle under the point, or a handle with parameter -1.
    Handle handleAt (juce::Point<float> point) const;
    std::size_t getNumFrontHandles() const;

    // A drag of a threshold holds the displayed ranges and hides the hover.
    bool isDragging() const noexcept { return dragging; }
    void setDragging (bool on) noexcept { dragging = on; }

private:
    mutable std::mutex listMutex;
    std::vector<Handle> backHandles, frontHandles;
    bool dragging = false;
};
