// The processor with its engine running, played as a host plays it: a host audio thread paced in
// real time plays 1,500 blocks, each inside the audio-thread guard with the host's automation
// delivered before its audio as the VST3 wrapper delivers it, while the message thread runs freely
// with the editor open (its timers, the poller, the OpenGL renderer drawing). The processor is
// made as each wrapper makes it, so that the VST3 push thread runs. No block allocates, waits,
// posts or touches a file, and none passes through unprocessed (but while a program change resets
// the engine, which a reset may) or is silenced.
#include "AudioThreadGuard.h"
#include "HostChange.h"
#include "MessageDispatch.h"
#include "PacedAudioThread.h"
#include "QuietProgress.h"
#include "ScopedTempFolder.h"
#include "SwellingTonesFile.h"

#include "audiofile/LoudnessAudioFile.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPlayed = 1500;

class AudioThreadRealTime : public ::testing::TestWithParam<juce::AudioProcessor::WrapperType>
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        juce::AudioProcessor::setTypeOfNextNewPlugin (GetParam());
        processor = std::make_unique<LoudnessAudioProcessor> ("ZELTest");
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->getAudioFile()->progressReceiver = &receiver;
        processor->prepareToPlay (rate, blockSize);

        // The file opened and optimised, played from its start, as the user does.
        processor->optimizeAudioFile (writeSwellingTones (folder.file ("programme.wav"), rate).getFullPathName());
        ASSERT_TRUE (processor->getAudioFile()->isOpen());
        processor->getAudioFile()->startPlaybackAt (processor->getPlaybackStateDefault(), 0);

        editor.reset (processor->createEditor());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        dispatch (200);
    }

    void TearDown() override
    {
        editor.reset();
        if (processor != nullptr)
        {
            processor->releaseResources();
            processor->getAudioFile()->progressReceiver = nullptr;
        }
        processor.reset();
        dispatch (20);
    }

    // Plays the blocks; automation (when given) goes in before each block's audio, enough a block
    // that every change comes twice, and the message thread saves the state as it gets to it, in
    // turn with program changes when asked. A message loop slow enough to miss the whole play
    // (one run of it can outlast every block on a loaded machine) is waited for between two
    // blocks of the middle, until it has acted: it gets its turn, wherever else the blocks are.
    void play (const std::vector<HostChange>& automation, bool programChanges)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto perBlock = automation.size() * 2 / blocksPlayed + 1;
        const auto before = processor->getLoudnessDefault().getBusyBlocksPassedThrough();
        const auto silencedBefore = processor->getBlocksSilencedByRebinding();
        std::atomic<int> silent { 0 };
        HostAudioThreadDelivery delivery (*processor);
        int programsChanged = 0, saves = 0, lastAction = 0;
        // A program change resets the engine with the preset (reset on load), and a reset may pass
        // the blocks it meets through: only those are let be, counted around each change.
        std::int64_t passedInResets = 0;
        std::atomic<int> actions { 0 };
        // Each a block the audio thread waits before for one more action, far enough apart for
        // the message thread's spacing of its actions.
        const int firstWait = blocksPlayed / 2, secondWait = firstWait + 120;
        const auto waitForActions = [&] (int count)
        {
            while (actions.load() < count)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        };

        AudioThreadGuard guard;
        PacedAudioThread::play (
            blocksPlayed, blockSize / rate,
            [&] (int block)
            {
                if (block == firstWait)
                    waitForActions (1);
                if (block == secondWait && programChanges)
                    waitForActions (2);
                buffer.clear();
                const AudioThreadGuard::Scope scope (guard);
                delivery.startBlock();
                for (std::size_t i = 0; i < perBlock && ! automation.empty(); ++i)
                    delivery.deliver (automation[(static_cast<std::size_t> (block) * perBlock + i) % automation.size()]);
                processor->processBlock (buffer, midi);
                // The engine's latency leads the first blocks in with silence.
                if (block > 20 && buffer.getMagnitude (0, blockSize) == 0.0f)
                    silent.fetch_add (1);
            },
            [&] (int at)
            {
                if (at < blocksPlayed / 10 || at >= blocksPlayed - 10 || at < lastAction + 100)
                    return;
                lastAction = at;
                if (programChanges && (programsChanged + saves) % 2 == 0)
                {
                    const auto passed = processor->getLoudnessDefault().getBusyBlocksPassedThrough();
                    processor->setCurrentProgram (++programsChanged % std::max (1, processor->getNumPrograms()));
                    passedInResets += processor->getLoudnessDefault().getBusyBlocksPassedThrough() - passed;
                }
                else
                {
                    juce::MemoryBlock state;
                    processor->getStateInformation (state);
                    saves += state.getSize() > 0 ? 1 : 0;
                }
                actions.fetch_add (1);
            });

        EXPECT_EQ (processor->getLoudnessDefault().getBusyBlocksPassedThrough() - before - passedInResets, 0)
            << "blocks passed through unprocessed outside the program changes' resets (" << passedInResets << " in them)";
        EXPECT_EQ (processor->getBlocksSilencedByRebinding() - silencedBefore, 0u) << "blocks silenced by a rebinding";
        // Automation to the ends of the ranges silences the output itself (a gain at its floor).
        if (automation.empty())
            EXPECT_EQ (silent.load(), 0) << "silent blocks";
        EXPECT_GE (saves, 1);
        if (programChanges)
            EXPECT_GE (programsChanged, 1);
    }

    std::unique_ptr<LoudnessAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    ScopedTempFolder folder { "audio-thread-real-time" };
    PluginProgressWindow::Receiver receiver = quietProgressReceiver();
};

} // namespace

// The editor open on the playing file, nothing automated, the state saved now and then: every
// block is processed.
TEST_P (AudioThreadRealTime, TheOptimisedFilePlaysEveryBlockWithTheEditorOpen)
{
    play ({}, false);
}

TEST_P (AudioThreadRealTime, TheOptimisedFileTakesAutomationOfEveryParameterProgramChangesAndSaves)
{
    play (automationOfEveryParameter (*processor), true);
}

// The unbound plug-in as the VST3 wrapper makes it, and the stand-alone program's processor.
INSTANTIATE_TEST_SUITE_P (Wrappers, AudioThreadRealTime,
                          ::testing::Values (juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone),
                          [] (const auto& wrapper) { return wrapper.param == juce::AudioProcessor::wrapperType_VST3 ? "Vst3" : "Standalone"; });
