// The real-time contract of the audio thread in the setups an ARA host builds, on the project's
// ARA test host: a processor bound to a clip with its editor open while the host automates every
// parameter; the playback renderer playing two clips of one modification while the message thread
// freezes one, lets the modification take its result over and releases both; two processors that
// play clips of one source at the same time on two audio threads, also through the engine of the
// source once it is optimised. The host's audio threads are
// threads of the test's; the test's own thread is the message thread and does the model's work.
#include "AraRenderRig.h"
#include "AudioThreadGuard.h"
#include "MessageDispatch.h"
#include "PacedAudioThread.h"
#include "ScopedPresetRules.h"
#include "../processor/HostChange.h"

#include "ara/LoudnessARATargetTaskScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr int minimumBlocks = 240;
constexpr juce::int64 second = 48000;

struct HostPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (time.load());
        return info;
    }

    std::atomic<juce::int64> time { 0 };
};

// A host's audio thread: plays blocks through the processor's own entry, each inside the guard,
// looping over the first loopSamples of the timeline; after each block the host's automation for
// the next one runs inside the guard too. It plays at least the blocks asked for and goes on until
// the message thread's work is done; paced, it gives the message thread a millisecond after each.
class HostAudioThread
{
public:
    HostAudioThread (LoudnessAudioProcessor& processorToPlay, juce::int64 loopSamples,
                     std::function<void (int block)> beforeBlock = {},
                     std::function<void (const juce::AudioBuffer<float>&)> afterBlock = {}, int blocks = minimumBlocks,
                     bool paced = true)
        : processor (processorToPlay), loop (loopSamples), before (std::move (beforeBlock)), after (std::move (afterBlock)),
          atLeast (blocks), pace (paced)
    {
        processor.setPlayHead (&playHead);
        thread = std::thread ([this] { run(); });
    }

    ~HostAudioThread()
    {
        finish();
        processor.setPlayHead (nullptr);
    }

    // Lets the thread end once it has played its blocks; the message loop runs meanwhile.
    void finish()
    {
        messageWorkDone.store (true);
        dispatchUntil ([this] { return ended.load(); }, 600000);
        if (thread.joinable())
            thread.join();
    }

    int blocksPlayed() const noexcept { return played.load(); }
    AudioThreadGuard guard;

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, AraRenderRig::blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < atLeast || ! messageWorkDone.load(); ++i)
        {
            playHead.time.store ((static_cast<juce::int64> (i) * AraRenderRig::blockSize) % loop);
            {
                const AudioThreadGuard::Scope scope (guard);
                processor.processBlock (block, midi);
                // The host's automation for the next block, delivered inside the same process call.
                if (before)
                    before (i);
            }
            if (after)
                after (block);
            played.fetch_add (1);
            // A host's device waits for its next period here; the test gives the message thread
            // its turn.
            if (pace)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        ended.store (true);
    }

    LoudnessAudioProcessor& processor;
    const juce::int64 loop;
    std::function<void (int)> before;
    std::function<void (const juce::AudioBuffer<float>&)> after;
    const int atLeast;
    const bool pace;
    HostPlayHead playHead;
    std::atomic<bool> messageWorkDone { false };
    std::atomic<bool> ended { false };
    std::atomic<int> played { 0 };
    std::thread thread;
};

// Two tracks, each played by an instance of its own, with a clip of one source whose analysis is
// optimised: both clips play through the source's engine, each on a stream of its own. Each
// instance plays its blocks one after the other from host sample 0 on, looping over the first
// 256 blocks of the timeline.
struct TwoTracksOfOneStartedSource
{
    TwoTracksOfOneStartedSource() : rig (48000 * 6)
    {
        rig.host.setSignal ([] (int channel, ARA::ARASamplePosition position, ARA::ARASampleCount count, float* out)
                            {
                                for (ARA::ARASampleCount i = 0; i < count; ++i)
                                {
                                    const double t = static_cast<double> (position + i) / AraRenderRig::rate;
                                    out[i] = static_cast<float> (0.3 * (0.6 + 0.4 * std::sin (1.5 * t))
                                                                 * std::sin (2.0 * juce::MathConstants<double>::pi * (channel == 0 ? 220.0 : 330.0) * t));
                                }
                            });
        const auto secondTrack = rig.host.createTrack ("second track", 1);
        const auto first = rig.addClip (0.0, 4.0, 0.0, 4.0);
        secondClip = rig.addClip (1.0, 4.0, 0.0, 4.0, secondTrack);
        rig.bind ({ first });
        rig.prepare();

        constexpr ARA::ARAPlugInInstanceRoleFlags roles =
            ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole | ARA::kARAEditorViewRole;
        instance2 = std::make_unique<ARA::Host::PlugInExtensionInstance> (processor2.bindToARA (rig.host.getRef(), roles, roles));
        instance2->getPlaybackRenderer()->addPlaybackRegion (secondClip);
        processor2.setPlayConfigDetails (2, 2, AraRenderRig::rate, AraRenderRig::blockSize);
        processor2.prepareToPlay (AraRenderRig::rate, AraRenderRig::blockSize);
        rig.processor.setPlayHead (&playHeads[0]);
        processor2.setPlayHead (&playHeads[1]);
    }

