// Optimisation against ffmpeg's loudnorm: one audio file optimised and exported headless through
// the processor with a factory preset, and the same file normalised by loudnorm in two passes
// (linear) to the same integrated target and true-peak ceiling; both results are measured with
// libebur128. Prints one JSON object:
//   {"file", "preset", "rate", "target": {"integrated", "truePeakMax"},
//    "project": {"integrated", "loudnessRange", "truePeak", "elapsed"}, "render", "loudnorm": {same}}
// Not a test; run it by hand: zel_loudnorm_bench <file> "<factory preset name>" (ffmpeg on the
// search path). Exit code 1 when the file, the preset or either run fails, with the reason on the
// standard error: a file the processor refuses, and a file whose channels no output layout can
// play (the processor's channel-mismatch question), end the run at once. It never opens a
// window, and its temporary settings folder goes on every way out. The standard error gets one
// line "phases: ..." with the seconds of each phase of the project's run.
//
// zel_loudnorm_bench --rates <seconds> "<factory preset name>" [rate ...] does the same for the
// engine benchmarks' generated stereo programme of that length at the rates given, or at 44.1,
// 48, 96 and 192 kHz without, and prints
// one JSON object per rate; "render" is the seconds of the two render passes of the export
// (measuring and applying) and "renderPer48k" their cost per second of audio as a multiple of
// the 48 kHz figure (linear in the rate: 2 at 96 kHz, 4 at 192 kHz).

#include "BenchSupport.h"

#include "dsp/WavHeader.h"
#include "engine/LoudnessPresetStore.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <ebur128.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
struct Measurement
{
    double integrated = std::nan ("");
    double loudnessRange = std::nan ("");
    double truePeak = std::nan ("");
    double elapsed = std::nan ("");
    double render = 0.0;
};

// The status texts of the export's two render passes.
bool isRenderPass (const juce::String& status)
{
    return status.startsWith ("measuring export compensation") || status.startsWith ("applying loudness optimization");
}

// Integrated loudness, loudness range and the largest true peak in dBTP, read in chunks.
bool measure (const juce::File& file, Measurement& result)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->numChannels == 0)
        return false;

    const auto channels = static_cast<int> (reader->numChannels);
    auto* state = ebur128_init (static_cast<unsigned int> (channels), static_cast<unsigned long> (reader->sampleRate),
                                EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    if (state == nullptr)
        return false;

    constexpr int chunk = 65536;
    juce::AudioBuffer<float> buffer (channels, chunk);
    std::vector<float> interleaved (static_cast<std::size_t> (channels) * chunk);

    for (juce::int64 position = 0; position < reader->lengthInSamples; position += chunk)
    {
        const auto count = static_cast<int> (std::min<juce::int64> (chunk, reader->lengthInSamples - position));
        reader->read (&buffer, 0, count, position, true, true);

        for (int i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[static_cast<std::size_t> (i * channels + c)] = buffer.getSample (c, i);

        ebur128_add_frames_float (state, interleaved.data(), static_cast<std::size_t> (count));
    }

    double peak = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        double channelPeak = 0.0;
        ebur128_true_peak (state, static_cast<unsigned int> (c), &channelPeak);
        peak = std::max (peak, channelPeak);
    }

    ebur128_loudness_global (state, &result.integrated);
    ebur128_loudness_range (state, &result.loudnessRange);
    result.truePeak = 20.0 * std::log10 (peak);
    ebur128_destroy (&state);
    return true;
}

// Runs ffmpeg from an argument vector (no shell) and returns what it wrote to both streams.
bool runFfmpeg (const juce::StringArray& arguments, juce::String& output)
{
    juce::StringArray command ("ffmpeg");
    command.addArray (arguments);

    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;

    output = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    return process.getExitCode() == 0;
}

// The last JSON object in loudnorm's report of its first pass.
juce::var loudnormReport (const juce::String& output)
{
    const auto start = output.lastIndexOfChar ('{');
    const auto end = output.lastIndexOfChar ('}');
    return start >= 0 && end > start ? juce::JSON::parse (output.substring (start, end + 1)) : juce::var();
}

bool runLoudnorm (const juce::File& input, double rate, double integrated, double truePeakMax, const juce::File& output,
                  Measurement& result)
{
    const auto started = std::chrono::steady_clock::now();
    const auto targets = "I=" + juce::String (integrated) + ":TP=" + juce::String (truePeakMax) + ":LRA=50";

    juce::String text;
    if (! runFfmpeg ({ "-hide_banner", "-nostats", "-i", input.getFullPathName(), "-af",
                       "loudnorm=" + targets + ":print_format=json", "-f", "null", "-" },
                     text))
        return false;

    const auto report = loudnormReport (text);
    if (! report.isObject())
        return false;

    const auto measured = ":measured_I=" + report["input_i"].toString() + ":measured_TP=" + report["input_tp"].toString()
                          + ":measured_LRA=" + report["input_lra"].toString() + ":measured_thresh="
                          + report["input_thresh"].toString() + ":offset=" + report["target_offset"].toString();

    if (! runFfmpeg ({ "-hide_banner", "-nostats", "-y", "-i", input.getFullPathName(), "-af",
                       "loudnorm=" + targets + measured + ":linear=true:print_format=summary", "-ar",
                       juce::String (juce::roundToInt (rate)), "-c:a", "pcm_f32le", output.getFullPathName() },
                     text))
        return false;

    result.elapsed = bench::secondsSince (started);
    const auto elapsed = result.elapsed;
    const auto measuredOk = measure (output, result);
    result.elapsed = elapsed;
    return measuredOk;
}

