// The capture's audio engine against a fixture processor that delays its input by exactly its
// latency: once the latency is taken off again, the written file must equal the input sample for
// sample, whatever the padding, the block size or the repetitions.

#include "standalone/PluginCaptureAudioFile.h"

#include "BareAudioProcessor.h"
#include "ScopedTempFolder.h"
#include "TestFlacFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Delays every main channel by latency samples; takes a mono sidechain only and sums what
// arrives there.
class DelayProcessor : public BareAudioProcessor
{
public:
    explicit DelayProcessor (int delaySamples)
        : BareAudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::mono(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::mono(), true)
                                    .withInput ("Sidechain", juce::AudioChannelSet::mono(), false)),
          latency (delaySamples)
    {
    }

    const juce::String getName() const override { return "delay"; }
    void prepareToPlay (double, int) override
    {
        // Each line starts with latency zeros, so the first latency samples that come out are
        // silence. With latency 0 the line starts empty and processBlock hands each sample
        // straight back.
        lines.assign (static_cast<size_t> (getMainBusNumInputChannels()), std::vector<float> (static_cast<size_t> (latency), 0.0f));
        blockStarts.clear();
        sidechainSum = 0.0;
    }
    // Main input and output must be enabled and equal, which admits stereo as well as mono. The
    // sidechain may be absent, disabled or mono; the stereo sidechain row further down relies on
    // the refusal here.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        const auto main = layouts.getMainInputChannelSet();
        // The size test has to come first: a layout with a main input alone has no inputBuses[1]
        // to look at.
        const bool sidechainOk = layouts.inputBuses.size() < 2 || layouts.inputBuses[1].isDisabled()
                                 || layouts.inputBuses[1] == juce::AudioChannelSet::mono();
        return ! main.isDisabled() && main == layouts.getMainOutputChannelSet() && sidechainOk;
    }

    // Works in place: the main channels are overwritten with the delayed signal, while the
    // sidechain channel is only read.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // Stored before the count moves on, so the entry is the index of the block's first sample:
        // blocks of 256 give 0, 256, 512.
        blockStarts.push_back (processed);
        processed += buffer.getNumSamples();

        for (int c = 0; c < getMainBusNumInputChannels(); ++c)
        {
            auto& line = lines[static_cast<size_t> (c)];
            auto* samples = buffer.getWritePointer (c);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // Pushing before taking the front gives a delay of exactly latency samples and
                // also works on an empty line. With latency 100 the line grows to 101 entries,
                // gives up its oldest and is back at 100, ready for the next sample or block.
                line.push_back (samples[i]);
                samples[i] = line.front();
                line.erase (line.begin());
            }
        }

        // The count is checked before getBus, which returns null for a bus that does not exist.
        if (getBusCount (true) > 1 && getBus (true, 1)->isEnabled())
        {
            // The process buffer holds the input buses one after the other, so the sidechain comes
            // behind the main channels: at index 1 when the main bus is mono.
            const auto* side = buffer.getReadPointer (getChannelIndexInProcessBlockBuffer (true, 1, 0));
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                sidechainSum += side[i];
        }
    }

    const int latency;
    std::vector<std::vector<float>> lines;
    std::vector<int> blockStarts;
    // Counts over the life of the processor, so block starts begin at 0 because the tests build a
    // new processor for each case.
    int processed = 0;
    double sidechainSum = 0.0;
};

// A float WAV whose every sample differs from its neighbours.
juce::AudioBuffer<float> writeInput (const juce::File& file, int channels, int samples, double rate)
{
    juce::AudioBuffer<float> audio (channels, samples);
    // The values are whole numbers from -99 to 99 over 128, which a float holds exactly, so they
    // can be compared with == later. The pattern repeats only after 199 samples, so a render
    // shifted by the latency of 100 cannot pass for the right one.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample (c, i, static_cast<float> (((i * 37 + c * 11) % 199) - 99) / 128.0f);

    // FileOutputStream appends to a file that exists, and the same name is written again for each
    // case.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer takes over the stream and deletes it. 32 bits makes the WAV format store floats,
    // so no sample is rounded on the way to disk.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, static_cast<unsigned int> (channels), 32, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, samples);
    // The writer goes out of scope here, which completes the header and closes the file before the
    // caller opens it.
    return audio;
}

juce::AudioBuffer<float> readBack (const juce::File& file, double& rate)
{
    juce::WavAudioFormat wav;
    // The last argument deletes the stream if no reader can be made; otherwise the reader owns it.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return {};
    // Set only once a reader exists, so a caller that passes 0.0 in sees a failed read as a wrong
    // rate.
    rate = reader->sampleRate;
    juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}
} // namespace

