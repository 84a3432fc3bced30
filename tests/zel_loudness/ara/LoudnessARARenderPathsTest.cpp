// The render paths of the playback renderer on an in-process host: what a block plays while
// targets load, offline and in real time, how a clip falls back to its source, and the
// bookkeeping a target keeps across blocks.
#include "AllocationCounter.h"
#include "MutexHeldElsewhere.h"
#include "ExpectedJuceAssertions.h"
#include "AraRenderRig.h"
#include "ProgressWait.h"

#include "PluginTests/PluginTestInstrumentation.h"

#include "dsp/LoudnessRealtimeThread.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace
{
constexpr juce::int64 second = 48000;

// The ramp a clip plays at host sample h: its source sample h - playbackStart + sourceStart
// (advancing step source samples per host sample), silence outside the clip and the source.
struct ClipPlacement
{
    juce::int64 playbackStart = 0, playbackEnd = 0;
    double sourceStart = 0.0, step = 1.0;
    juce::int64 sourceLength = 3 * second;

    float expected (int channel, juce::int64 h) const
    {
        if (h < playbackStart || h >= playbackEnd)
            return 0.0f;
        const auto position = sourceStart + static_cast<double> (h - playbackStart) * step;
        if (position < 0.0 || position >= static_cast<double> (sourceLength))
            return 0.0f;
        return static_cast<float> (position + 0.25 * channel);
    }
};

// The first sample (channel, index) where block differs from the placement, or -1.
juce::int64 firstMismatch (const juce::AudioBuffer<float>& block, juce::int64 start, const ClipPlacement& clip)
{
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (block.getSample (channel, i) != clip.expected (channel, start + i))
                return i;
    return -1;
}
} // namespace

TEST (LoudnessARARenderPaths, AnOfflineBlockGivesUpOnAStalledLoadReportsTheFailureAndPlaysTheRawSource)
{
    AraRenderRig rig;
    rig.addClip (0.5, 1.0, 1.0, 1.0);
    const ClipPlacement placed { second, 2 * second, 0.5 * second };

    // Neither the clip nor its source can load: a load that never ends.
    LoadingLockHeldElsewhere clipLoad (*rig.clip (0));
    LoadingLockHeldElsewhere sourceLoad (*rig.source());

    rig.bind();
    rig.renderer().setOfflineStallLimit (std::chrono::milliseconds (100));
    rig.prepare();

    juce::AudioBuffer<float> block (2, AraRenderRig::blockSize);
    const juce::int64 start = second - 256;

    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE (rig.render (block, start, false)) << "not the result the bounce asked for";
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE (waited, std::chrono::milliseconds (100));
    EXPECT_LT (waited, ProgressWait::stallLimit);
    EXPECT_EQ (rig.renderer().getOfflineStalls(), 1);
    EXPECT_TRUE (rig.clip (0)->isLoadStalled());
    EXPECT_TRUE (rig.source()->isLoadStalled());
    EXPECT_EQ (firstMismatch (block, start, placed), -1) << "silence before the clip, then the source read from the host";

    // The next block does not wait for the stalled loads again, and fails as well.
    EXPECT_FALSE (rig.render (block, start + AraRenderRig::blockSize, false));
    EXPECT_EQ (rig.renderer().getOfflineStalls(), 1);

    // In real time nothing reads the host: the loading clip is silent.
    block.clear();
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (block.getWritePointer (channel), 0.5f, block.getNumSamples());
    EXPECT_TRUE (rig.render (block, start, true));
    EXPECT_EQ (block.getMagnitude (0, block.getNumSamples()), 0.0f);
}

