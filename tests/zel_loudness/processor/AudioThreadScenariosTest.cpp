// The processor in the setups a user meets, played on an audio thread of the test's inside the
// audio-thread guard: whatever the host, the editor or the message thread does meanwhile, no block
// allocates, waits for a lock, posts a message or touches a file.
#include "AsStandaloneProgram.h"
#include "AudioThreadGuard.h"
#include "HostChange.h"
#include "MessageDispatch.h"
#include "MutexHeldElsewhere.h"
#include "PacedAudioThread.h"
#include "QuietProgress.h"
#include "ScopedTempFolder.h"

#include "audiofile/LoudnessAudioFile.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/visualization/LoudnessHistoryRowCopy.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "gui/visualization/VisualizerGui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blocksPlayed = 240;

// Plays blocks on a thread of its own, each inside the guard with the host's automation for it.
// The test's thread runs the message loop meanwhile and lets the audio thread go one block at a
// time, so that what it does on the message thread lands between blocks; the audio thread only
// spins on an atomic for that.
class AudioThreadPlay
{
public:
    struct Setup
    {
        int blockSize = 256;
        int channels = 2;
        std::vector<HostChange> automation;
        // Run on the message thread before the block of that number is allowed.
        std::function<void (int block)> betweenBlocks;
        // Frees an audio thread that waits for a lock, once the play has stood still.
        std::function<void()> releaseOnStall;
    };

    AudioThreadPlay (LoudnessAudioProcessor& processorToPlay, Setup setupToUse)
        : processor (processorToPlay), setup (std::move (setupToUse))
    {
    }

    // Plays blocksPlayed blocks; false when the audio thread stopped making progress.
    bool play (AudioThreadGuard& guard)
    {
        std::thread audio ([this, &guard] { run (guard); });

        int lastSeen = -1;
        auto lastProgress = std::chrono::steady_clock::now();

        for (int block = 0; block < blocksPlayed;)
        {
            if (played.load() == block)
            {
                if (setup.betweenBlocks != nullptr)
                    setup.betweenBlocks (block);

                allowed.store (++block);
            }

            dispatch (1);

            // A hang guard that counts progress: only a block that never ends stops the play.
            if (played.load() != lastSeen)
            {
                lastSeen = played.load();
                lastProgress = std::chrono::steady_clock::now();
            }
            else if (std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds (120))
            {
                if (setup.releaseOnStall != nullptr)
                    setup.releaseOnStall();

                break;
            }
        }

        stopped.store (true);
        audio.join();
        dispatch (20);
        return played.load() == blocksPlayed;
    }

    std::atomic<int> played { 0 };

private:
    void run (AudioThreadGuard& guard)
    {
        juce::AudioBuffer<float> buffer (setup.channels, setup.blockSize);
        juce::MidiBuffer midi;
        std::size_t next = 0;

        for (int block = 0; block < blocksPlayed; ++block)
        {
            while (allowed.load() <= block)
            {
                if (stopped.load())
                    return;

                std::this_thread::yield();
            }

            {
                const AudioThreadGuard::Scope scope (guard);

                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    for (int k = 0; k < buffer.getNumSamples(); ++k)
                        buffer.setSample (c, k, 0.1f * std::sin (0.01f * static_cast<float> (block * setup.blockSize + k)));

                processor.processBlock (buffer, midi);

                // The automation for the next block, as the host delivers it inside the same
                // process call; enough changes a block that every parameter moves during the play.
                const auto perBlock = setup.automation.size() / (blocksPlayed / 2) + 1;
                delivery.startBlock();

                for (std::size_t i = 0; i < perBlock && ! setup.automation.empty(); ++i, ++next)
                    delivery.deliver (setup.automation[next % setup.automation.size()]);
            }

            played.store (block + 1);
        }
    }

