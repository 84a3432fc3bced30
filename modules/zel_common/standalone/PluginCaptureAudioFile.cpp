#include "standalone/PluginCaptureAudioFile.h"

#include "dsp/PluginAudioLimits.h"
#include "dsp/PluginFlacAudioFormat.h"

#include "util/PluginUserPath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace
{
constexpr std::int64_t maxSamples = std::numeric_limits<int>::max();

juce::File fileAt (const std::string& path)
{
    return resolveUserPath (juce::String::fromUTF8 (path.c_str()));
}

juce::String tooLong (std::int64_t samples)
{
    return "Capture input is too long: " + juce::String (samples) + " samples per channel, at most "
           + juce::String (maxSamples) + ".\n";
}

// A length of whole blocks of b that holds samples; -1 beyond 32-bit sample counts.
std::int64_t paddedLength (std::int64_t samples, int b)
{
    const auto padded = (samples + b - 1) / b * b;
    return padded > maxSamples ? -1 : padded;
}
} // namespace

PluginCaptureAudioFile::PluginCaptureAudioFile()
{
    PluginFlacAudioFormat::registerBasicFormats (formats);
}

PluginCaptureAudioFile::~PluginCaptureAudioFile()
{
    writer = nullptr;
}

bool PluginCaptureAudioFile::fail (const juce::String& cause)
{
    lastError = cause;
    return false;
}

bool PluginCaptureAudioFile::readFile (const std::string& path, int repetitions, InputInfo& info,
                                       juce::AudioBuffer<float>& buffer)
{
    info = {};
    buffer.setSize (0, 0);

    if (path.empty())
        return fail ("Capture needs an input file: --inputPath=<file>.\n");

    const auto file = fileAt (path);
    const std::unique_ptr<juce::AudioFormatReader> reader (! file.existsAsFile() ? nullptr
                                                                                                  : formats.createReaderFor (file));
    if (reader == nullptr)
        return fail ("Capture file cannot be read: " + file.getFullPathName() + "\n");

    if (! PluginAudioLimits::isSupportedSampleRate (reader->sampleRate))
        return fail ("Capture file has an unsupported sample rate (8-384 kHz): " + juce::String (reader->sampleRate) + " Hz: "
                     + file.getFullPathName() + "\n");

    if (reader->numChannels < 1 || reader->numChannels > static_cast<unsigned int> (PluginAudioLimits::maxChannels))
        return fail ("Capture file has " + juce::String (reader->numChannels) + " channels, 1 to "
                     + juce::String (PluginAudioLimits::maxChannels) + " are read: " + file.getFullPathName() + "\n");

    const int n = std::max (repetitions, 0);
    const auto length = reader->lengthInSamples;
    // Sample counts are 32-bit: a longer stream would wrap around.
    if (length < 0 || (n > 0 && length > maxSamples / n))
        return fail (tooLong (length * n));

    const auto layout = reader->getChannelLayout();
    info.numSamples = static_cast<int> (length * n);
    info.numChannels = static_cast<int> (reader->numChannels);
    info.sampleRate = reader->sampleRate;
    if (layout.size() == info.numChannels)
        info.layout = layout;

    try
    {
        buffer.setSize (info.numChannels, info.numSamples);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("Capture input does not fit into memory: " + file.getFullPathName() + "\n");
    }
    buffer.clear();

    const auto fileLength = static_cast<int> (length);
    for (int i = 0; i < n; ++i)
        if (! reader->read (&buffer, i * fileLength, fileLength, 0, true, true))
            return fail ("Capture file cannot be read: " + file.getFullPathName() + "\n");

    return true;
}

bool PluginCaptureAudioFile::load (const PluginCaptureOptions& options, int repetitions)
{
    lastError.clear();
    sidechain = {};
    sidechainBuffer.setSize (0, 0);
    outputBuffer.setSize (0, 0);

    if (! readFile (options.inputPath, repetitions, main, mainBuffer))
        return false;

    if (options.sidechainPath.empty())
        return true;

    if (! readFile (options.sidechainPath, repetitions, sidechain, sidechainBuffer))
        return false;

    // A NaN rate counts as different.
    if (! (main.sampleRate == sidechain.sampleRate))
        return fail ("Capture main and sidechain files must have the same sample rate.\n");

    return true;
}

