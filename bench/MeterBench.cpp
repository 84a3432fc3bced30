// Measures one audio file (WAV or FLAC) twice, with the product's meter set and with libebur128,
// and prints one JSON object with both results and their speeds:
//
//   zel_meter_bench [--same-modes] <file>
//   zel_meter_bench [--same-modes] --seconds <n>
//
// The second form measures n seconds (1 to 3600) of the engine benchmarks' generated stereo
// 48 kHz programme instead of a file. The audio is in memory first; only the measurement is
// timed, on the wall clock ("elapsed") and as the processor time of the measuring thread
// ("cpu"), which other work on a shared machine does not inflate, with the page faults it took
// ("faults"). Both meters get the same blocks of 4096 frames and the same channel weights (from
// the file's layout). The meter set runs every channel-linked measurement (momentary, short-term,
// integrated, RMS, true peak, sample peak) and the loudness range; libebur128 runs integrated
// loudness, loudness range, true peak and sample peak. With --same-modes the meter set measures
// just what libebur128 does (linked integrated, loudness range, true peak and sample peak).
// "rms" is the mean of the 300 ms linked RMS values. Levels that do not exist (silence, or RMS
// with --same-modes) are written as null. Exit code 1, with a message on stderr, when the file
// cannot be read. "speedRatio" compares the wall-clock times, "cpuRatio" the processor times
// (libebur128's ÷ the meter set's: above 1 the meter set is faster).

#include "BenchSupport.h"

#include "dsp/LoudnessMeterSet.h"

#include <ebur128.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace
{
constexpr int blockFrames = 4096;

struct Decoded
{
    juce::AudioBuffer<float> planar;
    std::vector<float> interleaved;
    juce::AudioChannelSet layout;
    double sampleRate = 0.0;
};

struct Result
{
    double integrated = 0.0;
    double loudnessRange = 0.0;
    double truePeak = 0.0;
    double samplePeak = 0.0;
    double rms = 0.0;
    double elapsed = 0.0;
    double cpu = 0.0;
    long faults = 0;
};

void fromBuffer (juce::AudioBuffer<float> planar, Decoded& out)
{
    const auto channels = planar.getNumChannels();
    const auto frames = planar.getNumSamples();
    out.interleaved.resize (static_cast<std::size_t> (frames) * static_cast<std::size_t> (channels));

    for (int ch = 0; ch < channels; ++ch)
        for (int f = 0; f < frames; ++f)
            out.interleaved[static_cast<std::size_t> (f) * static_cast<std::size_t> (channels) + static_cast<std::size_t> (ch)] =
                planar.getSample (ch, f);

    out.planar = std::move (planar);
}

bool decode (const juce::File& file, Decoded& out, std::string& error)
{
    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        error = "not a readable WAV or FLAC file";
        return false;
    }

    const auto channels = static_cast<int> (reader->numChannels);

    if (channels < 1 || reader->lengthInSamples < 1 || reader->lengthInSamples > std::numeric_limits<int>::max() || ! (reader->sampleRate > 0.0))
    {
        error = "no audio, or more than the benchmark can hold in memory";
        return false;
    }

    const auto frames = static_cast<int> (reader->lengthInSamples);
    out.planar.setSize (channels, frames);

    if (! reader->read (&out.planar, 0, frames, 0, true, true))
    {
        error = "the audio data cannot be decoded";
        return false;
    }

    fromBuffer (std::move (out.planar), out);
    out.layout = reader->getChannelLayout();
    out.sampleRate = reader->sampleRate;
    return true;
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// The measuring thread's page faults so far: on a virtual machine each first write of a page is a
// trap costing tens of microseconds, the larger part of measuring a short file.
long threadPageFaults()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}


