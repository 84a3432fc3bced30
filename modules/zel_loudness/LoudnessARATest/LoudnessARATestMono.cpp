// The mono tests of "ARA Audio Source": a mono source in a stereo host plays in both channels at
// every level and stage, and an engine prepared for stereo analyses one channel as it analyses
// two identical ones.

#include "LoudnessARATest/ARATestExpect.h"
#include "LoudnessARATest/LoudnessARATest.h"

#include "LoudnessARATest/ARATestFaults.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <mutex>
#include <sstream>

// Takes each of the three levels through not started, started, frozen and reopened, rendering at
// every stage, then checks separately that a mono clip leaves the instance's bus layouts alone.
// Channel and level failures are gathered and reported together after the loop, while a failed
// wait, save or reopen is reported where it happens.
void LoudnessARATest::runARAMonoSourceTest()
{
    // Static, so two runs of this test in one process take turns.
    static std::mutex testMutex;
    const std::lock_guard<std::mutex> testLock (testMutex);
    auto clip = openARATestSession ("Mono Source", "mono-source");
    if (! openARAClipDocument (clip, 4, 1024, true, false))
        return;

    auto& processor = clip.processor;
    // The instance is bound back to its own engine on every way out.
    struct Unbind
    {
        LoudnessAudioProcessor& processor;
        ~Unbind()
        {
            // Nothing may escape a destructor: it is implicitly noexcept, and it may be running
            // because a failed expectation is already unwinding. The guard is declared after clip,
            // so it unbinds while the session still exists.
            try
            {
                runOnMessageThreadWithin ([this] { processor.bindARATarget (nullptr); }, "unbind the instance");
            }
            catch (...)
            {
            }
        }
    } unbind { processor };

    std::ostringstream failures;
    // Renders the target, notes a failure under the label and returns the render, so one stage can
    // be the reference for later ones.
    const auto bothChannels = [&] (LoudnessARATarget* target, const std::string& label, const juce::AudioBuffer<float>* reference)
    {
        auto render = renderARAClipTarget (clip, target);
        const int count = clip.sampleCount;
        float channelDelta = 0.0f;
        for (int i = 0; i < count; ++i)
            channelDelta = std::max (channelDelta, std::abs (render.getSample (0, i) - render.getSample (1, i)));
        // A cleared or empty render counts as peak 0, which fails the test below; silence would
        // otherwise pass, since its two channels are equal.
        const float leftPeak = render.hasBeenCleared() || count <= 0 ? 0.0f : render.getMagnitude (0, 0, count);
        // With no reference the delta is set to 1.0, which always passes the 0.001 limit; only the
        // stages after the first must differ from the input.
        const float inputDelta = reference != nullptr ? getRenderDelta (render, 0, *reference, count).peak : 1.0f;
        // The channels must match exactly, without tolerance. A render with leftPeak 0.2,
        // channelDelta 0 and delta 0.0005 is reported, because it is too close to the unprocessed
        // one.
        if (! (leftPeak > 0.001f && channelDelta == 0.0f && inputDelta > 0.001f))
            failures << label << " (leftPeak=" << leftPeak << ", channelDelta=" << channelDelta << ", delta from input=" << inputDelta
                     << "); ";
        return render;
    };

    for (int level = 0; level < 3; ++level)
    {
        const std::string name = levelNames[level];
        auto* target = clip.targets[level];
        // For the playback region, readiness is awaited on the audio modification; the other
        // levels are awaited on themselves. The cast gives both branches one pointer type.
        LoudnessARATarget* resultTarget = target == clip.playbackRegionTarget ? static_cast<LoudnessARATarget*> (clip.audioModificationTarget)
                                                                              : target;

        // Taken before anything is started at this level, so it serves as the input that the three
        // later stages are compared with.
        const auto notStarted = bothChannels (target, name + " not started", nullptr);
        runOnMessageThreadWithin ([&]
                                  {
                                      processor.prepareToPlay (clip.sampleRate, 1024);
                                      processor.bindARATarget (target);
                                  },
                                  "bind the instance");
        startARATargetWhenReady (processor, target);
        const auto started = bothChannels (target, name + " started", &notStarted);
        commitARATargetWhenReady (processor, target);
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ resultTarget }), "waitUntilARATargetsReady({ resultTarget })");
        const auto frozen = bothChannels (target, name + " frozen", &notStarted);

        LoudnessARATestArchive archive;
        ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
        ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.audioSourceTarget, clip.regionSequenceTarget, resultTarget }),
                         "waitUntilARATargetsReady({ audioSourceTarget, regionSequenceTarget, resultTarget })");
        // Rendered only after the source and the sequence are ready as well as the result, since
        // reopening restores them all from the archive.
        const auto reopened = bothChannels (target, name + " reopened frozen", &notStarted);
        // The reopened render is the yardstick for both earlier ones, so live processing, the
        // Freeze and its restored copy have to agree.
        expectRenderMatches (started, 0, reopened, clip.sampleCount, name + " started, against its reopened Freeze");
        expectRenderMatches (frozen, 0, reopened, clip.sampleCount, name + " frozen, against its reopened Freeze");

        // Stops and unbinds before the next level, whose first render has to be an unprocessed
        // one.
        stopARATargets (processor, { target });
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
        runOnMessageThreadWithin ([&] { processor.bindARATarget (nullptr); }, "unbind the instance");
    }
    ARA_TEST_EXPECT (failures.str().empty(), "mono source plays in both channels at every stage, except: " + failures.str());

    // Recorded before the clip is started and reopened, to be compared with the layouts read at
    // the end. They must be stereo, or the comparison would say nothing about a mono clip in a
    // stereo host.
    juce::AudioChannelSet hostInputLayout, hostOutputLayout;
    runOnMessageThreadWithin ([&]
                              {
                                  processor.bindARATarget (clip.playbackRegionTarget);
                                  hostInputLayout = processor.getChannelLayoutOfBus (true, 0);
                                  hostOutputLayout = processor.getChannelLayoutOfBus (false, 0);
                              },
                              "bind the instance to the clip");
    ARA_TEST_EXPECT (hostInputLayout == juce::AudioChannelSet::stereo() && hostOutputLayout == juce::AudioChannelSet::stereo(),
                     "hostInputLayout == AudioChannelSet::stereo() && hostOutputLayout == AudioChannelSet::stereo()");

    startARATargetWhenReady (processor, clip.playbackRegionTarget);
    commitARATargetWhenReady (processor, clip.playbackRegionTarget);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.audioModificationTarget }), "waitUntilARATargetsReady({ audioModificationTarget })");
    LoudnessARATestArchive archive;
    ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
    ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.audioSourceTarget, clip.audioModificationTarget }),
                     "waitUntilARATargetsReady({ audioSourceTarget, audioModificationTarget })");

    // Updates playback with the instance after the reopen, so the layouts below are read once the
    // restored clip has been attached and is ready.
    runOnMessageThreadWithin ([&] { clip.playbackRegionTarget->updatePlayback (&processor, false); }, "update the clip's playback");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.playbackRegionTarget }), "waitUntilARATargetsReady({ playbackRegionTarget })");
    juce::AudioChannelSet input, output;
    runOnMessageThreadWithin ([&]
                              {
                                  input = processor.getChannelLayoutOfBus (true, 0);
                                  output = processor.getChannelLayoutOfBus (false, 0);
                              },
                              "read the bus layouts");
    ARA_TEST_EXPECT (input == hostInputLayout && output == hostOutputLayout,
                     "instance attached to a mono clip keeps the host's bus layouts: input=" + input.getDescription().toStdString()
                         + ", output=" + output.getDescription().toStdString());
}

