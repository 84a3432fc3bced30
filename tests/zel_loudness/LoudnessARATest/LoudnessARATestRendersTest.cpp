// The ARA fixture's renders and yardsticks: the block loop under every whole-clip render, the
// renders of a clip through the playback path against the recording itself, the clip renderer's
// teardown, the render comparisons at their limits, and the state-change counter under threads.
#include "LoudnessARATest/LoudnessARATest.h"

#include "LoudnessARATest/ARARenderCallbacks.h"

#include "../LoudnessTest/SuiteFailure.h"
#include "../LoudnessTest/SuiteRecordings.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"

#include "ProgressWait.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Fills each channel explicitly, because a new juce::AudioBuffer of a given size has undefined
// contents. The fill through getWritePointer also takes away the buffer's cleared flag, so even a
// buffer of 0.0f counts as written samples.
juce::AudioBuffer<float> constant (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int channel = 0; channel < channels; ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), value, samples);
    return buffer;
}

// Renders 1000 samples in blocks of 512 from time 100. That needs two blocks, at 100 and at 100 +
// 512 = 612, of which the second contributes the last 488 samples.
TEST (LoudnessARATestRenders, TheBlockLoopHandsOutPlayingBlocksAndCopiesTheirSamplesOrSilence)
{
    std::vector<juce::int64> times;
    // Each block is filled with its own time; a block left clear comes out silent.
    const auto render = LoudnessARATest::renderARABlocks (
        2, 1000, 512,
        [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
        {
            EXPECT_TRUE (position.getIsPlaying());
            // hasBeenCleared reads a flag that clear() sets and getWritePointer resets, so it has
            // to be asked before the fill below.
            EXPECT_TRUE (block.hasBeenCleared()) << "every block starts cleared";
            const auto time = *position.getTimeInSamples();
            times.push_back (time);
            // Only the first block is written. The second returns untouched, and its part of the
            // render has to come out as zeros rather than as a repeat of the first block.
            if (time == 100)
                for (int channel = 0; channel < 2; ++channel)
                    juce::FloatVectorOperations::fill (block.getWritePointer (channel), 0.5f, block.getNumSamples());
        },
        100);
    EXPECT_EQ (times, (std::vector<juce::int64> { 100, 612 }));
    ASSERT_EQ (render.getNumSamples(), 1000);
    for (int channel = 0; channel < 2; ++channel)
    {
        // A range whose two ends are equal proves that each sample in the stretch has that value.
        // The two stretches, 512 and 488 samples, cover the whole render without a gap.
        EXPECT_EQ (juce::FloatVectorOperations::findMinAndMax (render.getReadPointer (channel, 0), 512), juce::Range<float> (0.5f, 0.5f));
        EXPECT_EQ (juce::FloatVectorOperations::findMinAndMax (render.getReadPointer (channel, 512), 488), juce::Range<float> (0.0f, 0.0f));
    }

    // With no samples to render the callback must not be called at all, and the result is an empty
    // buffer.
    EXPECT_EQ (LoudnessARATest::renderARABlocks (2, 0, 512, [] (auto&, const auto&) { FAIL() << "no block for no samples"; }).getNumSamples(), 0);
    // Ten samples need one block, so the empty callback is really called and std::function throws.
    EXPECT_THROW (LoudnessARATest::renderARABlocks (2, 10, 512, {}), std::bad_function_call);
}

TEST (LoudnessARATestRenders, DeltasAndComparisonsHoldAtTheirLimitsAndSayWhatTheyMeasured)
{
    const auto zeros = constant (2, 100, 0.0f);
    // A constant difference has an RMS equal to itself: the root of the mean of 0.0025 squared is
    // 0.0025. The same value therefore serves as expected peak and expected RMS.
    const auto atLimit = constant (2, 100, 0.0025f);
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> b;
        int count;
        float peak;
        double rms;
    };
    // The "no samples" case passes two different buffers with a count of 0. The delta must then be
    // zero in both measures, not the result of a division by zero.
    for (const auto& c : { Case { "equal", zeros, 100, 0.0f, 0.0 }, Case { "no samples", atLimit, 0, 0.0f, 0.0 },
                           Case { "constant difference", atLimit, 100, 0.0025f, 0.0025 } })
    {
        const auto delta = LoudnessARATest::getRenderDelta (zeros, 0, c.b, c.count);
        // The peak is compared exactly, since subtracting from zero loses nothing. The RMS gets a
        // tolerance because 0.0025f widened to double is not quite the double 0.0025.
        EXPECT_EQ (delta.peak, c.peak) << c.what;
        EXPECT_NEAR (delta.rms, c.rms, 1e-9) << c.what;
    }

    // An offset reads a later part of a.
    auto ramp = constant (1, 10, 0.0f);
    for (int i = 0; i < 10; ++i)
        ramp.setSample (0, i, static_cast<float> (i));
    // The tail holds 6, 7, 8, 9, which are samples 6 to 9 of the ramp. Read at offset 6 the two
    // agree exactly; if the offset were ignored, each pair would differ by 6.
    auto tail = constant (1, 4, 0.0f);
    for (int i = 0; i < 4; ++i)
        tail.setSample (0, i, static_cast<float> (6 + i));
    EXPECT_EQ (LoudnessARATest::getRenderDelta (ramp, 6, tail, 4).peak, 0.0f);

    // A single sample of 0.01 in 10000 keeps the RMS far below its limit: the peak alone decides.
    auto peakAt = [] (float peak)
    {
        auto buffer = constant (1, 10000, 0.0f);
        buffer.setSample (0, 5000, peak);
        return buffer;
    };
    const auto silence = constant (1, 10000, 0.0f);
    // The limit itself still passes: a peak of exactly 0.01 gives no failure text, while 0.0101 in
    // the next check does.
    EXPECT_EQ (failureOf ([&] { LoudnessARATest::expectRenderMatches (peakAt (0.01f), 0, silence, 10000, "at the limit"); }), "");
    const auto above = failureOf ([&] { LoudnessARATest::expectRenderMatches (peakAt (0.0101f), 0, silence, 10000, "above"); });
    // One sample of 0.0101 in 10000 has an RMS of 0.0101 / sqrt(10000) = 0.000101. The text must
    // show both measured values beside their limits, so a change to its format has to be repeated
    // here.
    EXPECT_NE (above.find ("above: peakDelta=0.0101/0.01, rmsDelta=0.000101/0.0025"), std::string::npos) << above;

    // The minimum is inclusive too: the buffers lie 0.0025 apart in RMS and the required
    // difference is 0.0025.
    EXPECT_EQ (failureOf ([&] { LoudnessARATest::expectRenderDiffers (atLimit, 0, zeros, 100, "apart", 0.0025f); }), "");
    const auto same = failureOf ([&] { LoudnessARATest::expectRenderDiffers (zeros, 0, zeros, 100, "same", 0.001f); });
    EXPECT_NE (same.find ("same: rmsDelta=0 (minimum 0.001)"), std::string::npos) << same;
}