Result measureWithMeterSet (const Decoded& audio, bool sameModes)
{
    const auto channels = audio.planar.getNumChannels();
    const auto frames = audio.planar.getNumSamples();
    Result result;

    const auto start = std::chrono::steady_clock::now();
    const auto cpuStart = threadCpuSeconds();
    const auto faultsStart = threadPageFaults();

    LoudnessMeterSet meter;
    meter.setLRAEnabled (true);
    meter.prepare (channels, LOUDNESS_TYPE_INTEGRATED_LINKED, blockFrames, 1, audio.layout, audio.sampleRate);

    for (const auto type : { LOUDNESS_TYPE_MOMENTARY_LINKED, LOUDNESS_TYPE_SHORT_TERM_LINKED, LOUDNESS_TYPE_RMS_LINKED,
                             LOUDNESS_TYPE_TRUE_PEAK_LINKED, LOUDNESS_TYPE_PEAK_LINKED })
        if (! sameModes || type == LOUDNESS_TYPE_TRUE_PEAK_LINKED || type == LOUDNESS_TYPE_PEAK_LINKED)
            meter.addLoudnessType (type);

    for (int position = 0; position < frames; position += blockFrames)
    {
        const auto count = std::min (blockFrames, frames - position);

        for (int ch = 0; ch < channels; ++ch)
            meter.process (ch, audio.planar.getReadPointer (ch, position), count);
    }

    meter.computeLRA();
    result.integrated = meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED);
    result.loudnessRange = meter.getLRA();
    result.truePeak = meter.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK_LINKED, true);
    result.samplePeak = meter.getMeasurement (0, LOUDNESS_TYPE_PEAK_LINKED, true);
    result.rms = meter.getMeasurement (0, LOUDNESS_TYPE_RMS_LINKED, true);
    result.elapsed = secondsSince (start);
    result.cpu = threadCpuSeconds() - cpuStart;
    result.faults = threadPageFaults() - faultsStart;
    return result;
}

bool measureWithLibebur128 (const Decoded& audio, Result& result)
{
    const auto channels = static_cast<unsigned int> (audio.planar.getNumChannels());
    const auto frames = static_cast<std::size_t> (audio.planar.getNumSamples());
    const auto sideRear = LoudnessMeterSet::usesSideRearElevations (audio.layout);

    const auto start = std::chrono::steady_clock::now();
    const auto cpuStart = threadCpuSeconds();
    const auto faultsStart = threadPageFaults();

    auto* state = ebur128_init (channels, static_cast<unsigned long> (audio.sampleRate),
                                EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK);

    if (state == nullptr)
        return false;

    // The same channel weights as the meter set's linked measurement.
    for (unsigned int ch = 0; ch < channels; ++ch)
        if (const auto type = audio.layout.getTypeOfChannel (static_cast<int> (ch)); type > 0)
            ebur128_set_channel (state, ch, LoudnessMeterSet::channelKindForType (type, sideRear));

    auto ok = true;

    for (std::size_t position = 0; position < frames && ok; position += blockFrames)
    {
        const auto count = std::min<std::size_t> (blockFrames, frames - position);
        ok = ebur128_add_frames_float (state, audio.interleaved.data() + position * channels, count) == EBUR128_SUCCESS;
    }

    ok = ok && ebur128_loudness_global (state, &result.integrated) == EBUR128_SUCCESS
         && ebur128_loudness_range (state, &result.loudnessRange) == EBUR128_SUCCESS;

    auto truePeak = 0.0;
    auto samplePeak = 0.0;

    for (unsigned int ch = 0; ch < channels && ok; ++ch)
    {
        auto value = 0.0;
        ok = ebur128_true_peak (state, ch, &value) == EBUR128_SUCCESS;
        truePeak = std::max (truePeak, value);
        ok = ok && ebur128_sample_peak (state, ch, &value) == EBUR128_SUCCESS;
        samplePeak = std::max (samplePeak, value);
    }

    ebur128_destroy (&state);
    result.truePeak = truePeak > 0.0 ? 20.0 * std::log10 (truePeak) : -std::numeric_limits<double>::infinity();
    result.samplePeak = samplePeak > 0.0 ? 20.0 * std::log10 (samplePeak) : -std::numeric_limits<double>::infinity();
    result.elapsed = secondsSince (start);
    result.cpu = threadCpuSeconds() - cpuStart;
    result.faults = threadPageFaults() - faultsStart;
    return ok;
}

