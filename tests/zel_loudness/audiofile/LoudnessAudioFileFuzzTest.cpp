// Mutants of small MP3, Ogg Vorbis, Opus and AIFF files through the editor's Open (the audio
// file's loadFiles), each in a child of its own under a bound on its processor time (20 s) and
// its address space (4 GB): none may crash, hang or run out of memory, and a load that succeeds
// must hold what the file holds: 1 to 64 channels at 8 to 384 kHz, and no more frames than the
// seed when the mutant is only the seed's first bytes. The valid seeds (MPEG 1, 2 and 2.5 among
// them) must load with their channels, rate and length, the kept damaged files within what
// each holds. Fixed seeds: a failure names the mutant's number and what was done to it.

#include "AudioFileTestLoader.h"

#include "ChildTestRun.h"
#include "ScopedTempFolder.h"
#include "TestDecodedFormatFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <sys/resource.h>

namespace
{
using namespace TestDecodedFormatFiles;

constexpr int mutantsPerFormat = 150;
constexpr std::uint32_t firstNumber = 20261230;
constexpr const char* loadReport = "ZEL_AUDIOFILE_FUZZ_REPORT";
constexpr const char* fileOption = "--fuzz-file=";
constexpr rlim_t processorSeconds = 20;
constexpr rlim_t addressSpace = rlim_t { 4 } << 30;

struct Outcome
{
    std::string failure; // empty when the load held
    std::string answer; // what the load came to, for the tally
    juce::int64 frames = -1; // -1: refused
    int channels = 0;
    double rate = 0.0;
};

Outcome load (const juce::File& file)
{
    const auto report = runChildTest ("LoudnessAudioFileFuzz.ChildLoadsOneFile", { fileOption + file.getFullPathName().toStdString() },
                                      loadReport);
    Outcome outcome;
    std::istringstream fields (report);
    std::string word;
    fields >> word;
    if (word == "refused")
    {
        outcome.answer = word;
        return outcome;
    }
    if (word == "loaded" && fields >> outcome.channels >> outcome.rate >> outcome.frames)
    {
        outcome.answer = word;
        if (outcome.channels < 1 || outcome.channels > 64 || outcome.rate < 8000.0 || outcome.rate > 384000.0)
            outcome.failure = "loaded " + report;
        return outcome;
    }

    // "child failed (signal 11)", "child still running ..."
    outcome.answer = report.substr (0, report.find (':'));
    outcome.failure = report.substr (0, 3000);
    return outcome;
}

void fuzz (Format format)
{
    if (format != Format::aiff && ! canEncode())
        GTEST_SKIP() << "ffmpeg cannot encode MP3, Vorbis and Opus here";

    const ScopedTempFolder scratch ("zel-audiofile-fuzz");
    const auto all = seeds (format, scratch.file ("seeds"));
    ASSERT_FALSE (all.empty());
    const auto extension = juce::String (extensionOf (format));

    for (const auto& seed : all)
    {
        SCOPED_TRACE (seed.name);
        const auto input = scratch.file ("seed" + extension);
        ASSERT_TRUE (write (input, seed.bytes));
        const auto outcome = load (input);
        EXPECT_EQ (outcome.failure, "");
        EXPECT_EQ (outcome.channels, seed.channels);
        EXPECT_EQ (outcome.rate, seed.rate);
        EXPECT_EQ (outcome.frames, seed.frames);
    }

    for (const auto& kept : keptCases (format, all))
    {
        SCOPED_TRACE (kept.name);
        const auto input = scratch.file ("kept" + extension);
        ASSERT_TRUE (write (input, kept.bytes));
        const auto outcome = load (input);
        EXPECT_EQ (outcome.failure, "");
        EXPECT_LE (outcome.frames, kept.mostFrames) << outcome.answer;
    }

    std::mutex mutex;
    std::map<std::string, int> answers;
    std::vector<std::string> failures;
    int tried = 0;

    // Two at a time, as two cores are what CI has.
    constexpr int workers = 2;
    std::vector<std::thread> threads;
    for (int worker = 0; worker < workers; ++worker)
        threads.emplace_back ([&, worker]
                              {
                                  for (int index = worker; index < mutantsPerFormat; index += workers)
                                  {
                                      const auto& seed = all[static_cast<size_t> (index) % all.size()];
                                      const auto mutant = mutate (seed.bytes, firstNumber + static_cast<std::uint32_t> (index));
                                      const auto input = scratch.file ("mutant " + juce::String (worker) + extension);
                                      auto outcome = write (input, mutant.bytes) ? load (input) : Outcome { "could not write the mutant", "unwritten" };
                                      if (outcome.failure.empty() && mutant.onlyCut && outcome.frames > seed.frames)
                                          outcome.failure = "loaded " + std::to_string (outcome.frames) + " frames of a cut file";

                                      const std::lock_guard<std::mutex> lock (mutex);
                                      ++tried;
                                      ++answers[outcome.answer];
                                      if (! outcome.failure.empty())
                                          failures.push_back ("mutant " + std::to_string (index) + " of " + seed.name + " ("
                                                              + mutant.description + "): " + outcome.failure);
                                  }
                              });
    for (auto& thread : threads)
        thread.join();

    std::cout << nameOf (format) << " mutants tried: " << tried << "; answers:";
    for (const auto& [answer, count] : answers)
        std::cout << " " << answer << ": " << count << ";";
    std::cout << "\n";

    EXPECT_EQ (tried, mutantsPerFormat);
    EXPECT_TRUE (failures.empty()) << failures.size() << " mutants failed; the first:\n" << failures.front();
    for (size_t i = 1; i < std::min<size_t> (failures.size(), 5); ++i)
        ADD_FAILURE() << failures[i];
}

// The file named on the child's command line.
juce::File fileToLoad()
{
    std::ifstream commandLine ("/proc/self/cmdline");
    for (std::string argument; std::getline (commandLine, argument, '\0');)
        if (argument.rfind (fileOption, 0) == 0)
            return juce::File (juce::String::fromUTF8 (argument.substr (std::string (fileOption).size()).c_str()));
    return {};
}
} // namespace