    LoudnessAudioProcessor& processor;
    Setup setup;
    HostAudioThreadDelivery delivery { processor };
    std::atomic<int> allowed { 0 };
    std::atomic<bool> stopped { false };
};

class AudioThreadScenarios : public ::testing::Test
{
protected:
    void SetUp() override { processor = std::make_unique<LoudnessAudioProcessor> ("ZELTest"); }

    void TearDown() override
    {
        editor.reset();
        processor->releaseResources();
        processor.reset();
        dispatch (20);
    }

    void openEditor()
    {
        editor.reset (processor->createEditor());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        dispatch (50);
    }

    // The editor open with its visualisation drawn by the test's frame thread, which stands in
    // for the render thread; null when the editor has none.
    LoudnessVisualizationComponent* openEditorDrawnByTheTest()
    {
        openEditor();
        auto* shown = dynamic_cast<LoudnessAudioProcessorEditor*> (editor.get());
        if (shown == nullptr)
            return nullptr;
        shown->getOpenGLContext().detach();
        shown->configureBucketRows (1024, 576, 1 << 27);
        return shown->getGui()->getStandard().getVisualization();
    }
    juce::File writeSine (double seconds)
    {
        const auto file = folder.file ("sine.wav");
        std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        stream.release();

        const int length = static_cast<int> (seconds * rate);
        juce::AudioBuffer<float> samples (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                samples.setSample (c, i, 0.25f * std::sin (0.05f * static_cast<float> (i)) * (c == 0 ? 1.0f : 0.7f));
        writer->writeFromAudioSampleBuffer (samples, 0, length);
        return file;
    }

    // The stand-alone program's preview: the file opened and optimised, then played from its start.
    void startPreview()
    {
        processor->optimizeAudioFile (writeSine (20.0).getFullPathName());
        ASSERT_TRUE (processor->getAudioFile()->isOpen());
        processor->getAudioFile()->startPlaybackAt (processor->getPlaybackStateDefault(), 0);
        dispatch (20);
    }

    std::unique_ptr<LoudnessAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    ScopedTempFolder folder { "audio-thread" };
    PluginProgressWindow::Receiver receiver = quietProgressReceiver();
};
} // namespace

//==================================================================================================
TEST_F (AudioThreadScenarios, TheEditorOpenWithAutomationProgramChangesAndASave)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    processor->prepareToPlay (rate, 256);
    openEditor();

    AudioThreadPlay::Setup setup;
    setup.automation = automationOfEveryParameter (*processor);
    ASSERT_GT (setup.automation.size(), 300u);
    int saves = 0;
    setup.betweenBlocks = [&] (int block)
    {
        if (block % 60 == 30)
            processor->setCurrentProgram ((block / 60) % std::max (1, processor->getNumPrograms()));

        if (block % 60 == 45)
        {
            juce::MemoryBlock saved;
            processor->getStateInformation (saved);
            saves += saved.getSize() > 0 ? 1 : 0;
        }
    };

    AudioThreadGuard guard;
    AudioThreadPlay play (*processor, std::move (setup));
    EXPECT_TRUE (play.play (guard)) << "the audio thread stopped after " << play.played.load() << " blocks";
    EXPECT_EQ (saves, 4);
}

TEST_F (AudioThreadScenarios, ThePreviewOfTheProgramsOwnFileWithAutomation)
{
    processor->prepareToPlay (rate, 256);
    startPreview();

    AudioThreadPlay::Setup setup;
    setup.automation = automationOfEveryParameter (*processor);

    AudioThreadGuard guard;
    AudioThreadPlay play (*processor, std::move (setup));
    EXPECT_TRUE (play.play (guard)) << "the audio thread stopped after " << play.played.load() << " blocks";
    EXPECT_TRUE (processor->getAudioFile()->isOpen());
}

