// The track level of the render paths: the track's own result over the span its clips cover.

#include "ara/LoudnessARARegionSequence.h"

#include "ara/LoudnessARAPlaybackRegion.h"
#include "dsp/LoudnessRealtimeThread.h"

#include <algorithm>
#include <shared_mutex>

// Plays one block of the track's own result, whose file position 0 is the start of the earliest
// clip. The block is cut to the span from the first to the last assigned clip, so gaps between
// them are rendered too, and the playback state's region filter carries which clips count. True
// means the block is dealt with, even if nothing was drawn; the share of placementsLock is held
// until the return.
bool LoudnessARARegionSequence::renderSequenceBlock (LoudnessARATargetProcessor* owner,
                                                     juce::AudioBuffer<float>& output,
                                                     const juce::AudioPlayHead::PositionInfo& position,
                                                     const std::vector<juce::ARAPlaybackRegion*>& assigned,
                                                     const RenderLoan& loan)
{
    const auto window = blockWindow (output, position);
    if (! (window.fileRate > 0.0))
        return false;

    const auto unite = [] (ARARenderRanges::SampleRange& all, bool& any, ARARenderRanges::SampleRange range)
    {
        // The first range replaces the default one: a union with 0..0 would stretch a clip at
        // 48000..96000 back to 0.
        all = any ? all.getUnionWith (range) : range;
        any = true;
    };

    // An edit that changes the track's clips holds their list: a real-time block meanwhile is
    // silent, counted; an offline one waits for the edit.
    std::shared_lock<std::shared_mutex> clips (placementsLock, std::defer_lock);
    if (LoudnessRealtimeThread::isCurrent())
        clips.try_lock();
    else
        clips.lock();
    if (! clips.owns_lock())
    {
        noteRenderFallback();
        if (! output.hasBeenCleared())
            output.clear();
        return true;
    }

    const auto placementOf = [this] (const juce::ARAPlaybackRegion* region) -> const ARAClipPlacement*
    {
        for (const auto& placement : placements)
            if (placement.getRegion() == region)
                return &placement;
        return nullptr;
    };

    ARARenderRanges::SampleRange extent;
    bool anyOwn = false;
    for (const auto& placement : placements)
        unite (extent, anyOwn, placement.getSampleRange (window.playbackRate));

    if (! anyOwn || extent.isEmpty())
        return true;

    ARARenderRanges::SampleRange chosen;
    bool anyChosen = false;
    std::size_t count = 0;
    for (auto* region : assigned)
    {
        const auto* placement = region != nullptr ? placementOf (region) : nullptr;
        if (placement == nullptr)
            continue;
        ++count;
        if (const auto range = placement->getSampleRange (window.playbackRate); ! range.isEmpty())
            unite (chosen, anyChosen, range);
    }
    // With no assigned clip to play, an empty range at the extent's start makes from reach to
    // below, so the block ends there.
    if (! anyChosen)
        chosen = { extent.getStart(), extent.getStart() };

    const auto h = extent.getStart();
    const auto g = extent.getEnd();
    const auto from = std::max ({ h, chosen.getStart(), window.blockStart });
    // The inner maximum keeps the end from falling before the start. Extent 1000..9000, chosen
    // 2000..5000 and block 4800..5312 give 4800..5000: output samples 0..200, read from position
    // 3800.
    const auto to = std::min (window.blockEnd, std::max (std::min (chosen.getEnd(), g), std::max (h, chosen.getStart())));
    if (from >= to)
        return true;

    // The file mixes only the regions in the filter; all of them while it is empty.
    auto* state = renderState (owner, nullptr, loan);
    // Checked before the output is cleared, so a false return leaves the buffer as it came.
    if (state == nullptr)
        return false;
    // The state outlives the block, so the previous block's filter must go first.
    state->activeRegions.clear();
    if (count < placements.size())
        for (auto* region : assigned)
            if (region != nullptr && placementOf (region) != nullptr)
                state->activeRegions.push_back (region);

    if (! output.hasBeenCleared())
        output.clear();

    return renderThroughFile (output, loan.scratch, *state, from - window.blockStart, to - window.blockStart,
                              from - h, window.playbackRate, window.fileRate, 0);
}
