#pragma once

// Which parameters keep their current value when a named preset resets the store before it is
// applied. The four rules differ by whether the preset forces its ranges and whether the engine's
// processor is bound to an ARA document; each is a reset interceptor of the parameter store.

#include "params/PluginParams.h"

enum class PresetKeepRule
{
    ranges,              // A: the preset does not force its ranges, no ARA document
    forcedRanges,        // B: the preset forces its ranges, no ARA document
    forcedRangesAra,     // C: the preset forces its ranges, bound to an ARA document
    rangesAra,           // D: the preset does not force its ranges, bound to an ARA document
};

PresetKeepRule choosePresetKeepRule (bool presetForcesRanges, bool boundToAraDocument) noexcept;

PluginParams::ResetInterceptor presetKeepInterceptor (PresetKeepRule rule) noexcept;