// Each preparation the host may make, then a preview played from its first block on.
TEST_F (AudioThreadScenarios, TheFirstBlocksAfterEachKindOfPreparation)
{
    struct Preparation
    {
        const char* what;
        double rate;
        int blockSize;
        juce::AudioChannelSet layout;
    };

    const Preparation preparations[] = {
        { "the first preparation", rate, 256, juce::AudioChannelSet::stereo() },
        { "another rate", 44100.0, 256, juce::AudioChannelSet::stereo() },
        { "a smaller block", 44100.0, 64, juce::AudioChannelSet::stereo() },
        { "a larger block", 44100.0, 512, juce::AudioChannelSet::stereo() },
        { "another channel layout", 44100.0, 512, juce::AudioChannelSet::mono() },
    };

    processor->prepareToPlay (rate, 256);
    startPreview();

    for (const auto& p : preparations)
    {
        SCOPED_TRACE (p.what);
        processor->releaseResources();
        auto layout = processor->getBusesLayout();
        layout.getMainInputChannelSet() = p.layout;
        layout.getMainOutputChannelSet() = p.layout;
        ASSERT_TRUE (processor->setBusesLayout (layout));
        processor->prepareToPlay (p.rate, p.blockSize);
        processor->getAudioFile()->startPlaybackAt (processor->getPlaybackStateDefault(), 0);
        dispatch (20);

        AudioThreadPlay::Setup setup;
        setup.blockSize = p.blockSize;
        setup.channels = p.layout.size();

        AudioThreadGuard guard;
        AudioThreadPlay play (*processor, std::move (setup));
        EXPECT_TRUE (play.play (guard)) << "the audio thread stopped after " << play.played.load() << " blocks";
    }
}

// An analysis or a preparation holding an engine mutex on another thread: the preview's blocks
// pass through instead of waiting for it, and the engine counts them.
TEST_F (AudioThreadScenarios, APreviewBlockFindingAnEngineMutexBusyPassesThroughAndIsCounted)
{
    processor->prepareToPlay (rate, 256);
    startPreview();
    auto& engine = processor->getLoudnessDefault();
    const auto before = engine.getBusyBlocksPassedThrough();

    {
        MutexHeldElsewhere<std::shared_mutex> timeline (engine.getTimelineMutex());
        AudioThreadPlay::Setup setup;
        setup.releaseOnStall = [&] { timeline.release(); };

        AudioThreadGuard guard;
        AudioThreadPlay play (*processor, std::move (setup));
        EXPECT_TRUE (play.play (guard)) << "the audio thread stopped after " << play.played.load() << " blocks";
    }

    EXPECT_GE (engine.getBusyBlocksPassedThrough() - before, blocksPlayed);
}

//==================================================================================================
namespace
{
using Played = std::vector<float>;

void keepBlock (Played& played, const juce::AudioBuffer<float>& buffer, int block)
{
    const auto n = static_cast<std::size_t> (buffer.getNumSamples());

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        std::copy_n (buffer.getReadPointer (c), n,
                     played.begin() + static_cast<std::ptrdiff_t> ((static_cast<std::size_t> (block) * 2 + static_cast<std::size_t> (c)) * n));
}

// A host's audio thread: blocks at the pace the device would ask for them, each inside the
// guard, while the calling thread runs the message loop freely (the editor's timers and the
// engine's poller). A block that finds itself late is played at once.
Played playPaced (LoudnessAudioProcessor& processor, AudioThreadGuard& guard, int blocks, int blockSize)
{
    Played played (static_cast<std::size_t> (blocks) * static_cast<std::size_t> (blockSize) * 2);
    std::atomic<int> done { 0 };

    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;
                           const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                               std::chrono::duration<double> (blockSize / rate));
                           const auto start = std::chrono::steady_clock::now();

                           for (int block = 0; block < blocks; ++block)
                           {
                               std::this_thread::sleep_until (start + period * block);

                               {
                                   const AudioThreadGuard::Scope scope (guard);
                                   buffer.clear();
                                   processor.processBlock (buffer, midi);
                               }

                               keepBlock (played, buffer, block);
                               done.store (block + 1);
                           }
                       });

    while (done.load() < blocks)
        dispatch (5);

    audio.join();
    return played;
}