// Seconds per phase of the project's run, one "status: seconds" pair per status text in order;
// a status that comes again (the same phase resumed) starts a pair of its own.
struct PhaseTimes
{
    void begin (const juce::String& status)
    {
        const auto now = std::chrono::steady_clock::now();

        if (current.isNotEmpty())
        {
            const auto seconds = std::chrono::duration<double> (now - since).count();
            text += (text.empty() ? "" : ", ") + current.trimCharactersAtEnd (" .").toStdString() + " "
                    + bench::number (seconds);

            if (isRenderPass (current))
                render += seconds;
        }

        current = status;
        since = now;
    }

    std::string text;
    double render = 0.0;
    juce::String current;
    std::chrono::steady_clock::time_point since;
};

bool runProject (const juce::File& input, const juce::String& presetName, const juce::File& output, double rate,
                 double& integrated, double& truePeakMax, Measurement& result)
{
    LoudnessAudioProcessor processor;
    auto& engine = processor.getLoudnessDefault();
    auto& file = *processor.getAudioFile();

    // Hooks in place of the job windows: nothing is shown. An error, which a window would show
    // until it is closed, and a question, which would wait for an answer, end the job: each
    // says why on the standard error. The status texts mark the job's phases; each phase's time
    // goes to the standard error.
    PhaseTimes phases;
    bool stopped = false;
    PluginProgressWindow::Receiver hooks;
    hooks.threadShouldExit = [&stopped] { return stopped; };
    hooks.setProgress = [] (double) {};
    hooks.setStatusMessage = [&phases, &stopped] (const juce::String& status)
    {
        if (status.startsWith ("Error:"))
        {
            std::cerr << status << "\n";
            stopped = true;
        }

        phases.begin (status);
    };
    hooks.answerQuestion = [&stopped] (const juce::String& title, const juce::String& message)
    {
        std::cerr << title << ": " << message << "\n";
        stopped = true;
        return false;
    };

    const auto preset = LoudnessPresetStore::instance().findPreset (presetName);
    if (! preset.isObject())
    {
        std::cerr << "No factory preset named \"" << presetName << "\"\n";
        return false;
    }

    static_cast<LoudnessPresets<PRESET_TYPE_PRESET>&> (engine).applyPreset (preset, true);

    const bool peakType = isPeakMeasurementType (engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    integrated = 0.5 * (engine.getFloat (peakType ? PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS : PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS)
                        + engine.getFloat (peakType ? PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS : PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS));
    truePeakMax = engine.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING);

    processor.prepareToPlay (rate, 512);

    const auto started = std::chrono::steady_clock::now();
    file.progressReceiver = &hooks;
    processor.openAudioFiles (juce::StringArray (input.getFullPathName()));

    const auto exported = file.getState() == AUDIO_FILE_STATE_LOADED && file.optimize (processor.getPlaybackStateDefault())
                          && file.exportFile (processor.getPlaybackStateDefault(), output.getFullPathName(), true);
    file.progressReceiver = nullptr;

    if (! exported)
        return false;

    result.elapsed = bench::secondsSince (started);
    phases.begin ({});
    std::cerr << "phases: " << phases.text << "\n";
    result.render = phases.render;

    const auto elapsed = result.elapsed;
    const auto measuredOk = measure (output, result);
    result.elapsed = elapsed;
    return measuredOk;
}

// The temporary settings folder, removed when the run ends however it ends.
struct TemporaryHome
{
    std::string path;

    ~TemporaryHome()
    {
        if (! path.empty())
            juce::File (juce::String (path)).deleteRecursively();
    }
};