bool PluginCaptureAudioFile::openOutput (const std::string& path)
{
    writer = nullptr;

    const auto file = fileAt (path);
    // An empty path names the working directory itself, which is never replaced.
    if (path.empty() || file.isDirectory())
        return fail ("Capture output file cannot be written: " + file.getFullPathName() + "\n");

    file.deleteFile();

    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file, 16384);
    if (static_cast<juce::FileOutputStream*> (stream.get())->openedOk())
    {
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), main.sampleRate, static_cast<unsigned int> (main.numChannels), 32,
                                           {}, 0));
        if (writer != nullptr)
            stream.release(); // the writer owns it now
    }

    if (writer == nullptr)
        return fail ("Capture output file cannot be written: " + file.getFullPathName() + "\n");

    return true;
}

bool PluginCaptureAudioFile::process (juce::AudioProcessor& processor, int latency, int blockSize,
                                      const std::function<bool (const BlockInfo&)>& before,
                                      const std::function<void (const BlockInfo&)>& after)
{
    const int channels = main.numChannels;
    const double rate = main.sampleRate;
    const int b = blockSize;

    if (channels < 1 || ! (rate > 0.0) || b < 1 || latency < 0)
        return fail ("Capture processing cannot run: " + juce::String (channels) + " channels, "
                     + juce::String (rate) + " Hz, block size " + juce::String (b) + ", latency "
                     + juce::String (latency) + ".\n");

    const auto padded = paddedLength (static_cast<std::int64_t> (main.numSamples) + latency, b);
    if (padded < 0)
        return fail (tooLong (static_cast<std::int64_t> (main.numSamples) + latency));

    const int length = static_cast<int> (padded);
    mainBuffer.setSize (channels, length, true, true);
    outputBuffer.makeCopyOf (mainBuffer);

    processor.setPlayConfigDetails (channels, channels, rate, b);

    const bool hasSidechain = sidechain.numChannels > 0;
    if (hasSidechain)
    {
        auto layout = processor.getBusesLayout();
        if (layout.inputBuses.size() < 2)
            return fail ("Capture sidechain layout is not supported by the processor.\n");

        layout.inputBuses.getReference (1) = sidechain.layout.has_value()
                                                  ? *sidechain.layout
                                                  : juce::AudioChannelSet::canonicalChannelSet (sidechain.numChannels);
        if (! processor.setBusesLayout (layout))
            return fail ("Capture sidechain layout is not supported by the processor.\n");

        sidechainBuffer.setSize (sidechain.numChannels, length, true, true);
    }

    processor.prepareToPlay (rate, b);

    juce::AudioBuffer<float> work (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), b);
    work.clear();
    juce::MidiBuffer midi;

    const int sidechainFirst = hasSidechain ? processor.getChannelIndexInProcessBlockBuffer (true, 1, 0) : 0;
    const int sidechainChannels =
        hasSidechain ? std::min (sidechain.numChannels, work.getNumChannels() - sidechainFirst) : 0;
    const int copiedChannels = std::min (channels, work.getNumChannels());

    for (int p = 0; p < length; p += b)
    {
        for (int c = 0; c < copiedChannels; ++c)
            work.copyFrom (c, 0, mainBuffer, c, p, b);

        for (int c = 0; c < sidechainChannels; ++c)
            work.copyFrom (sidechainFirst + c, 0, sidechainBuffer, c, p, b);

        const BlockInfo block { p, latency, static_cast<float> (p / rate) };
        if (before != nullptr && ! before (block))
            break;

        midi.clear();
        processor.processBlock (work, midi);

        if (after != nullptr)
            after (block);

        for (int c = 0; c < copiedChannels; ++c)
            outputBuffer.copyFrom (c, p, work, c, 0, b);
    }

    return true;
}

bool PluginCaptureAudioFile::run (juce::AudioProcessor& processor, const Callbacks& callbacks)
{
    if (callbacks.setup == nullptr)
        return fail ("Capture processing has no setup.\n");

    const auto info = callbacks.setup (main);
    if (! info.has_value())
        return fail ("Capture processing setup failed.\n");

    if (! process (processor, info->latency, info->blockSize, callbacks.before, callbacks.after))
        return false;

    if (callbacks.finish != nullptr)
        callbacks.finish (main, *info);

    if (! writeOutput (info->latency, main.numSamples))
        return fail ("Capture output file cannot be written.\n");

    return true;
}

bool PluginCaptureAudioFile::writeOutput (int first, int count)
{
    if (writer == nullptr)
        return false;

    const bool written = count <= 0 || writer->writeFromAudioSampleBuffer (outputBuffer, first, count);
    return writer->flush() && written;
}

bool PluginCaptureAudioFile::processFiles (const PluginCaptureOptions& options, int repetitions,
                                           juce::AudioProcessor& processor, const Callbacks& callbacks)
{
    return load (options, repetitions) && openOutput (options.outputPath) && run (processor, callbacks);
}