// The host serves its first reads slowly: the loads take longer than the stall bound, yet every
// read moves them on, so the block waits for them to the end and renders their result.
TEST (LoudnessARARenderPaths, AnOfflineBlockWaitsForASlowLoadAsLongAsItMovesWhateverItsLength)
{
    AraRenderRig rig;
    rig.addClip (0.5, 1.0, 1.0, 1.0);
    std::atomic<int> reads { 0 };
    rig.host.setReadHook ([&reads]
                          {
                              if (reads.fetch_add (1) < 240 * instrumentedSlowdown)
                                  std::this_thread::sleep_for (std::chrono::milliseconds (25));
                          });
    // Far above the pause between two reads, so that a loaded machine starving the loading
    // threads for a while does not pass for a stall; the slow reads still outlast it.
    constexpr auto stallLimit = std::chrono::milliseconds (2000 * instrumentedSlowdown);
    rig.bind();
    rig.renderer().setOfflineStallLimit (stallLimit);
    rig.prepare();

    juce::AudioBuffer<float> block (2, AraRenderRig::blockSize);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE (rig.render (block, second, false));
    const auto waited = std::chrono::steady_clock::now() - before;
    rig.host.setReadHook ({});

    ASSERT_GT (waited, stallLimit) << "the loads took longer than the bound of a stall";
    EXPECT_EQ (rig.renderer().getOfflineStalls(), 0);
    for (LoudnessARATarget* target : std::initializer_list<LoudnessARATarget*> { rig.clip (0), rig.source() })
    {
        EXPECT_FALSE (target->isLoadInProgress()) << "the block waited for the load to end";
        EXPECT_FALSE (target->isLoadStalled());
        EXPECT_TRUE (target->isReady());
    }
}

// A frozen clip renders while the render mutex of every level is busy: a copy of a whole render
// (a modification taking over the clip's result) holds it that long, and renders never wait for it.
TEST (LoudnessARARenderPaths, AFrozenClipRendersWhileTheRenderMutexesAreHeldElsewhere)
{
    AraRenderRig rig;
    auto* clip = rig.freezeOneClip();
    ASSERT_NE (clip, nullptr);

    for (const bool realtime : { true, false })
    {
        std::vector<std::unique_ptr<MutexHeldElsewhere<std::mutex>>> held;
        for (LoudnessARATarget* target : std::initializer_list<LoudnessARATarget*> { clip, rig.modification(), rig.source(), rig.track() })
            held.push_back (std::make_unique<MutexHeldElsewhere<std::mutex>> (target->getAudioFile().renderedSamplesMutex));

        // A new placement goes through the whole set-up of the frozen playback.
        juce::AudioBuffer<float> block (2, AraRenderRig::blockSize);
        const juce::int64 start = realtime ? second / 4 : second / 2;
        auto render = std::async (std::launch::async, [&] { return rig.render (block, start, realtime); });
        // Only a render that waits for a held mutex reaches the stall bound.
        const bool returned = render.wait_for (ProgressWait::stallLimit) == std::future_status::ready;
        held.clear();
        EXPECT_TRUE (returned) << "the render waited for a render mutex" << (realtime ? ", real time" : ", offline");
        EXPECT_TRUE (render.get());
        EXPECT_GT (block.getMagnitude (0, block.getNumSamples()), 0.0f);
    }
}

TEST (LoudnessARARenderPaths, AnOfflineBlockRunsAClipsDeferredInputRefreshRatherThanWaitForIt)
{
    AraRenderRig rig;
    rig.addClip (0.5, 1.0, 1.0, 1.0);
    rig.bind();
    rig.prepare();
    ASSERT_TRUE (rig.waitForLoads());

    // A started clip told of an input change off the message thread marks the refresh for later;
    // until it runs, the clip counts as loading. Nothing here runs the message loop.
    auto* clip = rig.clip (0);
    clip->markARATargetStarted();
    std::async (std::launch::async, [clip] { clip->inputChangedDeferred(); }).wait();
    ASSERT_TRUE (clip->isLoadInProgress());

    rig.renderer().setOfflineStallLimit (ProgressWait::stallLimit);
    juce::AudioBuffer<float> block (2, AraRenderRig::blockSize);
    EXPECT_TRUE (rig.render (block, second, false));
    EXPECT_EQ (rig.renderer().getOfflineStalls(), 0);
    EXPECT_FALSE (clip->isLoadInProgress());
}

