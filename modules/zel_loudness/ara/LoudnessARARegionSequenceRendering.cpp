// The track level of the render paths: the track's own result over the span its clips cover.

#include "ara/LoudnessARARegionSequence.h"

#include "ara/LoudnessARAPlaybackRegion.h"

#include <algorithm>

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
        all = any ? all.getUnionWith (range) : range;
        any = true;
    };

    ARARenderRanges::SampleRange extent;
    bool anyOwn = false;
    const auto& own = getPlaybackRegions<juce::ARAPlaybackRegion>();
    for (auto* region : own)
        if (dynamic_cast<LoudnessARAPlaybackRegion*> (region) != nullptr)
            unite (extent, anyOwn, region->getSampleRange (window.playbackRate));

    if (! anyOwn || extent.isEmpty())
        return true;

    ARARenderRanges::SampleRange chosen;
    bool anyChosen = false;
    std::size_t count = 0;
    for (auto* region : assigned)
    {
        if (region == nullptr || region->getRegionSequence() != this)
            continue;
        ++count;
        if (const auto range = region->getSampleRange (window.playbackRate); ! range.isEmpty())
            unite (chosen, anyChosen, range);
    }
    if (! anyChosen)
        chosen = { extent.getStart(), extent.getStart() };

    const auto h = extent.getStart();
    const auto g = extent.getEnd();
    const auto from = std::max ({ h, chosen.getStart(), window.blockStart });
    const auto to = std::min (window.blockEnd, std::max (std::min (chosen.getEnd(), g), std::max (h, chosen.getStart())));
    if (from >= to)
        return true;

    // The file mixes only the regions in the filter; all of them while it is empty.
    auto* state = renderState (owner, nullptr, loan);
    if (state == nullptr)
        return false;
    state->activeRegions.clear();
    if (count < own.size())
        for (auto* region : assigned)
            if (region != nullptr && region->getRegionSequence() == this)
                state->activeRegions.push_back (region);

    if (! output.hasBeenCleared())
        output.clear();

    return renderThroughFile (output, loan.scratch, *state, from - window.blockStart, to - window.blockStart,
                              from - h, window.playbackRate, window.fileRate, 0);
}
