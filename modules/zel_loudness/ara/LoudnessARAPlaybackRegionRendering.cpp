// The clip level of the render paths: a clip played from its own loaded result.

#include "ara/LoudnessARAPlaybackRegion.h"

#include <algorithm>

// True means the block is settled, even when the clip lies outside it and output stays silent.
// False tells the caller to try the modification and then the source.
bool LoudnessARAPlaybackRegion::renderRegionBlock (LoudnessARATargetProcessor* owner, juce::AudioBuffer<float>& output,
                                                   const juce::AudioPlayHead::PositionInfo& position,
                                                   const RenderLoan& loan)
{
    const auto window = blockWindow (output, position);
    if (! (window.fileRate > 0.0 && window.playbackRate > 0.0))
        return false;

    const auto playback = getSampleRange (window.playbackRate);
    const auto w = static_cast<juce::int64> (getStartInAudioModificationSamples());
    const auto a = static_cast<juce::int64> (getEndInAudioModificationSamples());
    const auto covered = getLoadedRange();
    const ARARenderRanges::SampleRange block { window.blockStart, window.blockEnd };

    juce::int64 from = 0, to = 0, at = 0, offset = 0;

    // An empty loaded range means the file begins at the clip's playback start, so no offset is
    // needed. With playback starting at 48000 and a block of 47900 to 48412, from is 48000, at is
    // 0, and writing starts 100 samples into the block.
    if (covered.isEmpty())
    {
        // The file holds the clip from its playback start on.
        from = std::max (window.blockStart, playback.getStart());
        to = std::min (playback.getEnd(), window.blockEnd);
        if (from >= to)
            return true;
        at = from - playback.getStart();
    }
    else
    {
        // A file whose length differs from the loaded range cannot be indexed by it.
        if (static_cast<juce::int64> (getAudioFile().lengthInSamples) != covered.getLength())
            return false;

        const auto range = ARARenderRanges::clipRenderRange (block, playback,
                                                             { w, std::max (w, a), covered.getStart(), covered.getEnd() });
        if (range.isEmpty())
            return true;

        from = range.getStart();
        to = range.getEnd();
        at = from - playback.getStart();
        // File position of the clip's start: a clip starting at 1500 in a range loaded from 1000
        // begins 500 samples into the file.
        offset = w - covered.getStart();
        if (w < a)
            ARARenderRanges::adjustLeadIn (at, offset, playback.getStart(), playback.getEnd(), w, a);
    }

    auto* state = renderState (owner, nullptr, loan);
    return state != nullptr
           && renderThroughFile (output, loan.scratch, *state, from - window.blockStart, to - window.blockStart, at,
                              window.playbackRate, window.fileRate, offset);
}
