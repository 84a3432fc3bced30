// The first seconds of play, from an instance just prepared: the processor opens and optimises a
// file and plays it from its start on an audio thread of its own. The storage those blocks write
// (the meters' windows, the history's rings, the histograms) must be in memory before play, so
// that no block stalls on the system mapping a page it writes for the first time.
#include "QuietProgress.h"
#include "ScopedTempFolder.h"
#include "SwellingTonesFile.h"
#include "ThreadPageFaults.h"
#include "HostChange.h"

#include "audiofile/LoudnessAudioFile.h"
#include "dsp/MeasurementType.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
// 32 s: longer than every window at its default length, and several of the history's flushes.
constexpr int blocksPlayed = 3000;

// Each block's faults, taken on a thread of its own, as a host's audio thread; beforeBlock (n)
// runs there ahead of block n, as the host's changes for it.
std::vector<long> playCountingFaults (LoudnessAudioProcessor& processor, int blocks,
                                      const std::function<void (int)>& beforeBlock = nullptr)
{
    std::vector<long> faults (static_cast<std::size_t> (blocks), 0);
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;
                           for (int block = 0; block < blocks; ++block)
                           {
                               buffer.clear();
                               const auto before = threadMinorFaults();
                               if (beforeBlock != nullptr)
                                   beforeBlock (block);
                               processor.processBlock (buffer, midi);
                               faults[static_cast<std::size_t> (block)] = threadMinorFaults() - before;
                           }
                       });
    audio.join();
    return faults;
}

std::size_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t> (sysconf (_SC_PAGESIZE));
}

std::string describe (const std::vector<long>& faults)
{
    std::string text;
    long total = 0;
    for (std::size_t block = 0; block < faults.size(); ++block)
    {
        total += faults[block];
        if (faults[block] > 0 && text.size() < 400)
            text += " block " + std::to_string (block) + ": " + std::to_string (faults[block]) + ";";
    }
    return std::to_string (total) + " faults," + text;
}
} // namespace

TEST (AudioThreadPageFaults, AnOptimisedFilePlayedFromAPreparedInstanceWritesOnlyPagesAlreadyMapped)
{
    ScopedTempFolder folder ("page-faults");
    auto receiver = quietProgressReceiver();
    LoudnessAudioProcessor processor ("ZELTest");
    processor.getAudioFile()->progressReceiver = &receiver;
    processor.prepareToPlay (rate, blockSize);
    processor.optimizeAudioFile (writeSwellingTones (folder.file ("programme.wav"), rate).getFullPathName());
    ASSERT_TRUE (processor.getAudioFile()->isOpen());
    processor.getAudioFile()->startPlaybackAt (processor.getPlaybackStateDefault(), 0);

    const auto faults = playCountingFaults (processor, blocksPlayed);
    long total = 0;
    for (const auto f : faults)
        total += f;

    // Unmended, the meters' windows alone took eight faults a block over their first 3 s and the
    // history's rings dozens at each flush: about 2,900 in all. What is left is a few dozen:
    // the thread's stack pages as the calls first reach down them, and the histograms' bins,
    // zero pages that a bin's first count maps (a read before it maps the shared zero page, so
    // the count's write faults again), which are left unmapped on purpose: most bins never count
    // anything, and mapping them all would cost far more memory than these faults cost time.
    EXPECT_LE (total, 100) << describe (faults);

    processor.releaseResources();
    processor.getAudioFile()->progressReceiver = nullptr;
}

TEST (AudioThreadPageFaults, WindowsTheHostAutomatesToTheirLongestDuringPlayWriteOnlyPagesAlreadyMapped)
{
    // Each kind of window sum the meters keep: the momentary and short-term ones of the weighted
    // states, per channel and linked, and the RMS window of the plain ones.
    const MeasurementType types[] = { LOUDNESS_TYPE_MOMENTARY_LINKED, LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_RMS,
                                      LOUDNESS_TYPE_RMS_LINKED };

    for (const auto type : types)
    {
        SCOPED_TRACE ("loudness type " + std::to_string (static_cast<int> (type)));
        ScopedTempFolder folder ("page-faults");
        auto receiver = quietProgressReceiver();
        LoudnessAudioProcessor processor ("ZELTest");
        processor.getAudioFile()->progressReceiver = &receiver;
        processor.getLoudness()->setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, type, false);

        // Prepared with every window at its shortest, then moved by the host to its longest in play.
        std::vector<HostChange> toLongest;
        for (const int index : { PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS,
                                 PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS })
        {
            auto* parameter = processor.getHostFloatParameter (index);
            ASSERT_NE (parameter, nullptr);
            deliver ({ parameter, 0.0f });
            toLongest.push_back ({ parameter, 1.0f });
        }

        processor.prepareToPlay (rate, blockSize);
        processor.optimizeAudioFile (writeSwellingTones (folder.file ("programme.wav"), rate).getFullPathName());
        ASSERT_TRUE (processor.getAudioFile()->isOpen());
        processor.getAudioFile()->startPlaybackAt (processor.getPlaybackStateDefault(), 0);

        // Past the first windows' fill and the history's first flushes, so that the faults after
        // the change are the longer windows' alone.
        constexpr int changeAt = 1000;
        const auto faults = playCountingFaults (processor, blocksPlayed, [&] (int block)
        {
            if (block == changeAt)
                for (const auto& change : toLongest)
                    deliver (change);
        });
        EXPECT_EQ (processor.getLoudness()->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), type);
        const auto& set = *processor.getLoudness()->getSourceMeterSet();
        EXPECT_EQ (set.getRmsWindow(), static_cast<int> (rate * 0.4));
        EXPECT_EQ (set.getShortTermWindow(), static_cast<int> (rate * 3.0));

        const std::vector<long> afterChange (faults.begin() + changeAt, faults.end());
        long total = 0;
        for (const auto f : afterChange)
            total += f;

        // Unmended, the RMS window's sum took 38 faults (18 linked) as it grew into the room kept
        // for its longest, and the peak holds' queues single faults as they moved through their
        // room (4 with the short-term window, 4 with the RMS one). What is left is, once a
        // lengthened momentary or short-term window first fills, 12 or 6 in one block: its levels
        // land in histogram bins never counted before, and that count maps the page of the bin
        // and those of the tree nodes above it, which are left unmapped on purpose.
        EXPECT_LE (total, 15) << describe (afterChange);

        processor.releaseResources();
        processor.getAudioFile()->progressReceiver = nullptr;
    }
}

TEST (AudioThreadPageFaults, ALongHistoryIsMappedOnlyAsFarAsItsFirstMinuteOfPlayWrites)
{
    LoudnessAudioProcessor processor ("ZELTest");
    const auto before = residentBytes();
    auto& engine = *processor.getLoudness();
    engine.setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 2, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, false, 20.0f);
    processor.prepareToPlay (96000.0, 1024);
    const auto grown = residentBytes() - before;

    // Mapped whole, the rings of twenty minutes at 96 kHz made an idle instance resident at about
    // 5 GB (and its preparation take seconds); their first minute is a twentieth of that.
    EXPECT_LT (grown, std::size_t { 1 } << 30) << grown / (1 << 20) << " MiB";
    processor.releaseResources();
}
