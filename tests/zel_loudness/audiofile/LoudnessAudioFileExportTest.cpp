// The optimisation and export jobs of the processor's audio file, end to end: the processor
// opens WAV files, the file optimises and exports them, and the written files are read back.
// Job windows are replaced by recording hooks; the hooks also cancel the jobs where a test asks.
#include "MutexHeldElsewhere.h"
#include "ScopedTempFolder.h"
#include "ThreadCount.h"
#include "audiofile/LoudnessAudioFile.h"
#include "audiofile/LoudnessAudioFilePlaybackState.h"
#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessPresetStore.h"
#include "filecheck/LoudnessFileCheck.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Keeps each state change as an (old, new) pair in arrival order, so a test can compare the whole
// path and not just the end state. The file is given its address, so it has to be removed as a
// listener before it goes out of scope.
struct FileStates : StateMachine<AudioFileState>::StateMachineListener
{
    void stateMachineChanged (AudioFileState oldState, AudioFileState newState) override
    {
        changes.emplace_back (oldState, newState);
    }

    std::vector<std::pair<AudioFileState, AudioFileState>> changes;
};

// The measurement of a written file by libebur128, the independent reference.
struct ReferenceMeasurement
{
    // The integrated value is in LUFS, the range in LU and the peak in dB relative to full scale.
    // The fields start at 0.0 and are filled by measureWithLibebur128.
    double integrated = 0.0;
    double loudnessRange = 0.0;
    double truePeakDb = 0.0;
};

// libebur128's weighting of a channel of the written layout, as BS.1770 places it.
int referenceChannel (juce::AudioChannelSet::ChannelType type)
{
    using Set = juce::AudioChannelSet;

    switch (type)
    {
        case Set::left: return EBUR128_LEFT;
        case Set::right: return EBUR128_RIGHT;
        case Set::centre: return EBUR128_CENTER;
        case Set::leftSurround: return EBUR128_LEFT_SURROUND;
        case Set::rightSurround: return EBUR128_RIGHT_SURROUND;
        case Set::leftSurroundSide: return EBUR128_Mp090;
        case Set::rightSurroundSide: return EBUR128_Mm090;
        // The rear pair at 135 degrees counts at unity weight, while the pairs at 90 and 110
        // degrees get the surround weight of 1.41, about +1.5 dB. Mixing the two up would shift
        // the integrated result of a 7.1 file.
        case Set::leftSurroundRear: return EBUR128_Mp135;
        case Set::rightSurroundRear: return EBUR128_Mm135;
        // EBUR128_UNUSED keeps a channel out of the loudness sum, as BS.1770 leaves out the LFE.
        case Set::LFE:
        case Set::LFE2: return EBUR128_UNUSED;
        // A type without a case of its own, front heights for example, counts as a front centre at
        // unity weight.
        default: return EBUR128_Mp000;
    }
}

// Reads the whole file into memory, interleaves it and feeds it to libebur128 in one call. An
// unreadable file throws, so it cannot pass for a measurement of 0.0.
ReferenceMeasurement measureWithLibebur128 (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // release() hands the stream to the format, and the true makes createReaderFor delete it even
    // when it cannot open the file, so neither outcome leaks it.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        throw std::runtime_error ("unreadable export");

    const auto channels = static_cast<int> (reader->numChannels);
    const auto length = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> samples (channels, length);
    reader->read (&samples, 0, length, 0, true, true);

    // The modes have to be requested here: libebur128 collects what a query needs while frames are
    // added, and a query for a mode that was not requested fails.
    auto* state = ebur128_init (static_cast<unsigned int> (channels), static_cast<unsigned long> (reader->sampleRate),
                                EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    const auto layout = reader->getChannelLayout();
    // Stereo keeps libebur128's own left/right map. Other counts are mapped from the file's
    // layout, because the default map ignores channels past the sixth and would drop the last pair
    // of a 7.1 file. A layout whose size does not match the channel count is not used.
    if (layout.size() == channels && channels != 2)
        for (int c = 0; c < channels; ++c)
            ebur128_set_channel (state, static_cast<unsigned int> (c), referenceChannel (layout.getTypeOfChannel (c)));

    // Sample i of channel c goes to i * channels + c: in a stereo file, frame 3 of the right
    // channel lands at index 7.
    std::vector<float> interleaved (static_cast<std::size_t> (channels) * static_cast<std::size_t> (length));
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[static_cast<std::size_t> (i * channels + c)] = samples.getSample (c, i);
    // The count is in frames, not in single samples, so it is length and not the size of the
    // interleaved vector.
    ebur128_add_frames_float (state, interleaved.data(), static_cast<std::size_t> (length));

    ReferenceMeasurement result;
    ebur128_loudness_global (state, &result.integrated);
    ebur128_loudness_range (state, &result.loudnessRange);

    // libebur128 reports the true peak as a linear amplitude per channel. The loudest channel is
    // taken first and converted once: 0.891 becomes about -1.0 dB, and a silent file gives minus
    // infinity.
    double peak = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        double channelPeak = 0.0;
        ebur128_true_peak (state, static_cast<unsigned int> (c), &channelPeak);
        peak = std::max (peak, channelPeak);
    }
    result.truePeakDb = 20.0 * std::log10 (peak);

    // Takes the address of the pointer, frees the state and nulls the pointer, so every query has
    // to come before it.
    ebur128_destroy (&state);
    return result;
}