TEST (LoudnessARATestRenders, TheBestOffsetFindsABlockOfDelayAndPrefersTheEarlierOnATie)
{
    // The signal fills only the first 3072 samples and leaves 1024 of silence behind it. Moved
    // 1024 later it still fits whole into 4096 samples, so no part of the sine is cut off.
    auto reference = constant (2, 4096, 0.0f);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 3072; ++i)
            reference.setSample (channel, i, std::sin (0.01f * static_cast<float> (i)) * 0.5f);
    auto delayed = constant (2, 4096, 0.0f);
    for (int channel = 0; channel < 2; ++channel)
        delayed.copyFrom (channel, 1024, reference, channel, 0, 3072);

    const auto late = LoudnessARATest::findBestRenderOffset (reference, delayed);
    // A positive offset means that the second buffer runs late. The delayed samples are exact
    // copies, which is why the peak at the best offset can be compared with exactly zero.
    EXPECT_EQ (late.offset, 1024);
    EXPECT_EQ (late.peak, 0.0f);
    const auto same = LoudnessARATest::findBestRenderOffset (reference, reference);
    EXPECT_EQ (same.offset, 0);
    const auto silent = LoudnessARATest::findBestRenderOffset (constant (2, 4096, 0.0f), constant (2, 4096, 0.0f));
    // Two silent buffers match equally well at each offset tried, so the tie goes to the earliest
    // one, 1024 samples before the reference.
    EXPECT_EQ (silent.offset, -1024);
    EXPECT_EQ (silent.peak, 0.0f);
}

