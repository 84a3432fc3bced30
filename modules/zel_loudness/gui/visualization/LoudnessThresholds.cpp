#include "gui/visualization/LoudnessThresholds.h"

void LoudnessThresholds::swapHandleLists()
{
    const std::lock_guard<std::mutex> lock (listMutex);
    std::swap (backHandles, frontHandles);
}

LoudnessThresholds::Handle LoudnessThresholds::handleAt (juce::Point<float> point) const
{
    const std::lock_guard<std::mutex> lock (listMutex);
    for (const auto& handle : frontHandles)
        if (handle.area.contains (point))
            return handle;
    return {};
}

std::size_t LoudnessThresholds::getNumFrontHandles() const
{
    const std::lock_guard<std::mutex> lock (listMutex);
    return frontHandles.size();
}