// Steady pink noise (flat within a fraction of a dB once it has settled): one seeded source per
// channel, or the same signal in every channel.
juce::AudioBuffer<float> steadyPinkNoise (int channels, int length, bool correlated)
{
    juce::AudioBuffer<float> buffer (channels, length);

    for (int c = 0; c < channels; ++c)
    {
        // With one seed the channels draw the same sequence and are identical. Otherwise channel c
        // is seeded with 5 + c, which gives different noise per channel that is still the same on
        // every run.
        juce::Random random (correlated ? 5 : 5 + c);
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;

        for (int i = 0; i < length; ++i)
        {
            // nextFloat() lies in [0, 1), so this is white noise in [-1, 1) without a constant
            // offset.
            const auto white = random.nextFloat() * 2.0f - 1.0f;
            // Three one-pole low-passes with memories of roughly 425, 27 and 2 samples. Their sum
            // plus a little direct white noise falls by about 3 dB per octave, which makes it
            // pink. The slowest one starts from zero and needs a couple of thousand samples to
            // settle.
            b0 = 0.99765f * b0 + white * 0.0990460f;
            b1 = 0.96300f * b1 + white * 0.2965164f;
            b2 = 0.57000f * b2 + white * 1.0526913f;
            buffer.setSample (c, i, 0.05f * (b0 + b1 + b2 + white * 0.1848f));
        }
    }

    return buffer;
}

// Speech-like programme: syllable-modulated, band-limited noise in bursts of 0.3 to 2.5 s at
// levels that wander over 24 dB, with pauses of 0.1 to 1 s and a quiet passage every 45 s.
juce::AudioBuffer<float> speechLikeProgramme (double rate, int seconds)
{
    const auto length = static_cast<int> (rate * seconds);
    juce::AudioBuffer<float> buffer (2, length);
    // AudioBuffer does not zero its memory, and the loop below writes the bursts alone. The pauses
    // are silent because of this call.
    buffer.clear();
    juce::Random random (20231);
    // One filter state per channel, kept from burst to burst.
    float lowPass[2] {};

    for (int position = 0; position < length;)
    {
        const auto second = position / rate;
        // Decided once at the start of a burst: one starting at 43 s or 88 s is quiet, one
        // starting at 41.9 s keeps its normal level to its end, even past 42 s.
        const bool quiet = std::fmod (second, 45.0) > 42.0;
        const auto burst = static_cast<int> (rate * (0.3 + 2.2 * random.nextDouble()));
        // A normal burst lies between -38 and -14 dB. The random number is drawn for those bursts
        // and skipped for quiet ones, so a change to the quiet rule alters everything generated
        // afterwards.
        const auto levelDb = quiet ? -45.0f : -38.0f + 24.0f * random.nextFloat();
        // The doubling adds 6 dB, which makes up part of the roughly 8 dB that the low-pass below
        // takes from white noise.
        const auto gain = juce::Decibels::decibelsToGain (levelDb) * 2.0f;
        const auto syllableHz = 3.0 + 3.0 * random.nextDouble();

        for (int i = 0; i < burst && position + i < length; ++i)
        {
            // Swings between 0.1 and 1.0, a 20 dB dip per syllable. It starts at the bottom: at 4
            // Hz and 48 kHz a cycle is 12000 samples and the first maximum comes at sample 6000.
            const auto envelope = static_cast<float> (0.55 - 0.45 * std::cos (2.0 * pi * syllableHz * i / rate));

            for (int c = 0; c < 2; ++c)
            {
                // A one-pole low-pass, at around 2 kHz for a rate of 48 kHz. The noise is drawn
                // anew for each channel, so the two channels are independent; the second is then
                // scaled by 0.8, about 2 dB lower.
                lowPass[c] += 0.25f * ((random.nextFloat() * 2.0f - 1.0f) - lowPass[c]);
                buffer.setSample (c, position + i, gain * envelope * lowPass[c] * (c == 0 ? 1.0f : 0.8f));
            }
        }

        // Skips the pause without writing to it. The step can pass the end of the buffer; the
        // outer loop then ends, and the inner loop's bound has already cut a burst that would run
        // over.
        position += burst + static_cast<int> (rate * (0.1 + 0.9 * random.nextDouble()));
    }

    return buffer;
}

