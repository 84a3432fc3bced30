#include "gui/controls/LoudnessARAStackChipComponent.h"

#include "ara/LoudnessARAPlaybackRegion.h"
#include "processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int segmentLevels[] { ARA_TARGET_MODE_AUDIO_SOURCE, ARA_TARGET_MODE_PLAYBACK_REGION,
                                ARA_TARGET_MODE_REGION_SEQUENCE };
}

LoudnessARAStackChipComponent::LoudnessARAStackChipComponent (LoudnessAudioProcessor& owner) : processor (owner)
{
}

juce::String LoudnessARAStackChipComponent::levelName (int level)
{
    switch (level)
    {
        case ARA_TARGET_MODE_PLAYBACK_REGION:
            return juce::String ("Clip").toLowerCase();
        case ARA_TARGET_MODE_AUDIO_SOURCE:
            return juce::String ("Source").toLowerCase();
        default:
            return juce::String ("Track").toLowerCase();
    }
}

void LoudnessARAStackChipComponent::setLevelCount (int count)
{
    levelCount = std::clamp (count, 0, static_cast<int> (std::size (segmentLevels)));
}

juce::String LoudnessARAStackChipComponent::describeLevel (int level) const
{
    const auto name = levelName (level);
    auto* target = processor.getARATargetSelection (level);
    if (target == nullptr)
        return "There is no " + name + " to edit";

    const bool started = target->isARATargetStarted();
    const bool frozen = started && target->isShownFrozen();
    const juce::String verb = frozen ? "plays its frozen render" : started ? "plays its settings live" : "passes its input through";
    const auto base = "Edit the " + name + " level, which " + verb;

    auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION));
    if (clip == nullptr || ! processor.isARATargetSelectionCurrent() || ! started)
        return base;

    const int playing = clip->getPlayingARATargetMode();
    if (playing == ARA_TARGET_MODE_COUNT)
        return base;

    if (playing == level)
        return base + ". You hear this level.";

    const juce::String above = frozen ? "builds on this level's render."
                               : target->getARATargetStage() == ARA_TARGET_STAGE_COMMITTED
                                   ? "builds on this level's last frozen render until you freeze it again."
                                   : "hears this level only once you freeze it.";
    return base + ". You hear the " + levelName (playing) + " level above, which " + above;
}

juce::String LoudnessARAStackChipComponent::getTooltipAt (juce::Point<int> position) const
{
    const auto bounds = getLocalBounds();
    if (! bounds.contains (position) || levelCount < 1)
        return {};

    const float segment = static_cast<float> (bounds.getWidth()) / static_cast<float> (levelCount);
    if (! (segment > 0.0f))
        return {};

    const int index = static_cast<int> (std::floor (static_cast<float> (position.x - bounds.getX()) / segment));
    const int level = index < 0 ? ARA_TARGET_MODE_AUDIO_SOURCE : segmentLevels[std::min (index, levelCount - 1)];
    return describeLevel (level);
}

juce::String LoudnessARAStackChipComponent::getTooltip()
{
    return getTooltipAt (getMouseXYRelative());
}
