// "Settings Apply and preset reset save and reopen": new settings on a frozen target, applied or
// from a preset, drop its frozen and optimised result, and a reopen brings back what was saved.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "ara/LoudnessARATarget.h"
#include "processor/LoudnessHeldARATarget.h"

#include <cmath>
#include <mutex>
#include <sstream>

// Takes frozen targets through an applied settings change and through preset loads, and checks
// after each that the target passes its input through again and that a reopen restores what the
// archive holds. The test first runs its three targets through one round of freeze, apply, render,
// save, overwrite and reopen. It then works on the clip's target alone with two preset loads, the
// second one after an optimisation. makeARAPresetResetJob supplies the reset for that second load.
// The steps share one document and processor, so every round leaves its settings behind for the
// next.
std::function<void()> LoudnessARATest::makeARAPresetResetJob (Loudness& engine)
{
    // The engine is captured by reference, so the job may only run while that engine is alive.
    return [&engine]
    {
        engine.reset (false, false, false);
        // The level is read after the reset, so the new value lies 6 below what the reset left,
        // not 6 below the level before it.
        engine.setFloatCompared (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, nullptr, araOutputLevel (engine) - 6.0f);
        engine.notifyParametersReloaded();
    };
}

void LoudnessARATest::runARASettingsApplyTest()
{
    // Static, so two runs of this body in one process take turns instead of overlapping.
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Settings Apply", "settings-apply");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    auto& processor = clip.processor;
    auto* audioSourceTarget = clip.audioSourceTarget;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    // Differs from the 512 written before the reopen and the 1024 written at the end of a round,
    // so the value found later shows which step it came from.
    constexpr int appliedBlockSize = 2048;

    const auto setBlockSize = [] (Loudness& engine, int samples)
    { engine.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, nullptr, static_cast<float> (samples)); };
    // The block size in samples as the settings hold it, whatever unit the engine counts its blocks in.
    const auto blockSizeOf = [] (const Loudness& engine) { return static_cast<int> (engine.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE)); };

    // Ends by unfreezing, so the caller gets a target with a commit pending. Both steps are
    // needed: the commit produces the result that the new settings must drop.
    const auto freeze = [&] (LoudnessARATarget* target)
    {
        startARATargetWhenReady (processor, target);
        commitARATarget (processor, target);
        runOnMessageThreadWithin ([&] { processor.unfreezeARATarget (target); }, "unfreezeARATarget");
        ARA_TEST_EXPECT (target->isCommitPending(), "target->isCommitPending()");
    };
    const auto expectPassThrough = [] (LoudnessARATarget* target, const std::string& label)
    {
        const int stage = target->getARATargetStage();
        const bool optimized = target->getLoudness().isOptimized();
        std::ostringstream text;
        text << label << " passes its input through again: stage=" << stage << ", committed=" << (stage == 1)
             << ", optimized=" << optimized;
        ARA_TEST_EXPECT (stage == 0 && ! optimized, text.str());
    };
    // The callback runs after the save and before the reopen, so what it writes is in the live
    // engine but not in the archive. With 2048 saved and 512 written here, finding 2048 afterwards
    // proves that the archive's value won.
    const auto saveAndReopen = [&] (const std::function<void()>& between)
    {
        LoudnessARATestArchive archive;
        ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
        between();
        ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    };

    // Rendered before any target is frozen or changed, so it can stand for the untouched source
    // audio in every later comparison.
    const auto reference = renderARAClipTarget (clip, audioSourceTarget);

    for (int targetIndex = 0; targetIndex < 3; ++targetIndex)
    {
        auto* target = clip.targets[targetIndex];
        auto& engine = target->getLoudness();
        auto* loudness = &engine;
        const std::string label = araTargetLabels[targetIndex];

        freeze (target);
        // The write is handed in as a callable, so the block size changes as part of the
        // processor's apply and not ahead of it.
        runOnMessageThreadWithin ([&] { processor.applySettingsToARATarget (target, [&] { setBlockSize (engine, appliedBlockSize); }); },
                                  "applySettingsToARATarget");
        expectPassThrough (target, label + " after Settings Apply");
        ARA_TEST_EXPECT (blockSizeOf (*loudness) == appliedBlockSize, "loudness->getBlocksize() == appliedBlockSize");
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
        expectRenderMatches (renderARAClipTarget (clip, target), 0, reference, clip.sampleCount,
                             label + " after Settings Apply versus source audio");

        saveAndReopen ([&] { setBlockSize (engine, 512); });
        expectPassThrough (target, label + " reopened after Settings Apply");
        const bool track = target == clip.regionSequenceTarget;
        // The region sequence's block size is not brought back by the reopen, so it keeps the 512
        // written after the save. The other two targets return to the saved 2048.
        const int expected = track ? 512 : appliedBlockSize;
        const int blockSize = blockSizeOf (engine);
        std::ostringstream text;
        text << label << " reopens with " << (track ? "the block size it had" : "the applied block size") << ": " << blockSize
             << " (expected " << expected << ")";
        ARA_TEST_EXPECT (blockSize == expected, text.str());

        // The round leaves 512 or 2048 in this engine. Writing 1024 keeps that from reaching the
        // later rounds.
        runOnMessageThreadWithin ([&] { setBlockSize (engine, 1024); }, "block size");
    }

    // A preset on the clip the processor shows.
    auto& engine = playbackRegionTarget->getLoudness();
    freeze (playbackRegionTarget);
    float presetLevel = 0.0f;
    const auto resetAsPreset = [&] (const std::function<void()>& reset)
    {
        // The bind comes first because the held target is made from the processor, not from a
        // target passed in. Unbinding is left to the caller, which still has values to read.
        processor.bindARATarget (playbackRegionTarget);
        const LoudnessHeldARATarget held (processor);
        processor.runPresetLoad (held, [&reset] (Loudness&) { reset(); });
    };
    runOnMessageThreadWithin (
        [&]
        {
            resetAsPreset ([&]
                           {
                               engine.reset (true, false, false);
                               setBlockSize (engine, 1024);
                               engine.setFloatCompared (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, nullptr, araOutputLevel (engine) - 6.0f);
                               engine.notifyParametersReloaded();
                           });
            // Read in the same message thread call as the load, so no other message can change the
            // level in between.
            presetLevel = araOutputLevel (engine);
            processor.bindARATarget (nullptr);
        },
        "first preset reset");
    expectPassThrough (playbackRegionTarget, "PlaybackRegion after a preset reset");

    // Raises the level by 6 after the save. Were the archive ignored, the level would end at
    // presetLevel + 6, far outside the 0.0001 tolerance.
    saveAndReopen ([&] { adjustARATargetLevel (&engine, 6.0f); });
    expectPassThrough (playbackRegionTarget, "PlaybackRegion reopened after a preset reset");
    {
        const float level = araOutputLevel (engine);
        std::ostringstream text;
        text << "PlaybackRegion reopens with the preset's level: " << level << " (preset " << presetLevel << ")";
        ARA_TEST_EXPECT (std::abs (level - presetLevel) <= 0.0001f, text.str());
    }

    ARA_TEST_EXPECT (waitForARACondition ([&] { return playbackRegionTarget->collectDependencies(); }),
                     "waitForARACondition([&] { return playbackRegionTarget->isReadyToLoad(); })");
    optimizeARATarget (processor, playbackRegionTarget);
    runOnMessageThreadWithin ([&] { processor.markARATargetStateChanged (playbackRegionTarget); }, "markARATargetStateChanged");

    bool loading = false;
    runOnMessageThreadWithin (
        [&]
        {
            resetAsPreset (makeARAPresetResetJob (engine));
            // Sampled right after the preset load, in the same call. Read any later, a load that
            // the reset had started could already be over and go unnoticed.
            loading = playbackRegionTarget->isLoadInProgress();
            processor.bindARATarget (nullptr);
        },
        "second preset reset");
    ARA_TEST_EXPECT (waitForARACondition ([&] { return ! playbackRegionTarget->isLoadInProgress(); }),
                     "waitForARACondition([&] { return !playbackRegionTarget->isLoadInProgress(); })");

    const bool ready = playbackRegionTarget->collectDependencies();
    const int state = engine.getOptimizationState();
    const bool loaded = playbackRegionTarget->getAudioFile().isFileLoaded();
    std::ostringstream text;
    text << "PlaybackRegion after a preset resets its analysis is ready to start one: loading=" << loading << ", ready=" << ready
         << ", state=" << state << ", loaded=" << loaded;
    ARA_TEST_EXPECT (! loading && ready && state == 0 && playbackRegionTarget->getAudioFile().isFileClosed(), text.str());
}
