// The emulated host's audio side, as the plug-in's loaders meet it: the restart rule of a read
// that steps back into the previous one, silence before the start and after the end of the file,
// failing, stalled and withdrawn reads, and readers for no source.
#include "LoudnessARATest/ARATestAudioReader.h"
#include "LoudnessARATest/ARATestAudioSourceHost.h"
#include "LoudnessARATest/ARATestHost.h"

#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <vector>

namespace
{
constexpr int fileSamples = 1000;

// Channel 0 holds (i + 1) / 1000 at sample i, channel 1 its negation: every sample tells where
// it came from.
float sourceSample (int channel, int index)
{
    const auto value = static_cast<float> (index + 1) / 1000.0f;
    return channel == 0 ? value : -value;
}

class ARATestHostReads : public testing::Test
{
protected:
    void SetUp() override
    {
        formats.registerBasicFormats();
        const auto file = folder.file ("ramp.wav");
        juce::AudioBuffer<float> ramp (2, fileSamples);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < fileSamples; ++i)
                ramp.setSample (channel, i, sourceSample (channel, i));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            new juce::FileOutputStream (file), 44100.0, juce::AudioChannelSet::stereo(), 32,
            juce::StringPairArray(), 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (ramp, 0, fileSamples));
        writer.reset();
        ASSERT_TRUE (source.open (formats, file));
    }

    ARA::ARAAudioReaderHostRef makeReader (bool use64Bit = false)
    {
        return ARATestHost::createAudioReaderForSource (nullptr, reinterpret_cast<ARA::ARAAudioSourceHostRef> (&source),
                                                        use64Bit ? ARA::kARATrue : ARA::kARAFalse);
    }

    // Reads count samples of both channels; every destination sample starts as a marker that no
    // read leaves behind.
    bool read (ARA::ARAAudioReaderHostRef reader, ARA::ARASamplePosition position, int count)
    {
        for (auto& channel : destination)
            channel.assign (static_cast<std::size_t> (count), 7.0f);
        void* const buffers[] = { destination[0].data(), destination[1].data() };
        return ARATestHost::readAudioSamples (nullptr, reader, position, count, buffers) != ARA::kARAFalse;
    }

    // The destination holds the source from sample first on, from index `at`, silence before.
    void expectSourceFrom (int first, int at = 0) const
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < static_cast<int> (destination[channel].size()); ++i)
            {
                const auto index = first + i - at;
                const float expected = i < at || index >= fileSamples ? 0.0f : sourceSample (channel, index);
                ASSERT_EQ (destination[channel][static_cast<std::size_t> (i)], expected) << "channel " << channel << ", index " << i;
            }
    }

    ScopedTempFolder folder { "ara-test-host" };
    juce::AudioFormatManager formats;
    ARATestAudioSourceHost source;
    std::vector<float> destination[2];
};

TEST_F (ARATestHostReads, AReadSteppingBackOneToEightSamplesContinuesWhereThePreviousEnded)
{
    struct Case
    {
        int stepBack;
        int expectedFirst;
    };
    // The previous read ended at 200.
    for (const auto& [stepBack, expectedFirst] : { Case { 1, 200 }, Case { 4, 200 }, Case { 8, 200 }, Case { 9, 191 },
                                                   Case { 0, 200 }, Case { -5, 205 }, Case { 150, 50 } })
    {
        SCOPED_TRACE (stepBack);
        const auto reader = makeReader();
        ASSERT_TRUE (read (reader, 100, 100));
        ASSERT_TRUE (read (reader, 200 - stepBack, 16));
        expectSourceFrom (expectedFirst);
        EXPECT_EQ (reinterpret_cast<ARATestAudioReader*> (reader)->previousEnd, expectedFirst + 16);
        ARATestHost::destroyAudioReader (nullptr, reader);
    }
}

TEST_F (ARATestHostReads, ReadsBeforeTheStartAndPastTheEndAreSilentThere)
{
    struct Case
    {
        ARA::ARASamplePosition position;
        int count;
        int expectedFirst; // the source sample at the first index that holds one
        int at;            // that index
        std::int64_t previousEnd;
    };
    // A new reader's previous end is -1: a first read from -9 to -2 steps back into it.
    for (const auto& c : { Case { -20, 30, 0, 20, 10 }, Case { -5, 10, 0, 1, 9 }, Case { -9, 10, 0, 1, 9 },
                           Case { -10, 10, 0, 10, 0 }, Case { fileSamples - 4, 10, fileSamples - 4, 0, fileSamples + 6 },
                           Case { fileSamples + 50, 10, fileSamples + 50, 0, fileSamples + 60 } })
    {
        SCOPED_TRACE (c.position);
        const auto reader = makeReader();
        EXPECT_TRUE (read (reader, c.position, c.count));
        expectSourceFrom (c.expectedFirst, c.at);
        EXPECT_EQ (reinterpret_cast<ARATestAudioReader*> (reader)->previousEnd, c.previousEnd);
        ARATestHost::destroyAudioReader (nullptr, reader);
    }
}

