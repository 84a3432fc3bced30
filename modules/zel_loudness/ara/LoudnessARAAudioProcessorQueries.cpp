// The processor's view of the ARA targets by level, as the editor asks for it.

#include "ara/LoudnessARAAudioProcessor.h"

#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARAPlaybackRenderer.h"

#include <algorithm>

namespace
{
// Guards the cast to ARATargetMode and the index into araTargetSelection, so a caller may pass
// ARA_TARGET_MODE_COUNT, the "no level" answer of getSelectedClipPlayingMode, and gets an empty
// result.
bool validMode (int mode) noexcept
{
    return mode >= 0 && mode < ARA_TARGET_MODE_COUNT;
}

template <typename List, typename Item>
bool contains (const List& list, const Item* item)
{
    return std::find (list.begin(), list.end(), item) != list.end();
}
} // namespace

void LoudnessARAAudioProcessor::resumeARABinding()
{
    // A resumption without a suspension is ignored; a count below zero would swallow the next
    // suspension.
    if (araBindingSuspensions <= 0)
        return;

    // With two editors open the count goes from 2 to 1 without an update, then from 1 to 0 with
    // one. The update runs whether or not a change came in meanwhile.
    if (--araBindingSuspensions == 0)
        updateARABinding();
}

std::vector<LoudnessARATarget*> LoudnessARAAudioProcessor::getARATargets (int mode) const
{
    auto* document = araDocument.load();
    if (document == nullptr || ! validMode (mode))
        return {};

    return document->getTargets (static_cast<ARATargetMode> (mode));
}

LoudnessARATarget* LoudnessARAAudioProcessor::getARATargetSelection (int mode) const
{
    if (! validMode (mode))
        return nullptr;

    auto* selected = araTargetSelection[static_cast<std::size_t> (mode)];
    // The slot may hold a target the document has dropped since it was set, so it is checked on
    // each read. The slot itself is left as it is.
    return isListedARATarget (selected) ? selected : nullptr;
}

void LoudnessARAAudioProcessor::setARATargetSelection (int mode, LoudnessARATarget* target)
{
    // Stored without a look at the document's lists; getARATargetSelection does that when it
    // reads. Null empties the slot.
    if (validMode (mode))
        araTargetSelection[static_cast<std::size_t> (mode)] = target;
}

LoudnessARATarget* LoudnessARAAudioProcessor::findRenderedARAClip() const
{
    auto* renderer = getLoudnessPlaybackRenderer();
    if (araDocument == nullptr || renderer == nullptr)
        return nullptr;

    const auto& regions = renderer->getPlaybackRegions();
    if (regions.size() != 1)
        return nullptr;

    auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (regions.front());
    // The renderer's clip must also be in the document's list, which leaves out one on its way
    // out, before its engine state is asked for.
    if (clip == nullptr || ! contains (getARATargets (ARA_TARGET_MODE_PLAYBACK_REGION), static_cast<LoudnessARATarget*> (clip))
        || ! clip->isEngineSeeded())
        return nullptr;

    return clip;
}

bool LoudnessARAAudioProcessor::isARATargetSelectionCurrent() const
{
    auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION));
    if (clip == nullptr)
        return false;

    for (int mode = 0; mode < ARA_TARGET_MODE_COUNT; ++mode)
        if (getARATargetForPlaybackRegion (clip, mode) != getARATargetSelection (mode))
            return false;

    return true;
}

int LoudnessARAAudioProcessor::getSelectedClipPlayingMode() const
{
    auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION));
    if (clip == nullptr || ! isARATargetSelectionCurrent())
        return ARA_TARGET_MODE_COUNT;

    return clip->getPlayingARATargetMode();
}

juce::ARAPlaybackRegion* LoudnessARAAudioProcessor::findARAClipForTarget (int mode, LoudnessARATarget* target) const
{
    if (target == nullptr)
        return nullptr;

    // Several clips can share a track or a source, so the selected one is preferred over the first
    // in the list.
    if (auto* selected = dynamic_cast<LoudnessARAPlaybackRegion*> (getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION)))
    {
        const bool matches = mode == ARA_TARGET_MODE_PLAYBACK_REGION ? selected == target
                                                                     : getARATargetForPlaybackRegion (selected, mode) == target;
        if (matches)
            return selected;
    }

    for (auto* listed : getARATargets (ARA_TARGET_MODE_PLAYBACK_REGION))
        if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (listed))
            if (getARATargetForPlaybackRegion (clip, mode) == target)
                return clip;

    return nullptr;
}

juce::ARAPlaybackRegion* LoudnessARAAudioProcessor::findSelectableARAClip (const std::vector<juce::ARAPlaybackRegion*>& regions) const
{
    auto* renderer = getLoudnessPlaybackRenderer();
    // Null without a renderer of the plug-in's type, which is treated below like a renderer that
    // holds no clips: any listed clip will do.
    const auto* held = renderer != nullptr ? &renderer->getPlaybackRegions() : nullptr;
    if (held != nullptr && held->size() == 1)
        return nullptr;

    for (auto* region : regions)
    {
        auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region);
        if (clip == nullptr || ! contains (getARATargets (ARA_TARGET_MODE_PLAYBACK_REGION), static_cast<LoudnessARATarget*> (clip)))
            continue;

        // A renderer with several clips narrows the choice to those. If it holds A and B and the
        // host selects C, then B, C is skipped and B returned; with an empty renderer C would be
        // returned, provided it is listed.
        if (held != nullptr && ! held->empty() && ! contains (*held, static_cast<ARA::PlugIn::PlaybackRegion*> (region)))
            continue;

        return region;
    }

    return nullptr;
}

void LoudnessARAAudioProcessor::refreshListedARAClip (LoudnessARATarget* target)
{
    // The address is looked up before the cast below reads the object, so a pointer to a clip that
    // is gone is turned away unread.
    if (araDocument == nullptr || ! contains (getARATargets (ARA_TARGET_MODE_PLAYBACK_REGION), target))
        return;

    if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (target))
        clip->refreshFromSource();
}

LoudnessARATarget* LoudnessARAAudioProcessor::getRenderedClipTarget (int mode) const
{
    auto* renderer = getLoudnessPlaybackRenderer();
    if (renderer == nullptr || renderer->getPlaybackRegions().empty())
        return nullptr;

    // Unlike findRenderedARAClip, this accepts a renderer with several clips and asks neither for
    // a listed clip nor for a seeded engine. A first region of another type gives null.
    return getARATargetForPlaybackRegion (dynamic_cast<juce::ARAPlaybackRegion*> (renderer->getPlaybackRegions().front()), mode);
}