TEST (LoudnessARARenderPaths, AClipWithoutARenderOfItsOwnPlaysItsSourceSampleExactOrInterpolated)
{
    struct Case
    {
        const char* what;
        double sourceStart, sourceDuration, playbackStart, playbackDuration;
        ClipPlacement placed;
        juce::int64 blockStart;
    };

    const Case cases[] = {
        { "moved by half a second", 0.5, 1.0, 1.0, 1.0, { second, 2 * second, 0.5 * second }, second - 100 },
        { "through the clip's end", 0.5, 1.0, 1.0, 1.0, { second, 2 * second, 0.5 * second }, 2 * second - 300 },
        { "stretched to twice its length", 0.5, 1.0, 1.0, 2.0, { second, 3 * second, 0.5 * second, 0.5 }, second + 1001 },
        { "starting before its source", -0.25, 1.0, 1.0, 1.0, { second, 2 * second, -0.25 * second }, second + 11900 },
    };

    for (const auto& c : cases)
    {
        AraRenderRig rig;
        {
            // The plug-in declares no time stretching, so the SDK objects to a stretched clip.
            std::optional<ExpectedJuceAssertions> expected;
            if (c.sourceDuration != c.playbackDuration)
                expected.emplace();
            rig.addClip (c.sourceStart, c.sourceDuration, c.playbackStart, c.playbackDuration);
        }
        LoadingLockHeldElsewhere clipLoad (*rig.clip (0));
        rig.bind();
        // The clip never loads; an offline block renders what is ready, and fails when it gave up
        // on the clip's pending load.
        rig.renderer().setOfflineStallLimit (std::chrono::milliseconds (20));
        rig.prepare();
        ASSERT_TRUE (waitWhileLoading (*rig.source())) << c.what;
        ASSERT_TRUE (rig.source()->hasReadyMark()) << c.what;

        // The loaded source plays in real time too, from its own file.
        for (const bool realtime : { true, false })
        {
            juce::AudioBuffer<float> block (2, AraRenderRig::blockSize);
            const bool rendered = rig.render (block, c.blockStart, realtime);
            EXPECT_TRUE (rendered || (! realtime && rig.clip (0)->isLoadStalled())) << c.what;
            EXPECT_EQ (firstMismatch (block, c.blockStart, c.placed), -1) << c.what << (realtime ? ", real time" : ", offline");
        }
    }
}

TEST (LoudnessARARenderPaths, ARestoredTrackStaysSilentWhileItCannotRenderAPlainOnePlaysItsClips)
{
    for (const bool archived : { false, true })
    {
        AraRenderRig rig;
        rig.addClip (0.5, 1.0, 1.0, 1.0);
        LoadingLockHeldElsewhere clipLoad (*rig.clip (0));
        LoadingLockHeldElsewhere trackLoad (*rig.track());
        if (archived)
        {
            ARARegionSequenceRecord record;
            record.layout = rig.track()->buildLayout();
            record.states = { rig.track()->makeParameterTree(), {}, ARA_TARGET_STAGE_STARTED };
            rig.track()->setStoredRecord (record);
        }

        rig.bind();
        rig.prepare();
        ASSERT_TRUE (waitWhileLoading (*rig.source()));

        juce::AudioBuffer<float> block (2, AraRenderRig::blockSize);
        EXPECT_TRUE (rig.render (block, second, true));
        EXPECT_EQ (block.getMagnitude (0, block.getNumSamples()) == 0.0f, archived) << (archived ? "archived" : "plain");
    }
}

TEST (LoudnessARARenderPaths, ClipsOnTwoTracksSumAndAStoppedTransportOrAnEditIsSilent)
{
    AraRenderRig rig;
    const auto secondTrack = rig.host.createTrack ("second track", 1);
    rig.addClip (0.0, 1.0, 1.0, 1.0);
    rig.addClip (1.0, 1.0, 1.0, 1.0, secondTrack);
    LoadingLockHeldElsewhere firstClip (*rig.clip (0));
    LoadingLockHeldElsewhere secondClip (*rig.clip (1));
    rig.bind();
    rig.prepare();
    ASSERT_TRUE (waitWhileLoading (*rig.source()));

    juce::AudioBuffer<float> block (2, AraRenderRig::blockSize);
    ASSERT_TRUE (rig.render (block, second, true));
    EXPECT_EQ (rig.renderer().getSequenceTargets().size(), 2u);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < block.getNumSamples(); ++i)
            ASSERT_EQ (block.getSample (channel, i), static_cast<float> (2 * i + second + 0.5 * channel)) << i;

    // Stopped: silent, even with every target ready.
    EXPECT_TRUE (rig.render (block, second, true, false));
    EXPECT_EQ (block.getMagnitude (0, block.getNumSamples()), 0.0f);

    // During the host's edit cycle a real-time block (on the audio thread) does not wait for the
    // model: it is silent.
    rig.host.getHost().beginEditing();
    std::async (std::launch::async, [&] { EXPECT_TRUE (rig.render (block, second, true)); }).wait();
    EXPECT_EQ (block.getMagnitude (0, block.getNumSamples()), 0.0f);
    rig.host.getHost().endEditing();

    // Released and prepared again, it plays as before.
    rig.processor.releaseResources();
    rig.prepare();
    ASSERT_TRUE (rig.render (block, second, true));
    EXPECT_EQ (block.getSample (1, 3), static_cast<float> (6 + second + 0.5));
}