// Runs each test on a fresh processor whose file reports to recording hooks instead of a window.
// Status texts and progress fractions collect in the members, and a test steers a running job
// through cancel, which is polled, and onStatus, which is called on each status text.
class AudioFileExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<LoudnessAudioProcessor> ("ZELTest");
        hooks.threadShouldExit = [this]
        {
            // The test's own cancel condition is asked first and may be stateful: it runs on every
            // poll of the job, not once.
            if (cancel != nullptr && cancel())
                return true;
            // A job that has shown an error waits for the user to cancel. An error as the latest
            // status therefore counts as that Cancel, so a failing job ends by itself instead of
            // blocking the test.
            return ! statuses.isEmpty() && statuses[statuses.size() - 1].startsWith ("Error:");
        };
        hooks.setProgress = [this] (double fraction) { progress.push_back (fraction); };
        hooks.setStatusMessage = [this] (const juce::String& text)
        {
            statuses.add (text);
            if (onStatus != nullptr)
                onStatus (text);
        };
        file().progressReceiver = &hooks;
        processor->prepareToPlay (48000.0, 512);
    }

    void TearDown() override
    {
        // The hooks capture the fixture, so they are detached before the processor is taken down
        // and no late report can reach them.
        file().progressReceiver = nullptr;
        // The processor is declared before the folder and the hooks, so as a plain member it would
        // be destroyed after both. Resetting it here ends it while they still exist.
        processor.reset();
    }

    LoudnessAudioFile& file() { return *processor->getAudioFile(); }
    LoudnessAudioFilePlaybackState& state() { return processor->getPlaybackStateDefault(); }
    Loudness& engine() { return processor->getLoudnessDefault(); }

    // Sets the unit to samples before the value, so that the number is read as a sample count.
    // Tests call it before opening a file, so that optimisation and export both work with this
    // block size.
    void setBlockSize (int samples)
    {
        engine().setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
        engine().setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, static_cast<float> (samples));
    }

    // Writes a 24-bit integer WAV. With a layout the writer is created from the channel set, which
    // can be stored in the file; without one it gets the channel count alone.
    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& samples, double rate,
                         std::optional<juce::AudioChannelSet> layout = {})
    {
        const auto target = folder.file (name);
        std::unique_ptr<juce::FileOutputStream> stream (target.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            layout.has_value() ? wav.createWriterFor (stream.get(), rate, *layout, 24, {}, 0)
                               : wav.createWriterFor (stream.get(), rate,
                                                      static_cast<unsigned int> (samples.getNumChannels()), 24, {}, 0));
        EXPECT_NE (writer, nullptr);
        // A writer that was created owns the stream. Letting go of it here prevents a second
        // delete, while up to this point the unique_ptr still frees it if no writer could be made.
        stream.release();
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        // The writer is destroyed on return, which completes the header and closes the file, so
        // the caller can open the path straight away.
        return target;
    }

    // The same 440 Hz sine in every channel, with a peak of 0.25, about -12 dBFS.
    juce::File writeSine (const juce::String& name, int channels, int length, double rate = 48000.0)
    {
        juce::AudioBuffer<float> samples (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                samples.setSample (c, i, 0.25f * static_cast<float> (std::sin (2.0 * pi * 440.0 * i / rate)));
        return writeWav (name, samples, rate);
    }

    // Success is read from the file's state right after the call, so the tests rely on loading
    // having finished when openAudioFiles returns.
    bool open (const juce::StringArray& paths)
    {
        processor->openAudioFiles (paths);
        return file().getState() == AUDIO_FILE_STATE_LOADED;
    }

    bool openAndOptimize (const juce::File& input)
    {
        return open (juce::StringArray (input.getFullPathName())) && file().optimize (state());
    }

    bool exportTo (const juce::File& target)
    {
        // Cleared for two reasons: the tests compare the texts and fractions of one export, and an
        // "Error:" left from an earlier job would make the exit hook cancel this one at its first
        // poll.
        statuses.clear();
        progress.clear();
        return file().exportFile (state(), target.getFullPathName(), true);
    }

    // Gives null if the written file cannot be read as WAV, which callers check before using the
    // reader.
    static std::unique_ptr<juce::AudioFormatReader> readBack (const juce::File& written)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (
            wav.createReaderFor (written.createInputStream().release(), true));
    }

    // Tells a real render from a file of the right length full of zeros: the peak over all
    // channels has to exceed 0.001, which is -60 dBFS.
    static bool holdsSound (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> samples (static_cast<int> (reader.numChannels), static_cast<int> (reader.lengthInSamples));
        reader.read (&samples, 0, samples.getNumSamples(), 0, true, true);
        return samples.getMagnitude (0, samples.getNumSamples()) > 1.0e-3f;
    }

    // Everything the export must give back, whichever way it ended.
    void expectRestored (const std::optional<juce::AudioChannelSet>& layout, int optimizationState)
    {
        EXPECT_EQ (file().getState(), AUDIO_FILE_STATE_LOADED);
        EXPECT_FALSE (file().isFileSaving());
        EXPECT_FALSE (processor->isSuspended());
        EXPECT_FALSE (engine().isNativeRateRender());
        EXPECT_FALSE (engine().isRenderingTail());
        EXPECT_FALSE (engine().withOptimizerCompensationFeature().isMeasuringPreLimiter());
        EXPECT_EQ (engine().getChannelSet(), layout);
        EXPECT_EQ (engine().getOptimizationState(), optimizationState);
    }

    std::unique_ptr<LoudnessAudioProcessor> processor;
    ScopedTempFolder folder { "export" };
    PluginProgressWindow::Receiver hooks;
    juce::StringArray statuses;
    std::vector<double> progress;
    std::function<bool()> cancel;
    std::function<void (const juce::String&)> onStatus;
};

//==================================================================================================
// Optimisation

TEST_F (AudioFileExportTest, OptimizingAClosedFileReturnsAtOnceWithoutAWindow)
{
    // No file has been opened yet. A refusal shows as false, no status text and an engine still
    // idle, so no job was started.
    EXPECT_FALSE (file().optimize (state()));
    EXPECT_TRUE (statuses.isEmpty());
    EXPECT_EQ (engine().getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_IDLE);
}

