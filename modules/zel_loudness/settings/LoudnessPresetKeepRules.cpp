#include "settings/LoudnessPresetKeepRules.h"

#include "engine/LoudnessGlobals.h"

namespace
{
constexpr int kindInt = 0;
constexpr int kindFloat = 1;

// Visual ints: history units (legacy and current) and the delta field.
bool keepsVisualInt (int index)
{
    return ! LoudnessGlobals::getLoadPresetVisuals() && (index == 2 || index == 3 || index == 13);
}

// Range ints: dynamics type and distribution range type.
bool isRangeInt (int index) { return index == 17 || index == 27; }

constexpr int rasterType = 12;

bool keepsFloat (int index, bool forced)
{
    return LoudnessGlobals::presetLoadsFloatParameter (index, false) || (forced && isPresetRangeFloat (index));
}

template <bool forced, bool ara>
bool keep (int kind, int index)
{
    if (kind == kindFloat)
        return keepsFloat (index, forced);

    if (kind != kindInt)
        return false; // bools, and kinds nobody knows, are always written

    if (keepsVisualInt (index))
        return true;
    if (forced)
        return isRangeInt (index) || (ara && index == rasterType);
    return (ara && index == rasterType) || (! LoudnessGlobals::getLoadPresetRanges() && isRangeInt (index));
}
} // namespace

PresetKeepRule choosePresetKeepRule (bool presetForcesRanges, bool boundToAraDocument) noexcept
{
    if (presetForcesRanges)
        return boundToAraDocument ? PresetKeepRule::forcedRangesAra : PresetKeepRule::forcedRanges;
    return boundToAraDocument ? PresetKeepRule::rangesAra : PresetKeepRule::ranges;
}

PluginParams::ResetInterceptor presetKeepInterceptor (PresetKeepRule rule) noexcept
{
    switch (rule)
    {
        case PresetKeepRule::ranges: return keep<false, false>;
        case PresetKeepRule::forcedRanges: return keep<true, false>;
        case PresetKeepRule::forcedRangesAra: return keep<true, true>;
        case PresetKeepRule::rangesAra: return keep<false, true>;
    }
    return keep<false, false>;
}