TEST (LoudnessARARenderPaths, APreparedRendererAllocatesNothingPerBlock)
{
    // Every level renders: the clip through its own loaded file, the source directly.
    AraRenderRig rig;
    rig.addClip (0.5, 2.0, 0.5, 2.0);
    rig.addClip (0.0, 1.0, 1.0, 1.0);
    LoadingLockHeldElsewhere secondClip (*rig.clip (1));
    rig.bind();
    rig.prepare();
    ASSERT_TRUE (waitWhileLoading (*rig.clip (0)));
    ASSERT_TRUE (waitWhileLoading (*rig.source()));

    juce::AudioBuffer<float> block (2, AraRenderRig::blockSize);
    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying (true);
    rig.processor.setNonRealtime (false);

    // Into both clips: where a clip starts its stream jumps.
    juce::int64 start = second / 2 - 4096;
    for (; start < second + 4096; start += AraRenderRig::blockSize)
    {
        position.setTimeInSamples (start);
        rig.renderer().processBlock (block, juce::AudioProcessor::Realtime::yes, position);
    }

    const auto countedBlock = [&] (juce::int64 at)
    {
        position.setTimeInSamples (at);
        const ScopedAllocationCounter counter;
        rig.renderer().processBlock (block, juce::AudioProcessor::Realtime::yes, position);
        return counter.count();
    };

    // Playing on, through the end of one clip and past the other.
    for (; start < 2 * second + 4096; start += AraRenderRig::blockSize)
        ASSERT_EQ (countedBlock (start), 0u) << "block at " << start;

    // The host's play head jumps: back into the engine-rendered clip, within it, forward into
    // both clips, and on from each landing. Every jump restarts the clip's engine stream.
    for (const juce::int64 landing : { second / 2 + 3000, second + 12345, second / 2 + 700, second + 9000 })
        for (juce::int64 at = landing; at < landing + 3 * AraRenderRig::blockSize; at += AraRenderRig::blockSize)
            ASSERT_EQ (countedBlock (at), 0u) << "block at " << at << " after the jump to " << landing;
}