    ~TwoTracksOfOneStartedSource()
    {
        rig.processor.setPlayHead (nullptr);
        processor2.setPlayHead (nullptr);
        processor2.releaseResources();
        instance2->getPlaybackRenderer()->removePlaybackRegion (secondClip);
    }

    bool start()
    {
        if (! rig.waitForLoads())
            return false;
        for (const auto task : { ARA_TARGET_TASK_ANALYZE, ARA_TARGET_TASK_OPTIMIZE })
            if (! rig.processor.dispatchARATargetTask (rig.source(), task))
                return false;
        dispatch (20);
        return rig.waitForLoads() && rig.source()->isARATargetStarted();
    }

    LoudnessAudioProcessor& instance (int i) { return i == 0 ? rig.processor : processor2; }

    // Instance i's next block; the magnitude it played.
    float play (int i)
    {
        auto& block = blocks[static_cast<std::size_t> (i)];
        playHeads[static_cast<std::size_t> (i)].time.store ((played[static_cast<std::size_t> (i)]++ % 256) * AraRenderRig::blockSize);
        instance (i).processBlock (block, midi[static_cast<std::size_t> (i)]);
        return block.getMagnitude (0, block.getNumSamples());
    }

    // Blocks of the source's engine passed through unprocessed, silenced or played past it.
    std::int64_t blocksLost()
    {
        return rig.source()->getLoudness().getBusyBlocksPassedThrough()
               + static_cast<std::int64_t> (rig.source()->getRenderFallbacks() + rig.processor.getBlocksSilencedByRebinding()
                                            + processor2.getBlocksSilencedByRebinding());
    }

    AraRenderRig rig;
    ARA::ARAPlaybackRegionRef secondClip {};
    LoudnessAudioProcessor processor2 { "ZELTest" };
    std::unique_ptr<ARA::Host::PlugInExtensionInstance> instance2;
    std::array<HostPlayHead, 2> playHeads;
    std::array<juce::AudioBuffer<float>, 2> blocks { juce::AudioBuffer<float> (2, AraRenderRig::blockSize),
                                                     juce::AudioBuffer<float> (2, AraRenderRig::blockSize) };
    std::array<juce::MidiBuffer, 2> midi;
    std::array<juce::int64, 2> played {};
};

// Parks the engine's block on the thread armed, inside the mutexes it holds, where it publishes
// the gain it reached, until released.
struct GainPublicationPark : PluginParamsListener
{
    void floatParameterChanged (int index, bool, float, float) override
    {
        if (index != PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || armed.load() != std::this_thread::get_id())
            return;
        armed.store ({});
        parked.set_value();
        released.get_future().wait();
    }

    std::atomic<std::thread::id> armed {};
    std::promise<void> parked, released;
};

void selectClip (AraRenderRig& rig, ARA::ARAPlaybackRegionRef clip)
{
    const ARA::ARAViewSelection selection { ARA_IMPLEMENTED_STRUCT_SIZE (ARAViewSelection, timeRange), 1, &clip, 0,
                                            nullptr, nullptr };
    rig.instance->getEditorView()->notifySelection (&selection);
}
} // namespace