// Cancels on the first poll, then repeats the job on the same file without reopening it. The
// engine has to stay analysed after the cancel for the second try to succeed.
TEST_F (AudioFileExportTest, ACancelledOptimizationLeavesTheFileLoadedAndTheEngineAnalysedForAnotherTry)
{
    ASSERT_TRUE (open (juce::StringArray (writeSine ("tone.wav", 2, 96000).getFullPathName())));

    FileStates states;
    file().addStateListener (&states);

    cancel = [] { return true; };
    EXPECT_FALSE (file().optimize (state()));
    EXPECT_EQ (statuses[statuses.size() - 1], "optimizing loudness ...");
    EXPECT_EQ (file().getState(), AUDIO_FILE_STATE_LOADED);
    EXPECT_EQ (engine().getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);

    cancel = nullptr;
    EXPECT_TRUE (file().optimize (state()));
    EXPECT_EQ (engine().getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    file().removeStateListener (&states);

    // Loaded, optimising, loaded: twice, on the cancelled and on the finished path.
    const std::vector<std::pair<AudioFileState, AudioFileState>> expected {
        { AUDIO_FILE_STATE_LOADED, AUDIO_FILE_STATE_OPTIMIZING }, { AUDIO_FILE_STATE_OPTIMIZING, AUDIO_FILE_STATE_LOADED },
        { AUDIO_FILE_STATE_LOADED, AUDIO_FILE_STATE_OPTIMIZING }, { AUDIO_FILE_STATE_OPTIMIZING, AUDIO_FILE_STATE_LOADED },
    };
    EXPECT_EQ (states.changes, expected);
}

// Passes a recording callback in place of a real render, so the test sees which passes
// renderCompensated asks for, in which order and with which limiter flag.
TEST_F (AudioFileExportTest, TheCompensatedRenderMeasuresFirstOnlyWithACompensationMode)
{
    struct Case
    {
        int mode;
        bool measuringPassSucceeds;
        std::vector<bool> passes;
    };

    // Mode 0 goes straight to the applying pass, while modes 1 and 2 measure first. In the last
    // case the measuring pass fails, and the applying pass must then not be called at all.
    const Case cases[] {
        { 0, true, { false } },
        { 1, true, { true, false } },
        { 2, true, { true, false } },
        { 2, false, { true } },
    };

    for (const auto& c : cases)
    {
        engine().setInt (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE, c.mode, false);
        // A leftover of 5 dB from an imagined earlier export. It has to be cleared where nothing
        // valid is measured, or it would be applied to the next render.
        engine().withOptimizerCompensationFeature().setGainDeltaDb (5.0f);

        std::vector<bool> passes;
        std::vector<bool> flagDuringPass;
        const auto result = file().renderCompensated ([&] (bool measuring)
        {
            passes.push_back (measuring);
            // Sampled inside the pass, because the flag is back to false by the time
            // renderCompensated returns.
            flagDuringPass.push_back (engine().withOptimizerCompensationFeature().isMeasuringPreLimiter());
            // The applying pass reports success in every case, so the overall result equals the
            // outcome of the measuring pass.
            return ! measuring || c.measuringPassSucceeds;
        });

        EXPECT_EQ (result, c.measuringPassSucceeds) << c.mode;
        EXPECT_EQ (passes, c.passes) << c.mode;
        EXPECT_EQ (flagDuringPass, c.passes) << "the limiter stands aside only while measuring, mode " << c.mode;
        EXPECT_FALSE (engine().withOptimizerCompensationFeature().isMeasuringPreLimiter());

        // After a successful measuring pass the delta depends on what the engine measured, and
        // these passes render nothing, so the value is checked for the other cases alone.
        if (! c.measuringPassSucceeds || c.mode == 0)
        {
            EXPECT_EQ (engine().withOptimizerCompensationFeature().getGainDeltaDb(), 0.0f) << c.mode;
        }
    }

    // A measuring pass that throws cannot leave the limiter switched off.
    engine().setInt (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE, 2, false);
    EXPECT_THROW (file().renderCompensated ([] (bool) -> bool { throw std::runtime_error ("render failed"); }),
                  std::runtime_error);
    EXPECT_FALSE (engine().withOptimizerCompensationFeature().isMeasuringPreLimiter());
}

//==================================================================================================
// Export of one file

TEST_F (AudioFileExportTest, TheExportIsFloatWavAtTheSourceFormatInWholeEngineBlocks)
{
    struct Case
    {
        double rate;
        int channels;
        int length;
        int blockSize;
        int exported;
    };

    // The length is rounded up to whole blocks: 44100 samples in blocks of 64 need 690 blocks,
    // which is 44160; 1000 in blocks of 256 need 4, which is 1024; 4096 is exactly 8 blocks of 512
    // and gains nothing.
    const Case cases[] {
        { 48000.0, 2, 44100, 64, 44160 },
        { 44100.0, 1, 1000, 256, 1024 },
        { 48000.0, 2, 4096, 512, 4096 },
    };

    for (const auto& c : cases)
    {
        processor->prepareToPlay (c.rate, 512);
        setBlockSize (c.blockSize);
        const auto input = writeSine ("tone " + juce::String (c.length) + ".wav", c.channels, c.length, c.rate);
        ASSERT_TRUE (openAndOptimize (input));

        // Taken after opening and before exporting, so that expectRestored compares with the
        // layout the export found.
        const auto layout = engine().getChannelSet();
        const auto target = folder.file ("out " + juce::String (c.length) + ".wav");
        ASSERT_TRUE (exportTo (target)) << statuses.joinIntoString (" | ");

        const auto reader = readBack (target);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, c.rate);
        EXPECT_EQ (static_cast<int> (reader->numChannels), c.channels);
        EXPECT_EQ (reader->lengthInSamples, c.exported);
        // The inputs are 24-bit integer files, so the sample format is the export's own choice,
        // while rate and channel count follow the source.
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_TRUE (reader->usesFloatingPointData);
        EXPECT_TRUE (holdsSound (*reader));

        // One entry per case: the list does not carry over the exports of files opened earlier.
        EXPECT_EQ (file().getExportedFiles(), juce::StringArray (target.getFullPathName()));
        expectRestored (layout, LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    }
}

TEST_F (AudioFileExportTest, NonFiniteSourceSamplesAreExportedAsSilence)
{
    // A float source with NaN and both infinities, single and in runs, in loud and quiet parts.
    const auto rate = 48000.0;
    // Three seconds of a tone, the first at a peak of 0.02 and the other two at 0.3. This copy
    // gets zeros wherever the damaged one gets bad values, so it serves as the expected result.
    juce::AudioBuffer<float> zeroed (2, 3 * 48000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < zeroed.getNumSamples(); ++i)
            zeroed.setSample (c, i, (i < 48000 ? 0.02f : 0.3f) * static_cast<float> (std::sin (2.0 * pi * 440.0 * i / rate)));

    auto damaged = zeroed;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    // n picks the channel, the value and the run length. For n = 4 the run starts at sample 20996
    // in channel 0 and holds 5 positive infinities. The bound of i + 40 leaves room for the
    // longest run the formula can give.
    for (int i = 1000, n = 0; i + 40 < zeroed.getNumSamples(); i += 4999, ++n)
        for (int run = 0; run < 1 + n % 40; ++run)
        {
            damaged.setSample (n % 2, i + run, bad[n % 3]);
            zeroed.setSample (n % 2, i + run, 0.0f);
        }

    // Writes 32-bit float, because the 24-bit integer files of writeWav cannot carry NaN or
    // infinity.
    const auto writeFloat = [this, rate] (const juce::String& name, const juce::AudioBuffer<float>& samples)
    {
        const auto target = folder.file (name);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (target.createOutputStream().release(), rate, 2, 32, {}, 0));
        EXPECT_TRUE (writer != nullptr && writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
        return target;
    };

    const auto exportOf = [this] (const juce::File& input, const juce::String& name)
    {
        const auto target = folder.file (name);
        EXPECT_TRUE (openAndOptimize (input));
        EXPECT_TRUE (exportTo (target)) << statuses.joinIntoString (" | ");
        return target;
    };

    const auto fromDamaged = exportOf (writeFloat ("damaged.wav", damaged), "damaged-optimized.wav");
    const auto fromZeroed = exportOf (writeFloat ("zeroed.wav", zeroed), "zeroed-optimized.wav");

    const auto reader = readBack (fromDamaged);
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> written (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&written, 0, written.getNumSamples(), 0, true, true);
    // Checked sample by sample before measuring, as a single non-finite value left in the file
    // would spoil the loudness sums below.
    for (int c = 0; c < written.getNumChannels(); ++c)
        for (int i = 0; i < written.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (written.getSample (c, i))) << "channel " << c << ", sample " << i;

    // Equal loudness within 0.001 LU shows that the bad samples had the same effect as zeros on
    // the analysis and the gain, and not merely that they were replaced in the output.
    EXPECT_NEAR (measureWithLibebur128 (fromDamaged).integrated, measureWithLibebur128 (fromZeroed).integrated, 1.0e-3);

    const auto own = LoudnessFileCheck::measure (fromDamaged);
    ASSERT_EQ (own.state, LoudnessFileCheck::ScanState::Complete) << own.message;
    EXPECT_NEAR (own.value (LoudnessFileCheck::Metric::Integrated),
                 LoudnessFileCheck::measure (fromZeroed).value (LoudnessFileCheck::Metric::Integrated), 1.0e-3);
}

TEST_F (AudioFileExportTest, ProgressRunsInHalvesWithoutCompensationAndInThirdsWithIt)
{
    ASSERT_TRUE (openAndOptimize (writeSine ("tone.wav", 2, 48000)));

    struct Case
    {
        int mode;
        juce::StringArray statuses;
        double savingStartsAt;
    };

    // Rendering and saving share the bar equally in mode 0. Mode 2 adds a measuring pass in front,
    // so saving starts after two of three parts.
    const Case cases[] {
        { 0, { "applying loudness optimization ...", "saving audio samples ..." }, 0.5 },
        { 2, { "measuring export compensation ...", "applying loudness optimization ...", "saving audio samples ..." },
          2.0 / 3.0 },
    };

    for (const auto& c : cases)
    {
        engine().setInt (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE, c.mode, false);

        // Holds the number of fractions reported when the saving text appears, which is the index
        // of the first fraction after it. exportTo clears the list, so the index counts from the
        // start of this export.
        std::size_t savingFrom = 0;
        onStatus = [&] (const juce::String& text)
        {
            if (text == "saving audio samples ...")
                savingFrom = progress.size();
        };

        ASSERT_TRUE (exportTo (folder.file ("out.wav")));
        EXPECT_EQ (statuses, c.statuses) << c.mode;
        // Guards the index below: without a report after the saving text, savingFrom would point
        // one past the end.
        ASSERT_LT (savingFrom, progress.size());
        EXPECT_NEAR (progress[savingFrom], c.savingStartsAt, 1.0e-9) << c.mode;
        // Even the last report stays below 1.0, so reaching the end of the bar is no signal that
        // the export has finished.
        EXPECT_LT (progress.back(), 1.0);
        EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end())) << c.mode;
    }
}

