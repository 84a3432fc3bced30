// File-check batch: 100 generated stereo 48 kHz files of 10 s each (the engine benchmarks'
// programme, each at its own gain), checked by one file-check command line twice: confined to
// one processor, where it measures the files one after another, and free, where it measures them
// on a pool of the processors it may run on. Prints one JSON object:
//   {"files", "seconds", "workers", "oneByOne", "pooled", "ratio", "cpuOneByOne", "cpuPooled", "sameJson"}
// "ratio" is pooled ÷ one-by-one time; the cpu figures are the processor seconds of all threads
// of each run (what the pool's workers cost beyond the one-by-one run shows as their
// difference); "sameJson" whether both JSON reports are the same apart from the measurement
// times. Not a test; run it by hand: zel_file_check_bench [files] (100
// without an argument). Exit code 1 when the files cannot be written or the reports differ.

#include "BenchSupport.h"
#include "OneProcessorScope.h"

#include "filecheck/LoudnessFileCheckCli.h"
#include "util/PluginThreadCount.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <regex>
#include <string>

#include <sys/resource.h>

namespace
{
constexpr int fileSeconds = 10;

bool writeFiles (const juce::File& folder, int count, juce::StringArray& arguments)
{
    const auto programme = bench::generateProgramme (fileSeconds);
    juce::AudioBuffer<float> scaled (programme.getNumChannels(), programme.getNumSamples());

    for (int i = 0; i < count; ++i)
    {
        scaled.makeCopyOf (programme);
        scaled.applyGain (juce::Decibels::decibelsToGain (-0.2f * static_cast<float> (i % 60)));

        const auto file = folder.getChildFile ("input-" + juce::String (i) + ".wav");
        std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            stream != nullptr ? wav.createWriterFor (stream.get(), bench::sampleRate, 2, 32, {}, 0) : nullptr);

        if (writer == nullptr)
            return false;

        stream.release();

        if (! writer->writeFromAudioSampleBuffer (scaled, 0, scaled.getNumSamples()))
            return false;

        arguments.add ("--check-file=" + file.getFullPathName());
    }

    return true;
}

// The processor time of the whole process so far, every thread's.
double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return static_cast<double> (t.tv_sec) + 1.0e-6 * static_cast<double> (t.tv_usec); };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

// Runs the command line, confined to the first allowed processor when asked; its seconds, and in
// cpu the processor seconds all its threads took.
double timedRun (const juce::StringArray& arguments, bool oneProcessor, int& code, double& cpu)
{
    const OneProcessorScope confined (oneProcessor);
    const auto cpuStart = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    code = LoudnessFileCheckCli::run (juce::ArgumentList ("zel_file_check_bench", arguments));
    const auto elapsed = bench::secondsSince (start);
    cpu = processCpuSeconds() - cpuStart;
    return elapsed;
}

std::string withoutTimes (const juce::File& report)
{
    static const std::regex stamp (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:?\d\d))");
    return std::regex_replace (report.loadFileAsString().toStdString(), stamp, "<time>");
}
} // namespace

int main (int argc, char** argv)
{
    int files = 100;

    if (argc > 2 || (argc == 2 && ! bench::parseSeconds (argv[1], 10000, files)))
    {
        std::cerr << "usage: zel_file_check_bench [files, 1-10000]\n";
        return 1;
    }

    std::string home;
    if (! bench::useTemporaryHome (home))
        return 1;

    int exitCode = 1;
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        const juce::File folder { juce::String (home) };
        const auto alone = folder.getChildFile ("one-by-one.json");
        const auto pooled = folder.getChildFile ("pooled.json");
        juce::StringArray inputs;

        if (! writeFiles (folder, files, inputs))
        {
            std::cerr << "Cannot write the generated files\n";
        }
        else
        {
            auto arguments = inputs;
            arguments.add ("--check-json=" + alone.getFullPathName());
            int aloneCode = 0;
            auto aloneCpu = 0.0;
            const auto aloneSeconds = timedRun (arguments, true, aloneCode, aloneCpu);

            arguments = inputs;
            arguments.add ("--check-json=" + pooled.getFullPathName());
            int pooledCode = 0;
            auto pooledCpu = 0.0;
            const auto pooledSeconds = timedRun (arguments, false, pooledCode, pooledCpu);

            const auto same = aloneCode == pooledCode && withoutTimes (alone) == withoutTimes (pooled);
            std::cout << "{\"files\": " << files << ", \"seconds\": " << fileSeconds
                      << ", \"workers\": " << PluginThreadCount::available() << ", \"oneByOne\": "
                      << bench::number (aloneSeconds) << ", \"pooled\": " << bench::number (pooledSeconds)
                      << ", \"ratio\": " << bench::number (pooledSeconds / aloneSeconds) << ", \"cpuOneByOne\": "
                      << bench::number (aloneCpu) << ", \"cpuPooled\": " << bench::number (pooledCpu)
                      << ", \"sameJson\": " << (same ? "true" : "false") << "}\n";
            exitCode = same ? 0 : 1;
        }
    }

    juce::File (juce::String (home)).deleteRecursively();
    return exitCode;
}
