#include "gui/visualization/PeakGRMeter.h"

#include <cmath>
#include <limits>

PeakGRMeter::PeakGRMeter (LoudnessAudioProcessorEditor* editorToUse) : editor (editorToUse)
{
    shown.fill (-std::numeric_limits<float>::infinity());
    setInterceptsMouseClicks (false, false);
}

void PeakGRMeter::handOver (const Values& values)
{
    const std::lock_guard<std::mutex> lock (meterMutex);
    pendingValues = values;
    valuesPending = true;
}

bool PeakGRMeter::refresh()
{
    Values next;
    {
        const std::lock_guard<std::mutex> lock (meterMutex);
        if (! valuesPending)
            return false;
        next = pendingValues;
        valuesPending = false;
    }

    bool moved = false;
    for (size_t i = 0; i < next.size(); ++i)
    {
        const auto a = next[i];
        const auto b = shown[i];
        // Infinities (silence, no limiter) compare by value; finite values by the step.
        if (std::isfinite (a) && std::isfinite (b) ? std::abs (a - b) >= 0.01f : ! (a == b || (std::isnan (a) && std::isnan (b))))
            moved = true;
    }

    if (! moved)
        return false;

    shown = next;
    repaint();
    return true;
}