TEST (LoudnessARATestRenders, TheStateChangeCounterCountsOnlyNonParameterStateFromTwoThreads)
{
    LoudnessARATest::ARAStateChangeCounter counter;
    constexpr int changesPerThread = 20000;
    // Each of the two details carries a single kind of change, so the total shows which kind was
    // counted.
    const auto changed = juce::AudioProcessorListener::ChangeDetails{}.withNonParameterStateChanged (true);
    const auto infoOnly = juce::AudioProcessorListener::ChangeDetails{}.withParameterInfoChanged (true);
    auto report = [&]
    {
        for (int i = 0; i < changesPerThread; ++i)
        {
            // The counter is called with a null processor here, so it has to judge by the change
            // details alone.
            counter.audioProcessorChanged (nullptr, changed);
            counter.audioProcessorChanged (nullptr, infoOnly);
        }
    };
    std::thread first (report);
    std::thread second (report);
    first.join();
    second.join();
    // Two threads with 20000 state changes each give 40000. Counting the parameter info changes as
    // well would give 80000, and an increment that was not atomic could lose some and end below
    // 40000. Both threads are joined first, so the count is final.
    EXPECT_EQ (counter.count.load(), 2 * changesPerThread);
}

// Gives each test an open clip document and the recording it was made from, as the yardstick for
// renders. Members are built in the order of declaration and destroyed in reverse: the recordings
// folder is set up before the fixture and outlasts it, and the clip goes before the fixture that
// opened it.
class LoudnessARATestClipRenders : public testing::Test
{
protected:
    void SetUp() override
    {
        // failureOf turns a failed check of the fixture into text, so "" means that the document
        // opened. A fatal failure here keeps the test body from running on a clip that is not
        // open.
        ASSERT_EQ (failureOf ([&] { fixture.openARAClipDocument (clip, 4, 1024, false, false); }), "");
        // The buffer has the padded length, but only sampleCount samples are read into it.
        // Clearing it first makes the padding silent instead of undefined.
        recording.setSize (2, clip.paddedSampleCount);
        recording.clear();
        ASSERT_TRUE (clip.audioSourceHost.readSamples (recording, clip.sampleCount));
    }

    const InRecordingsFolder inRecordings;
    LoudnessARATest fixture;
    LoudnessARATest::ARAClipDocument clip { "Renders", "renders" };
    juce::AudioBuffer<float> recording;
};

using LoudnessARATestClipRendersInSelfTestRun = InSelfTestRun<LoudnessARATestClipRenders>;

TEST_F (LoudnessARATestClipRendersInSelfTestRun, EveryLevelOfAClipNobodyStartedPlaysTheRecordingItself)
{
    for (auto* target : { clip.targets[0], clip.targets[1], clip.targets[2] })
    {
        // A render reads the target as it is at that moment, so each target has to be ready before
        // its render is compared.
        ASSERT_TRUE (LoudnessARATest::waitUntilARATargetsReady ({ target }));
        const auto render = LoudnessARATest::renderARAClipTarget (clip, target);
        ASSERT_EQ (render.getNumSamples(), clip.paddedSampleCount);
        EXPECT_EQ (failureOf ([&] { LoudnessARATest::expectRenderMatches (recording, 0, render, clip.sampleCount, "level"); }), "");
        // Guards the comparison above: two silent buffers would match as well.
        EXPECT_GT (render.getMagnitude (0, clip.sampleCount), 0.1f) << "the recording is no silence";
    }

    // The source as all its clips play it: the one clip, block by block.
    juce::AudioBuffer<float> block (2, 1024);
    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying (true);
    // The block starts at sample 4096, so it must equal samples 4096 to 5119 of the recording,
    // which has to be at least that long.
    position.setTimeInSamples (4096);
    LoudnessARATest::renderARATargetBlock (clip.audioSourceTarget, clip.processor, block, position);
    juce::AudioBuffer<float> expected (2, 1024);
    for (int channel = 0; channel < 2; ++channel)
        expected.copyFrom (channel, 0, recording, channel, 4096, 1024);
    EXPECT_EQ (failureOf ([&] { LoudnessARATest::expectRenderMatches (block, 0, expected, 1024, "source block"); }), "");
}

