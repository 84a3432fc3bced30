// Thousands of mutants of small WAV, RF64, extensible WAV and FLAC files through the built
// program's file check, each under a bound on its processor time: none may crash, run past its
// bound, draw a sanitizer's report, or report a complete measurement of audio the file does not
// hold (more samples than its bytes, or for FLAC other channels, another rate or more samples
// than its frames). The mutants are the same on every run (fixed seeds); a failure names the mutant's
// number and what was done to its seed, which is enough to make it again.

#include "AudioFileMutator.h"
#include "FileCheckProgramRun.h"
#include "ScopedTempFolder.h"
#include "TestFlacFiles.h"
#include "TestWavFiles.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace
{
using namespace TestWavFiles;

constexpr int rate = 48000;
constexpr int frames = rate / 4;
constexpr int mutantsPerKind = 1050;
constexpr std::uint32_t firstSeed = 20261227;

struct Seed
{
    const char* name;
    juce::MemoryBlock bytes;
    bool flac;
    int channels;
};

std::vector<Seed> seeds()
{
    juce::MemoryBlock info;
    info.append ("INFOINAM", 8);
    const juce::uint8 title[] = { 6, 0, 0, 0, 't', 'i', 't', 'l', 'e', 0 };
    info.append (title, sizeof (title));

    auto undeclared = TestFlacFiles::tone (2, frames, rate, 16);
    TestFlacFiles::set (undeclared, TestFlacFiles::totalSamples, 0);

    return {
        { "stereo 16.wav", sineFile (2, frames, rate, 0.3, 997.0, 16, false), false, 2 },
        { "mono 24.wav", sineFile (1, frames, rate, 0.3, 997.0, 24, false), false, 1 },
        { "mono 8.wav", riff ({ format (1, rate, 8, false), chunk ("data", juce::MemoryBlock (frames, true)) }), false, 1 },
        { "5.1 float.wav", sineFile (6, frames, rate, 0.3, 997.0, 32, true, 0x3fu), false, 6 },
        { "quad 24 with info.wav",
          riff ({ format (4, rate, 24, false, 0x33u), chunk ("LIST", info), chunk ("data", sine (4, frames, rate, 0.3, 997.0, 24, false)) }),
          false, 4 },
        { "stereo float64.wav", sineFile (2, frames, rate, 0.3, 997.0, 64, true), false, 2 },
        { "rf64 stereo 16.wav", rf64 (format (2, rate, 16, false), sine (2, frames, rate, 0.3, 997.0, 16, false), frames), false, 2 },
        { "stereo 16.flac", TestFlacFiles::tone (2, frames, rate, 16), true, 2 },
        { "mono 24.flac", TestFlacFiles::tone (1, frames, rate, 24), true, 1 },
        { "5.1 16.flac", TestFlacFiles::tone (6, frames, rate, 16), true, 6 },
        { "stereo 24.flac", TestFlacFiles::tone (2, frames, rate, 24), true, 2 },
        { "5.1 24.flac", TestFlacFiles::tone (6, frames, rate, 24), true, 6 },
        { "stereo 16 undeclared.flac", std::move (undeclared), true, 2 },
    };
}

// A FLAC file's frames hold its channels, rate and samples: a complete measurement of a mutant
// reports the seed's channels and rate, and no more samples than the seed has, or it measured
// audio that is not there.
bool inventedFlac (const juce::var& entry, const Seed& seed)
{
    return (juce::int64) entry["frames"] > static_cast<juce::int64> (frames) || (int) entry["channels"] != seed.channels
           || (double) entry["sampleRate"] != static_cast<double> (rate);
}

struct Tally
{
    std::mutex mutex;
    std::map<std::string, int> tried; // by kind
    std::map<std::string, std::map<int, int>> exitCodes; // by kind, -1: no exit
    std::map<std::string, int> results;
    std::vector<std::string> failures;
};
} // namespace

