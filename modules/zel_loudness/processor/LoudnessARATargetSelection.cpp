#include "processor/LoudnessARATargetSelection.h"

#include "ara/ARATargetMode.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARATarget.h"
#include "ara/LoudnessARATargetHold.h"
#include "processor/LoudnessARATargetPages.h"
#include "processor/LoudnessAudioProcessor.h"

#include <algorithm>

namespace
{
bool isListed (const std::vector<LoudnessARATarget*>& targets, const LoudnessARATarget* target)
{
    return target != nullptr && std::find (targets.begin(), targets.end(), target) != targets.end();
}
} // namespace

bool LoudnessARATargetSelection::followViewSelection (const juce::ARAViewSelection& selection, LoudnessARATargetPages* pages)
{
    auto* region = processor.findSelectableARAClip (selection.getPlaybackRegions<juce::ARAPlaybackRegion>());
    auto* clip = processor.getARATargetForPlaybackRegion (region, ARA_TARGET_MODE_PLAYBACK_REGION);
    if (clip == nullptr || clip == followedClip)
        return false;
    followedClip = clip;

    const int mode = processor.getARATargetMode();
    auto* before = processor.getARATargetSelection (mode);
    takeLevelsOf (region);
    if (processor.getARATargetSelection (mode) != before)
        bindChosenTarget (pages);

    noteShownLevels();
    return true;
}

void LoudnessARATargetSelection::bindChosenTarget (LoudnessARATargetPages* pages)
{
    auto* previous = processor.getARATargetAttached();
    auto* target = processor.getARATargetSelection (processor.getARATargetMode());

    // The editor shows what the processor drives: the target's engine and file, or its own.
    processor.bindARATarget (target);
    if (target != nullptr && pages != nullptr)
    {
        if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (target))
            clip->updatePlayback (&processor, false);
        pages->updatePages();
    }

    // A clip no longer shown plays what its modification rendered again.
    if (previous != nullptr && previous != target)
        processor.refreshListedARAClip (previous);
}

void LoudnessARATargetSelection::takeLevelChoice (int level)
{
    const auto hold = holdARATargets (processor);
    if (level == ARA_TARGET_MODE_PLAYBACK_REGION)
    {
        if (auto* clip = dynamic_cast<juce::ARAPlaybackRegion*> (processor.getARATargetSelection (level)))
            takeLevelsOf (clip);
    }
    else if (auto* chosen = processor.getARATargetSelection (level))
    {
        if (auto* clip = findFollowedClip(); clip != nullptr && processor.getARATargetForPlaybackRegion (clip, level) == chosen)
            takeLevelsOf (clip);
    }

    noteShownLevels();
}

void LoudnessARATargetSelection::alignLevelsToTarget (int level, LoudnessARATargetPages* pages)
{
    const auto hold = holdARATargets (processor);
    auto* chosen = processor.getARATargetSelection (level);
    auto* clip = findFollowedClip();
    if (chosen == nullptr || clip == nullptr || processor.getARATargetForPlaybackRegion (clip, level) != chosen)
        return;

    const int mode = processor.getARATargetMode();
    auto* before = processor.getARATargetSelection (mode);
    takeLevelsOf (clip);
    if (processor.getARATargetSelection (mode) != before)
        bindChosenTarget (pages);
}

void LoudnessARATargetSelection::takeBackMovedClip()
{
    const auto& clips = processor.getARATargets (ARA_TARGET_MODE_PLAYBACK_REGION);
    if (pendingClip != nullptr)
    {
        if (! isListed (clips, pendingClip))
            return;

        auto* back = *std::find (clips.begin(), clips.end(), pendingClip);
        processor.setARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION, back);
        if (pendingClipLeads)
            if (auto* clip = dynamic_cast<juce::ARAPlaybackRegion*> (back))
                takeLevelsOf (clip);
        pendingClip = nullptr;
        return;
    }

    // The host takes a clip off one track before it puts it on another: the clip shown last is
    // remembered, with whether the other levels were the ones it gave.
    if (processor.getARADocument() == nullptr || shownClip == nullptr || isListed (clips, shownClip))
        return;

    pendingClip = shownClip;
    pendingClipLeads = shownClipLeads;
}