TEST (LoudnessAudioFileFuzz, Mp3MutantsNeverCrashHangOrLoadAudioTheyDoNotHold)
{
    fuzz (Format::mp3);
}

TEST (LoudnessAudioFileFuzz, OggVorbisMutantsNeverCrashHangOrLoadAudioTheyDoNotHold)
{
    fuzz (Format::vorbis);
}

TEST (LoudnessAudioFileFuzz, OpusMutantsNeverCrashHangOrLoadAudioTheyDoNotHold)
{
    fuzz (Format::opus);
}

TEST (LoudnessAudioFileFuzz, AiffMutantsNeverCrashHangOrLoadAudioTheyDoNotHold)
{
    fuzz (Format::aiff);
}

// Runs only as a child of the tests above: loads the one file, bounded, and reports what loaded.
TEST (LoudnessAudioFileFuzz, ChildLoadsOneFile)
{
    const auto* reportPath = childReportPath (loadReport);
    if (reportPath == nullptr)
        GTEST_SKIP() << "runs only as a child of the fuzz tests";

    const rlimit processor { processorSeconds, processorSeconds };
    const rlimit memory { addressSpace, addressSpace };
    ASSERT_EQ (setrlimit (RLIMIT_CPU, &processor), 0);
    ASSERT_EQ (setrlimit (RLIMIT_AS, &memory), 0);

    AudioFileTestLoading::Loader loader;
    const auto loaded = loader.load ({ fileToLoad().getFullPathName() });
    const auto& file = loader.file;

    std::ostringstream report;
    if (loaded && file.getState() == AUDIO_FILE_STATE_LOADED)
        report << "loaded " << file.numChannels << " " << file.sampleRate << " " << file.lengthInSamples;
    else
        report << "refused";
    juce::File (reportPath).replaceWithText (report.str());
}