TEST (AudioThreadARAScenarios, ABoundClipWithItsEditorOpenTakesAutomationOfEveryParameter)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    AraRenderRig rig;
    const auto clipRef = rig.addClip (0.0, 1.0, 0.0, 1.0);
    rig.bind();
    rig.prepare();
    ASSERT_TRUE (rig.waitForLoads());
    selectClip (rig, clipRef);
    ASSERT_EQ (rig.processor.getARATargetAttached(), rig.clip (0));

    std::unique_ptr<juce::AudioProcessorEditor> editor (rig.processor.createEditor());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    dispatch (50);

    // Every automatable parameter moves to either end of its range and back to its middle, one
    // change before each block, as the host's automation lanes deliver them inside its process call.
    std::vector<HostChange> automation;
    for (auto* parameter : automatableParameters (rig.processor))
        for (const float end : { 1.0f, 0.0f, 0.5f })
            automation.push_back ({ parameter, end });
    ASSERT_GT (automation.size(), 300u);

    // One sweep, then plain blocks until the message thread is done: a host that went on moving
    // parameters would keep the editor's refreshes coming, and where a refresh takes longer than
    // a block (a sanitizer's build) the message loop would never find its queue empty.
    std::atomic<std::size_t> delivered { 0 };
    HostAudioThreadDelivery delivery (rig.processor);
    HostAudioThread audio (rig.processor, second, [&] (int block)
                           {
                               delivery.startBlock();
                               if (static_cast<std::size_t> (block) >= automation.size())
                                   return;
                               delivery.deliver (automation[static_cast<std::size_t> (block)]);
                               delivered.fetch_add (1);
                           });
    dispatchUntil ([&] { return delivered.load() >= automation.size(); }, 600000);
    audio.finish();

    EXPECT_GE (delivered.load(), automation.size());
    EXPECT_EQ (rig.processor.getARATargetAttached(), rig.clip (0)) << "the automation left the binding alone";
    editor.reset();
}

// A started clip plays through its engine while the editor draws it (the OpenGL frame, the
// poller, the meters' timers) and the message thread saves the state now and then: 1,500 blocks
// in real time, none passed through unprocessed or silenced.
TEST (AudioThreadARAScenarios, AStartedClipWithItsEditorOpenPlaysEveryBlockThroughItsEngine)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    constexpr int blocks = 1500;
    AraRenderRig rig (48000 * 20);
    // Two tones under a slow swell, which the engine has something to optimise in.
    rig.host.setSignal ([] (int channel, ARA::ARASamplePosition position, ARA::ARASampleCount count, float* out)
                        {
                            for (ARA::ARASampleCount i = 0; i < count; ++i)
                            {
                                const double t = static_cast<double> (position + i) / AraRenderRig::rate;
                                out[i] = static_cast<float> (0.3 * (0.6 + 0.4 * std::sin (1.5 * t))
                                                             * std::sin (2.0 * juce::MathConstants<double>::pi * (channel == 0 ? 220.0 : 330.0) * t));
                            }
                        });
    auto* clip = rig.startOneClip (20.0);
    ASSERT_NE (clip, nullptr);
    selectClip (rig, rig.clips.front());
    ASSERT_EQ (rig.processor.getARATargetAttached(), clip);

    std::unique_ptr<juce::AudioProcessorEditor> editor (rig.processor.createEditor());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    dispatch (100);

    const std::vector<LoudnessARATarget*> targets { rig.source(), rig.modification(), rig.track(), clip };
    const auto passedThrough = [&]
    {
        std::int64_t sum = rig.processor.getLoudnessDefault().getBusyBlocksPassedThrough();
        for (auto* target : targets)
            sum += target->getLoudness().getBusyBlocksPassedThrough();
        return sum;
    };
    const auto fallbacks = [&]
    {
        std::uint64_t sum = rig.processor.getBlocksSilencedByRebinding();
        for (auto* target : targets)
            sum += target->getRenderFallbacks();
        return sum;
    };
    const auto passedBefore = passedThrough();
    const auto fallbacksBefore = fallbacks();
    const auto engineClockBefore = clip->getLoudness().nowMs();

    HostPlayHead playHead;
    rig.processor.setPlayHead (&playHead);
    juce::AudioBuffer<float> block (2, AraRenderRig::blockSize);
    juce::MidiBuffer midi;
    std::atomic<int> silent { 0 };
    AudioThreadGuard guard;
    int saves = 0, lastSave = 0;
    PacedAudioThread::play (
        blocks, AraRenderRig::blockSize / AraRenderRig::rate,
        [&] (int i)
        {
            playHead.time.store (static_cast<juce::int64> (i) * AraRenderRig::blockSize);
            const AudioThreadGuard::Scope scope (guard);
            rig.processor.processBlock (block, midi);
            // The engine's latency leads the first blocks in with silence.
            if (i > 20 && block.getMagnitude (0, block.getNumSamples()) == 0.0f)
                silent.fetch_add (1);
        },
        [&] (int played)
        {
            if (played < lastSave + 100)
                return;
            lastSave = played;
            juce::MemoryBlock state;
            rig.processor.getStateInformation (state);
            saves += state.getSize() > 0 ? 1 : 0;
        });
    rig.processor.setPlayHead (nullptr);

    EXPECT_EQ (passedThrough() - passedBefore, 0) << "blocks passed through unprocessed";
    EXPECT_EQ (fallbacks() - fallbacksBefore, 0u) << "blocks silenced or played without the engine";
    EXPECT_EQ (silent.load(), 0) << "silent blocks";
    EXPECT_GT (clip->getLoudness().nowMs(), engineClockBefore) << "the clip played through its engine";
    EXPECT_GE (saves, 5);
    editor.reset();
}

