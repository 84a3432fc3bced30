#include "gui/pages/LoudnessGuiTab.h"

#include "ara/LoudnessARATarget.h"

#include "gui/controls/LoudnessARAStackChipComponent.h"
#include "params/PluginHostKind.h"
#include "processor/LoudnessAudioProcessor.h"

namespace
{
const juce::String optimize ("optimize");
const juce::String clipsOnly (". ARA processes the clips on a track, not audio routed into it");
} // namespace

LoudnessGuiTab::LoudnessGuiTab (LoudnessAudioProcessor& owner) : processor (owner)
{
}

juce::String LoudnessGuiTab::araTargetHint (LoudnessARATarget* target) const
{
    if (target != nullptr)
    {
        if (! target->hasLoadableContent())
            return "This track has no clips to " + optimize + clipsOnly;

        return target->collectDependencies() ? juce::String() : juce::String ("Wait for the selected ARA target to finish loading");
    }

    if (processor.getARATargets (processor.getARATargetMode()).empty())
        return "Nothing to " + optimize + " here: the track has no clips" + clipsOnly;

    return "Select an ARA target first";
}

juce::String LoudnessGuiTab::applyARASettingsPrompt() const
{
    if (auto* target = processor.getARATargetAttached())
    {
        if (target->getLoudness().getOptimizationState() > LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING
            || target->getARATargetStage() != ARA_TARGET_STAGE_NONE)
            return "Applying these settings discards " + juce::String ("its analysis, its optimization, and any frozen render")
                   + ". This " + LoudnessARAStackChipComponent::levelName (processor.getARATargetMode())
                   + " will pass audio through unprocessed. Press OK to apply, or Cancel to leave it unchanged.";
        return {};
    }

    if (pluginRunsStandalone() && processor.getAudioFile() != nullptr && processor.getAudioFile()->isOpen())
        return "These changes affect plug-in latency or optimization. Press OK to close the current audio file and apply "
               "them, or Cancel to discard the changes.";

    return {};
}
