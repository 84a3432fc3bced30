#pragma once

// A processor bound to an in-process ARA document, with a ramp source, its modification and a
// track, whose playback renderer a test drives block by block at a host position of its choice.

#include "AraTestHost.h"
#include "AraTestLoading.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARAPlaybackRenderer.h"
#include "ara/LoudnessARARegionSequence.h"
#include "processor/LoudnessAudioProcessor.h"

#include <future>
#include <memory>
#include <vector>

class AraRenderRig
{
public:
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;

    explicit AraRenderRig (ARA::ARASampleCount sourceSamples = 48000 * 3, int sourceChannels = 2)
    {
        sourceRef = host.createSource ("source", sourceSamples, rate, sourceChannels);
        host.enableAccess (sourceRef, true);
        modificationRef = host.createModification (sourceRef);
        trackRef = host.createTrack ("track");
    }

    ~AraRenderRig()
    {
        processor.releaseResources();
        if (instance != nullptr)
            for (auto clip : assigned)
                instance->getPlaybackRenderer()->removePlaybackRegion (clip);
    }

    // A clip from modification second sourceStart on, at playback second playbackStart.
    ARA::ARAPlaybackRegionRef addClip (double sourceStart, double sourceDuration, double playbackStart,
                                       double playbackDuration, ARA::ARARegionSequenceRef track = nullptr)
    {
        const auto clip = host.createPlacedClip (modificationRef, track != nullptr ? track : trackRef, "clip", sourceStart,
                                                 sourceDuration, playbackStart, playbackDuration);
        clips.push_back (clip);
        return clip;
    }

    // Binds the processor, assigns every clip to its playback renderer (or only those given).
    void bind (const std::vector<ARA::ARAPlaybackRegionRef>& toAssign = {})
    {
        constexpr ARA::ARAPlugInInstanceRoleFlags roles =
            ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole | ARA::kARAEditorViewRole;
        instance = std::make_unique<ARA::Host::PlugInExtensionInstance> (processor.bindToARA (host.getRef(), roles, roles));
        assigned = toAssign.empty() ? clips : toAssign;
        for (auto clip : assigned)
            instance->getPlaybackRenderer()->addPlaybackRegion (clip);
    }

    void prepare()
    {
        processor.setPlayConfigDetails (2, 2, rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }

    LoudnessARAPlaybackRenderer& renderer() { return *processor.getLoudnessPlaybackRenderer(); }

    // One block at host sample start, as the host's real-time or offline render calls it.
    bool render (juce::AudioBuffer<float>& block, juce::int64 start, bool realtime, bool playing = true)
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setIsPlaying (playing);
        position.setTimeInSamples (start);
        processor.setNonRealtime (! realtime);
        return renderer().processBlock (block, realtime ? juce::AudioProcessor::Realtime::yes
                                                        : juce::AudioProcessor::Realtime::no,
                                        position);
    }

    LoudnessARAAudioSource* source() const { return AraTestHost::target<LoudnessARAAudioSource> (sourceRef); }
    LoudnessARAAudioModification* modification() const
    {
        return AraTestHost::target<LoudnessARAAudioModification> (modificationRef);
    }
    LoudnessARARegionSequence* track() const { return AraTestHost::target<LoudnessARARegionSequence> (trackRef); }
    LoudnessARAPlaybackRegion* clip (std::size_t index) const
    {
        return AraTestHost::target<LoudnessARAPlaybackRegion> (clips.at (index));
    }

    bool waitForLoads()
    {
        for (LoudnessARATarget* target : std::initializer_list<LoudnessARATarget*> { source(), modification(), track() })
            if (! waitWhileLoading (*target))
                return false;
        for (std::size_t i = 0; i < clips.size(); ++i)
            if (! waitWhileLoading (*clip (i)))
                return false;
        return true;
    }

    // One clip over the source's first seconds, bound, prepared, analysed and optimised, so that
    // it plays through its engine; null where a step fails.
    LoudnessARAPlaybackRegion* startOneClip (double seconds)
    {
        addClip (0.0, seconds, 0.0, seconds);
        bind();
        prepare();
        if (! waitForLoads())
            return nullptr;

        auto* started = clip (clips.size() - 1);
        for (const auto task : { ARA_TARGET_TASK_ANALYZE, ARA_TARGET_TASK_OPTIMIZE })
            if (! processor.dispatchARATargetTask (started, task))
                return nullptr;

        return waitForLoads() && started->isARATargetStarted() ? started : nullptr;
    }

    // One clip over the source's first second, bound, prepared, analysed, optimised and frozen;
    // null where a step fails.
    LoudnessARAPlaybackRegion* freezeOneClip()
    {
        addClip (0.0, 1.0, 0.0, 1.0);
        bind();
        prepare();
        if (! waitForLoads())
            return nullptr;

        auto* frozen = clip (clips.size() - 1);
        for (const auto task : { ARA_TARGET_TASK_ANALYZE, ARA_TARGET_TASK_OPTIMIZE, ARA_TARGET_TASK_COMMIT })
            if (! processor.dispatchARATargetTask (frozen, task))
                return nullptr;

        return waitForLoads() && frozen->isShownFrozen() ? frozen : nullptr;
    }

    AraTestHost host;
    ARA::ARAAudioSourceRef sourceRef {};
    ARA::ARAAudioModificationRef modificationRef {};
    ARA::ARARegionSequenceRef trackRef {};
    std::vector<ARA::ARAPlaybackRegionRef> clips;
    std::vector<ARA::ARAPlaybackRegionRef> assigned;
    LoudnessAudioProcessor processor { "ZELTest" };
    std::unique_ptr<ARA::Host::PlugInExtensionInstance> instance;
};

// Holds a target's loading lock on another thread (the render thread must not own it), so that
// no load of the target runs meanwhile.
class LoadingLockHeldElsewhere
{
public:
    explicit LoadingLockHeldElsewhere (LoudnessARATarget& target)
    {
        std::promise<void> locked;
        holder = std::async (std::launch::async, [&target, &locked, done = freed.get_future()]
                             {
                                 auto lock = target.lockLoadingResources();
                                 locked.set_value();
                                 done.wait();
                             });
        locked.get_future().wait();
    }

    ~LoadingLockHeldElsewhere() { release(); }

    void release()
    {
        if (! released)
        {
            released = true;
            freed.set_value();
            holder.wait();
        }
    }

private:
    std::promise<void> freed;
    std::future<void> holder;
    bool released = false;
};
