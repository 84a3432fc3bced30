#pragma once

// The preset-load rules the preset tests run under: a load neither resets nor takes a theme, and
// the store holds the factory list. The three load options and the factory list come back when
// the object goes.

#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessPresetStore.h"

class ScopedPresetRules
{
public:
    ScopedPresetRules()
    {
        LoudnessGlobals::setResetOnPresetLoad (false);
        LoudnessGlobals::setLoadPresetVisuals (false);
        loadFactoryPresets();
    }

    ~ScopedPresetRules()
    {
        loadFactoryPresets();
        LoudnessGlobals::setResetOnPresetLoad (resetBefore);
        LoudnessGlobals::setLoadPresetVisuals (visualsBefore);
        LoudnessGlobals::setLoadPresetRanges (rangesBefore);
    }

    ScopedPresetRules (const ScopedPresetRules&) = delete;
    ScopedPresetRules& operator= (const ScopedPresetRules&) = delete;

    static void loadFactoryPresets()
    {
        const juce::PropertySet none;
        LoudnessPresetStore::instance().loadFromSettings (none);
    }

private:
    const bool resetBefore = LoudnessGlobals::getResetOnPresetLoad();
    const bool visualsBefore = LoudnessGlobals::getLoadPresetVisuals();
    const bool rangesBefore = LoudnessGlobals::getLoadPresetRanges();
};