// Each case sets up one way to fail, exports, undoes the set-up and then checks the message, the
// earlier file, the engine's state, the folder's contents and the thread count.
TEST_F (AudioFileExportTest, FailuresShowTheirTextAndLeaveAnEarlierFileAsItWas)
{
    ASSERT_TRUE (openAndOptimize (writeSine ("tone.wav", 2, 48000)));
    const auto layout = engine().getChannelSet();

    const auto target = folder.file ("kept.wav");
    ASSERT_TRUE (target.replaceWithText ("an earlier good export"));
    // A regular file used as a parent folder, so nothing can be created under it.
    ASSERT_TRUE (folder.file ("plain file").replaceWithText ("not a folder"));

    struct Case
    {
        const char* name;
        juce::File target;
        juce::String status; // empty: cancelled, without a message
        std::function<void()> before;
        std::function<void()> after;
    };

    // The limit and the signal handler belong to the whole process, so their former values are
    // kept to be put back after the failing write.
    rlimit previousLimit {};
    getrlimit (RLIMIT_FSIZE, &previousLimit);
    void (*previousHandler) (int) = SIG_DFL;

    const auto keptText = [] (const juce::File& f) { return f.loadFileAsString(); };

    Case cases[] {
        { "unwritable folder", folder.file ("plain file").getChildFile ("out.wav"),
          "Error: Failed to open file for writing\n\n", {}, {} },
        { "no layout for the writer", target,
          "Error: Failed to export file\n\nFailed to create writer (unsupported format/layout).",
          [this] { file().channelLayout.reset(); }, [this, layout] { file().channelLayout = layout; } },
        { "a failing write", target, "Error: Failed to write file\n\n" + target.getFullPathName(),
          [&]
          {
              // Files may grow to 64 KiB: the header fits, one second of stereo floats does not.
              rlimit limit { 65536, previousLimit.rlim_max };
              // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it
              // lets the write return an error the export can report. It is set before the limit
              // is lowered.
              previousHandler = std::signal (SIGXFSZ, SIG_IGN);
              // Lowers the soft limit and keeps the hard one, so the former value can be restored
              // without privileges. The second of stereo floats takes 384000 bytes, well past
              // 65536.
              setrlimit (RLIMIT_FSIZE, &limit);
          },
          [&]
          {
              // The limit goes back first and the handler second, so the low limit is never in
              // force with the default signal action.
              setrlimit (RLIMIT_FSIZE, &previousLimit);
              std::signal (SIGXFSZ, previousHandler);
          } },
        { "cancel while rendering", target, {}, [this]
          { cancel = [this] { return statuses.contains ("applying loudness optimization ..."); }; },
          [this] { cancel = nullptr; } },
        { "cancel while writing", target, {}, [this]
          { cancel = [this] { return statuses.contains ("saving audio samples ..."); }; },
          [this] { cancel = nullptr; } },
    };

    // The export's own threads (the history writer, the file writer) end with it, however it ends.
    const auto threadsBefore = threadCount();

    for (auto& c : cases)
    {
        if (c.before != nullptr)
            c.before();
        const auto result = exportTo (c.target);
        // Undone before the checks, so that they and the next case run under normal conditions
        // even when an expectation fails.
        if (c.after != nullptr)
            c.after();

        EXPECT_FALSE (result) << c.name;
        const auto last = statuses[statuses.size() - 1];
        if (c.status.isEmpty())
        {
            // A cancelled export ends with the text of the step it was in; an error text would
            // mean the cancel was reported as a failure.
            EXPECT_FALSE (last.startsWith ("Error:")) << c.name << ": " << last;
        }
        else
        {
            EXPECT_TRUE (last.startsWith (c.status)) << c.name << ": " << last;
        }

        EXPECT_EQ (keptText (target), "an earlier good export") << c.name;
        EXPECT_TRUE (file().getExportedFiles().isEmpty()) << c.name;
        expectRestored (layout, LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);

        // Nothing half-written is left beside the target either.
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 3)
            << c.name;
        // The count above skips hidden files and allows for tone.wav, kept.wav and the plain file.
        // A temporary file with a leading dot would escape it, so those are looked for separately.
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << c.name;
        EXPECT_EQ (threadCount(), threadsBefore) << c.name;
    }

    // The same target is then replaced by a good export.
    ASSERT_TRUE (exportTo (target));
    // The good export comes last, on the same target, and shows that none of the failures left the
    // file or the engine unable to export.
    EXPECT_TRUE (holdsSound (*readBack (target)));
}

