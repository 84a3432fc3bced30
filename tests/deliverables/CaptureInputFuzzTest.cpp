// Mutants of small MP3, Ogg Vorbis, Opus and AIFF files through the built program's capture
// input ("--capture --novideo --inputPath=..."), each under FileCheckProgramRun's bounds on
// processor time and address space: none may crash, run past its bound or stall, and a run
// that succeeds must write what the file holds: 1 to 64 channels at 8 to 384 kHz, and no more
// frames than the seed when the mutant is only the seed's first bytes. The valid seeds (MPEG 1,
// 2 and 2.5 among them) must come out with their channels, rate and length, and the kept damaged
// files within what each holds. Fixed seeds: a failure names the mutant's number and what was
// done to it.

#include "FileCheckProgramRun.h"
#include "ScopedTempFolder.h"
#include "TestDecodedFormatFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace
{
using namespace TestDecodedFormatFiles;

constexpr int mutantsPerFormat = 200;
constexpr std::uint32_t firstNumber = 20261229;

struct Outcome
{
    std::string failure; // empty when the run held
    std::string answer; // what the run came to, for the tally
    juce::int64 frames = -1; // -1: refused
    int channels = 0;
    double rate = 0.0;
};

Outcome capture (const juce::File& input, const juce::File& output)
{
    output.deleteFile();
    const auto run = FileCheckProgramRun::runProgram ({ "--capture", "--novideo",
                                                        ("--inputPath=" + input.getFullPathName()).toStdString(),
                                                        ("--outputPath=" + output.getFullPathName()).toStdString() });
    Outcome outcome;
    if (run.end != FileCheckProgramRun::Run::End::exited)
    {
        outcome.failure = run.describe();
        outcome.answer = run.end == FileCheckProgramRun::Run::End::signalled ? "signal " + std::to_string (run.code) : "hang";
        return outcome;
    }
    if (run.sanitizerReport())
    {
        outcome.failure = "sanitizer report:\n" + run.output;
        outcome.answer = "sanitizer report";
        return outcome;
    }

    if (run.code == 1)
    {
        outcome.answer = "refused";
        if (run.output.find ("Capture file") == std::string::npos)
            outcome.failure = "refused without naming the input:\n" + run.output;
        return outcome;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (output), true));
    if (run.code != 0 || reader == nullptr)
    {
        outcome.failure = run.describe();
        outcome.answer = "exit " + std::to_string (run.code);
        return outcome;
    }

    outcome.answer = "read";
    outcome.frames = reader->lengthInSamples;
    outcome.channels = static_cast<int> (reader->numChannels);
    outcome.rate = reader->sampleRate;
    if (outcome.channels < 1 || outcome.channels > 64 || outcome.rate < 8000.0 || outcome.rate > 384000.0)
        outcome.failure = "read " + std::to_string (outcome.channels) + " channels at " + std::to_string (outcome.rate) + " Hz";
    return outcome;
}

void fuzz (Format format)
{
    if (format != Format::aiff && ! canEncode())
        GTEST_SKIP() << "ffmpeg cannot encode MP3, Vorbis and Opus here";

    const ScopedTempFolder scratch ("zel-capture-input-fuzz");
    const auto all = seeds (format, scratch.file ("seeds"));
    ASSERT_FALSE (all.empty());
    const auto extension = juce::String (extensionOf (format));

    for (const auto& seed : all)
    {
        SCOPED_TRACE (seed.name);
        const auto input = scratch.file ("seed" + extension);
        ASSERT_TRUE (write (input, seed.bytes));
        const auto outcome = capture (input, scratch.file ("seed.wav"));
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
        const auto outcome = capture (input, scratch.file ("kept.wav"));
        EXPECT_EQ (outcome.failure, "");
        EXPECT_LE (outcome.frames, kept.mostFrames) << outcome.answer;
    }

    std::mutex mutex;
    std::map<std::string, int> answers;
    std::vector<std::string> failures;
    int tried = 0;

    // Two at a time: the program's capture runs on one thread, and two cores are what CI has.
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
                                      auto outcome = write (input, mutant.bytes)
                                                         ? capture (input, scratch.file ("mutant " + juce::String (worker) + ".wav"))
                                                         : Outcome { "could not write the mutant", "unwritten" };
                                      if (outcome.failure.empty() && mutant.onlyCut && outcome.frames > seed.frames)
                                          outcome.failure = "read " + std::to_string (outcome.frames) + " frames of a cut file";

                                      const std::lock_guard<std::mutex> lock (mutex);
                                      ++tried;
                                      ++answers[outcome.answer];
                                      if (! outcome.failure.empty())
                                          failures.push_back ("mutant " + std::to_string (index) + " of " + seed.name + " ("
                                                              + mutant.description + "): " + outcome.failure.substr (0, 2000));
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
} // namespace

TEST (CaptureInputFuzz, Mp3MutantsNeverCrashHangOrReadAudioTheyDoNotHold)
{
    fuzz (Format::mp3);
}

TEST (CaptureInputFuzz, OggVorbisMutantsNeverCrashHangOrReadAudioTheyDoNotHold)
{
    fuzz (Format::vorbis);
}

TEST (CaptureInputFuzz, OpusMutantsNeverCrashHangOrReadAudioTheyDoNotHold)
{
    fuzz (Format::opus);
}

TEST (CaptureInputFuzz, AiffMutantsNeverCrashHangOrReadAudioTheyDoNotHold)
{
    fuzz (Format::aiff);
}