// The host's program change delivered inside its process call while a started clip plays bound:
// the preset load locks and allocates, and its reset lets go of the clip's result and waits for
// the clip's task. The audio thread only notes the program; the message thread's check loads it
// into the clip's engine, lets go of the clip's result and tells the host of the clip's state.
TEST (AudioThreadARAScenarios, AProgramChangeOnTheAudioThreadLeavesItsLoadToTheMessageThread)
{
    const ScopedPresetRules rules;
    LoudnessGlobals::setResetOnPresetLoad (true);
    AraRenderRig rig;
    auto* clip = rig.startOneClip (1.0);
    ASSERT_NE (clip, nullptr);
    selectClip (rig, rig.clips.front());
    ASSERT_EQ (rig.processor.getARATargetAttached(), clip);
    ASSERT_TRUE (clip->getLoudness().isOptimized());

    int program = 1;
    while (program < rig.processor.getNumPrograms() && rig.processor.getProgramName (program) == "Full Reset")
        ++program;
    ASSERT_LT (program, rig.processor.getNumPrograms());
    ASSERT_NE (rig.processor.getCurrentProgram(), program);

    struct StateNotices : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.nonParameterStateChanged)
                threads.push_back (std::this_thread::get_id());
        }
        std::vector<std::thread::id> threads;
    } notices;
    rig.processor.addListener (&notices);

    // The first blocks play before the host's program change in the same call as the 20th.
    std::atomic<bool> delivered { false };
    {
        HostAudioThread audio (rig.processor, second, [&] (int block)
                               {
                                   if (block != 20)
                                       return;
                                   rig.processor.setCurrentProgram (program);
                                   delivered.store (true);
                               });
        EXPECT_TRUE (dispatchUntil ([&] { return delivered.load() && rig.processor.getCurrentProgram() == program; }, 600000));
        audio.finish();
    }
    rig.processor.removeListener (&notices);

    EXPECT_EQ (clip->getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED) << "the reset let go of the clip's result";
    EXPECT_FALSE (clip->getLoudness().isOptimized());
    ASSERT_FALSE (notices.threads.empty()) << "the host never heard of the clip's state";
    EXPECT_TRUE (std::all_of (notices.threads.begin(), notices.threads.end(),
                              [] (const auto& thread) { return thread == std::this_thread::get_id(); }))
        << "the host heard of the clip's state from the audio thread";
    EXPECT_EQ (rig.processor.getARATargetAttached(), clip);
}