TEST (PluginCaptureAudioFile, WritesTheInputBackThroughALatencyCompensatedRender)
{
    const ScopedTempFolder folder ("zel-capture-audio");

    struct Case
    {
        const char* name;
        int repetitions;
        int latency;
        int blockSize;
        int stopAtBlock; // -1: never
        // The starts DelayProcessor must have seen, which leaves out blocks the capture did not
        // process.
        std::vector<int> blockStarts;
        int writtenSamples;
    };

    // The block count is the input plus the latency, rounded up to whole blocks. Three loops need
    // 3000 + 100 = 3100 samples, so 13 blocks of 256 (3328 samples), the last starting at 3072.
    const Case cases[] = {
        // 1000 + 100 padded to 1280: five blocks, samples 100 to 1099 written.
        { "padding", 1, 100, 256, -1, { 0, 256, 512, 768, 1024 }, 1000 },
        { "three loops", 3, 100, 256, -1, { 0, 256, 512, 768, 1024, 1280, 1536, 1792, 2048, 2304, 2560, 2816, 3072 }, 3000 },
        // Nothing read: only the block that covers the latency.
        { "no loop", 0, 100, 256, -1, { 0 }, 0 },
        { "no latency", 1, 0, 100, -1, { 0, 100, 200, 300, 400, 500, 600, 700, 800, 900 }, 1000 },
        // The blocks after a stop keep the input as it was.
        { "stopped after block 1", 1, 100, 256, 1, { 0 }, 1000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = writeInput (folder.file ("in.wav"), 1, 1000, 44100.0);

        PluginCaptureOptions options;
        options.inputPath = folder.file ("in.wav").getFullPathName().toStdString();
        options.outputPath = folder.file ("out.wav").getFullPathName().toStdString();

        DelayProcessor processor (c.latency);
        PluginCaptureAudioFile audio;
        std::vector<float> times;
        int finished = 0;

        PluginCaptureAudioFile::Callbacks callbacks;
        callbacks.setup = [&] (const PluginCaptureAudioFile::InputInfo& info)
        {
            // The length given to setup already includes the repetitions: 3000 for three loops, 0
            // for none.
            EXPECT_EQ (info.numSamples, 1000 * c.repetitions);
            return std::optional<PluginCaptureAudioFile::ProcessingInfo> ({ c.latency, c.blockSize });
        };
        callbacks.before = [&] (const PluginCaptureAudioFile::BlockInfo& block)
        {
            times.push_back (block.time);
            // Returning false stops the processing. In the stopped case the block at sample 256
            // has index 256 / 256 = 1, so only block 0 reaches the processor; -1 matches no index.
            return block.startSample / c.blockSize != c.stopAtBlock;
        };
        callbacks.finish = [&] (const PluginCaptureAudioFile::InputInfo&, const PluginCaptureAudioFile::ProcessingInfo&) { ++finished; };

        // A stop asked for by the before callback still counts as success, and finish is still
        // called once.
        ASSERT_TRUE (audio.processFiles (options, c.repetitions, processor, callbacks)) << audio.getLastError();
        EXPECT_EQ (processor.blockStarts, c.blockStarts);
        EXPECT_EQ (finished, 1);
        ASSERT_FALSE (times.empty());
        EXPECT_EQ (times[0], 0.0f);
        if (times.size() > 1)
        {
            // Times are block starts in seconds, at full precision until the final cast: 256 /
            // 44100, about 0.0058, for the second block.
            EXPECT_EQ (times[1], static_cast<float> (c.blockSize / 44100.0));
        }

        double rate = 0.0;
        const auto written = readBack (folder.file ("out.wav"), rate);
        EXPECT_EQ (rate, 44100.0);
        // Fatal, because the loop below reads this many samples from the buffer.
        ASSERT_EQ (written.getNumSamples(), c.writtenSamples);

        int mismatches = 0;
        for (int i = 0; i < c.writtenSamples; ++i)
        {
            // Processed samples are the delayed input; from the stop on the output buffer holds
            // the input itself, latency samples ahead (and the padding's silence past its end).
            const bool processed = c.stopAtBlock < 0 || i + c.latency < c.stopAtBlock * c.blockSize;
            // In the stopped case samples 0 to 155 are processed, as 155 + 100 is the last index
            // below 256. Sample 156 then comes from input 256, and from sample 900 on the source
            // passes 999 and silence is expected. In the looped case i % 1000 starts the input
            // again at sample 1000.
            const int source = processed ? i % 1000 : i + c.latency;
            const float expected = source < 1000 ? input.getSample (0, source) : 0.0f;
            // Counted rather than checked one by one, so a shifted render gives one failure
            // instead of a thousand.
            mismatches += written.getSample (0, i) != expected ? 1 : 0;
        }
        EXPECT_EQ (mismatches, 0);
    }
}

TEST (PluginCaptureAudioFile, FeedsTheSidechainToBusOneOrRefusesIt)
{
    const ScopedTempFolder folder ("zel-capture-sidechain");
    writeInput (folder.file ("in48.wav"), 1, 1000, 48000.0);
    // Kept in memory to work out the sum the processor should arrive at.
    const auto side = writeInput (folder.file ("side48.wav"), 1, 1000, 48000.0);
    writeInput (folder.file ("side44.wav"), 1, 1000, 44100.0);
    writeInput (folder.file ("side48stereo.wav"), 2, 1000, 48000.0);

    struct Case
    {
        const char* sidechain;
        bool succeeds;
        // Compared as a prefix, since the message for an unreadable file goes on after the colon.
        const char* error;
    };
    const Case cases[] = {
        { "side48.wav", true, "" },
        { "side44.wav", false, "Capture main and sidechain files must have the same sample rate.\n" },
        { "side48stereo.wav", false, "Capture sidechain layout is not supported by the processor.\n" },
        { "missing.wav", false, "Capture file cannot be read: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sidechain);
        const auto output = folder.file ("out.wav");
        // Removes what an earlier row wrote; otherwise the check that no output exists would find
        // the old file.
        output.deleteFile();

        PluginCaptureOptions options;
        options.inputPath = folder.file ("in48.wav").getFullPathName().toStdString();
        options.sidechainPath = folder.file (c.sidechain).getFullPathName().toStdString();
        options.outputPath = output.getFullPathName().toStdString();

        DelayProcessor processor (0);
        PluginCaptureAudioFile audio;
        PluginCaptureAudioFile::Callbacks callbacks;
        // Latency 0 and blocks of 256 turn the 1000 samples into four blocks, 1024 samples with
        // the padding.
        callbacks.setup = [] (const PluginCaptureAudioFile::InputInfo&)
        { return std::optional<PluginCaptureAudioFile::ProcessingInfo> ({ 0, 256 }); };

        EXPECT_EQ (audio.processFiles (options, 1, processor, callbacks), c.succeeds);
        EXPECT_TRUE (audio.getLastError().startsWith (c.error)) << audio.getLastError();

        if (c.succeeds)
        {
            double expected = 0.0;
            for (int i = 0; i < 1000; ++i)
                expected += side.getSample (0, i);
            // The sum shows that the whole sidechain file arrived on bus one; a bus left disabled
            // would leave it at 0.
            EXPECT_NEAR (processor.sidechainSum, expected, 1.0e-3);
        }
        // The rate and the read are checked before the output is opened.
        if (juce::String (c.error).startsWith ("Capture main") || juce::String (c.error).startsWith ("Capture file"))
        {
            EXPECT_FALSE (output.exists());
        }
    }
}

TEST (PluginCaptureAudioFile, RefusesWhatCannotBeReadWrittenOrCounted)
{
    const ScopedTempFolder folder ("zel-capture-refusals");
    writeInput (folder.file ("in.wav"), 1, 1000, 44100.0);
    // Serves twice: as an input that is no audio file and as an output path that is already taken
    // by a folder.
    ASSERT_TRUE (folder.file ("folder").createDirectory());

    // A stereo FLAC file whose stream header says mono: read as mono, its frames would be halved.
    auto contradicting = TestFlacFiles::tone (2, 1000, 44100.0, 16);
    TestFlacFiles::set (contradicting, TestFlacFiles::channelsLessOne, 0);
    ASSERT_TRUE (folder.file ("mono over stereo.flac").replaceWithData (contradicting.getData(), contradicting.getSize()));

    struct Case
    {
        const char* name;
        const char* input;
        const char* output;
        int repetitions;
        const char* error;
    };
    const Case cases[] = {
        { "missing input", "none.wav", "out.wav", 1, "Capture file cannot be read: " },
        { "not audio", "folder", "out.wav", 1, "Capture file cannot be read: " },
        { "damaged FLAC", "mono over stereo.flac", "out.wav", 1, "Capture file cannot be read: " },
        // 1000 x 3,000,000 samples would wrap a 32-bit count; nothing is allocated for it.
        { "too long", "in.wav", "out.wav", 3000000, "Capture input is too long: 3000000000 samples" },
        { "output is a folder", "in.wav", "folder", 1, "Capture output file cannot be written: " },
        { "no output path", "in.wav", "", 1, "Capture output file cannot be written: " },
        { "output in a missing folder", "in.wav", "missing/deeper/out.wav", 1, "Capture output file cannot be written: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginCaptureOptions options;
        options.inputPath = folder.file (c.input).getFullPathName().toStdString();
        // An empty output path is passed on as it is, not resolved against the temporary folder,
        // so the capture itself has to refuse it.
        options.outputPath = *c.output == 0 ? std::string() : folder.file (c.output).getFullPathName().toStdString();

        DelayProcessor processor (0);
        PluginCaptureAudioFile audio;
        PluginCaptureAudioFile::Callbacks callbacks;
        // Shows that each of these refusals comes before setup, so the caller prepares nothing for
        // a run that cannot start.
        bool setupCalled = false;
        callbacks.setup = [&] (const PluginCaptureAudioFile::InputInfo&)
        {
            setupCalled = true;
            return std::optional<PluginCaptureAudioFile::ProcessingInfo> ({ 0, 256 });
        };

        EXPECT_FALSE (audio.processFiles (options, c.repetitions, processor, callbacks));
        EXPECT_TRUE (audio.getLastError().startsWith (c.error)) << audio.getLastError();
        EXPECT_FALSE (setupCalled);
        // Checked after each row: a refused run must not delete or replace the folder that stands
        // at its output path.
        EXPECT_TRUE (folder.file ("folder").isDirectory());
    }
}
