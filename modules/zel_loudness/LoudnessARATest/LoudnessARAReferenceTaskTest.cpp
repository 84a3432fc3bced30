// "Reference file read on a thread of its own": a clip reads a reference distribution as its
// editor task, one at a time, only while it is analysed and not optimised; a stop ends the read
// without a reference, and the host may destroy the clip while its read runs.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARATarget.h"
#include "engine/LoudnessDistributionType.h"
#include "engine/LoudnessInstalledReference.h"
#include "params/PluginParameterIndex.h"

#include <mutex>
#include <sstream>

namespace
{
// Compares by the order of the enumerators: any state after ANALYZING counts as analysed, while
// ANALYZING itself does not. Reordering the enumeration would change the answer.
bool isAnalyzed (Loudness& engine)
{
    return engine.getOptimizationState() > LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING;
}

// Uses the same ordering rule as isAnalyzed, so an optimisation that is still running does not
// count.
bool isOptimized (Loudness& engine)
{
    return engine.getOptimizationState() > LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING;
}

// An installed reference is recognised by its name; an empty name means there is none.
bool hasReference (Loudness& engine)
{
    return LoudnessInstalledReference::name (engine).isNotEmpty();
}

// The Start (task 0) begun as a task once the clip may start, and waited for; true when the clip
// is analysed after it.
bool analyzeByTask (LoudnessAudioProcessor& processor, LoudnessARATarget* target)
{
    const bool begun = LoudnessARATest::beginARATargetTaskWhenReady (processor, target, ARA_TARGET_TASK_ANALYZE);
    // The wait is skipped when the task never began, so a refused start returns false at once.
    const bool ended = begun && LoudnessARATest::waitForARATargetTask (target);
    return ended && isAnalyzed (target->getLoudness());
}
} // namespace

// Runs two sessions. The first, in a block of its own so that its clip is gone before the next
// opens, tries the read in each state of the clip; the second deletes a clip under a running read.
void LoudnessARATest::runARAReferenceTaskTest()
{
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    // The path is relative to the working directory, so the tests must be started from the
    // directory that holds "test". Checking the file first keeps a wrong directory from looking
    // like a failed read.
    const auto referenceFile = juce::File::getCurrentWorkingDirectory().getChildFile ("test/pink-noise-5s-stereo.wav");
    const auto referencePath = referenceFile.getFullPathName();
    ARA_TEST_EXPECT (referenceFile.existsAsFile(), "referenceFile.existsAsFile()");

    {
        auto clip = openARATestSession ("Reference Task", "reference-task");
        if (! openARAClipDocument (clip, 4, 1024, false, false))
            return;
        auto& processor = clip.processor;
        auto* target = clip.playbackRegionTarget;
        auto& loudness = target->getLoudness();
        const auto beginRead = [&] { return processor.beginARATargetReferenceLoad (target, referencePath); };

        // Starts as true, the wrong answer, so that only a real refusal from beginRead can satisfy
        // the check.
        bool begun = true;
        runOnMessageThreadWithin ([&] { begun = beginRead(); }, "reference read before the analysis");
        ARA_TEST_EXPECT (! begun && ! target->isTaskRunning(), "no reference is read for a clip that is not analyzed");

        ARA_TEST_EXPECT (analyzeByTask (processor, target), "analyzed");

        runOnMessageThreadWithin ([&] { loudness.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, LOUDNESS_DISTRIBUTION_REFERENCE, false); },
                                  "distribution type");
        // Choosing the reference distribution type must not install a reference by itself, or the
        // cancelled read below could not be told from a finished one.
        ARA_TEST_EXPECT (! hasReference (loudness), "!loudness->hasReferenceDistributionForAnalysis()");

        {
            runOnMessageThreadWithin (
                [&]
                {
                    // The read is begun and cancelled in one job, so no other message-thread work
                    // comes between the two calls. Afterwards the task must have ended, no
                    // reference may be installed, and the earlier analysis must still stand.
                    begun = beginRead();
                    target->requestTaskCancel();
                },
                "cancelled reference read");
            const bool ended = waitForARATargetTask (target);
            std::ostringstream text;
            text << "cancelled reference read: begun=" << begun << ", ended=" << ended << ", hasReference=" << hasReference (loudness)
                 << ", analyzed=" << isAnalyzed (loudness);
            ARA_TEST_EXPECT (begun && ended && ! hasReference (loudness) && isAnalyzed (loudness), text.str());
        }

        {
            // Both flags start with the failing value, so a job that did not run cannot pass.
            bool shown = false;
            bool begunSecond = true;
            runOnMessageThreadWithin (
                [&]
                {
                    // The second request follows the first within the same job and must be
                    // refused, because a clip takes one task at a time. The current task is read
                    // in between to show that the first request is the one running.
                    begun = beginRead();
                    shown = target->getCurrentTask() == ARA_TARGET_TASK_LOAD_REFERENCE;
                    begunSecond = beginRead();
                },
                "reference read");
            const bool ended = waitForARATargetTask (target);
            const auto name = LoudnessInstalledReference::name (loudness);
            const bool taken = name == referenceFile.getFileName();
            std::ostringstream text;
            text << "reference read on a thread of its own: begun=" << begun << ", shown=" << shown << ", begunSecond=" << begunSecond
                 << ", ended=" << ended << ", taken=" << taken << ", name=" << name;
            ARA_TEST_EXPECT (begun && shown && ! begunSecond && ended && taken, text.str());
        }

        {
            // The optimisation comes after the reference was taken, as it needs one for the chosen
            // distribution type. It must also end as optimised, because the refusal tested next
            // depends on that state.
            const bool begunOptimization = beginARATargetTaskWhenReady (processor, target, ARA_TARGET_TASK_OPTIMIZE);
            const bool optimized = begunOptimization && waitForARATargetTask (target) && isOptimized (loudness);
            bool begunOptimized = true;
            runOnMessageThreadWithin ([&] { begunOptimized = beginRead(); }, "reference read after the optimisation");
            std::ostringstream text;
            text << "optimization to a reference read on a thread of its own: optimized=" << optimized
                 << ", begunOptimized=" << begunOptimized;
            ARA_TEST_EXPECT (optimized && ! begunOptimized, text.str());
        }
        stopARATargets (processor, { target });
    }

    auto clip = openARATestSession ("Reference Task Delete", "reference-task-delete");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    auto* target = clip.playbackRegionTarget;
    ARA_TEST_EXPECT (analyzeByTask (clip.processor, target), "analyzed");
    bool begun = false;
    runOnMessageThreadWithin (
        [&]
        {
            // Begin and deletion share one job, so the host's deletion meets the read just after
            // it started. From here on target must not be used; only the begun flag is checked.
            begun = clip.processor.beginARATargetReferenceLoad (target, referencePath);
            clip.deleteClip();
        },
        "reference read and clip deletion");
    ARA_TEST_EXPECT (begun, "reference read begins on a clip the host then deletes");
    // An empty job gives message-thread work posted by the deletion its turn while the session
    // still exists.
    runOnMessageThreadWithin ([] {}, "after the deletion");
}
