// Times the engine's fast analysis of one hour of stereo audio at 48 kHz, generated in memory,
// against libebur128 on the same buffer, and prints one JSON object:
//
//   zel_fast_analysis_bench [--rate hz] [seconds [repeats]]
//   zel_fast_analysis_bench [--rate hz] --scaling [seconds [repeats]]
//
// --rate analyses at another sample rate than 48 kHz (8000 to 384000 Hz).
// A length in whole seconds (1 to 7200) replaces the hour, for profiling a shorter run. With
// repeats (1 to 20) the three measurements are taken that many times, by turns, and each side's
// fastest is reported ("repeats" gives the count): on a shared machine a burst of other work then
// slows one take of a side rather than deciding the ratio.
//
// The audio is seeded white noise whose level steps every two seconds, with a second of silence
// every minute. The engine runs with its default parameters, so every measurement type is
// analysed; it runs once on one worker per processor the process may run on ("workers") and
// once on a single worker, each on a fresh engine. libebur128 measures integrated loudness,
// loudness range and true peak on one thread, as it always does, fed 4096 interleaved frames at a
// time; only its calls are timed, not the interleaving. "ratio" is libebur128's time divided by the fast analysis's: how many times
// faster the engine analyses every type than libebur128 measures its three. Each timing also
// gives the processor time of the whole process ("cpu", all threads), which other work on a
// shared machine changes far less than the elapsed time. Integrated loudness
// of both is given as a check that both measured the same audio. The settings folder is a
// temporary one, so that the user's settings neither change nor shape the result.
//
// --scaling analyses the audio with 1, 2, 4 and 8 workers instead, by turns within each repeat
// (each count's fastest take kept), then libebur128 once, and prints each count's time and
// processor time, its speed-up over one worker and its efficiency (speed-up ÷ workers), all
// from the same run, so that the machine's load shapes every count alike. Restrict the process
// with taskset to the processors it may use; counts beyond them only take turns.

#include "BenchSupport.h"
#include "engine/Loudness.h"
#include "engine/LoudnessFastAnalysis.h"

#include <ebur128.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using bench::channels;
using bench::number;
using bench::secondsSince;
constexpr int defaultSeconds = 3600;
constexpr int maxSeconds = 7200;
constexpr int maxRepeats = 20;
constexpr int ebur128Frames = 4096;

// The rate of the run, set once from the arguments.
double sampleRate = bench::sampleRate;

double processorSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1.0e-9;
}

struct Run
{
    double elapsed = 0.0;
    double cpu = 0.0;
    double integrated = 0.0;
    int blockSize = 0;
    bool ok = false;
};

Run analyse (const juce::AudioBuffer<float>& buffer, int workers)
{
    Run run;
    auto engine = std::make_unique<Loudness>();
    engine->prepareStereo (sampleRate);
    run.blockSize = engine->getBlockSizeSamples();

    const auto start = std::chrono::steady_clock::now();
    const auto cpuStart = processorSeconds();
    run.ok = LoudnessFastAnalysis (*engine, workers).run (buffer, {});
    run.elapsed = secondsSince (start);
    run.cpu = processorSeconds() - cpuStart;

    const std::lock_guard<std::shared_mutex> lock (engine->getTimelineMutex());
    const auto& timeline = engine->getTimeline();

    if (timeline.getBlockCount() > 0)
        run.integrated = timeline.entryAt (timeline.getBlockCount() - 1, LOUDNESS_TYPE_INTEGRATED_LINKED, 0).values[0];

    return run;
}

Run measureWithLibebur128 (const juce::AudioBuffer<float>& buffer)
{
    Run run;
    auto* state = ebur128_init (channels, static_cast<unsigned long> (sampleRate), EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);

    if (state == nullptr)
        return run;

    std::vector<float> interleaved (static_cast<std::size_t> (ebur128Frames * channels));
    const auto samples = buffer.getNumSamples();
    run.ok = true;

    for (int position = 0; position < samples && run.ok; position += ebur128Frames)
    {
        const auto count = std::min (ebur128Frames, samples - position);

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* source = buffer.getReadPointer (ch, position);

            for (int i = 0; i < count; ++i)
                interleaved[static_cast<std::size_t> (i * channels + ch)] = source[i];
        }

        const auto start = std::chrono::steady_clock::now();
        const auto cpuStart = processorSeconds();
        run.ok = ebur128_add_frames_float (state, interleaved.data(), static_cast<std::size_t> (count)) == EBUR128_SUCCESS;
        run.elapsed += secondsSince (start);
        run.cpu += processorSeconds() - cpuStart;
    }

    const auto start = std::chrono::steady_clock::now();
    const auto cpuStart = processorSeconds();
    auto range = 0.0;
    auto peak = 0.0;
    run.ok = run.ok && ebur128_loudness_global (state, &run.integrated) == EBUR128_SUCCESS
             && ebur128_loudness_range (state, &range) == EBUR128_SUCCESS;

    for (unsigned int ch = 0; ch < channels && run.ok; ++ch)
        run.ok = ebur128_true_peak (state, ch, &peak) == EBUR128_SUCCESS;

    run.elapsed += secondsSince (start);
    run.cpu += processorSeconds() - cpuStart;
    ebur128_destroy (&state);
    return run;
}