TEST_F (LoudnessARATestClipRendersInSelfTestRun, AnOfflineRenderIsWhatThePlaybackPathPlaysAndItsRendererLetsGoOfTheClip)
{
    {
        // The inner scope ends the renderer's life before the checks below it. Its teardown has to
        // release the clip by then, since the clip is deleted at the end of the test.
        LoudnessARATest::ARAClipRenderer renderer (clip);
        ASSERT_EQ (renderer.getRegions(), (std::vector<ARA::ARAPlaybackRegionRef> { clip.document.playbackRegionRef }));
        // Asks whether the clip's processor is the only owner left. While the renderer holds the
        // region the answer is no; after the scope the same question must give yes for the three
        // targets.
        EXPECT_FALSE (clip.playbackRegionTarget->isLastPlaybackOwner (&clip.processor, nullptr))
            << "the renderer is registered with the clip";

        // The offline render waits for the loads its preparation started; the track's render
        // afterwards plays the same blocks from the targets as they then are.
        const auto offline = LoudnessARATest::renderARAClipOffline (renderer);
        ASSERT_EQ (offline.getNumSamples(), clip.paddedSampleCount);
        ASSERT_TRUE (LoudnessARATest::waitUntilARATargetsReady ({ clip.targets[0], clip.targets[1], clip.targets[2] }));
        const auto track = LoudnessARATest::renderARAClipTarget (clip, clip.regionSequenceTarget);
        // The whole padded length is compared here, so the stretch after the recording has to
        // agree between the two paths as well.
        EXPECT_EQ (failureOf ([&] { LoudnessARATest::expectRenderMatches (track, 0, offline, clip.paddedSampleCount, "offline"); }), "");
        EXPECT_GT (offline.getMagnitude (0, clip.sampleCount), 0.1f) << "the clip is no silence";
    }

    for (auto* target : { clip.targets[0], clip.targets[1], clip.targets[2] })
        EXPECT_TRUE (target->isLastPlaybackOwner (&clip.processor, nullptr)) << "no target keeps the renderer";
    // The clip left the renderer, so the host may take it away.
    clip.deleteClip();
}

TEST_F (LoudnessARATestClipRendersInSelfTestRun, ADirectRenderTakesOnlyAStateItsFilePrepared)
{
    // The processor's own state plays the processor's file, not the source's: with it the source
    // would render exact zeros.
    auto& file = clip.audioSourceTarget->getAudioFile();
    const auto failure = failureOf (
        [&] { LoudnessARATest::renderARAAudioFileDirect (file, clip.processor.getPlaybackStateDefault(), 2, 1024); });
    // Looks for the failed condition word for word, so rewording that check in the fixture means
    // changing this text too.
    EXPECT_NE (failure.find ("state.getFile() == &file"), std::string::npos) << failure;
}

TEST_F (LoudnessARATestClipRendersInSelfTestRun, ACommittedRenderIsReadOnlyFromACommittedTarget)
{
    // Nothing in this test commits the region, so reading its committed render must fail by a
    // check instead of handing out a buffer.
    const auto failure = failureOf ([&] { LoudnessARATest::copyCommittedARARender (clip.playbackRegionTarget, 2, 0, 1024); });
    EXPECT_NE (failure.find ("target->readCommittedRender(render.getArrayOfWritePointers(), channelCount, sourceStart, sampleCount)"),
               std::string::npos)
        << failure;
}
} // namespace