// The preview of file in a processor of its own, every block played at once on a thread of the
// test's while nothing else runs: no reader ever holds what a block needs.
Played playUnread (const juce::File& file, int blocks, int blockSize)
{
    LoudnessAudioProcessor alone ("ZELTest");
    alone.prepareToPlay (rate, blockSize);
    alone.optimizeAudioFile (file.getFullPathName());
    alone.getAudioFile()->startPlaybackAt (alone.getPlaybackStateDefault(), 0);
    dispatch (20);

    Played played (static_cast<std::size_t> (blocks) * static_cast<std::size_t> (blockSize) * 2);
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;

                           for (int block = 0; block < blocks; ++block)
                           {
                               buffer.clear();
                               alone.processBlock (buffer, midi);
                               keepBlock (played, buffer, block);
                           }
                       });
    audio.join();

    EXPECT_EQ (alone.getLoudnessDefault().getBusyBlocksPassedThrough(), 0);
    alone.releaseResources();
    return played;
}
} // namespace

// The visualisation builds its frames from the engine's histograms and history, one after
// another on a thread of its own as on the editor's render thread, and the editor's timers and
// the engine's poller read the engine on the message thread, while the preview plays in real
// time: no block gives up its processing for them, so the output is that of a play nobody read.
// Like the render thread, which paints the editor's components as well and so holds the message
// manager lock for each frame, the frame thread shares the fonts and their glyph tables with the
// message thread only under that lock.
TEST_F (AudioThreadScenarios, ThePreviewPlayedInRealTimeWhileTheEditorDrawsLosesNoBlock)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    // The program previewing its own file: the plug-in shows the visualisation only when bound.
    const AsStandaloneProgram program;
    constexpr int blocks = 1500;
    constexpr int blockSize = 512;
    const auto file = writeSine (20.0);
    const auto unread = playUnread (file, blocks, blockSize);

    processor->prepareToPlay (rate, blockSize);
    processor->optimizeAudioFile (file.getFullPathName());
    ASSERT_TRUE (processor->getAudioFile()->isOpen());
    auto* visualization = openEditorDrawnByTheTest();
    ASSERT_NE (visualization, nullptr);

    processor->getAudioFile()->startPlaybackAt (processor->getPlaybackStateDefault(), 0);
    dispatch (20);
    auto& engine = processor->getLoudnessDefault();
    const auto before = engine.getBusyBlocksPassedThrough();

    std::atomic<bool> playing { true };
    std::atomic<bool> drawing { true };
    std::atomic<int> frames { 0 };
    std::thread frameThread ([&]
                             {
                                 while (playing.load())
                                 {
                                     const juce::MessageManagerLock messageLock;
                                     visualization->drawFrame (1024, 576, [] (const LoudnessBarPassRecord&) {});
                                     frames.fetch_add (1);
                                 }

                                 drawing.store (false);
                             });

    AudioThreadGuard guard;
    const auto played = playPaced (*processor, guard, blocks, blockSize);
    playing.store (false);

    // A frame waiting for the lock gets it only while the message loop runs.
    while (drawing.load())
        dispatch (5);

    frameThread.join();

    EXPECT_GT (frames.load(), blocks / 10);
    EXPECT_EQ (engine.getBusyBlocksPassedThrough() - before, 0);

    std::size_t differing = 0;
    auto first = played.size();

    for (std::size_t i = 0; i < played.size(); ++i)
    {
        if (played[i] != unread[i])
        {
            ++differing;
            first = std::min (first, i);
        }
    }

    EXPECT_EQ (differing, 0u) << "from block " << first / (2 * blockSize);
}

