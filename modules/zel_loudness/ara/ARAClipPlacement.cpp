/*
 * Takes a snapshot of one clip from the host's model and answers questions about its span from
 * that copy. The factory does all the querying of the clip at once; the other methods use the
 * stored fields alone, so a later edit shows only in a new snapshot.
 */
#include "ara/ARAClipPlacement.h"

#include "ara/LoudnessARAPlaybackRegion.h"

ARAClipPlacement ARAClipPlacement::of (LoudnessARAPlaybackRegion& clip)
{
    ARAClipPlacement placement;
    placement.clip = &clip;
    placement.track = clip.getRegionSequence();
    placement.startInModificationTime = clip.getStartInAudioModificationTime();
    placement.durationInModificationTime = clip.getDurationInAudioModificationTime();
    placement.startInModificationSamples = clip.getStartInAudioModificationSamples();
    placement.endInModificationSamples = clip.getEndInAudioModificationSamples();
    placement.startInPlaybackTime = clip.getStartInPlaybackTime();
    placement.durationInPlaybackTime = clip.getDurationInPlaybackTime();
    placement.endInPlaybackTime = clip.getEndInPlaybackTime();
    // With none of the four properties set the value is 0, which isTransformed() takes as an
    // unchanged clip.
    placement.transformationFlags = (clip.isTimestretchEnabled() ? ARA::kARAPlaybackTransformationTimestretch : 0)
                                    | (clip.isTimeStretchReflectingTempo() ? ARA::kARAPlaybackTransformationTimestretchReflectingTempo : 0)
                                    | (clip.hasContentBasedFadeAtHead() ? ARA::kARAPlaybackTransformationContentBasedFadeAtHead : 0)
                                    | (clip.hasContentBasedFadeAtTail() ? ARA::kARAPlaybackTransformationContentBasedFadeAtTail : 0);
    return placement;
}

juce::Range<juce::int64> ARAClipPlacement::getSampleRange (double rate) const
{
    // Each end is converted on its own, not as start plus length, so clips that meet at one time
    // share a boundary: 0.5 s at 48000 gives 24000 for both.
    return { ARA::samplePositionAtTime (startInPlaybackTime, rate), ARA::samplePositionAtTime (endInPlaybackTime, rate) };
}

juce::ARAPlaybackRegion* ARAClipPlacement::getRegion() const noexcept
{
    return clip;
}