std::string jsonNumber (double value)
{
    if (! std::isfinite (value))
        return "null";

    std::ostringstream text;
    text.precision (10);
    text << value;
    return text.str();
}

std::string jsonString (const std::string& value)
{
    std::string text = "\"";

    for (const auto c : value)
    {
        switch (c)
        {
            case '"': text += "\\\""; break;
            case '\\': text += "\\\\"; break;
            case '\n': text += "\\n"; break;
            case '\r': text += "\\r"; break;
            case '\t': text += "\\t"; break;
            default:
                if (static_cast<unsigned char> (c) < 0x20)
                {
                    char escaped[8];
                    std::snprintf (escaped, sizeof (escaped), "\\u%04x", static_cast<unsigned int> (static_cast<unsigned char> (c)));
                    text += escaped;
                }
                else
                {
                    text += c;
                }
        }
    }

    return text + "\"";
}

std::string jsonResult (const Result& result, double seconds, bool withRms)
{
    std::string text = "{\"integrated\": " + jsonNumber (result.integrated) + ", \"loudnessRange\": " + jsonNumber (result.loudnessRange)
                       + ", \"truePeak\": " + jsonNumber (result.truePeak) + ", \"samplePeak\": " + jsonNumber (result.samplePeak);

    if (withRms)
        text += ", \"rms\": " + jsonNumber (result.rms);

    return text + ", \"elapsed\": " + jsonNumber (result.elapsed) + ", \"cpu\": " + jsonNumber (result.cpu)
           + ", \"faults\": " + std::to_string (result.faults) + ", \"realtime\": " + jsonNumber (seconds / result.elapsed) + "}";
}
} // namespace

int main (int argc, char** argv)
{
    const auto sameModes = argc > 1 && std::string (argv[1]) == "--same-modes";

    if (sameModes)
    {
        --argc;
        ++argv;
    }

    const auto generated = argc == 3 && std::string (argv[1]) == "--seconds";

    if (argc != 2 && ! generated)
    {
        std::cerr << "usage: zel_meter_bench [--same-modes] <file.wav|file.flac> | --seconds <1-3600>\n";
        return 1;
    }

    std::string path;
    Decoded audio;

    if (generated)
    {
        int length = 0;

        if (! bench::parseSeconds (argv[2], 3600, length))
        {
            std::cerr << "zel_meter_bench: --seconds takes a whole number from 1 to 3600\n";
            return 1;
        }

        path = "generated:" + std::to_string (length) + "s";
        fromBuffer (bench::generateProgramme (length), audio);
        audio.layout = juce::AudioChannelSet::stereo();
        audio.sampleRate = bench::sampleRate;
    }
    else
    {
        path = argv[1];
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
        std::string error;

        if (! file.existsAsFile())
        {
            std::cerr << "zel_meter_bench: " << path << ": no such file\n";
            return 1;
        }

        if (! decode (file, audio, error))
        {
            std::cerr << "zel_meter_bench: " << path << ": " << error << "\n";
            return 1;
        }
    }

    const auto seconds = static_cast<double> (audio.planar.getNumSamples()) / audio.sampleRate;
    const auto project = measureWithMeterSet (audio, sameModes);
    Result reference;

    if (! measureWithLibebur128 (audio, reference))
    {
        std::cerr << "zel_meter_bench: " << path << ": libebur128 cannot measure this format\n";
        return 1;
    }

    const auto speedRatio = (seconds / project.elapsed) / (seconds / reference.elapsed);
    const auto cpuRatio = reference.cpu / project.cpu;
    std::cout << "{\"file\": " << jsonString (path) << ", \"seconds\": " << jsonNumber (seconds)
              << ", \"project\": " << jsonResult (project, seconds, true) << ", \"libebur128\": " << jsonResult (reference, seconds, false)
              << ", \"speedRatio\": " << jsonNumber (speedRatio) << ", \"cpuRatio\": " << jsonNumber (cpuRatio) << "}\n";
    return 0;
}