// The clip's engine is prepared anew while the host plays (a forced format change, a new
// channel layout, the host's preparation, a block length the user chose): the stream the renderer
// plays the clip through is prepared with it, off the audio thread, so the next blocks, the first
// of them after a jump of the play head (which leads the engine in anew), allocate nothing.
TEST (LoudnessARARenderPaths, AnEnginePreparedAnewWhilePlayingAllocatesNothingOnTheAudioThread)
{
    AraRenderRig rig;
    rig.addClip (0.5, 2.0, 0.5, 2.0);
    rig.bind();
    // A started clip renders itself through its engine, on the stream of the renderer's state.
    rig.clip (0)->markARATargetStarted();
    rig.prepare();
    ASSERT_TRUE (rig.waitForLoads());
    ASSERT_TRUE (rig.clip (0)->isARATargetStarted());

    juce::AudioBuffer<float> block (2, AraRenderRig::blockSize);
    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying (true);
    rig.processor.setNonRealtime (false);

    juce::int64 start = second / 2 + 4096;
    const auto renderCounted = [&]
    {
        position.setTimeInSamples (start);
        start += AraRenderRig::blockSize;
        // As the processor's block entry marks the host's audio thread.
        const LoudnessRealtimeThread::Scope realtime (true);
        const ScopedAllocationCounter counter;
        rig.renderer().processBlock (block, juce::AudioProcessor::Realtime::yes, position);
        return counter.count();
    };

    for (int i = 0; i < 16; ++i)
        renderCounted();

    struct Case
    {
        const char* what;
        std::function<void (Loudness&)> reprepare;
    };
    const Case cases[] {
        { "a forced format change", [] (Loudness& e) { e.reprepareFormat (true); } },
        { "a new channel layout", [] (Loudness& e) { e.setChannelSet (juce::AudioChannelSet::stereo()); } },
        { "the host's preparation",
          [] (Loudness& e) { e.setSampleRate (AraRenderRig::blockSize, 2, 2, AraRenderRig::rate); } },
        // Longer than the engine block the stream's scratch was sized for, and a longer latency.
        { "a longer block length",
          [] (Loudness& e)
          {
              e.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1, false);
              e.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, false, 3.0f);
          } },
    };

    auto& clip = *rig.clip (0);
    auto& engine = clip.getLoudness();
    for (const auto& c : cases)
    {
        const auto generation = engine.getDefaultStream().blockState.settings.generation;
        c.reprepare (engine);
        ASSERT_NE (engine.getDefaultStream().blockState.settings.generation, generation) << c.what;
        start += 5 * AraRenderRig::blockSize + 7;
        ASSERT_EQ (renderCounted(), 0u) << c.what << ", the block after the jump";

        // The message thread's turn, as after any change of a setting; then every block plays
        // through the clip's own stream again.
        clip.handleUpdateNowIfNeeded();
        const auto fallbacks = clip.getRenderFallbacks();
        float heard = 0.0f;
        for (int i = 0; i < 8; ++i)
        {
            ASSERT_EQ (renderCounted(), 0u) << c.what << ", block " << i;
            heard = std::max (heard, block.getMagnitude (0, 0, block.getNumSamples()));
        }
        EXPECT_EQ (clip.getRenderFallbacks(), fallbacks) << c.what << ": blocks fell back from the clip's stream";
        EXPECT_GT (heard, 0.0f) << c.what << ": the clip plays on";
    }
}

TEST (LoudnessARARenderPaths, ALoadedMonoClipPlaysOnBothOutputChannelsThroughItsEngine)
{
    AraRenderRig rig (3 * second, 1);
    rig.addClip (0.5, 1.0, 1.0, 1.0);
    // Bypassed, the clip's engine hands its input on unchanged; the targets take it on prepare.
    rig.processor.getLoudnessDefault().setBool (PLUGIN_PARAM_BOOL_BYPASS, true, false);
    rig.bind();
    // Only a started clip loads and renders itself; an unstarted one would hand on its source.
    rig.clip (0)->markARATargetStarted();
    rig.prepare();
    ASSERT_TRUE (rig.waitForLoads());
    ASSERT_TRUE (rig.clip (0)->isARATargetStarted()) << "a loaded started clip is optimised and renders itself";

    for (const bool realtime : { true, false })
    {
        juce::AudioBuffer<float> block (2, AraRenderRig::blockSize);
        const juce::int64 start = second + 1000;
        ASSERT_TRUE (rig.render (block, start, realtime));
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < block.getNumSamples(); ++i)
                ASSERT_EQ (block.getSample (channel, i), static_cast<float> (start + i - second / 2))
                    << "channel " << channel << " at " << i << (realtime ? ", real time" : ", offline");
    }
}

TEST (LoudnessARARenderPaths, AMonoFileLaidOutOnAWiderEnginePlaysOnAMonoOutput)
{
    // A mono track's instance plays a target whose engine another instance laid out wider: the
    // file's one channel sits where the layout puts it (the centre of a surround layout), and
    // that is what the mono output must play.
    AraRenderRig rig (3 * second, 1);
    rig.addClip (0.5, 1.0, 1.0, 1.0);
    rig.processor.getLoudnessDefault().setBool (PLUGIN_PARAM_BOOL_BYPASS, true, false);
    rig.bind();
    rig.prepare();
    ASSERT_TRUE (rig.waitForLoads());

    auto& source = *rig.source();
    auto& file = source.getAudioFile();
    auto& engine = source.getLoudness();
    auto* state = source.getRendererPlaybackState (&rig.processor, &rig);
    ASSERT_NE (state, nullptr);
    LoudnessARATarget::RenderScratch scratch;

    for (const auto& layout : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::create5point1(),
                                juce::AudioChannelSet::create7point1() })
    {
        const auto channels = layout.size();
        engine.setChannelSet (layout);
        engine.setSampleRate (AraRenderRig::blockSize, channels, channels, AraRenderRig::rate);
        engine.prepareToPlay (channels, channels, false, AraRenderRig::rate);
        state->prepare (&file, layout, juce::AudioChannelSet::mono(), 1, file.lengthInSamples, AraRenderRig::rate,
                        AraRenderRig::rate, AraRenderRig::blockSize);

        juce::AudioBuffer<float> output (1, 2048);
        const juce::int64 position = second / 3;
        ASSERT_TRUE (source.renderThroughFile (output, &scratch, *state, 0, output.getNumSamples(), position,
                                               AraRenderRig::rate, AraRenderRig::rate, 0))
            << layout.getDescription();
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (0, i), static_cast<float> (position + i)) << layout.getDescription() << " at " << i;
    }
}

