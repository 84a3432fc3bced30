// "Level state changes, played by the editor's instance or another": at each level of a one-clip
// document the editor starts, stops, freezes and unfreezes the target, and after every change the
// document plays its input or its first live pass, through the editor's instance and through one
// that never receives a change itself.

#include "LoudnessARATest/ARATestExpect.h"
#include "LoudnessARATest/LoudnessARATest.h"

#include "LoudnessARATest/ARARenderCallbacks.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "engine/Loudness.h"

#include <mutex>

// Runs the same script twice, each time on a fresh document: once the editor's instance renders,
// once a second instance does. Two renders per level serve as references: the input before Start
// and the first live pass. Each later state must reproduce one of them, so a change that reaches
// only the instance that made it fails in the second pass.
void LoudnessARATest::runARAStateChangeTest()
{
    static std::mutex testMutex;
    const std::lock_guard<std::mutex> testLock (testMutex);

    struct Pass
    {
        const char* instanceLabel;
        const char* id;
        bool separateInstance;
    };
    for (const auto& pass : { Pass { "played by the editor's instance", "state-changes", false },
                              Pass { "played by another instance", "state-changes-separate", true } })
    {
        auto clip = openARATestSession ("State Changes", pass.id);
        if (! openARAClipDocument (clip, 4, 1024, false, false))
            return;
        auto& editor = clip.processor;

        // This instance is never bound to a target or given a task. It gets only a rate and block
        // size, so what it plays must come from state held by the targets.
        LoudnessAudioProcessor second ("ZELTest");
        second.setRateAndBufferSizeDetails (clip.sampleRate, 1024);
        // The editor's instance goes back to its own engine, and the second instance lets go of the
        // targets, on every way out.
        struct Teardown
        {
            ARAClipDocument& clip;
            LoudnessAudioProcessor& second;
            ~Teardown()
            {
                try
                {
                    // Runs before the second instance is destroyed, because teardown is declared
                    // after it. The targets therefore drop their hold on that instance while it
                    // still exists.
                    runOnMessageThreadWithin ([this]
                                              {
                                                  clip.processor.bindARATarget (nullptr);
                                                  for (auto* target : clip.targets)
                                                      target->releaseProcessor (&second);
                                                  // The modification's target is not among the three
                                                  // levels under test, so it is released separately.
                                                  clip.audioModificationTarget->releaseProcessor (&second);
                                              },
                                              "tear the pass down");
                }
                catch (...)
                {
                }
            }
        } teardown { clip, second };
        // Being declared last, the renderer is destroyed first, before the teardown releases the
        // processors. A null second argument leaves the playing to the editor's instance.
        ARAClipRenderer renderer (clip, pass.separateInstance ? &second : nullptr);

        // Waits for the targets before it renders, so a load or task still under way cannot be
        // mistaken for a wrong state. The modification is waited for only when it has a stored
        // result.
        const auto renderState = [&]
        {
            ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.targets[0], clip.targets[1], clip.targets[2] }),
                             "waitUntilARATargetsReady({ targets[0], targets[1], targets[2] })");
            if (clip.audioModificationTarget->hasPersistentResult())
                ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.audioModificationTarget }),
                                 "waitUntilARATargetsReady({ clip.audioModificationTarget })");
            return renderARABlocks (clip.layoutChannelCount, clip.paddedSampleCount, 1024, playRendererCallback (renderer));
        };
        // The && skips the wait when the task could not begin, and the caller sees false in both
        // cases.
        const auto runTask = [&] (LoudnessARATarget* target, ARATargetTask task)
        { return beginARATargetTaskWhenReady (editor, target, task) && waitForARATargetTask (target); };
        const auto startTarget = [&] (LoudnessARATarget* target)
        {
            // A Start is two tasks in order: the optimizer runs only after the analysis has
            // succeeded.
            const bool started = runTask (target, ARA_TARGET_TASK_ANALYZE) && runTask (target, ARA_TARGET_TASK_OPTIMIZE);
            ARA_TEST_EXPECT (started, "started");
        };
        const auto freezeTarget = [&] (LoudnessARATarget* target)
        { ARA_TEST_EXPECT (runTask (target, ARA_TARGET_TASK_COMMIT), "runTask(target, ARA_TARGET_TASK_COMMIT)"); };
        const auto unfreezeTarget = [&] (LoudnessARATarget* target)
        { runOnMessageThreadWithin ([&] { editor.unfreezeARATarget (target); }, "unfreeze the target"); };

        for (int level = 0; level < 3; ++level)
        {
            auto* target = clip.targets[level];
            const auto levelLabel = std::string (levelNames[level]) + " " + pass.instanceLabel;
            const auto expectStateRender = [&] (const juce::AudioBuffer<float>& reference, const std::string& label)
            {
                const auto render = renderState();
                // Two silent renders would match each other, so a minimum peak is required before
                // the comparison counts.
                const float peak = render.hasBeenCleared() ? 0.0f : render.getMagnitude (0, clip.sampleCount);
                ARA_TEST_EXPECT (peak > 0.001f, levelLabel + " " + label + " is not silent: peak=" + std::to_string (static_cast<double> (peak)));
                expectRenderMatches (render, 0, reference, clip.sampleCount, levelLabel + " " + label);
            };

            runOnMessageThreadWithin ([&] { editor.bindARATarget (target); }, "bind the editor's instance");
            // Taken before Start. Each round ends with its level stopped, so the next level's
            // input is free of the previous level's processing.
            const auto inputRender = renderState();
            startTarget (target);
            renderState();
            // Moves the level after Start so that the processing is clearly audible against the
            // input. The reference is rendered after this change, so each later state must also
            // have kept the adjustment.
            adjustARATargetLevel (&target->getLoudness(), 3.0f);
            const auto startedRender = renderState();
            const auto delta = getRenderDelta (startedRender, 0, inputRender, clip.sampleCount).peak;
            // If the started render equalled the input, the checks below could not tell a stopped
            // level from a started one.
            ARA_TEST_EXPECT (delta > 0.001f,
                             levelLabel + " started plays its processing: delta from input=" + std::to_string (static_cast<double> (delta)));

            // The script now visits each transition. Stop has to bring the input back exactly as
            // it was, and a new Start has to repeat the first one, adjustment included.
            stopARATargets (editor, { target });
            expectStateRender (inputRender, "stopped, against its input");
            startTarget (target);
            expectStateRender (startedRender, "started again after Stop, against its first Start");
            freezeTarget (target);
            expectStateRender (startedRender, "frozen, against its live pass");
            unfreezeTarget (target);
            expectStateRender (startedRender, "unfrozen, against its live pass");
            freezeTarget (target);
            expectStateRender (startedRender, "frozen again, against its live pass");
            // Unfreeze leads back to the live pass and not to the input, so a Stop is still needed
            // before the input is expected again.
            unfreezeTarget (target);
            stopARATargets (editor, { target });
            expectStateRender (inputRender, "stopped after Unfreeze, against its input");
            startTarget (target);
            expectStateRender (startedRender, "started again after an Unfreeze and Stop, against its first Start");
            // Leaves the level stopped and the editor unbound, which is the state the next level's
            // input render starts from.
            stopARATargets (editor, { target });
            runOnMessageThreadWithin ([&] { editor.bindARATarget (nullptr); }, "unbind the editor's instance");
        }
    }
}
