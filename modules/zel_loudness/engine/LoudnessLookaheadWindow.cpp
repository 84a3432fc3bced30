#include "engine/LoudnessLookaheadWindow.h"

#include "engine/LoudnessTargetLevel.h"
#include "engine/LoudnessTimeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float noLevel = -std::numeric_limits<float>::infinity();
} // namespace

const LoudnessTimelineEntry* LoudnessLookaheadWindow::entryAt (std::int64_t offset) const
{
    if (timeline == nullptr || type < 0 || type >= LOUDNESS_TYPE_COUNT)
        return nullptr;

    const auto count = static_cast<std::int64_t> (timeline->getBlockCount());

    if (count <= 0)
        return nullptr;

    if (LoudnessTimeline::isPerChannel (type) && (channel < 0 || channel >= timeline->getChannelCount (type)))
        return nullptr;

    auto block = static_cast<std::int64_t> (first) + offset;

    // Almost every block a window reads lies inside the timeline, where wrapping and clamping
    // both keep it: the two divisions of the wrap cost more than the rest of the read.
    if (block < 0 || block >= count)
        block = wrap ? ((block % count) + count) % count : std::clamp<std::int64_t> (block, 0, count - 1);

    if (lowerBound.has_value())
        block = std::max<std::int64_t> (block, *lowerBound);

    if (block < 0 || block >= count)
        return nullptr;

    return &timeline->entryAt (static_cast<int> (block), type, channel);
}

float LoudnessLookaheadWindow::valueAt (std::int64_t offset) const
{
    const auto* entry = entryAt (offset);

    if (entry == nullptr || valueIndex < 0 || valueIndex >= static_cast<int> (entry->values.size()))
        return noLevel;

    if (valueIndex == LoudnessTimelineEntry::target && targets != nullptr)
        return targets->targetOf (*entry);

    return entry->values[static_cast<std::size_t> (valueIndex)];
}

float LoudnessLookaheadWindow::targetAt (std::int64_t offset) const
{
    const auto* entry = entryAt (offset);

    if (entry == nullptr)
        return noLevel;

    if (targets != nullptr)
        return targets->targetOf (*entry);

    return entry->values[LoudnessTimelineEntry::target];
}

float LoudnessLookaheadWindow::at (std::int64_t offset, bool target) const
{
    return target ? targetAt (offset) : valueAt (offset);
}

bool LoudnessLookaheadWindow::collectSorted (int count, bool target, std::vector<float>& sorted) const
{
    const auto n = std::abs (static_cast<std::int64_t> (count)) + 1;
    const std::int64_t step = count < 0 ? -1 : 1;

    sorted.clear();

    for (std::int64_t i = 0; i < n; ++i)
    {
        const auto v = at (i * step, target);

        if (std::isfinite (v))
            sorted.push_back (v);
    }

    std::sort (sorted.begin(), sorted.end());
    return ! sorted.empty();
}