TEST_F (AudioFileExportTest, ABusyRenderLockIsWaitedForInsteadOfExportingSilence)
{
    ASSERT_TRUE (openAndOptimize (writeSine ("tone.wav", 2, 48000)));

    for (const bool cancelWhileWaiting : { false, true })
    {
        // A std::recursive_mutex lets its owner lock it again, so it has to be held by another
        // thread for the export to find it busy.
        MutexHeldElsewhere<std::recursive_mutex> held (processor->getRenderMutex());

        bool released = false;
        onStatus = [&] (const juce::String& text)
        {
            // The waiting text itself triggers the release, so the export is known to have met the
            // busy lock before it gets it.
            if (text == "waiting for the audio engine ..." && ! cancelWhileWaiting && ! released)
            {
                released = true;
                held.release();
            }
        };
        // The user cancels while the export waits; the lock is then let go, as the restoring
        // steps after the task need it too.
        cancel = [&]
        {
            // In the first round this is false throughout. In the second it is false until the
            // waiting text appears; that poll releases the lock and returns true, and later polls
            // stay true so the cancel is not taken back.
            if (! cancelWhileWaiting || ! statuses.contains ("waiting for the audio engine ...") || released)
                return cancelWhileWaiting && released;
            released = true;
            held.release();
            return true;
        };

        const auto target = folder.file (cancelWhileWaiting ? "cancelled.wav" : "waited.wav");
        const auto result = exportTo (target);

        // Called whether or not a hook has released the lock already, so an export that never
        // showed the waiting text does not leave it held.
        held.release();
        cancel = nullptr;
        onStatus = nullptr;

        EXPECT_TRUE (statuses.contains ("waiting for the audio engine ...")) << cancelWhileWaiting;
        EXPECT_EQ (result, ! cancelWhileWaiting);
        // A cancel during the wait comes before any output, so no file may exist at the target.
        EXPECT_EQ (target.existsAsFile(), ! cancelWhileWaiting);
        if (! cancelWhileWaiting)
        {
            EXPECT_TRUE (holdsSound (*readBack (target)));
        }
    }
}

