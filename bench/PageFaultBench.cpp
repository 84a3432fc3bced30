// The first seconds of play from an idle instance: the plug-in's processor is prepared (resident
// memory then: what an idle instance costs), opens and optimises a generated programme and plays
// it from its start, 3,000 host blocks of 512 samples at 48 kHz on an audio thread of its own as
// fast as it goes, counting the page faults that thread takes in each block (the first writes of
// storage the system had not mapped yet). It prints one JSON object:
//
//   zel_page_fault_bench [--blocks n]
//
// n is from 1 to 30000, 3000 without the option. Reported: resident memory idle, after the
// optimisation and after the play, in MiB; the faults of all blocks, per block, in the worst
// block and in the blocks of each second. The settings folder is a temporary one.

#include "BenchSupport.h"
#include "QuietProgress.h"
#include "ThreadPageFaults.h"

#include "audiofile/LoudnessAudioFile.h"
#include "processor/LoudnessAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace
{
using bench::number;
using bench::residentMiB;
using bench::sampleRate;
constexpr int blockSize = 512;
constexpr int defaultBlocks = 3000;
constexpr int maxBlocks = 30000;

int run (int blocks)
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("programme.wav");
    // A second longer than the play, so that the file never ends under it.
    if (! bench::writeProgramme (file, static_cast<int> (blocks * blockSize / sampleRate) + 2))
    {
        std::cerr << "zel_page_fault_bench: cannot write the programme\n";
        return 1;
    }

    auto processor = std::make_unique<LoudnessAudioProcessor> ("ZELBench");
    auto receiver = quietProgressReceiver();
    processor->getAudioFile()->progressReceiver = &receiver;
    processor->prepareToPlay (sampleRate, blockSize);
    const auto idleMiB = residentMiB();
    processor->optimizeAudioFile (file.getFullPathName());
    if (! processor->getAudioFile()->isOpen())
    {
        std::cerr << "zel_page_fault_bench: the programme did not open\n";
        return 1;
    }
    processor->getAudioFile()->startPlaybackAt (processor->getPlaybackStateDefault(), 0);
    const auto optimisedMiB = residentMiB();

    std::vector<long> faults (static_cast<std::size_t> (blocks), 0);
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (bench::channels, blockSize);
                           juce::MidiBuffer midi;
                           for (int block = 0; block < blocks; ++block)
                           {
                               buffer.clear();
                               const auto before = threadMinorFaults();
                               processor->processBlock (buffer, midi);
                               faults[static_cast<std::size_t> (block)] = threadMinorFaults() - before;
                           }
                       });
    audio.join();
    const auto playedMiB = residentMiB();

    processor->releaseResources();
    processor->getAudioFile()->progressReceiver = nullptr;
    processor.reset();

    const auto total = std::accumulate (faults.begin(), faults.end(), 0L);
    const auto blocksPerSecond = static_cast<std::size_t> (sampleRate / blockSize);
    std::string perSecond;
    for (std::size_t from = 0; from < faults.size(); from += blocksPerSecond)
    {
        const auto to = std::min (faults.size(), from + blocksPerSecond);
        perSecond += (from == 0 ? "" : ", ") + std::to_string (std::accumulate (faults.begin() + static_cast<std::ptrdiff_t> (from),
                                                                                faults.begin() + static_cast<std::ptrdiff_t> (to), 0L));
    }

    std::cout << "{\"blocks\": " << blocks << ", \"resident_mib\": {\"idle\": " << number (idleMiB)
              << ", \"optimised\": " << number (optimisedMiB) << ", \"played\": " << number (playedMiB)
              << "}, \"faults\": {\"total\": " << total << ", \"per_block\": " << number (static_cast<double> (total) / blocks)
              << ", \"worst_block\": " << *std::max_element (faults.begin(), faults.end()) << ", \"per_second\": [" << perSecond
              << "]}}\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    auto blocks = defaultBlocks;
    if (! bench::parseCountOption (argc, argv, "--blocks", maxBlocks, blocks))
    {
        std::cerr << "usage: zel_page_fault_bench [--blocks 1 to " << maxBlocks << "]\n";
        return 1;
    }

    return bench::runInTemporaryHome ("zel_page_fault_bench", [blocks] { return run (blocks); });
}
