// "Host parameters reach a clip with no editor open": a clip attached to the processor is what
// the host's parameters show and automate; the processor's own state restore leaves it alone, and
// once detached the host no longer reaches it.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARATarget.h"

#include <cmath>
#include <mutex>
#include <sstream>

// Makes the target's engine the processor's before binding it, and skips that step if the
// processor already uses this engine. The binding is made either way, and both steps run in one
// message-thread call.
void LoudnessARATest::attachARAClip (LoudnessAudioProcessor& processor, LoudnessARATarget* target)
{
    runOnMessageThreadWithin (
        [&]
        {
            if (processor.getLoudness() != &target->getLoudness())
                target->attachToProcessor (&processor);
            processor.bindARATarget (target);
        },
        "attach");
}

// Binding null is what detaches; the test then expects the processor to be back on its default
// engine.
void LoudnessARATest::detachARAClip (LoudnessAudioProcessor& processor)
{
    runOnMessageThreadWithin ([&] { processor.bindARATarget (nullptr); }, "detach");
}

// Changes the parameter as a host would. The setter takes a normalised value from 0 to 1, so the
// level is first converted through the parameter's own range. It runs on the calling thread; the
// test posts it to the message thread.
void LoudnessARATest::automateARAHostLevel (LoudnessAudioProcessor& processor, float level)
{
    auto* parameter = processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (level));
}

void LoudnessARATest::runARAHostParametersWithoutEditorTest()
{
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    auto clip = openARATestSession ("Host Parameters", "host-parameters");
    if (! openARAClipDocument (clip, 4, 1024, false, false))
        return;
    auto& processor = clip.processor;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    auto* clipLoudness = &playbackRegionTarget->getLoudness();
    auto* hostParameter = processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2);
    ARA_TEST_EXPECT (hostParameter != nullptr, "hostParameter != nullptr");

    // Checks the clip's engine and the host's parameter separately, because they should agree
    // while attached and differ once detached. The tolerance leaves room for rounding in the
    // normalised conversion.
    const auto expectLevels = [&] (const std::string& label, float expectedClip, float expectedHost)
    {
        const float clipLevel = araOutputLevel (*clipLoudness);
        const float hostLevel = hostParameter->get();
        std::ostringstream text;
        text << label << ": clip=" << clipLevel << " (expected " << expectedClip << "), host=" << hostLevel << " (expected "
             << expectedHost << ")";
        ARA_TEST_EXPECT (std::abs (clipLevel - expectedClip) <= 0.001f && std::abs (hostLevel - expectedHost) <= 0.001f, text.str());
    };
    const auto automate = [&] (float level) { runOnMessageThreadWithin ([&] { automateARAHostLevel (processor, level); }, "host change"); };

    startARATargetWhenReady (processor, playbackRegionTarget);
    adjustARATargetLevel (clipLoudness, -3.0f);
    // Level A is read back from the engine and the others are derived from it: if A is -5, B is -8
    // and C is -11. Steps of 3 are far above the tolerance of 0.001, so a stale level can't pass
    // for the expected one.
    const float levelA = araOutputLevel (*clipLoudness);
    const float levelB = levelA - 3.0f;
    const float levelC = levelB - 3.0f;
    const auto before = renderARAClipTarget (clip, playbackRegionTarget);

    attachARAClip (processor, playbackRegionTarget);
    // Covers an early exit; after the explicit detach further down it just binds null a second
    // time.
    const ARATestCleanup detach ([&] { detachARAClip (processor); });
    ARA_TEST_EXPECT (processor.getLoudness() == clipLoudness, "processor.getLoudness() == clipLoudness");
    expectLevels ("the host shows the attached clip's settings", levelA, levelA);

    automate (levelB);
    expectLevels ("a host change reaches the clip", levelB, levelB);
    // The drum loop is mostly gaps between short hits: optimised and 3 dB down its render's RMS is
    // about 0.032, which 3 dB less moves by about 0.0093.
    expectRenderDiffers (renderARAClipTarget (clip, playbackRegionTarget), 0, before, clip.sampleCount,
                         "the clip after a host change versus before it", 0.005f);

    // The state is saved at level B and the host then moves to level C before the restore. A
    // restore that reached the clip would bring back B, so finding C in both places shows that it
    // was left alone.
    juce::MemoryBlock state;
    runOnMessageThreadWithin ([&] { processor.getStateInformation (state); }, "getStateInformation");
    automate (levelC);
    runOnMessageThreadWithin ([&] { processor.setStateInformation (state.getData(), static_cast<int> (state.getSize())); },
                              "setStateInformation");
    expectLevels ("a plug-in state restore leaves the clip", levelC, levelC);

    detachARAClip (processor);
    ARA_TEST_EXPECT (processor.getLoudness() == &processor.getLoudnessDefault(), "processor.getLoudness() == &processor.getLoudnessDefault()");
    // Level A differs from the clip's current C, so the two sides must now part: the host
    // parameter follows to A while the clip stays at C.
    automate (levelA);
    expectLevels ("a host change once the clip is detached", levelC, levelA);
}