TEST_F (ARATestHostReads, A64BitReaderGetsTheSameSamplesAsDoubles)
{
    const auto reader = makeReader (true);
    std::vector<double> left (30, 7.0), right (30, 7.0);
    void* const buffers[] = { left.data(), right.data() };
    ASSERT_TRUE (ARATestHost::readAudioSamples (nullptr, reader, -20, 30, buffers));
    EXPECT_EQ (left[19], 0.0);
    EXPECT_EQ (left[20], static_cast<double> (sourceSample (0, 0)));
    EXPECT_EQ (right[29], static_cast<double> (sourceSample (1, 9)));
    ARATestHost::destroyAudioReader (nullptr, reader);
}

TEST_F (ARATestHostReads, FailingReadsAreSilentAndFalseAndStillAdvance)
{
    const auto reader = makeReader();
    source.failReads = true;
    EXPECT_FALSE (read (reader, 10, 20));
    expectSourceFrom (fileSamples + 1);
    EXPECT_EQ (reinterpret_cast<ARATestAudioReader*> (reader)->previousEnd, 30);

    source.failReads = false;
    // The restart rule saw the failed read's end.
    EXPECT_TRUE (read (reader, 25, 5));
    expectSourceFrom (30);
    ARATestHost::destroyAudioReader (nullptr, reader);
}

TEST_F (ARATestHostReads, ReadsAndReadersWithoutAccessAreCountedButNotDestructions)
{
    source.accessWithdrawn = true;
    const auto reader = makeReader();
    EXPECT_TRUE (read (reader, 0, 4));
    EXPECT_TRUE (read (reader, 4, 4));
    ARATestHost::destroyAudioReader (nullptr, reader);
    EXPECT_EQ (source.callsWithoutAccess.load(), 3);
    EXPECT_EQ (source.readerCreateCount.load(), 1);
    EXPECT_EQ (source.liveReaderCount.load(), 0);
}

// One reader lent from job to job reads a pass per job; a reader that only goes on reading, even
// stepping back by the restart rule, stays in its pass.
TEST_F (ARATestHostReads, APassStartsWhereAReaderStopsGoingOnOrAfterACountRestart)
{
    const auto first = makeReader();
    const auto second = makeReader();
    EXPECT_TRUE (read (first, 500, 10));
    source.restartReaderCounts();
    EXPECT_EQ (source.readerCreateCount.load(), 0);
    EXPECT_TRUE (read (first, 510, 10)); // goes on, but in a new round
    EXPECT_TRUE (read (first, 518, 10)); // steps back: goes on at 520
    EXPECT_EQ (source.readPassCount.load(), 1);
    EXPECT_TRUE (read (first, 0, 10)); // the next job borrows the same reader
    EXPECT_TRUE (read (second, 10, 10)); // another reader goes on where the first stopped
    EXPECT_EQ (source.readPassCount.load(), 3);
    ARATestHost::destroyAudioReader (nullptr, first);
    ARATestHost::destroyAudioReader (nullptr, second);
}

TEST_F (ARATestHostReads, WithoutASourceOrItsFileAReadIsFalseAndLeavesTheDestination)
{
    const auto lonely = ARATestHost::createAudioReaderForSource (nullptr, nullptr, ARA::kARAFalse);
    ASSERT_NE (lonely, nullptr);
    EXPECT_FALSE (read (lonely, 0, 4));
    EXPECT_EQ (destination[0][0], 7.0f);
    ARATestHost::destroyAudioReader (nullptr, lonely);
    ARATestHost::destroyAudioReader (nullptr, nullptr);

    ARATestAudioSourceHost unopened;
    ScopedTempFolder empty ("ara-test-host-missing");
    EXPECT_FALSE (unopened.open (formats, empty.file ("missing.wav")));
    const auto reader = ARATestHost::createAudioReaderForSource (nullptr, reinterpret_cast<ARA::ARAAudioSourceHostRef> (&unopened),
                                                                 ARA::kARAFalse);
    EXPECT_FALSE (read (reader, 0, 4));
    EXPECT_EQ (destination[1][3], 7.0f);
    ARATestHost::destroyAudioReader (nullptr, reader);
}

void ignoreSignal (int) {}

TEST_F (ARATestHostReads, AStallLastsItsWholeDelayThroughASignal)
{
    struct sigaction action {};
    action.sa_handler = ignoreSignal;
    sigemptyset (&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ (sigaction (SIGUSR1, &action, &previous), 0);

    source.readDelayMs = 1500;
    const auto reader = makeReader();
    std::atomic<bool> done { false };
    std::chrono::steady_clock::duration took {};
    bool result = false;
    std::thread stalled ([&]
                         {
                             const auto start = std::chrono::steady_clock::now();
                             result = read (reader, 0, 4);
                             took = std::chrono::steady_clock::now() - start;
                             done = true;
                         });
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    pthread_kill (stalled.native_handle(), SIGUSR1);
    stalled.join();
    sigaction (SIGUSR1, &previous, nullptr);

    EXPECT_TRUE (done.load());
    EXPECT_TRUE (result);
    EXPECT_GE (took, std::chrono::milliseconds (1500));
    ARATestHost::destroyAudioReader (nullptr, reader);
}
} // namespace