TEST (AudioThreadARAScenarios, TwoClipsOfOneModificationPlayWhileOneIsFrozenAdoptedAndReleased)
{
    AraRenderRig rig;
    rig.addClip (0.0, 1.0, 0.0, 1.0);
    rig.addClip (1.0, 1.0, 1.0, 1.0);
    rig.bind();
    rig.prepare();
    ASSERT_TRUE (rig.waitForLoads());
    auto* frozen = rig.clip (0);

    std::atomic<int> audible { 0 };
    HostAudioThread audio (rig.processor, 2 * second, {}, [&] (const juce::AudioBuffer<float>& block)
                           {
                               if (block.getMagnitude (0, block.getNumSamples()) > 0.0f)
                                   audible.fetch_add (1);
                           });

    // The clip is analysed and optimised through the editor's tasks while both clips play, then
    // renders its result and freezes it in a stretch of work of its own, which keeps its renders
    // out as a task does.
    for (const auto task : { ARA_TARGET_TASK_ANALYZE, ARA_TARGET_TASK_OPTIMIZE })
        ASSERT_TRUE (rig.processor.dispatchARATargetTask (frozen, task));
    ASSERT_TRUE (dispatchUntil ([&] { return ! frozen->isLoadInProgress() && ! frozen->isTaskRunning(); }, 600000));
    {
        LoudnessARATargetTaskScope work (*frozen);
        auto* state = frozen->findPlaybackState (&rig.processor);
        ASSERT_NE (state, nullptr);
        ASSERT_TRUE (frozen->getAudioFile().performARARender (*state, {}));
        frozen->commitParameters();
    }
    ASSERT_TRUE (frozen->isCommitCurrent());
    const int frozenAt = audio.blocksPlayed();
    ASSERT_TRUE (dispatchUntil ([&] { return audio.blocksPlayed() > frozenAt + 40; }, 600000));

    // The modification takes the frozen result over without a load of its own.
    rig.modification()->adoptRegionState (*frozen);
    EXPECT_TRUE (rig.modification()->isCommitCurrent()) << "the modification took the frozen result over";
    EXPECT_FALSE (rig.modification()->isLoading()) << "without a load of its own";
    const int adoptedAt = audio.blocksPlayed();
    ASSERT_TRUE (dispatchUntil ([&] { return audio.blocksPlayed() > adoptedAt + 40; }, 600000));

    // Both let go of what they hold, their engines released and their streams prepared anew.
    frozen->unloadTarget();
    rig.modification()->unloadTarget();
    const int releasedAt = audio.blocksPlayed();
    ASSERT_TRUE (dispatchUntil ([&] { return audio.blocksPlayed() > releasedAt + 40; }, 600000));

    audio.finish();
    EXPECT_GE (audio.blocksPlayed(), minimumBlocks);
    EXPECT_GT (audible.load(), audio.blocksPlayed() / 2) << "the clips played";
}

// Two tracks of a host play clips of one source at once, each track through an instance of its
// own: their audio threads render the shared source target at the same time (without pause, so
// that their renders meet often), and neither waits for the other nor loses its block to it.
TEST (AudioThreadARAScenarios, TwoProcessorsPlayClipsOfOneSourceAtTheSameTime)
{
    AraRenderRig rig;
    const auto secondTrack = rig.host.createTrack ("second track", 1);
    const auto first = rig.addClip (0.0, 2.0, 0.0, 2.0);
    const auto other = rig.addClip (0.5, 2.0, 0.0, 2.0, secondTrack);
    rig.bind ({ first });
    rig.prepare();

    LoudnessAudioProcessor processor2 { "ZELTest" };
    constexpr ARA::ARAPlugInInstanceRoleFlags roles =
        ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole | ARA::kARAEditorViewRole;
    ARA::Host::PlugInExtensionInstance instance2 (processor2.bindToARA (rig.host.getRef(), roles, roles));
    instance2.getPlaybackRenderer()->addPlaybackRegion (other);
    processor2.setPlayConfigDetails (2, 2, AraRenderRig::rate, AraRenderRig::blockSize);
    processor2.prepareToPlay (AraRenderRig::rate, AraRenderRig::blockSize);
    ASSERT_TRUE (rig.waitForLoads());

    // Each plays its clip's ramp: host sample h is source sample h + offset, channel c adding c / 4.
    std::atomic<int> wrongBlocks { 0 };
    const auto checkRamp = [&wrongBlocks] (juce::int64 offset)
    {
        return [&wrongBlocks, offset, i = 0] (const juce::AudioBuffer<float>& block) mutable
        {
            const auto start = (static_cast<juce::int64> (i++) * AraRenderRig::blockSize) % second;
            for (int c = 0; c < block.getNumChannels(); ++c)
                for (int k = 0; k < block.getNumSamples(); ++k)
                    if (block.getSample (c, k) != AraTestHost::rampSample (c, start + k + offset))
                    {
                        wrongBlocks.fetch_add (1);
                        return;
                    }
        };
    };

    constexpr int blocksEach = 4000;
    {
        HostAudioThread audio (rig.processor, second, {}, checkRamp (0), blocksEach, false);
        HostAudioThread audio2 (processor2, second, {}, checkRamp (second / 2), blocksEach, false);
        audio.finish();
        audio2.finish();
        EXPECT_GE (audio.blocksPlayed(), blocksEach);
        EXPECT_GE (audio2.blocksPlayed(), blocksEach);
    }

    EXPECT_EQ (wrongBlocks.load(), 0) << "a block lost its audio to the other processor's render";
    processor2.releaseResources();
    instance2.getPlaybackRenderer()->removePlaybackRegion (other);
}

