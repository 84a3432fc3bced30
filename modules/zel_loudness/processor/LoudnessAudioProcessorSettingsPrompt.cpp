#include "processor/LoudnessAudioProcessor.h"

#include "ara/ARATargetLevelName.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARATarget.h"
#include "processor/LoudnessHeldARATarget.h"
#include "util/PluginHostKind.h"

namespace
{
// The level of the bound target itself: the host's selection, and with it the selected level,
// may have moved on since it was bound.
int levelOf (const LoudnessARATarget& target)
{
    if (dynamic_cast<const LoudnessARAPlaybackRegion*> (&target) != nullptr)
        return ARA_TARGET_MODE_PLAYBACK_REGION;
    if (dynamic_cast<const LoudnessARAAudioSource*> (&target) != nullptr)
        return ARA_TARGET_MODE_AUDIO_SOURCE;
    return ARA_TARGET_MODE_REGION_SEQUENCE;
}
} // namespace

juce::String LoudnessAudioProcessor::applyARASettingsPrompt() const
{
    const LoudnessHeldARATarget held (*this);
    if (auto* target = held.get())
    {
        // A target that is only loaded has nothing the new settings could discard.
        if (target->getLoudness().isAnalyzed() || target->getARATargetStage() != ARA_TARGET_STAGE_NONE)
            return "Applying these settings discards " + juce::String ("its analysis, its optimization, and any frozen render")
                   + ". This " + araTargetLevelName (levelOf (*target))
                   + " will pass audio through unprocessed. Press OK to apply, or Cancel to leave it unchanged.";
        return {};
    }

    if (pluginRunsStandalone() && getAudioFile() != nullptr && getAudioFile()->isOpen())
        return "These changes affect plug-in latency or optimization. Press OK to close the current audio file and apply "
               "them, or Cancel to discard the changes.";

    return {};
}
