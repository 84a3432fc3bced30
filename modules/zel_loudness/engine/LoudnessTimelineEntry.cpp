#include "engine/LoudnessTimelineEntry.h"

const char* LoudnessTimelineEntry::getValueName (int i) noexcept
{
    static const char* const names[valueCount] = { "Source", "Normal", "Target", "Output" };
    return i >= 0 && i < valueCount ? names[i] : "";
}
