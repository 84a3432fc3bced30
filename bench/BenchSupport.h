#pragma once

// What the engine benchmarks share: the generated programme they time (and its WAV file), a
// stopwatch, the JSON number form, the length argument, the resident and peak resident sizes and
// a temporary settings folder.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace bench
{
constexpr double sampleRate = 48000.0;
constexpr int channels = 2;

// Seeded white noise whose level steps every two seconds, with a second of silence every minute.
inline juce::AudioBuffer<float> generateProgramme (int seconds, double rate = sampleRate)
{
    static constexpr float stepsDb[] = { -40.0f, -12.0f, -25.0f, -6.0f, -55.0f, -18.0f };
    const auto samples = static_cast<int> (rate) * seconds;
    const auto stepSamples = static_cast<int> (rate) * 2;
    juce::AudioBuffer<float> buffer (channels, samples);
    std::uint32_t state = 0x9e3779b9u;

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = buffer.getWritePointer (ch);

        for (int i = 0; i < samples; ++i)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const auto noise = static_cast<float> (state) / 2147483648.0f - 1.0f;
            const auto silent = i % (60 * static_cast<int> (rate)) < static_cast<int> (rate);
            out[i] = silent ? 0.0f : noise * juce::Decibels::decibelsToGain (stepsDb[(i / stepSamples) % 6]);
        }
    }

    return buffer;
}

inline double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// The process's peak resident size so far, in KiB (0 when it cannot be read).
inline long peakResidentKiB()
{
    rusage usage {};
    return getrusage (RUSAGE_SELF, &usage) == 0 ? usage.ru_maxrss : 0;
}

// A JSON number; null for what is not finite.
// generateProgramme written to file as a 24-bit WAV file; false where it cannot be.
inline bool writeProgramme (const juce::File& file, int seconds)
{
    const auto programme = generateProgramme (seconds);
    std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream != nullptr ? wav.createWriterFor (stream.get(), sampleRate, channels, 24, {}, 0) : nullptr);
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (programme, 0, programme.getNumSamples());
}

// The process's resident memory now, in MiB.
inline double residentMiB()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double> (resident) * static_cast<double> (sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

inline std::string number (double value)
{
    if (! std::isfinite (value))
        return "null";

    std::ostringstream text;
    text.precision (6);
    text << value;
    return text.str();
}

// A whole number of seconds from 1 to maxSeconds, and nothing else.
inline bool parseSeconds (const char* text, int maxSeconds, int& seconds)
{
    char* end = nullptr;
    const auto value = std::strtol (text, &end, 10);

    if (end == text || *end != '\0' || value < 1 || value > maxSeconds)
        return false;

    seconds = static_cast<int> (value);
    return true;
}

// A command line of at most one option, flag followed by a whole number from 1 to max, which it
// writes into value (left as it is without the option). False for anything else.
inline bool parseCountOption (int argc, char** argv, const char* flag, int max, int& value)
{
    auto usable = true;

    for (int i = 1; i < argc && usable; ++i)
        usable = std::strcmp (argv[i], flag) == 0 && i + 1 < argc && parseSeconds (argv[++i], max, value);

    return usable;
}

// Engines read and write the settings file under HOME: a temporary one (under TMPDIR when it is
// set) keeps the user's alone.
inline bool useTemporaryHome (std::string& home)
{
    const auto* folder = std::getenv ("TMPDIR");
    home = std::string (folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/zel-bench-home-XXXXXX";
    return mkdtemp (home.data()) != nullptr && setenv ("HOME", home.c_str(), 1) == 0;
}

// Runs body with the framework up and HOME in a temporary folder, removed afterwards; body's
// result is the program's exit code.
template <typename Body>
int runInTemporaryHome (const char* program, Body&& body)
{
    std::string home;

    if (! useTemporaryHome (home))
    {
        std::cerr << program << ": cannot create a temporary settings folder\n";
        return 1;
    }

    auto result = 1;

    {
        const juce::ScopedJuceInitialiser_GUI framework;
        result = body();
    }

    juce::File (juce::String (home)).deleteRecursively();
    return result;
}
} // namespace bench