// Two instances play clips of one started source through its engine. While the block of one is
// held inside the engine (where it publishes its gain), the other's blocks process all the same:
// none passes through, is silenced or played past the engine, whichever of them the engine
// counts as the one that drives its clock and history meanwhile.
TEST (AudioThreadARAScenarios, OneInstancesBlockInsideTheSharedEngineLetsTheOthersProcess)
{
    TwoTracksOfOneStartedSource scene;
    ASSERT_TRUE (scene.start());
    auto& engine = scene.rig.source()->getLoudness();

    for (int i = 0; i < 40; ++i)
        for (int instance : { 0, 1 })
            scene.play (instance);
    ASSERT_GT (scene.play (0), 0.0f) << "the first clip plays";
    ASSERT_GT (scene.play (1), 0.0f) << "the second clip plays";
    const auto lostBefore = scene.blocksLost();

    GainPublicationPark park;
    engine.addListener (park);
    auto parkedCall = std::async (std::launch::async, [&]
                                  {
                                      park.armed.store (std::this_thread::get_id());
                                      scene.play (0);
                                  });
    auto parked = park.parked.get_future();
    ASSERT_TRUE (dispatchUntil ([&] { return parked.wait_for (std::chrono::seconds (0)) == std::future_status::ready
                                             || parkedCall.wait_for (std::chrono::seconds (0)) == std::future_status::ready; },
                                600000));
    ASSERT_EQ (parked.wait_for (std::chrono::seconds (0)), std::future_status::ready) << "the first clip published no gain";

    // Enough blocks that the second instance's stream also takes the lead meanwhile.
    constexpr int whileParked = 4;
    std::atomic<int> audible { 0 };
    AudioThreadGuard guard;
    auto others = std::async (std::launch::async, [&]
                              {
                                  for (int i = 0; i < whileParked; ++i)
                                  {
                                      const AudioThreadGuard::Scope scope (guard);
                                      if (scene.play (1) > 0.0f)
                                          audible.fetch_add (1);
                                  }
                              });
    const auto othersDone = dispatchUntil ([&] { return others.wait_for (std::chrono::seconds (0)) == std::future_status::ready; },
                                           600000);
    const auto lostWhileParked = scene.blocksLost() - lostBefore;
    park.released.set_value();
    parkedCall.get();
    others.get();
    engine.removeListener (park);

    ASSERT_TRUE (othersDone) << "the second instance waited for the first";
    EXPECT_EQ (lostWhileParked, 0) << "blocks lost to the other instance's block";
    EXPECT_EQ (audible.load(), whileParked) << "silent blocks";
    EXPECT_GT (scene.play (0), 0.0f);
    EXPECT_GT (scene.play (1), 0.0f);
    EXPECT_EQ (scene.blocksLost(), lostBefore);
}

