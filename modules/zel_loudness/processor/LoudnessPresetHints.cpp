/*
 * Carries the preset name and the forced-ranges flag between the engine and the root of a state
 * tree. Reading overwrites both in the engine, then applies the older switches found in the same
 * tree, which is why it takes the tree as mutable.
 */
#include "processor/LoudnessPresetHints.h"

#include "engine/Loudness.h"

namespace
{
const juce::Identifier matchHintProperty ("presetMatchHint");
const juce::Identifier forcesRangesProperty ("loadedPresetForcesLoadPresetRanges");
const juce::Identifier legacyGainCorrectionProperty ("gainCorrection");
const juce::Identifier legacyLoadVisualsProperty ("loadPresetVisuals");
const juce::Identifier legacyLoadRangesProperty ("loadPresetRanges");

// The return converts the engine to its PRESET_TYPE_PRESET part, so both directions use the same
// pair of fields.
const LoudnessPresets<PRESET_TYPE_PRESET>& presetsOf (const Loudness& engine) noexcept
{
    return engine;
}

LoudnessPresets<PRESET_TYPE_PRESET>& presetsOf (Loudness& engine) noexcept
{
    return engine;
}
} // namespace

void LoudnessPresetHints::writePresetHints (juce::ValueTree& tree, const Loudness& engine,
                                            juce::ValueTree::Listener* listenerToExclude)
{
    const auto& presets = presetsOf (engine);
    // The excluded listener is not told of these writes, and without an undo manager they cannot
    // be undone.
    tree.setPropertyExcludingListener (listenerToExclude, matchHintProperty, presets.currentName, nullptr);
    tree.setPropertyExcludingListener (listenerToExclude, forcesRangesProperty, presets.forceLoadPresetRanges, nullptr);
}

void LoudnessPresetHints::readPresetHints (juce::ValueTree& tree, Loudness& engine)
{
    auto& presets = presetsOf (engine);
    // A state without these keys resets the engine to an empty name and no forced ranges.
    presets.currentName = tree.getProperty (matchHintProperty, juce::String()).toString();
    presets.forceLoadPresetRanges = static_cast<bool> (tree.getProperty (forcesRangesProperty, false));

    // Set on every read: a state without the key turns gain correction off.
    engine.setEnableGainCorrection (static_cast<bool> (tree.getProperty (legacyGainCorrectionProperty, false)));

    // An old state's own preset-load switches: only a switch the user had turned away from the
    // default reaches the user's settings, and the keys never go back into a state.
    if (tree.hasProperty (legacyLoadVisualsProperty))
    {
        // The hasProperty check matters here: a missing key would also convert to false and switch
        // the user's setting off.
        if (! static_cast<bool> (tree.getProperty (legacyLoadVisualsProperty)))
            LoudnessGlobals::setLoadPresetVisuals (false);

        tree.removeProperty (legacyLoadVisualsProperty, nullptr);
    }

    if (tree.hasProperty (legacyLoadRangesProperty))
    {
        if (static_cast<bool> (tree.getProperty (legacyLoadRangesProperty)))
            LoudnessGlobals::setLoadPresetRanges (true);

        tree.removeProperty (legacyLoadRangesProperty, nullptr);
    }
}