// The history at its longest, twenty minutes, and the visualisation's frames built back to back at
// two sizes in turn, so that every frame lays its columns out anew over the whole history, while
// the preview plays in real time: a frame holds the history only to copy what it shows that
// changed since the one before, and builds its columns from the copy afterwards. So most blocks
// meet no frame's hold (one that does keeps its history writes for later), and none ever finds
// its kept writes' storage full.
TEST_F (AudioThreadScenarios, FramesOfTheLongestHistoryHoldItOnlyToCopyWhatChanged)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    const AsStandaloneProgram program;
    constexpr int blocks = 1500;
    constexpr int blockSize = 512;

    auto& engine = processor->getLoudnessDefault();
    engine.setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 2, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, false, 20.0f);
    processor->prepareToPlay (rate, blockSize);
    startPreview();
    ASSERT_EQ (engine.getHistoryLengthSamples(), static_cast<int> (20 * 60 * rate));
    auto* visualization = openEditorDrawnByTheTest();
    ASSERT_NE (visualization, nullptr);

    const auto busyBefore = engine.getBusyBlocksPassedThrough();
    const auto droppedBefore = engine.getDroppedHistoryRuns();
    std::atomic<bool> playing { true };
    std::atomic<bool> drawing { true };
    std::atomic<int> frames { 0 };
    std::thread frameThread ([&]
                             {
                                 while (playing.load())
                                 {
                                     const juce::MessageManagerLock messageLock;
                                     visualization->drawFrame (frames.load() % 2 == 0 ? 1024 : 960, 576,
                                                               [] (const LoudnessBarPassRecord&) {});
                                     frames.fetch_add (1);
                                 }

                                 drawing.store (false);
                             });

    // The host blocks during which a call kept its history writes for a frame.
    int metAHold = 0;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    PacedAudioThread::play (blocks, blockSize / rate, [&] (int)
    {
        const auto kept = engine.getHistoryKeepingCalls();
        buffer.clear();
        processor->processBlock (buffer, midi);
        metAHold += engine.getHistoryKeepingCalls() != kept ? 1 : 0;
    });
    playing.store (false);

    while (drawing.load())
        dispatch (5);

    frameThread.join();

    EXPECT_GT (frames.load(), 20);
    EXPECT_LT (metAHold, blocks / 4) << metAHold << " of " << blocks << " blocks met one of " << frames.load() << " frames";
    EXPECT_EQ (engine.getDroppedHistoryRuns() - droppedBefore, 0);
    EXPECT_EQ (engine.getBusyBlocksPassedThrough() - busyBefore, 0);
}

namespace
{
// What a frame's history pass shows: how many of its columns have a value, and whether those
// are its newest ones.
struct ShownHistory
{
    int shown = 0;
    int columns = 0;
    bool newestOnly = true;
};

std::vector<ShownHistory> drawHistories (LoudnessVisualizationComponent& visualization, int width)
{
    std::vector<ShownHistory> histories;
    visualization.drawFrame (width, 576, [&] (const LoudnessBarPassRecord& pass)
                             {
                                 if (! pass.trace)
                                     return;
                                 ShownHistory history;
                                 history.columns = pass.columnCount;
                                 for (int i = 0; i < pass.columnCount; ++i)
                                 {
                                     const bool value = (*pass.attributes)[static_cast<std::size_t> (4 * i + 1)]
                                                        != LoudnessHistoryColumns::emptyBar;
                                     history.newestOnly = history.newestOnly && (value || history.shown == 0);
                                     history.shown += value ? 1 : 0;
                                 }
                                 histories.push_back (history);
                             });
    return histories;
}

bool everyColumnShown (const std::vector<ShownHistory>& histories)
{
    return ! histories.empty()
           && std::all_of (histories.begin(), histories.end(), [] (const ShownHistory& h) { return h.shown == h.columns; });
}
} // namespace