// The same two instances on two audio threads that start each period's block at the same moment,
// as two tracks of one host do: every block of both processes through the engine, and each plays
// what it plays when the two take turns on one thread.
TEST (AudioThreadARAScenarios, TwoInstancesPlayingOneStartedSourceAtTheSameMomentLoseNoBlock)
{
    constexpr int periods = 1200;
    constexpr std::size_t blockValues = 2 * AraRenderRig::blockSize;
    using Played = std::array<std::vector<float>, 2>;
    const auto keep = [] (Played& played, TwoTracksOfOneStartedSource& scene, int instance)
    {
        const auto& block = scene.blocks[static_cast<std::size_t> (instance)];
        for (int c = 0; c < 2; ++c)
            played[static_cast<std::size_t> (instance)].insert (played[static_cast<std::size_t> (instance)].end(),
                                                                 block.getReadPointer (c),
                                                                 block.getReadPointer (c) + block.getNumSamples());
    };

    Played inTurns;
    {
        TwoTracksOfOneStartedSource scene;
        ASSERT_TRUE (scene.start());
        for (int period = 0; period < periods; ++period)
            for (int instance : { 0, 1 })
            {
                scene.play (instance);
                keep (inTurns, scene, instance);
            }
    }

    TwoTracksOfOneStartedSource scene;
    ASSERT_TRUE (scene.start());
    Played atOnce;
    for (auto& played : atOnce)
        played.reserve (periods * blockValues);

    std::atomic<int> arrived { 0 };
    std::atomic<int> silent { 0 };
    AudioThreadGuard guard;
    const auto audioThread = [&] (int instance)
    {
        return std::thread ([&, instance]
                            {
                                for (int period = 0; period < periods; ++period)
                                {
                                    // The period's start: both threads are there before either plays.
                                    arrived.fetch_add (1);
                                    while (arrived.load() < 2 * (period + 1))
                                        std::this_thread::yield();
                                    {
                                        const AudioThreadGuard::Scope scope (guard);
                                        // The engine's latency leads the first blocks in with silence.
                                        if (scene.play (instance) == 0.0f && period > 20)
                                            silent.fetch_add (1);
                                    }
                                    keep (atOnce, scene, instance);
                                }
                            });
    };
    auto first = audioThread (0);
    auto second = audioThread (1);
    first.join();
    second.join();

    EXPECT_EQ (scene.blocksLost(), 0) << "blocks lost to the other instance's block";
    EXPECT_EQ (silent.load(), 0) << "silent blocks";
    for (std::size_t instance = 0; instance < 2; ++instance)
    {
        ASSERT_EQ (atOnce[instance].size(), inTurns[instance].size());
        int differing = 0;
        for (std::size_t start = 0; start < atOnce[instance].size(); start += blockValues)
            if (! std::equal (atOnce[instance].begin() + static_cast<std::ptrdiff_t> (start),
                              atOnce[instance].begin() + static_cast<std::ptrdiff_t> (start + blockValues),
                              inTurns[instance].begin() + static_cast<std::ptrdiff_t> (start)))
                ++differing;
        EXPECT_EQ (differing, 0) << "blocks of instance " << instance << " that differ from its blocks in turns";
    }
}

// The message thread's heavy work on a target (an unload, a take-over, re-preparing its streams)
// holds its render lock alone: a real-time block meanwhile does not wait for it, plays its
// fallback (silence) and is counted; once the work is done the clip plays again.
TEST (AudioThreadARAScenarios, ABlockThatFindsTheRenderLockHeldIsSilentAndCounted)
{
    AraRenderRig rig;
    rig.addClip (0.0, 1.0, 0.0, 1.0);
    rig.bind();
    rig.prepare();
    ASSERT_TRUE (rig.waitForLoads());
    auto* source = rig.source();

    HostPlayHead playHead;
    playHead.time.store (second / 4);
    rig.processor.setPlayHead (&playHead);
    juce::AudioBuffer<float> block (2, AraRenderRig::blockSize);
    juce::MidiBuffer midi;
    const auto play = [&]
    {
        AudioThreadGuard guard;
        const AudioThreadGuard::Scope scope (guard);
        rig.processor.processBlock (block, midi);
        return block.getMagnitude (0, block.getNumSamples());
    };

    ASSERT_GT (play(), 0.0f);
    const auto before = source->getRenderFallbacks();
    {
        std::promise<void> held, done;
        auto work = std::async (std::launch::async, [&]
                                {
                                    const LoudnessARATarget::RenderExclusion exclusion (*source);
                                    held.set_value();
                                    done.get_future().wait();
                                });
        held.get_future().wait();
        EXPECT_EQ (play(), 0.0f);
        EXPECT_EQ (source->getRenderFallbacks(), before + 1);
        done.set_value();
    }
    EXPECT_GT (play(), 0.0f);
    rig.processor.setPlayHead (nullptr);
}
