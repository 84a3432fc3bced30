#pragma once

// Where the host placed one clip: its span in its modification and on the timeline, its track and
// its playback transformations, as the host last set them. The host's model thread changes a
// clip's properties and a track's list of clips during its edits; the loads, the message thread
// and the audio thread read this copy instead, which the model thread makes in the same call
// (LoudnessARAPlaybackRegion, LoudnessARARegionSequence keep it under their locks).

#include <juce_audio_processors/juce_audio_processors.h>

class LoudnessARAPlaybackRegion;

struct ARAClipPlacement
{
    LoudnessARAPlaybackRegion* clip = nullptr;
    juce::ARARegionSequence* track = nullptr;
    double startInModificationTime = 0.0;
    double durationInModificationTime = 0.0;
    juce::int64 startInModificationSamples = 0;
    juce::int64 endInModificationSamples = 0;
    double startInPlaybackTime = 0.0;
    double durationInPlaybackTime = 0.0;
    double endInPlaybackTime = 0.0;
    ARA::ARAPlaybackTransformationFlags transformationFlags = ARA::kARAPlaybackTransformationNoChanges;

    // The clip's properties now: on the host's model thread only.
    static ARAClipPlacement of (LoudnessARAPlaybackRegion& clip);

    // The clip's span on the timeline at rate, as the framework's getSampleRange computes it
    // (without head and tail).
    juce::Range<juce::int64> getSampleRange (double rate) const;
    bool isTransformed() const noexcept { return transformationFlags != ARA::kARAPlaybackTransformationNoChanges; }
    juce::ARAPlaybackRegion* getRegion() const noexcept;
};
