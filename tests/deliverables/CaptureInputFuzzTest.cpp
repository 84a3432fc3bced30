// Mutants of small MP3, Ogg Vorbis, Opus and AIFF files through the built program's capture
// input ("--capture --novideo --inputPath=..."), each under FileCheckProgramRun's bounds on
// processor time and address space: none may crash, run past its bound or stall, and a run
// that succeeds must write what the file holds: 1 to 64 channels at 8 to 384 kHz, and no more
// frames than the seed when the mutant is only the seed's first bytes. The valid seeds (MPEG 1,
// 2 and 2.5 among them) must come out with their channels, rate and length, and the kept damaged
// files within what each holds. Fixed seeds: a failure names the mutant's number and what was
// done to it.

#include "FileCheckProgramRun.h"
#include "TestDecodedFormatFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
using namespace TestDecodedFormatFiles;

constexpr int mutantsPerFormat = 200;
constexpr std::uint32_t firstNumber = 20261229;

Outcome capture (const juce::File& input)
{
    const auto output = input.withFileExtension ("wav");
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
    return outcome;
}
} // namespace

TEST (CaptureInputFuzz, Mp3MutantsNeverCrashHangOrReadAudioTheyDoNotHold)
{
    fuzz (Format::mp3, mutantsPerFormat, firstNumber, capture);
}

TEST (CaptureInputFuzz, OggVorbisMutantsNeverCrashHangOrReadAudioTheyDoNotHold)
{
    fuzz (Format::vorbis, mutantsPerFormat, firstNumber, capture);
}

TEST (CaptureInputFuzz, OpusMutantsNeverCrashHangOrReadAudioTheyDoNotHold)
{
    fuzz (Format::opus, mutantsPerFormat, firstNumber, capture);
}

TEST (CaptureInputFuzz, AiffMutantsNeverCrashHangOrReadAudioTheyDoNotHold)
{
    fuzz (Format::aiff, mutantsPerFormat, firstNumber, capture);
}