std::string json (const Measurement& m)
{
    return "{\"integrated\": " + bench::number (m.integrated) + ", \"loudnessRange\": " + bench::number (m.loudnessRange)
           + ", \"truePeak\": " + bench::number (m.truePeak) + ", \"elapsed\": " + bench::number (m.elapsed) + "}";
}
// Optimises the file with the preset and normalises it with loudnorm; the JSON object of both, or
// an empty string when something failed (the reason is on the standard error).
std::string compare (const juce::File& input, const juce::String& presetName, const juce::File& scratch, double& render)
{
    // The file's rate, read only from a file the processor could open too: nothing here may
    // block on a FIFO or trust a damaged header.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto header = WavHeader::read (input);
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (header.verdict == WavHeader::Verdict::readable || header.verdict == WavHeader::Verdict::other)
        reader = header.createReader (formats, input.createInputStream());

    if (reader == nullptr)
    {
        std::cerr << "Cannot read " << input.getFullPathName() << "\n";
        return {};
    }

    const auto rate = reader->sampleRate;
    reader.reset();

    double integrated = 0.0;
    double truePeakMax = 0.0;
    Measurement project;
    Measurement loudnorm;

    if (! runProject (input, presetName, scratch.getChildFile ("project.wav"), rate, integrated, truePeakMax, project))
    {
        std::cerr << "The optimisation or export failed\n";
        return {};
    }

    if (! runLoudnorm (input, rate, integrated, truePeakMax, scratch.getChildFile ("loudnorm.wav"), loudnorm))
    {
        std::cerr << "ffmpeg's loudnorm failed (is ffmpeg on the search path?)\n";
        return {};
    }

    render = project.render;
    return "{\"file\": " + juce::JSON::toString (input.getFullPathName()).toStdString() + ", \"preset\": "
           + juce::JSON::toString (presetName).toStdString() + ", \"rate\": " + bench::number (rate)
           + ", \"target\": {\"integrated\": " + bench::number (integrated) + ", \"truePeakMax\": "
           + bench::number (truePeakMax) + "}, \"project\": " + json (project) + ", \"render\": "
           + bench::number (project.render) + ", \"loudnorm\": " + json (loudnorm) + "}";
}

// The generated programme at each rate, written as 32-bit float WAV and compared like a file.
// renderAt48k stays 0 when 48 kHz is not among the rates; renderPer48k is then left out.
bool compareRates (int seconds, const juce::String& presetName, const std::vector<double>& rates, const juce::File& scratch)
{
    std::vector<std::pair<double, std::string>> rows;
    auto renderAt48k = 0.0;

    for (const auto rate : rates)
    {
        const auto input = scratch.getChildFile ("programme-" + juce::String (juce::roundToInt (rate)) + ".wav");

        // The generated samples go before the runs: an hour at 192 kHz is 5.5 GB, which the
        // project's own buffers would otherwise push out of the file's page cache.
        {
            const auto programme = bench::generateProgramme (seconds, rate);
            std::unique_ptr<juce::FileOutputStream> stream (input.createOutputStream());
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                stream != nullptr ? wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0) : nullptr);

            if (writer == nullptr)
            {
                std::cerr << "Cannot write " << input.getFullPathName() << "\n";
                return false;
            }

            stream.release();

            // In pieces: the system writes at most 2 GiB at a time, and an hour at 192 kHz is more,
            // so one write of it would leave the file cut off, with a header of no samples.
            constexpr int piece = 1 << 16;
            const auto total = programme.getNumSamples();

            for (int at = 0; at < total; at += piece)
            {
                if (! writer->writeFromAudioSampleBuffer (programme, at, std::min (piece, total - at)))
                {
                    std::cerr << "Cannot write " << input.getFullPathName() << "\n";
                    return false;
                }
            }
        }

        auto render = 0.0;
        auto row = compare (input, presetName, scratch, render);
        input.deleteFile();

        if (row.empty())
            return false;

        if (rate == 48000.0)
            renderAt48k = render;

        rows.emplace_back (render, std::move (row));
    }

    // Render seconds per second of audio are proportional to the render seconds: all rates
    // render the same length.
    for (auto& [render, row] : rows)
    {
        if (renderAt48k > 0.0)
            std::cout << row.substr (0, row.size() - 1) << ", \"renderPer48k\": " << bench::number (render / renderAt48k) << "}\n";
        else
            std::cout << row << "\n";
    }

    return true;
}
} // namespace

int main (int argc, char** argv)
{
    const auto rates = argc >= 4 && std::string (argv[1]) == "--rates";
    int seconds = 0;
    std::vector<double> chosenRates;

    // After the preset, the rates to run (all four without).
    for (int i = 4; rates && i < argc; ++i)
        if (const auto rate = std::string (argv[i]); rate == "44100" || rate == "48000" || rate == "96000" || rate == "192000")
            chosenRates.push_back (std::stod (rate));

    if ((argc != 3 && ! rates) || (rates && (! bench::parseSeconds (argv[2], 3600, seconds) || static_cast<int> (chosenRates.size()) != argc - 4)))
    {
        std::cerr << "usage: zel_loudnorm_bench <file> \"<factory preset name>\"\n"
                     "       zel_loudnorm_bench --rates <seconds, 1-3600> \"<factory preset name>\" [44100|48000|96000|192000 ...]\n";
        return 1;
    }

    if (chosenRates.empty())
        chosenRates = { 44100.0, 48000.0, 96000.0, 192000.0 };

    TemporaryHome home;
    if (! bench::useTemporaryHome (home.path))
        return 1;

    int exitCode = 1;

    try
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        const juce::File scratch { juce::String (home.path) };

        if (rates)
        {
            exitCode = compareRates (seconds, juce::String (argv[3]), chosenRates, scratch) ? 0 : 1;
        }
        else
        {
            const juce::File input (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1])));
            auto render = 0.0;
            const auto row = compare (input, juce::String (argv[2]), scratch, render);

            if (! row.empty())
            {
                std::cout << row << "\n";
                exitCode = 0;
            }
        }
    }
    catch (const std::exception& error)
    {
        std::cerr << "The run failed: " << error.what() << "\n";
        exitCode = 1;
    }

    return exitCode;
}