void LoudnessARATargetSelection::reconcileLevels (LoudnessARATargetPages* pages)
{
    const auto hold = holdARATargets (processor);
    takeBackMovedClip();

    juce::ARAPlaybackRegion* hostClip = nullptr;
    if (auto* view = processor.getEditorView())
        if (const auto& regions = view->getViewSelection().getPlaybackRegions<juce::ARAPlaybackRegion>(); ! regions.empty())
            hostClip = regions.front();

    // The first candidate the level's list holds; none for an empty list.
    const auto firstListed = [this] (int level, std::initializer_list<LoudnessARATarget*> candidates)
    {
        const auto& targets = processor.getARATargets (level);
        for (auto* candidate : candidates)
            if (isListed (targets, candidate))
                return candidate;
        return targets.empty() ? nullptr : targets.front();
    };

    // A listed target stays; getARATargetSelection answers none for one the document dropped.
    // The clip the renderer plays stands in only before any clip was shown: a clip that went
    // gives way to the first clip.
    if (processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION) == nullptr)
        processor.setARATargetSelection (
            ARA_TARGET_MODE_PLAYBACK_REGION,
            firstListed (ARA_TARGET_MODE_PLAYBACK_REGION,
                         { processor.getARATargetForPlaybackRegion (hostClip, ARA_TARGET_MODE_PLAYBACK_REGION),
                           clipShown ? nullptr : processor.getRenderedClipTarget (ARA_TARGET_MODE_PLAYBACK_REGION) }));

    auto* clip = dynamic_cast<juce::ARAPlaybackRegion*> (processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION));
    for (const int level : { ARA_TARGET_MODE_REGION_SEQUENCE, ARA_TARGET_MODE_AUDIO_SOURCE })
        if (processor.getARATargetSelection (level) == nullptr)
            processor.setARATargetSelection (level, firstListed (level, { processor.getARATargetForPlaybackRegion (clip, level),
                                                                          processor.getARATargetForPlaybackRegion (hostClip, level) }));

    // The chosen level binds whatever changed it: a fallback, or a moved clip that came back.
    if (processor.getARATargetSelection (processor.getARATargetMode()) != processor.getARATargetAttached())
        bindChosenTarget (pages);

    alignLevelsToTarget (processor.getARATargetMode(), pages);
    noteShownLevels();
}

void LoudnessARATargetSelection::noteShownLevels()
{
    shownClip = processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION);
    shownClipLeads = processor.isARATargetSelectionCurrent();
    clipShown = clipShown || shownClip != nullptr;
}

void LoudnessARATargetSelection::forgetClip (const LoudnessARATarget* clip) noexcept
{
    if (clip == nullptr)
        return;

    for (auto* reference : { &followedClip, &shownClip, &pendingClip })
        if (*reference == clip)
            *reference = nullptr;
}

void LoudnessARATargetSelection::forgetClips() noexcept
{
    followedClip = shownClip = pendingClip = nullptr;
    clipShown = false;
}

juce::ARAPlaybackRegion* LoudnessARATargetSelection::findFollowedClip() const
{
    const auto& clips = processor.getARATargets (ARA_TARGET_MODE_PLAYBACK_REGION);
    return isListed (clips, followedClip) ? dynamic_cast<juce::ARAPlaybackRegion*> (*std::find (clips.begin(), clips.end(), followedClip))
                                          : nullptr;
}

void LoudnessARATargetSelection::takeLevelsOf (juce::ARAPlaybackRegion* clip)
{
    for (int level = 0; level < ARA_TARGET_MODE_COUNT; ++level)
        processor.setARATargetSelection (level, processor.getARATargetForPlaybackRegion (clip, level));
}
