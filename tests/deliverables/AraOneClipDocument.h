#pragma once

// A host document of one track whose one clip plays an edit of one stereo source, for the bundle
// tests that need no more.

#include "AraBundleHost.h"

#include <functional>
#include <memory>

// It is made in one edit cycle and goes in two: the clip before the instance (the framework's
// renderer interface must hold no clip when it goes), the rest after it.
struct OneClipDocument
{
    using ClipProperties = std::function<ARA::ARAPlaybackRegionProperties (const juce::ARAHostModel::MusicalContext&,
                                                                           const juce::ARAHostModel::RegionSequence&)>;

    void build (ARA::Host::DocumentController& dc, const char* sourceName, const char* sourceID, ARA::ARASampleCount samples,
                const char* editID, const ClipProperties& clipProperties, double sampleRate = 48000.0)
    {
        const juce::ARAEditGuard guard (dc);
        context = makeContext (dc);
        track = makeTrack (dc, 10, "Track", 0, *context);
        source = makeSource (dc, 20, sourceName, sourceID, samples, sampleRate);
        modification = makeModification (dc, 30, *source, editID);
        clip = std::make_unique<juce::ARAHostModel::PlaybackRegion> (hostRef<ARA::ARAPlaybackRegionHostRef> (40), dc,
                                                                      *modification, clipProperties (*context, *track));
    }

    void removeClip (ARA::Host::DocumentController& dc)
    {
        const juce::ARAEditGuard guard (dc);
        clip.reset();
    }

    void removeRest (ARA::Host::DocumentController& dc)
    {
        const juce::ARAEditGuard guard (dc);
        modification.reset();
        source.reset();
        track.reset();
        context.reset();
    }

    std::unique_ptr<juce::ARAHostModel::MusicalContext> context;
    std::unique_ptr<juce::ARAHostModel::RegionSequence> track;
    std::unique_ptr<juce::ARAHostModel::AudioSource> source;
    std::unique_ptr<juce::ARAHostModel::AudioModification> modification;
    std::unique_ptr<juce::ARAHostModel::PlaybackRegion> clip;
};