// The first take, then any faster one; a failed take fails the measurement.
void keepFastest (Run& best, const Run& take, int index)
{
    if (index == 0 || (best.ok && (! take.ok || take.elapsed < best.elapsed)))
        best = take;
}

std::string timing (const Run& run, int seconds)
{
    return "{\"elapsed\": " + number (run.elapsed) + ", \"cpu\": " + number (run.cpu) + ", \"realtime\": " + number (seconds / run.elapsed) + "}";
}

int scaling (int seconds, int repeats)
{
    constexpr int counts[] = { 1, 2, 4, 8 };
    const auto buffer = bench::generateProgramme (seconds, sampleRate);
    Run runs[std::size (counts)];

    for (int take = 0; take < repeats; ++take)
        for (std::size_t i = 0; i < std::size (counts); ++i)
            keepFastest (runs[i], analyse (buffer, counts[i]), take);

    const auto reference = measureWithLibebur128 (buffer);

    if (! reference.ok || std::any_of (std::begin (runs), std::end (runs), [] (const Run& run) { return ! run.ok; }))
    {
        std::cerr << "zel_fast_analysis_bench: a measurement failed\n";
        return 1;
    }

    std::cout << "{\"seconds\": " << seconds << ", \"sampleRate\": " << number (sampleRate) << ", \"repeats\": " << repeats << ", \"processors\": " << LoudnessFastAnalysis::defaultWorkerCount()
              << ", \"libebur128\": " << timing (reference, seconds) << ", \"workers\": [";

    for (std::size_t i = 0; i < std::size (counts); ++i)
    {
        const auto speedup = runs[0].elapsed / runs[i].elapsed;
        std::cout << (i > 0 ? ", " : "") << "{\"workers\": " << counts[i] << ", \"elapsed\": " << number (runs[i].elapsed) << ", \"cpu\": "
                  << number (runs[i].cpu) << ", \"speedup\": " << number (speedup) << ", \"efficiency\": " << number (speedup / counts[i])
                  << ", \"ratio\": " << number (reference.elapsed / runs[i].elapsed) << "}";
    }

    std::cout << "]}\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    auto seconds = defaultSeconds;
    auto repeats = 1;
    auto first = 1;
    auto rateGiven = true;

    if (argc >= 3 && std::string (argv[1]) == "--rate")
    {
        auto hz = 0;
        rateGiven = bench::parseSeconds (argv[2], 384000, hz) && hz >= 8000;
        sampleRate = hz;
        first = 3;
    }

    const auto scaled = argc > first && std::string (argv[first]) == "--scaling";
    first += scaled ? 1 : 0;
    const auto given = argc - first;

    if (! rateGiven || given > 2 || (given >= 1 && ! bench::parseSeconds (argv[first], maxSeconds, seconds))
        || (given == 2 && ! bench::parseSeconds (argv[first + 1], maxRepeats, repeats)))
    {
        std::cerr << "usage: zel_fast_analysis_bench [--rate hz] [--scaling] [seconds, 1 to " << maxSeconds << " [repeats, 1 to " << maxRepeats << "]]\n";
        return 1;
    }

    return bench::runInTemporaryHome ("zel_fast_analysis_bench", [&]
    {
        if (scaled)
            return scaling (seconds, repeats);

        auto result = 1;
        const auto buffer = bench::generateProgramme (seconds, sampleRate);
        const auto hardwareThreads = std::max (1, static_cast<int> (std::thread::hardware_concurrency()));
        const auto workers = LoudnessFastAnalysis::defaultWorkerCount();

        Run all, single, reference;

        for (int take = 0; take < repeats; ++take)
        {
            keepFastest (all, analyse (buffer, 0), take);
            keepFastest (single, analyse (buffer, 1), take);
            keepFastest (reference, measureWithLibebur128 (buffer), take);
        }

        if (! all.ok || ! single.ok || ! reference.ok)
        {
            std::cerr << "zel_fast_analysis_bench: a measurement failed\n";
        }
        else
        {
            std::cout << "{\"seconds\": " << seconds << ", \"repeats\": " << repeats << ", \"channels\": " << channels << ", \"sampleRate\": " << number (sampleRate)
                      << ", \"blockSize\": " << all.blockSize << ", \"hardwareThreads\": " << hardwareThreads << ", \"workers\": " << workers << ", \"elapsed\": " << number (all.elapsed)
                      << ", \"cpu\": " << number (all.cpu) << ", \"realtime\": " << number (seconds / all.elapsed) << ", \"oneWorker\": " << timing (single, seconds)
                      << ", \"speedup\": " << number (single.elapsed / all.elapsed) << ", \"libebur128\": " << timing (reference, seconds)
                      << ", \"ratio\": " << number (reference.elapsed / all.elapsed) << ", \"integrated\": {\"fast\": " << number (all.integrated)
                      << ", \"libebur128\": " << number (reference.integrated) << "}}\n";
            result = 0;
        }

        return result;
    });
}
