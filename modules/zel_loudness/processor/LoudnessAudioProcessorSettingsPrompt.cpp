#include "processor/LoudnessAudioProcessor.h"

#include "ara/LoudnessARATarget.h"
#include "gui/controls/LoudnessARAStackChipComponent.h"
#include "params/PluginHostKind.h"

juce::String LoudnessAudioProcessor::applyARASettingsPrompt() const
{
    if (auto* target = getARATargetAttached())
    {
        if (target->getLoudness().getOptimizationState() > LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING
            || target->getARATargetStage() != ARA_TARGET_STAGE_NONE)
            return "Applying these settings discards " + juce::String ("its analysis, its optimization, and any frozen render")
                   + ". This " + LoudnessARAStackChipComponent::levelName (getARATargetMode())
                   + " will pass audio through unprocessed. Press OK to apply, or Cancel to leave it unchanged.";
        return {};
    }

    if (pluginRunsStandalone() && getAudioFile() != nullptr && getAudioFile()->isOpen())
        return "These changes affect plug-in latency or optimization. Press OK to close the current audio file and apply "
               "them, or Cancel to discard the changes.";

    return {};
}
