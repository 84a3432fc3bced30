// Mutants of small MP3, Ogg Vorbis, Opus and AIFF files through the editor's Open (the audio
// file's loadFiles, as the program's self-test run loads: without a warning that waits for a
// click), each in a child of its own under a bound on its processor time (20 s, 120 s under
// AddressSanitizer) and its memory (4 GB): none may crash, hang or run out of memory, and a load
// that succeeds must hold what the file holds: 1 to 64 channels at 8 to 384 kHz, and no more
// frames than the seed when the mutant is only the seed's first bytes. The valid seeds (MPEG 1,
// 2 and 2.5 among them) must load with their channels, rate and length, the kept damaged files
// within what each holds. Fixed seeds: a failure names the mutant's number and what was done to it.

#include "AudioFileTestLoader.h"
#include "util/PluginHostKind.h"

#include "ChildTestRun.h"
#include "ProcessMemoryBound.h"
#include "TestDecodedFormatFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/resource.h>

namespace
{
using namespace TestDecodedFormatFiles;

constexpr int mutantsPerFormat = 150;
constexpr std::uint32_t firstNumber = 20261230;
constexpr const char* loadReport = "ZEL_AUDIOFILE_FUZZ_REPORT";
constexpr const char* fileOption = "--fuzz-file=";
// Under AddressSanitizer the leak check at the child's exit counts as its processor time too,
// and on a loaded machine far more of it than the load (FileCheckProgramRun.h).
#if ZEL_ADDRESS_SANITIZER
constexpr rlim_t processorSeconds = 120;
#else
constexpr rlim_t processorSeconds = 20;
#endif
constexpr std::size_t memoryBound = std::size_t { 4 } << 30;

Outcome load (const juce::File& file)
{
    // As a self-test run ("--test") of the program: no warning waits for a click.
    const auto report = runChildTest ("LoudnessAudioFileFuzz.ChildLoadsOneFile",
                                      { "--test", fileOption + file.getFullPathName().toStdString() }, loadReport);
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
        return outcome;
    }

    // "child failed (signal 11)", "child still running ..."
    outcome.answer = report.substr (0, report.find (':'));
    outcome.failure = report.substr (0, 3000);
    return outcome;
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
    fuzz (Format::mp3, mutantsPerFormat, firstNumber, load);
}

TEST (LoudnessAudioFileFuzz, OggVorbisMutantsNeverCrashHangOrLoadAudioTheyDoNotHold)
{
    fuzz (Format::vorbis, mutantsPerFormat, firstNumber, load);
}

TEST (LoudnessAudioFileFuzz, OpusMutantsNeverCrashHangOrLoadAudioTheyDoNotHold)
{
    fuzz (Format::opus, mutantsPerFormat, firstNumber, load);
}

TEST (LoudnessAudioFileFuzz, AiffMutantsNeverCrashHangOrLoadAudioTheyDoNotHold)
{
    fuzz (Format::aiff, mutantsPerFormat, firstNumber, load);
}

// Runs only as a child of the tests above: loads the one file, bounded, and reports what loaded.
TEST (LoudnessAudioFileFuzz, ChildLoadsOneFile)
{
    const auto* reportPath = childReportPath (loadReport);
    if (reportPath == nullptr)
        GTEST_SKIP() << "runs only as a child of the fuzz tests";

    const rlimit processor { processorSeconds, processorSeconds };
    ASSERT_EQ (setrlimit (RLIMIT_CPU, &processor), 0);
    ASSERT_TRUE (boundProcessMemory (memoryBound));

    setPluginRunsStandalone (true);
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
