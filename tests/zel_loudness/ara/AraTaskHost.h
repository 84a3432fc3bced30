#pragma once

// A processor bound to a document of one source (1 s of the host's ramp), its modification, a
// track and a clip of the source's first half, for the editor-task and input-change tests.

#include "AraTestHost.h"
#include "AraTestLoading.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "processor/LoudnessAudioProcessor.h"

#include <chrono>
#include <memory>
#include <thread>

struct AraTaskHost
{
    static constexpr double rate = 48000.0;
    static constexpr ARA::ARAPlugInInstanceRoleFlags allRoles =
        ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole | ARA::kARAEditorViewRole;

    AraTaskHost()
    {
        processor.setRateAndBufferSizeDetails (rate, 512);
        sourceRef = host.createSource ("ramp", 48000, rate, 2);
        host.enableAccess (sourceRef, true);
        modificationRef = host.createModification (sourceRef);
        trackRef = host.createTrack ("track");
        clipRef = host.createClip (modificationRef, trackRef, "clip", 0.0, 0.5);
        source = AraTestHost::target<LoudnessARAAudioSource> (sourceRef);
        modification = AraTestHost::target<LoudnessARAAudioModification> (modificationRef);
        track = AraTestHost::target<LoudnessARARegionSequence> (trackRef);
        clip = AraTestHost::target<LoudnessARAPlaybackRegion> (clipRef);
        extension = processor.bindToARA (host.getRef(), allRoles, allRoles);
        if (extension != nullptr)
            view = std::make_unique<ARA::Host::EditorView> (extension);
    }

    ~AraTaskHost()
    {
        view.reset();
        host.destroyController();
    }

    // The target loads for the processor, as a renderer's preparation starts it.
    bool prepare (LoudnessARATarget& target)
    {
        target.prepareRenderer (&processor, nullptr, rate);
        return waitWhileLoading (target);
    }

    void select (std::vector<ARA::ARAPlaybackRegionRef> selected)
    {
        const ARA::ARAViewSelection selection { ARA_IMPLEMENTED_STRUCT_SIZE (ARAViewSelection, timeRange),
                                                selected.size(), selected.data(), 0, nullptr, nullptr };
        view->notifySelection (&selection);
    }

    // Polls until the target's task was collected, as the async update collects it; false once
    // the hang guard's long while has passed.
    static bool collect (LoudnessARATarget& target)
    {
        return ProgressWait::polling ([&target]
                                      {
                                          if (target.getCurrentTask() == ARA_TARGET_TASK_COUNT)
                                              return true;
                                          target.collectFinishedEditorTask();
                                          return false;
                                      });
    }

    // Until the work returned, leaving the task uncollected.
    static bool waitForWork (const LoudnessARATarget& target)
    {
        return ProgressWait::polling ([&target] { return target.isTaskWorkDone(); });
    }

    AraTestHost host;
    ARA::ARAAudioSourceRef sourceRef {};
    ARA::ARAAudioModificationRef modificationRef {};
    ARA::ARARegionSequenceRef trackRef {};
    ARA::ARAPlaybackRegionRef clipRef {};
    LoudnessARAAudioSource* source = nullptr;
    LoudnessARAAudioModification* modification = nullptr;
    LoudnessARARegionSequence* track = nullptr;
    LoudnessARAPlaybackRegion* clip = nullptr;
    LoudnessAudioProcessor processor { "ZELTest" };
    const ARA::ARAPlugInExtensionInstance* extension = nullptr;
    std::unique_ptr<ARA::Host::EditorView> view;
};