// The history at its longest and full, twenty minutes of values in every ring of two loudness
// types, and the views switched from one type to the other, so that each starts showing a ring
// of 1.2 M values, while the preview plays in real time: no hold of the history copies more than
// its share, so no block drops its history writes; the views fill in newest first over the next
// frames, showing more each frame, until every column shows its value.
TEST_F (AudioThreadScenarios, ViewsThatStartShowingAnotherOfTheLongestRingsCopyItAShareAHoldAtATime)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    const AsStandaloneProgram program;
    constexpr int blockSize = 512;
    constexpr MeasurementType types[] = { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_SHORT_TERM };

    auto& engine = processor->getLoudnessDefault();
    engine.setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 2, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, false, 20.0f);
    engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, types[0], false);
    processor->prepareToPlay (rate, blockSize);
    startPreview();
    auto* visualization = openEditorDrawnByTheTest();
    ASSERT_NE (visualization, nullptr);

    // A few blocks first, so that the engine plays and the frames show the history.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
    }
    ASSERT_TRUE (engine.isPlaying());

    {
        const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
        auto& history = engine.getHistory();
        const auto length = history.getHistoryBlocks();
        ASSERT_GE (length, 1000000);
        for (const auto type : types)
            for (int kind = 0; kind < 4; ++kind)
                for (int c = 0; c < history.getRecord (kind, type)->getNumChannels(); ++c)
                    for (int i = 0; i < length; ++i)
                        history.applyEvent ({ c, type, -50.0f + 30.0f * static_cast<float> (i) / static_cast<float> (length), kind, -40.0f });
    }

    // Still: the views fill in frame by frame, newest first, and end showing every column.
    int frames = 0;
    int shownBefore = 0;
    for (bool complete = false; ! complete && frames < 2000; ++frames)
    {
        const auto histories = drawHistories (*visualization, 1024);
        ASSERT_FALSE (histories.empty());
        int shownNow = 0;
        for (const auto& history : histories)
        {
            EXPECT_TRUE (history.newestOnly) << "frame " << frames;
            shownNow += history.shown;
        }
        EXPECT_GE (shownNow, shownBefore) << "frame " << frames;
        shownBefore = shownNow;
        complete = everyColumnShown (histories);
    }
    EXPECT_GT (frames, 10);
    EXPECT_TRUE (everyColumnShown (drawHistories (*visualization, 1024))) << "after " << frames << " frames";

    // Playing: a frame thread switches the type whenever the views show every column, at two
    // sizes in turn, until it switched twice.
    const auto droppedBefore = engine.getDroppedHistoryRuns();
    const auto busyBefore = engine.getBusyBlocksPassedThrough();
    std::atomic<int> switches { 0 };
    std::atomic<bool> drawing { true };
    std::thread frameThread ([&]
                             {
                                 for (int frame = 0; switches.load() < 2 && frame < 20000; ++frame)
                                 {
                                     const juce::MessageManagerLock messageLock;
                                     if (everyColumnShown (drawHistories (*visualization, frame % 2 == 0 ? 1024 : 960)))
                                     {
                                         const auto next = switches.fetch_add (1) + 1;
                                         engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, types[next % 2], false);
                                     }
                                 }

                                 drawing.store (false);
                             });

    int blocks = 0;
    while (drawing.load())
        PacedAudioThread::play (100, blockSize / rate, [&] (int)
                                {
                                    buffer.clear();
                                    processor->processBlock (buffer, midi);
                                    ++blocks;
                                });
    frameThread.join();

    EXPECT_EQ (switches.load(), 2);
    EXPECT_LE (visualization->getLargestHistoryCopy(), LoudnessHistoryRowCopy::valuesPerHold);
    EXPECT_GT (blocks, 0);
    EXPECT_EQ (engine.getDroppedHistoryRuns() - droppedBefore, 0);
    EXPECT_EQ (engine.getBusyBlocksPassedThrough() - busyBefore, 0);
}