// A host saves its project (and may prepare the processor again) on the message thread while an
// export runs; that thread also has to handle the user's Cancel. Neither waits for the export:
// not while it renders, and not while a failed write waits for the Cancel.
TEST_F (AudioFileExportTest, AHostSaveDuringAnExportReturnsWhileTheExportStillRuns)
{
    ASSERT_TRUE (openAndOptimize (writeSine ("tone.wav", 2, 48000)));
    const auto layout = engine().getChannelSet();
    const auto target = folder.file ("out.wav");

    rlimit previousLimit {};
    getrlimit (RLIMIT_FSIZE, &previousLimit);

    // Runs the save against the two places where an export can stay for long: inside the render,
    // and in the wait for Cancel after a failed write.
    for (const bool failingWrite : { false, true })
    {
        SCOPED_TRACE (failingWrite ? "a failed write waits for Cancel" : "rendering");

        std::atomic<bool> parked { false };
        std::atomic<bool> saved { false };
        std::atomic<bool> savedWhileParked { false };
        std::atomic<bool> exportEnded { false };

        // The export stops where the save is to come, until the save returned; a save that waits
        // for the export lets it go on after a generous while, so that the fault fails the test
        // instead of hanging it.
        const auto parkUntilSaved = [&]
        {
            // The hooks reach this many times. exchange lets the first call through to park and
            // sends later ones straight back.
            if (parked.exchange (true))
                return;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            while (! saved && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            // True if the save came through before the deadline, false if the wait simply ran out.
            savedWhileParked = saved.load();
        };

        juce::String lastStatus;
        std::mutex statusMutex;
        // Replaces the fixture's hook, which appends to a list without a lock. Here the export
        // runs on its own thread while the text may be read from the test's, so it is written and
        // copied under a mutex.
        hooks.setStatusMessage = [&] (const juce::String& text)
        {
            const std::lock_guard<std::mutex> lock (statusMutex);
            lastStatus = text;
        };
        const auto status = [&]
        {
            const std::lock_guard<std::mutex> lock (statusMutex);
            return lastStatus;
        };
        hooks.setProgress = [&] (double fraction)
        {
            // Past 0.25 with this text showing, the applying pass is under way whether the bar
            // runs in halves or in thirds, so the save meets an unfinished render.
            if (! failingWrite && fraction > 0.25 && status() == "applying loudness optimization ...")
                parkUntilSaved();
        };
        // The user cancels the error once the host's save is through.
        hooks.threadShouldExit = [&]
        {
            if (! status().startsWith ("Error:"))
                return false;
            // Parks before answering, so the failed export stays in its wait for Cancel until the
            // save has returned.
            parkUntilSaved();
            return true;
        };

        if (failingWrite)
        {
            // Files may grow to 64 KiB: the header fits, one second of stereo floats does not.
            std::signal (SIGXFSZ, SIG_IGN);
            rlimit limit { 65536, previousLimit.rlim_max };
            setrlimit (RLIMIT_FSIZE, &limit);
        }

        bool exported = false;
        // The export gets its own thread, and the test's thread plays the host's message thread.
        // exported is a plain bool, which is fine because it is read after the join.
        std::thread exporter ([&]
        {
            exported = processor->exportToPath (target.getFullPathName().toRawUTF8());
            exportEnded = true;
        });

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        // Also ends when the export finishes without parking or after 60 seconds, so a missed stop
        // shows up as a failed expectation on parked.
        while (! parked && ! exportEnded && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        juce::MemoryBlock state;
        // Both calls have to return before saved is set. If either waited for the export, the
        // parked thread would run into its deadline and savedWhileParked would stay false.
        processor->getStateInformation (state);
        processor->prepareToPlay (48000.0, 512);
        saved = true;

        exporter.join();
        // Restored after the join, so the limit covers the whole export and no write can slip
        // through under the normal one.
        setrlimit (RLIMIT_FSIZE, &previousLimit);
        std::signal (SIGXFSZ, SIG_DFL);

        EXPECT_TRUE (parked.load());
        EXPECT_TRUE (savedWhileParked.load()) << "the save waited for the export";
        EXPECT_GT (state.getSize(), 0u);
        EXPECT_EQ (exported, ! failingWrite) << status();
        if (failingWrite)
        {
            EXPECT_TRUE (status().startsWith ("Error: Failed to write file")) << status();
        }
        // Holds although the processor was prepared again in the middle of the export.
        expectRestored (layout, LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    }
}

//==================================================================================================
// Batch

TEST_F (AudioFileExportTest, ABatchExportsEveryFileInOrderAndMovesTheFirstToTheEnd)
{
    // Three different lengths, so a file exported under another's name would be caught by its
    // length.
    const auto a = writeSine ("A.wav", 2, 24000);
    const auto b = writeSine ("B.wav", 2, 36000);
    const auto c = writeSine ("C.wav", 2, 30000);
    ASSERT_TRUE (open ({ a.getFullPathName(), b.getFullPathName(), c.getFullPathName() }));
    ASSERT_TRUE (file().optimize (state()));

    // The folder does not exist yet; the batch has to create it.
    const auto out = folder.file ("out");
    LoudnessGlobals::setExportDirectory (out.getFullPathName());
    LoudnessGlobals::setExportPattern ("%filename%-optimized");

    ASSERT_TRUE (file().exportBatch (state())) << statuses.joinIntoString (" | ");

    const juce::StringArray expected { out.getChildFile ("A-optimized.wav").getFullPathName(),
                                       out.getChildFile ("B-optimized.wav").getFullPathName(),
                                       out.getChildFile ("C-optimized.wav").getFullPathName() };
    EXPECT_EQ (file().getExportedFiles(), expected);

    const int inputLengths[] { 24000, 36000, 30000 };
    // Taken from the engine, as this test sets no block size. The integer division below rounds
    // up: with blocks of 512, 24000 samples would need 47 blocks, which is 24064.
    const auto block = engine().getBlockSizeSamples();
    for (int i = 0; i < 3; ++i)
    {
        const auto reader = readBack (juce::File (expected[i]));
        ASSERT_NE (reader, nullptr) << expected[i];
        EXPECT_EQ (reader->lengthInSamples, (inputLengths[i] + block - 1) / block * block) << expected[i];
        EXPECT_TRUE (holdsSound (*reader)) << expected[i];
    }

    // The exported list keeps the order A, B, C, while the open files end as B, C, A.
    ASSERT_EQ (file().files.size(), 3u);
    EXPECT_EQ (file().files[0], b);
    EXPECT_EQ (file().files[1], c);
    EXPECT_EQ (file().files[2], a);
}

TEST_F (AudioFileExportTest, ABatchPatternCannotWriteOutsideTheExportFolder)
{
    const auto input = writeSine ("A.wav", 2, 4800);
    const auto out = folder.file ("out");
    LoudnessGlobals::setExportDirectory (out.getFullPathName());

    struct Case
    {
        juce::String pattern;
        juce::String written; // relative to the export folder; empty when refused
    };

    // The first four patterns lead out of the folder by a parent step, by a parent step behind a
    // subfolder, by an absolute path and by the home folder. The last two stay inside, one in a
    // subfolder the export has to create.
    const Case cases[] {
        { "../%filename%", {} },
        { "sub/../../%filename%", {} },
        { "/tmp/%filename%", {} },
        { "~/%filename%", {} },
        { "sub/%filename%-optimized", "sub/A-optimized.wav" },
        { "./%filename%", "A.wav" },
    };

    for (const auto& c : cases)
    {
        // Opened anew for each pattern, because a refused batch leaves the file closed.
        ASSERT_TRUE (open (juce::StringArray (input.getFullPathName())));
        LoudnessGlobals::setExportPattern (c.pattern);
        // exportBatch is called without exportTo, so the error of the previous refusal has to be
        // cleared here or the exit hook would take it for a Cancel.
        statuses.clear();

        const auto result = file().exportBatch (state());

        EXPECT_EQ (result, c.written.isNotEmpty()) << c.pattern;
        if (c.written.isEmpty())
        {
            EXPECT_TRUE (statuses[statuses.size() - 1].startsWith ("Error: ")) << c.pattern;
            EXPECT_FALSE (file().isOpen()) << c.pattern;
        }
        else
        {
            EXPECT_TRUE (out.getChildFile (c.written).existsAsFile()) << c.pattern;
        }

        // Nothing beside the inputs: no file left the export folder.
        EXPECT_FALSE (folder.file ("A.wav.wav").exists()) << c.pattern;
        // Counts direct children alone, so exports in the out folder are not included and the one
        // match is the input.
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 1) << c.pattern;
        EXPECT_FALSE (juce::File ("/tmp/A.wav").exists()) << c.pattern;
    }
}

//==================================================================================================
// The whole path on a programme: optimised towards the EBU R 128 programme preset with the
// integrated compensation, the export lands on -23 LUFS under a -1 dBTP ceiling, by the
// project's file check and by libebur128.

TEST_F (AudioFileExportTest, AnOptimizedProgrammeLandsOnTheEbuTargetUnderTheTruePeakCeiling)
{
    const auto preset = LoudnessPresetStore::instance().findPreset ("Broadcast - EBU R 128 Programme");
    // A name missing from the store would give no object; stopping here keeps the test from
    // running on default settings.
    ASSERT_TRUE (preset.isObject());
    static_cast<LoudnessPresets<PRESET_TYPE_PRESET>&> (engine()).applyPreset (preset, true);
    // Makes sure the preset switches the compensation on, so that the export really goes through
    // both the measuring and the applying pass.
    ASSERT_EQ (engine().getInt (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE), 2);

    // Five minutes hold several of the quiet passages that come every 45 seconds, so the optimiser
    // works on a wide range of levels and not on an already even signal.
    const auto input = writeWav ("programme.wav", speechLikeProgramme (48000.0, 300), 48000.0);
    ASSERT_TRUE (openAndOptimize (input));

    const auto target = folder.file ("programme-optimized.wav");
    ASSERT_TRUE (exportTo (target)) << statuses.joinIntoString (" | ");

    const auto own = LoudnessFileCheck::measure (target);
    ASSERT_EQ (own.state, LoudnessFileCheck::ScanState::Complete) << own.message;
    // Half a LU of tolerance allows -23.5 to -22.5 LUFS. The true peak below has none: the ceiling
    // must not be passed at all.
    EXPECT_NEAR (own.value (LoudnessFileCheck::Metric::Integrated), -23.0, 0.5);
    EXPECT_LE (own.value (LoudnessFileCheck::Metric::TruePeak), -1.0);

    // The second meter shares no code with the engine, so an error common to the engine and the
    // project's own check would still be seen.
    const auto reference = measureWithLibebur128 (target);
    EXPECT_NEAR (reference.integrated, -23.0, 0.5);
    EXPECT_LE (reference.truePeakDb, -1.0);
}
// Steady noise must come out steady in every layout, as it does in stereo: the file opened after
// the stereo preparation brings more (or fewer) channels than the engine had, and the target
// range the preset set must hold for all of them.
TEST_F (AudioFileExportTest, SteadyNoiseStaysSteadyOnTheTargetInEveryLayout)
{
    const auto preset = LoudnessPresetStore::instance().findPreset ("Broadcast - EBU R 128 Programme");
    ASSERT_TRUE (preset.isObject());
    static_cast<LoudnessPresets<PRESET_TYPE_PRESET>&> (engine()).applyPreset (preset, true);

    using Set = juce::AudioChannelSet;

    // 7.1 as a WAV file holds it: the back pair as the surrounds, then the side pair.
    const struct Case
    {
        const char* name;
        Set layout;
    } cases[] = {
        { "mono", Set::mono() },
        { "stereo", Set::stereo() },
        { "3.0", Set::createLCR() },
        { "quad", Set::quadraphonic() },
        { "5.1", Set::create5point1() },
        { "7.1", Set::channelSetWithChannels ({ Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurround, Set::rightSurround,
                        Set::leftSurroundSide, Set::rightSurroundSide }) },
    };

    constexpr double rate = 48000.0;
    constexpr int seconds = 15;

    for (const auto& c : cases)
    {
        // Identical and independent channels add up differently when mixed, so a step that works
        // on a mix of the channels would behave differently in the two runs.
        for (const auto correlated : { true, false })
        {
            const auto name = juce::String (c.name) + (correlated ? " correlated" : " independent");
            SCOPED_TRACE (name);

            const auto channels = c.layout.size();
            const auto input = writeWav (name + ".wav", steadyPinkNoise (channels, static_cast<int> (rate) * seconds, correlated),
                                         rate, c.layout);
            // Mono and stereo files carry no channel mask.
            ASSERT_TRUE (channels <= 2 || readBack (input)->getChannelLayout() == c.layout);
            // The same processor goes through all layouts, so the channel count changes from file
            // to file without a new prepareToPlay.
            ASSERT_TRUE (openAndOptimize (input));

            const auto target = folder.file (name + " optimized.wav");
            ASSERT_TRUE (exportTo (target)) << statuses.joinIntoString (" | ");

            const auto reference = measureWithLibebur128 (target);
            // Steady noise leaves little reason to miss, so the tolerance is a fifth of that for
            // the speech-like programme.
            EXPECT_NEAR (reference.integrated, -23.0, 0.1);
            // The input hardly varies in level, so a range of 1 LU or more would mean the
            // optimisation itself made the gain move.
            EXPECT_LT (reference.loudnessRange, 1.0);
        }
    }
}
} // namespace