TEST (FileCheckProgramFuzz, MutantsNeverCrashHangOrMeasureAudioTheyDoNotHold)
{
    const ScopedTempFolder scratch ("zel-file-check-fuzz");
    const auto all = seeds();
    std::vector<const Seed*> wav, flac;
    for (const auto& seed : all)
        (seed.flac ? flac : wav).push_back (&seed);

    Tally tally;
    const auto check = [&] (int worker, int index)
    {
        // Even numbers are WAV mutants, odd ones FLAC, each kind going round its seeds.
        const auto& kind = index % 2 == 0 ? wav : flac;
        const auto& seed = *kind[static_cast<size_t> (index / 2) % kind.size()];
        std::string description;
        AudioFileMutator mutator (firstSeed + static_cast<std::uint32_t> (index));
        const auto mutant = mutator.mutate (seed.bytes, description);

        const auto input = scratch.file ("mutant " + juce::String (worker) + (seed.flac ? ".flac" : ".wav"));
        const auto json = scratch.file ("report " + juce::String (worker) + ".json");
        if (! write (input, mutant))
            return std::string ("could not write the mutant");

        const auto run = FileCheckProgramRun::checkFile (input, json);
        const auto entry = run.entry();
        const auto measured = (juce::int64) entry["frames"] * (juce::int64) (int) entry["channels"];

        std::string failure;
        if (run.end != FileCheckProgramRun::Run::End::exited || run.code < 0 || run.code > 2)
            failure = run.describe();
        else if (run.sanitizerReport())
            failure = "sanitizer report:\n" + run.output;
        else if (! entry.isObject())
            failure = "no report entry:\n" + run.output;
        else if ((bool) entry["complete"] && (seed.flac ? inventedFlac (entry, seed) : measured > static_cast<juce::int64> (mutant.getSize())))
            failure = "complete with " + entry["frames"].toString().toStdString() + " frames of " + entry["channels"].toString().toStdString()
                      + " channels at " + entry["sampleRate"].toString().toStdString() + " Hz from a file of "
                      + std::to_string (mutant.getSize()) + " bytes";

        const std::lock_guard<std::mutex> lock (tally.mutex);
        const std::string kindName = seed.flac ? "FLAC" : "WAV";
        ++tally.tried[kindName];
        ++tally.exitCodes[kindName][run.end == FileCheckProgramRun::Run::End::exited ? run.code : -1];
        ++tally.results[entry.isObject() ? ((bool) entry["complete"] ? std::string ("complete") : entry["result"].toString().toStdString())
                                         : std::string ("(no report)")];
        if (! failure.empty())
            tally.failures.push_back ("mutant " + std::to_string (index) + " of " + seed.name + " (" + description + "): " + failure);
        return std::string();
    };

    // Two at a time: the program is single-threaded, and two cores are what CI has.
    constexpr int workers = 2;
    std::vector<std::thread> threads;
    for (int worker = 0; worker < workers; ++worker)
        threads.emplace_back ([&, worker]
                              {
                                  for (int index = worker; index < 2 * mutantsPerKind; index += workers)
                                      if (const auto problem = check (worker, index); ! problem.empty())
                                          ADD_FAILURE() << problem;
                              });
    for (auto& thread : threads)
        thread.join();

    for (const auto& [kind, count] : tally.tried)
    {
        std::cout << kind << " mutants tried: " << count << "; exit codes";
        for (const auto& [code, times] : tally.exitCodes[kind])
            std::cout << " " << code << ": " << times;
        std::cout << "\n";
    }
    std::cout << "Answers:\n";
    for (const auto& [result, count] : tally.results)
        std::cout << "  " << count << "  " << result << "\n";

    EXPECT_EQ (tally.tried["WAV"] + tally.tried["FLAC"], 2 * mutantsPerKind);
    EXPECT_TRUE (tally.failures.empty()) << tally.failures.size() << " mutants failed; the first:\n" << tally.failures.front();
    for (size_t i = 1; i < std::min<size_t> (tally.failures.size(), 10); ++i)
        ADD_FAILURE() << tally.failures[i];
}
