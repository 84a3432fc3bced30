/*
 * Keeps the ranges in a table that grows by panel, with one mutex around each access because
 * growth can move the storage under a reader. Indices are checked before the lock is taken.
 */
#include "engine/LoudnessRangeModel.h"

bool LoudnessRangeModel::isCell (int panel, int type, int slot) noexcept
{
    return panel >= 0 && type >= 0 && type < LOUDNESS_TYPE_COUNT && slot >= 0 && slot < slotCount;
}

void LoudnessRangeModel::setRange (int panel, int type, int slot, float low, float high)
{
    if (! isCell (panel, type, slot))
        return;

    const std::lock_guard<std::mutex> lock (mutex);

    // Setting panel 3 in an empty model creates panels 0 to 3; the others read 0 to 0.
    if (static_cast<std::size_t> (panel) >= panels.size())
        panels.resize (static_cast<std::size_t> (panel) + 1);

    panels[static_cast<std::size_t> (panel)][static_cast<std::size_t> (type)][static_cast<std::size_t> (slot)] = { low, high };
}

void LoudnessRangeModel::getRange (int panel, int type, int slot, float& low, float& high) const
{
    // Set first, so that both early returns leave defined values.
    low = 0.0f;
    high = 0.0f;

    if (! isCell (panel, type, slot))
        return;

    const std::lock_guard<std::mutex> lock (mutex);

    if (static_cast<std::size_t> (panel) >= panels.size())
        return;

    const auto& range = panels[static_cast<std::size_t> (panel)][static_cast<std::size_t> (type)][static_cast<std::size_t> (slot)];
    low = range.low;
    high = range.high;
}