namespace
{
TEST_F (LoudnessARATestClipRendersInSelfTestRun, ATaskBegunWhenReadyIsWaitedForAndTheCommittedSourceHandsOutItsRender)
{
    // The fixture's steps run as a suite runs them, beside the message thread they wait for.
    // A source loads only its samples: it is analysed before it is optimised, as the editor does.
    std::atomic<bool> done { false };
    // The results below are plain variables written on the steps thread. They are read only after
    // steps.finish(), which is what makes the reads ordered; just the done flag is polled while
    // the thread runs, and so is atomic.
    bool began = false;
    bool finished = false;
    bool optimized = false;
    // Starts as a text, so a copy that was not reached cannot pass for one that succeeded.
    std::string copyFailure = "not run";
    float committedPeak = 0.0f;
    auto* source = clip.targets[0];
    ARATestThread steps ([&]
                         {
                             // Also when a check ends the steps, so that the test does not wait out its bound.
                             struct Done
                             {
                                 std::atomic<bool>& flag;
                                 ~Done() { flag = true; }
                             } const markDone { done };
                             LoudnessARATest::prepareARAClipProcessor (clip);
                             // The chain stops at the first step that fails: optimising begins
                             // only once the analysis has begun and its wait has succeeded.
                             began = LoudnessARATest::beginARATargetTaskWhenReady (clip.processor, source, ARA_TARGET_TASK_ANALYZE)
                                     && LoudnessARATest::waitForARATargetTask (source)
                                     && LoudnessARATest::beginARATargetTaskWhenReady (clip.processor, source, ARA_TARGET_TASK_OPTIMIZE);
                             // Waiting for a target that has run no task also returns true, so
                             // this result means something only together with began.
                             finished = LoudnessARATest::waitForARATargetTask (source);
                             optimized = source->getLoudness().isOptimized();
                             LoudnessARATest::commitARATargetWhenReady (clip.processor, source);
                             copyFailure = failureOf ([&] {
                                 committedPeak = LoudnessARATest::copyCommittedARARender (source, 2, 0, clip.sampleCount)
                                                     .getMagnitude (0, clip.sampleCount);
                             });
                         });
    // The test's thread is the message thread and keeps dispatching in slices of 5 ms until the
    // steps are over. Joining straight away would leave the steps waiting for a message thread
    // that is itself waiting for them.
    ProgressWait::until ([&] { return done.load(); }, ProgressWait::noProgress,
                         [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); });
    ASSERT_EQ (failureOf ([&] { steps.finish(); }), "");

    EXPECT_TRUE (began);
    EXPECT_TRUE (finished);
    EXPECT_TRUE (optimized);
    EXPECT_TRUE (source->isCommitted());
    EXPECT_EQ (copyFailure, "");
    EXPECT_GT (committedPeak, 0.1f) << "the frozen drum loop is no silence";
}
} // namespace

// The audition thread plays nothing once its run flag is down, and goes on playing, block after
// block, whatever the test selects while it runs.
TEST_F (LoudnessARATestClipRendersInSelfTestRun, TheAuditionThreadPlaysWhileItRunsAndFollowsTheSelection)
{
    LoudnessARATest::ARAClipRenderer renderer (clip);
    std::atomic<bool> running { false };
    std::atomic<LoudnessARATarget*> selector { clip.audioSourceTarget };
    std::atomic<int> blocks { 0 };
    // The body has to see later changes to running and selector, since both are altered below
    // while it plays.
    const auto body = liveAuditionThread (2, running, 2048, clip, selector, renderer.getRenderer(), clip.processor, blocks);

    // Called directly on the test's own thread, so it must return by itself when the flag is down.
    body();
    EXPECT_EQ (blocks.load(), 0) << "a thread whose run flag is down renders nothing";

    // Raised before the thread starts; otherwise the body could find the flag down and end at
    // once.
    running = true;
    std::thread audition (body);
    const auto waitForBlocks = [&] (int count)
    {
        return ProgressWait::until ([&] { return blocks.load() >= count; }, [&] { return static_cast<std::int64_t> (blocks.load()); },
                                    [] { std::this_thread::yield(); });
    };
    // The outcome is collected in a variable and judged after the join. An ASSERT between the
    // start and the join would return with a joinable std::thread, whose destructor ends the
    // program.
    bool followed = waitForBlocks (4);
    for (auto* target : { clip.targets[1], clip.targets[2] })
    {
        selector = target;
        // The aim is relative to the count at the time of the selection: at 9 blocks it waits for
        // 13. After a first failed wait the later ones are skipped.
        followed = followed && waitForBlocks (blocks.load() + 4);
    }
    running = false;
    audition.join();
    EXPECT_TRUE (followed) << blocks.load() << " blocks";
    // Read after the join, when no other thread can add blocks, so the second direct call must
    // leave exactly this number.
    const auto rendered = blocks.load();
    body();
    EXPECT_EQ (blocks.load(), rendered) << "the thread stopped with its flag";
}

// The clip renders above, started in one child run in the self-test mode.
TEST (LoudnessARATestRenders, TheClipRendersRunInTheSelfTestMode)
{
    // The filter names the fixture alias used by the clip tests above, so renaming the alias means
    // renaming it here.
    EXPECT_EQ (runInSelfTestRun ("LoudnessARATestClipRendersInSelfTestRun.*"), "ok");
}