TEST (LoudnessARARenderPaths, AFileRendersUpToOneEngineBlockPastTheEndOfItsSamples)
{
    AraRenderRig rig;
    rig.addClip (0.5, 1.0, 1.0, 1.0);
    rig.bind();
    rig.prepare();
    ASSERT_TRUE (rig.waitForLoads());

    auto& source = *rig.source();
    const auto length = static_cast<juce::int64> (source.getAudioFile().lengthInSamples);
    ASSERT_GT (length, 0);
    const juce::int64 tail = std::max (source.getLoudness().getBlockSizeSamples(), 32);
    auto* state = source.getRendererPlaybackState (&rig.processor, &rig);
    LoudnessARATarget::RenderScratch scratch;

    constexpr float untouched = 7.0f;
    juce::AudioBuffer<float> output (2, 4096);
    const auto render = [&] (juce::int64 position)
    {
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (output.getWritePointer (channel), untouched, output.getNumSamples());
        return source.renderThroughFile (output, &scratch, *state, 0, output.getNumSamples(), position, AraRenderRig::rate,
                                         AraRenderRig::rate, 0);
    };

    // From 100 samples before the end: those, then the engine's block, then nothing.
    ASSERT_TRUE (render (length - 100));
    const auto rendered = static_cast<int> (100 + tail);
    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_NE (output.getSample (channel, rendered - 1), untouched) << channel;
        EXPECT_EQ (output.getSample (channel, rendered), untouched) << channel;
    }

    // From the end of that block on nothing is left to render.
    EXPECT_TRUE (render (length + tail - 1));
    EXPECT_FALSE (render (length + tail));
    EXPECT_EQ (output.getSample (0, 0), untouched);
}

TEST (LoudnessARARenderPaths, TheFirstOfTwoStatesStaysPrimaryWhileItKeepsRendering)
{
    LoudnessAudioProcessor processor ("ZELTest");
    LoudnessAudioFilePlaybackState first (processor), second (processor);
    LoudnessARATarget::PrimaryMark mark;

    const auto render = [&] (LoudnessAudioFilePlaybackState& state)
    {
        LoudnessARATarget::markPrimaryState (mark, state);
        return state.primary;
    };

    EXPECT_TRUE (render (first));
    EXPECT_FALSE (render (second));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (render (first)) << i;
        EXPECT_FALSE (render (second)) << i;
    }

    // The first stops: the second takes over with its next render and keeps the mark.
    EXPECT_TRUE (render (second));
    EXPECT_TRUE (render (second));
    EXPECT_FALSE (render (first));
}

TEST (LoudnessARARenderPathsAlone, ABlockWhileTheHostPlaysCountsAsPlayingFor500Milliseconds)
{
    AraRenderRig rig;
    rig.addClip (0.5, 1.0, 1.0, 1.0);
    LoadingLockHeldElsewhere clipLoad (*rig.clip (0));
    rig.bind();
    rig.prepare();

    juce::AudioBuffer<float> block (2, AraRenderRig::blockSize);
    rig.render (block, 0, true, false);
    EXPECT_FALSE (rig.track()->isPlaying()) << "a stopped transport stamps nothing";

    rig.render (block, 0, true);
    EXPECT_TRUE (rig.track()->isPlaying());
    EXPECT_TRUE (rig.clip (0)->isPlaying());

    std::this_thread::sleep_for (std::chrono::milliseconds (600));
    EXPECT_FALSE (rig.track()->isPlaying());
}
