#pragma once

// The audio engine of a capture run: reads the input file (and an optional sidechain file) into
// memory, repeated the loop count of times, pads the stream for the processor's latency and to
// whole blocks, feeds the processor one block at a time, calls the product's callbacks around
// each block, and writes the processed audio without the latency as a 32-bit float WAV file of
// the input's length, rate and channel count.
//
// A failure leaves its cause in getLastError (empty after a success): an input or sidechain that
// cannot be read, a stream longer than 32-bit sample counts reach, main and sidechain files of
// different sample rates, an output that cannot be written, a sidechain layout the processor
// refuses, or processing values it cannot run with.
//
// The whole run happens on the calling thread; the processor is driven directly (prepared, then
// processed), never by an audio device.

#include "standalone/PluginCaptureOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class PluginCaptureAudioFile
{
public:
    struct InputInfo
    {
        // Per channel in memory: the file's length times the repetitions.
        int numSamples = 0;
        int numChannels = 0;
        // 0 when nothing was read.
        double sampleRate = 0.0;
        std::optional<juce::AudioChannelSet> layout;
    };

    struct ProcessingInfo
    {
        // Samples the processor's output lags its input.
        int latency = 0;
        int blockSize = 0;
    };

    struct BlockInfo
    {
        // In the padded stream.
        int startSample = 0;
        int latency = 0;
        // startSample in seconds at the input's rate; 0 without a rate.
        float time = 0.0f;
    };

    // setup runs once the files are read and the output is open; without a result the run
    // fails. before runs ahead of every block and ends the processing with false; after follows
    // every block; finish runs once after the last block, before the output is written.
    struct Callbacks
    {
        std::function<std::optional<ProcessingInfo> (const InputInfo&)> setup;
        std::function<bool (const BlockInfo&)> before;
        std::function<void (const BlockInfo&)> after;
        std::function<void (const InputInfo&, const ProcessingInfo&)> finish;
    };

    PluginCaptureAudioFile();
    ~PluginCaptureAudioFile();

    // Reads the file repetitions times back to back into buffer (nothing for 0 or less). Relative
    // paths are taken below the working directory.
    bool readFile (const std::string& path, int repetitions, InputInfo& info, juce::AudioBuffer<float>& buffer);

    // The main input and the optional sidechain, which must share the main input's sample rate.
    bool load (const PluginCaptureOptions& options, int repetitions);

    // A new WAV writer at path (an existing file there is deleted first) at the main input's rate
    // and channel count.
    bool openOutput (const std::string& path);

    // Processes the padded stream; true also when before ended it early (the blocks not processed
    // keep the unprocessed input in the output).
    bool process (juce::AudioProcessor& processor, int latency, int blockSize,
                  const std::function<bool (const BlockInfo&)>& before,
                  const std::function<void (const BlockInfo&)>& after);

    // setup, process, finish, then the output from sample latency on, as many samples as the
    // main input has.
    bool run (juce::AudioProcessor& processor, const Callbacks& callbacks);

    // Writes count output samples from first and flushes; false without a writer.
    bool writeOutput (int first, int count);

    // load, openOutput, run.
    bool processFiles (const PluginCaptureOptions& options, int repetitions, juce::AudioProcessor& processor,
                       const Callbacks& callbacks);

    const InputInfo& getMainInfo() const noexcept { return main; }
    const InputInfo& getSidechainInfo() const noexcept { return sidechain; }
    const juce::AudioBuffer<float>& getOutputBuffer() const noexcept { return outputBuffer; }
    const juce::String& getLastError() const noexcept { return lastError; }

private:
    bool fail (const juce::String& cause);

    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    InputInfo main;
    InputInfo sidechain;
    juce::AudioBuffer<float> mainBuffer, sidechainBuffer, outputBuffer;
    juce::String lastError;

    JUCE_DECLARE_NON_COPYABLE (PluginCaptureAudioFile)
};