//==================================================================================================
void LoudnessARATest::runARAMonoSourceAnalysisTest()
{
    // 400 times the 1024 set as block size below, or about 8.53 seconds at 48000 Hz.
    constexpr int length = 409600;
    juce::AudioBuffer<float> mono (1, length);
    // A new AudioBuffer does not clear its samples, and the loop starts at 1, so the first sample
    // is set by hand; the sine is 0 there anyway.
    mono.setSample (0, 0, 0.0f);
    // The factor is an angular frequency: 6264.336 / (2 * pi) is about 997 Hz, at a peak of 0.1.
    for (int i = 1; i < length; ++i)
        mono.setSample (0, i, 0.1f * std::sin (static_cast<float> (i) * 6264.3359375f / 48000.0f));
    juce::AudioBuffer<float> stereo (2, length);
    stereo.copyFrom (0, 0, mono, 0, 0, length);
    stereo.copyFrom (1, 0, mono, 0, 0, length);
    // Lowers the second channel's peak from 0.1 to 0.05, so that the channels are no longer
    // identical and the final comparison has a difference to find.
    if (ARATestFaults::isActive (ARATestFaults::HALF_LEVEL_STEREO_COPY))
        stereo.applyGain (1, 0, length, 0.5f);

    // Builds a new engine per call, so nothing carries over from one buffer to the next. Both are
    // prepared for stereo; only the buffer's channel count differs. The analysis gets a copy,
    // which leaves the caller's buffer as it was.
    const auto analyse = [] (const juce::AudioBuffer<float>& buffer)
    {
        Loudness loudness;
        loudness.PluginParams::setSampleRate (48000.0f);
        loudness.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
        loudness.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, nullptr, 1024.0f);
        prepareARATestEngine (loudness, juce::AudioChannelSet::stereo(), 48000.0);
        auto copy = buffer;
        ARA_TEST_EXPECT (loudness.fastAnalyze (copy), "loudness.fastAnalyze(buffer)");
        // The lambda returns by value, and the lock is released only after that value has been
        // made, so the timeline is copied under its mutex and outlives the local engine.
        const std::lock_guard<std::shared_mutex> lock (loudness.getTimelineMutex());
        return loudness.getTimeline();
    };
    const auto monoTimeline = analyse (mono);
    const auto stereoTimeline = analyse (stereo);
    // Checked first, because two empty timelines could compare equal without anything having been
    // analysed.
    ARA_TEST_EXPECT (monoTimeline.getBlockCount() > 0, "monoTimeline.getBlockCount() > 0");
    ARA_TEST_EXPECT (monoTimeline == stereoTimeline, "monoTimeline == stereoTimeline");
}
