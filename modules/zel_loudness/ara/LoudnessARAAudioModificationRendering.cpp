// The modification level of the render paths: a clip played from the modification's result over
// its stored range of the source.

#include "ara/LoudnessARAAudioModification.h"

#include <algorithm>
#include <cmath>

bool LoudnessARAAudioModification::renderForRegion (LoudnessARATargetProcessor* owner, juce::AudioBuffer<float>& output,
                                                    const juce::AudioPlayHead::PositionInfo& position,
                                                    juce::ARAPlaybackRegion* region, const RenderLoan& loan)
{
    // Held for an unload or a take-over: the block is silent, as while the result is reloaded.
    const auto release = shareRender();
    if (! release.owns_lock())
    {
        if (! output.hasBeenCleared())
            output.clear();
        return true;
    }

    const auto loading = tryShareLoadingResources();

    if (! loading.owns_lock())
    {
        // A result that is being reloaded is not played half-loaded, nor replaced by the source.
        if (! m_ready.load())
            return false;
        if (! output.hasBeenCleared())
            output.clear();
        return true;
    }

    return renderRegionBlock (owner, output, position, region, loan);
}

bool LoudnessARAAudioModification::renderRegionBlock (LoudnessARATargetProcessor* owner,
                                                      juce::AudioBuffer<float>& output,
                                                      const juce::AudioPlayHead::PositionInfo& position,
                                                      juce::ARAPlaybackRegion* region, const RenderLoan& loan)
{
    if (region == nullptr || ! m_ready.load() || region->getAudioModification() != this)
        return false;

    const auto window = blockWindow (output, position);
    const auto stored = getPersistentSourceRange();
    const auto h = static_cast<juce::int64> (region->getStartInAudioModificationSamples());
    const auto l = static_cast<juce::int64> (region->getEndInAudioModificationSamples());
    if (! (window.fileRate > 0.0) || h >= l || stored.isEmpty())
        return false;

    const auto playback = region->getSampleRange (window.playbackRate);
    if (playback.isEmpty())
        return true;

    // A stretched clip is played from its source, interpolated.
    const auto ratio = window.playbackRate / window.fileRate;
    if (! (ratio + 1.0 >= std::abs (ratio * static_cast<double> (l - h) - static_cast<double> (playback.getLength()))))
        return false;

    const ARARenderRanges::SampleRange block { window.blockStart, window.blockEnd };
    const auto range = ARARenderRanges::clipRenderRange (block, playback, { h, l, stored.getStart(), stored.getEnd() });
    if (range.isEmpty())
        return true;

    auto offset = h - stored.getStart();
    auto at = range.getStart() - playback.getStart();
    ARARenderRanges::adjustLeadIn (at, offset, playback.getStart(), playback.getEnd(), h, l);

    auto* state = renderState (owner, region, loan);
    return state != nullptr
           && renderThroughFile (output, loan.scratch, *state, range.getStart() - window.blockStart,
                              std::max (range.getEnd(), range.getStart()) - window.blockStart, at,
                              window.playbackRate, window.fileRate, offset);
}
