// Plays an optimised file in real time with the editor open, as a user does: the plug-in's
// processor (made as the VST3 wrapper makes it) opens and optimises a generated programme, plays
// it from its start and has its editor on the desktop, while an audio thread of its own plays
// host blocks of 512 samples at 48 kHz, each at its time, and the main thread runs the message
// loop freely (the editor's timers, the poller, the OpenGL renderer drawing). It prints one JSON
// object:
//
//   zel_real_time_play_bench [--seconds n]
//
// n is whole seconds from 1 to 600 (ten minutes), 60 without the option; it needs a display (run
// under xvfb-run). Reported: the blocks played, the blocks the engine passed through unprocessed
// (which must be 0), and the time of one processBlock as mean, 99th percentile and worst in
// microseconds against the block's real-time budget, with the number of blocks over it. The
// settings folder is a temporary one.

#include "BenchSupport.h"
#include "PacedAudioThread.h"
#include "QuietProgress.h"
#include "TolerantXErrors.h"

#include "audiofile/LoudnessAudioFile.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "processor/LoudnessAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
using bench::number;
using bench::sampleRate;
constexpr int blockSize = 512;
constexpr int defaultSeconds = 60;
constexpr int maxSeconds = 600;

int run (int seconds)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::cerr << "zel_real_time_play_bench: needs a display (run under xvfb-run)\n";
        return 1;
    }

    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("programme.wav");
    // A second longer than the play, so that the file never ends under it.
    if (! bench::writeProgramme (file, seconds + 1))
    {
        std::cerr << "zel_real_time_play_bench: cannot write the programme\n";
        return 1;
    }

    LoudnessAudioProcessorEditor::installAsProcessorEditor();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<LoudnessAudioProcessor> ("ZELBench");
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    auto receiver = quietProgressReceiver();
    processor->getAudioFile()->progressReceiver = &receiver;
    processor->prepareToPlay (sampleRate, blockSize);
    processor->optimizeAudioFile (file.getFullPathName());
    if (! processor->getAudioFile()->isOpen())
    {
        std::cerr << "zel_real_time_play_bench: the programme did not open\n";
        return 1;
    }
    processor->getAudioFile()->startPlaybackAt (processor->getPlaybackStateDefault(), 0);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    if (editor == nullptr)
    {
        std::cerr << "zel_real_time_play_bench: no editor\n";
        return 1;
    }
    editor->addToDesktop (0);
    editor->setVisible (true);
    dispatch (500);

    const int blocks = static_cast<int> (seconds * sampleRate / blockSize);
    std::vector<double> times (static_cast<std::size_t> (blocks), 0.0);
    juce::AudioBuffer<float> buffer (bench::channels, blockSize);
    juce::MidiBuffer midi;
    const auto passedBefore = processor->getLoudnessDefault().getBusyBlocksPassedThrough();

    PacedAudioThread::play (blocks, blockSize / sampleRate, [&] (int block)
    {
        buffer.clear();
        const auto start = std::chrono::steady_clock::now();
        processor->processBlock (buffer, midi);
        times[static_cast<std::size_t> (block)] = bench::secondsSince (start) * 1.0e6;
    });

    const auto passedThrough = processor->getLoudnessDefault().getBusyBlocksPassedThrough() - passedBefore;
    editor.reset();
    processor->releaseResources();
    processor->getAudioFile()->progressReceiver = nullptr;
    processor.reset();

    const auto budget = blockSize / sampleRate * 1.0e6;
    double mean = 0.0;
    for (const auto t : times)
        mean += t / std::max<std::size_t> (1, times.size());
    const auto overBudget = std::count_if (times.begin(), times.end(), [budget] (double t) { return t > budget; });
    auto sorted = times;
    std::sort (sorted.begin(), sorted.end());
    const auto percentile = sorted.empty() ? 0.0 : sorted[std::min (sorted.size() - 1, sorted.size() * 99 / 100)];
    const auto worst = sorted.empty() ? 0.0 : sorted.back();

    std::cout << "{\"seconds\": " << seconds << ", \"blocks\": " << blocks << ", \"blocks_passed_through\": " << passedThrough
              << ", \"block_us\": {\"mean\": " << number (mean) << ", \"p99\": " << number (percentile)
              << ", \"worst\": " << number (worst) << "}, \"budget_us\": " << number (budget)
              << ", \"worst_share_of_budget\": " << number (worst / budget) << ", \"blocks_over_budget\": " << overBudget << "}\n";

    return passedThrough == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    auto seconds = defaultSeconds;
    if (! bench::parseCountOption (argc, argv, "--seconds", maxSeconds, seconds))
    {
        std::cerr << "usage: zel_real_time_play_bench [--seconds 1 to " << maxSeconds << "]\n";
        return 1;
    }

    if (std::getenv ("DISPLAY") != nullptr)
        tolerateXErrors();

    return bench::runInTemporaryHome ("zel_real_time_play_bench", [seconds] { return run (seconds); });
}
