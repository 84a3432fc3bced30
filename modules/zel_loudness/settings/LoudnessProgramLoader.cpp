#include "settings/LoudnessProgramLoader.h"

#include "engine/Loudness.h"
#include "engine/LoudnessAraBinding.h"
#include "engine/LoudnessPresetStore.h"
#include "settings/LoudnessPresetKeepRules.h"

namespace
{
LoudnessPresets<PRESET_TYPE_PRESET>& presetsOf (Loudness& engine) { return engine; }
LoudnessPresets<PRESET_TYPE_THEME>& themesOf (Loudness& engine) { return engine; }
} // namespace

void LoudnessProgramLoader::resetForPresetLoad (Loudness& engine, const juce::var& preset)
{
    if (preset.isVoid() || preset.isUndefined())
        return;

    if (preset["name"].toString() == "Full Reset")
        return;

    if (! LoudnessGlobals::getResetOnPresetLoad())
        return;

    const bool forcesRanges = static_cast<bool> (preset["options"]["forceLoadPresetRanges"]);
    const bool bound = LoudnessAraBinding::isBoundToAraDocument (engine);
    engine.reset (true, true, false, presetKeepInterceptor (choosePresetKeepRule (forcesRanges, bound)));
}

void LoudnessProgramLoader::loadPresetWithTheme (Loudness& engine, const juce::var& preset)
{
    resetForPresetLoad (engine, preset);

    if (LoudnessGlobals::getLoadPresetVisuals())
        selectThemeByName (engine, preset["themeNameHint"].toString());

    presetsOf (engine).applyPreset (preset, true);
}

int LoudnessProgramLoader::selectProgram (Loudness& engine, int index)
{
    const auto list = LoudnessPresetStore::instance().getList (PRESET_TYPE_PRESET);
    const auto* entries = list.getArray();
    const bool inList = entries != nullptr && juce::isPositiveAndBelow (index, entries->size());
    const auto preset = inList ? entries->getReference (index) : juce::var();

    loadPresetWithTheme (engine, preset);

    auto& presets = presetsOf (engine);
    presets.findMatchingEntry();
    return presets.currentIndex;
}

void LoudnessProgramLoader::selectThemeByName (Loudness& engine, const juce::String& name)
{
    themesOf (engine).applyPreset (LoudnessPresetStore::instance().findTheme (name), true);
}

void LoudnessProgramLoader::selectTheme (Loudness& engine, int position)
{
    const auto list = LoudnessPresetStore::instance().getList (PRESET_TYPE_THEME);
    const auto* entries = list.getArray();

    if (entries != nullptr && juce::isPositiveAndBelow (position, entries->size()))
        themesOf (engine).applyPreset (entries->getReference (position), true);
}
