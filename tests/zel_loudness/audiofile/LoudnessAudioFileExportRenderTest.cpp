// The export's render passes at the common rates and at the high ones, where their cost once grew
// faster than the rate: a short generated programme is optimised and exported with the broadcast
// preset (true-peak limiter, integrated compensation, so both render passes run) and the written
// samples are hashed, and so is the engine's timeline afterwards: the analysis with every value
// the optimisation and the passes wrote into it; and so is the history both passes fed, every
// record with its histograms. The sample hashes are those the render gave before its cost was
// made linear in the rate, the timeline hashes those it gave before the block processing's
// per-block cost was cut, the history hashes those it gave before its events were applied a
// group at a time; anything that changes what the passes compute shows up as a different hash.
// With the sidechain and its companion view on, the history also tracks the detector meter's
// readings of the loudness type, which reach nothing else the export writes; that tracked history
// is hashed too, its hashes those the passes gave while both measured the file (the applying pass
// now reads the measuring pass's readings back).
#include "OneProcessorScope.h"
#include "SteppedNoise.h"
#include "ScopedTempFolder.h"
#include "audiofile/LoudnessAudioFile.h"
#include "audiofile/LoudnessAudioFilePlaybackState.h"
#include "engine/LoudnessHistory.h"
#include "engine/LoudnessPresetStore.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

namespace
{
// Two channels of seeded noise whose level steps every half second, with a pause of a quarter
// second every two seconds: loud steps reach the limiter, the pauses the low-level rules.
juce::AudioBuffer<float> steppedProgramme (double rate, double seconds)
{
    return SteppedNoise::make (2, rate, seconds, { -30.0f, -8.0f, -20.0f, -2.0f, -45.0f, -14.0f }, 0x2545f491u, 0);
}

// FNV-1a, fed the bytes of one value after another.
struct Fnv
{
    std::uint64_t hash = 14695981039346656037ull;

    void add (const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*> (data);

        for (std::size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
    }

    template <typename Value>
    void add (Value value)
    {
        add (&value, sizeof (value));
    }
};

// FNV-1a over the length, the channel count and every sample's bits.
std::uint64_t hashOf (const juce::AudioBuffer<float>& samples)
{
    Fnv fnv;
    fnv.add (static_cast<std::int64_t> (samples.getNumChannels()));
    fnv.add (static_cast<std::int64_t> (samples.getNumSamples()));

    for (int c = 0; c < samples.getNumChannels(); ++c)
        fnv.add (samples.getReadPointer (c), sizeof (float) * static_cast<std::size_t> (samples.getNumSamples()));

    return fnv.hash;
}

// FNV-1a over the block count, the stride and every value of every entry.
std::uint64_t hashOf (const LoudnessTimeline& timeline)
{
    Fnv fnv;
    fnv.add (static_cast<std::int64_t> (timeline.getBlockCount()));
    fnv.add (static_cast<std::int64_t> (timeline.getStride()));

    for (const auto& entry : timeline.getEntries())
        fnv.add (entry.values.data(), sizeof (float) * entry.values.size());

    return fnv.hash;
}

// Every record of every value index and type, channel by channel: the ring's values oldest
// first, its push count and extremes, the window and total sums and the sliding extremes; then
// every bin count and the total of the analysis set's histograms of the record's channels.
std::uint64_t hashOf (const LoudnessHistory& history)
{
    Fnv fnv;

    for (int v = 0; v < LoudnessHistory::valueCount; ++v)
        for (int t = 0; t < LOUDNESS_TYPE_COUNT; ++t)
        {
            const auto type = static_cast<MeasurementType> (t);
            const auto* record = history.getRecord (v, type);

            if (record == nullptr)
                continue;

            fnv.add (record->getNumChannels());

            for (int c = 0; c < record->getNumChannels(); ++c)
            {
                const auto* ring = record->getRing (c);

                for (const auto value : ring->values)
                    fnv.add (value);

                fnv.add (ring->pushCount);
                fnv.add (ring->maximum);
                fnv.add (ring->minimum);

                if (c < record->getRunningSum().getNumChannels())
                {
                    fnv.add (record->getRunningSum().getSum (c));
                    fnv.add (record->getRunningSum().getTotalMean (c));
                }

                if (c < record->getSlidingMaximum().getNumChannels())
                    fnv.add (record->getSlidingMaximum().getMaximum (c));

                if (c < record->getSlidingMinimum().getNumChannels())
                    fnv.add (record->getSlidingMinimum().getMinimum (c));

                const auto& tree = history.getAnalysisSet().slot (c, type, v);
                fnv.add (tree.getTotal());

                for (const auto count : tree.getCounts())
                    fnv.add (count);
            }
        }

    return fnv.hash;
}

// The records the history tracks for the sidechain's companion view.
std::uint64_t trackedHashOf (const LoudnessHistory& history, int channels)
{
    Fnv fnv;

    for (int t = 0; t < LOUDNESS_TYPE_COUNT; ++t)
    {
        const auto type = static_cast<MeasurementType> (t);
        fnv.add (history.isTypeTracked (type));

        for (int c = 0; c < channels; ++c)
        {
            if (const auto* ring = history.trackedRing (c, type))
            {
                for (const auto value : ring->values)
                    fnv.add (value);

                fnv.add (ring->pushCount);
            }
        }
    }

    return fnv.hash;
}

struct Rendered
{
    std::uint64_t samples = 0;
    std::uint64_t timeline = 0;
    std::uint64_t history = 0;
    std::uint64_t tracked = 0;
};

// With oneProcessor, the whole job runs on one processor: every thread the export starts (the
// history writer, the file writer) inherits the confinement of the test's thread, which the job
// runs on.
Rendered renderHash (double rate, bool companion, double seconds = 3.0, bool oneProcessor = false)
{
    ScopedTempFolder folder ("export-render");
    const auto input = folder.file ("programme.wav");
    const auto output = folder.file ("optimised.wav");
    const auto programme = steppedProgramme (rate, seconds);

    {
        std::unique_ptr<juce::FileOutputStream> stream (input.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));

        if (writer == nullptr)
            return {};

        stream.release();
        writer->writeFromAudioSampleBuffer (programme, 0, programme.getNumSamples());
    }

    LoudnessAudioProcessor processor ("ZELTest");
    auto& engine = processor.getLoudnessDefault();
    auto& file = *processor.getAudioFile();

    PluginProgressWindow::Receiver hooks;
    hooks.threadShouldExit = [] { return false; };
    hooks.setProgress = [] (double) {};
    hooks.setStatusMessage = [] (const juce::String&) {};
    file.progressReceiver = &hooks;

    static_cast<LoudnessPresets<PRESET_TYPE_PRESET>&> (engine).applyPreset (
        LoudnessPresetStore::instance().findPreset ("Broadcast - EBU R 128 Programme"), true);
    engine.setBool (PLUGIN_PARAM_BOOL_SIDECHAIN, companion, false);
    engine.setBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION, companion, false);
    processor.prepareToPlay (rate, 512);
    const OneProcessorScope confined (oneProcessor);
    processor.openAudioFiles (juce::StringArray (input.getFullPathName()));

    const auto rendered = file.getState() == AUDIO_FILE_STATE_LOADED && file.optimize (processor.getPlaybackStateDefault())
                          && file.exportFile (processor.getPlaybackStateDefault(), output.getFullPathName(), true);
    file.progressReceiver = nullptr;

    if (! rendered)
        return {};

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (output.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> samples (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);

    const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
    const std::lock_guard<LoudnessHistogramMutex> histogramLock (engine.getHistogramMutex());
    return { hashOf (samples), hashOf (engine.getTimeline()), hashOf (engine.getHistory()),
             trackedHashOf (engine.getHistory(), samples.getNumChannels()) };
}
} // namespace

TEST (AudioFileExportRender, RendersTheSameSamplesAtEveryRate)
{
    struct Case
    {
        double rate;
        std::uint64_t hash;
        std::uint64_t timeline;
        std::uint64_t history;
    };

    const Case cases[] = {
        { 44100.0, 0x9a127319a3333917ull, 0x9d4e93c7bf27faf8ull, 0xcac30bf7ede10298ull },
        { 48000.0, 0x62d8576305e12535ull, 0x54d7bf9512ca291dull, 0x6a83640c7cd53f2aull },
        { 96000.0, 0xc7c67f8feb27ef2ull, 0xd726998b081cffcull, 0xecdcdb97708dd9d8ull },
        { 192000.0, 0xd3ff89b4428dad65ull, 0xde08941fcddace9eull, 0x35f0dc18294c2d89ull },
    };

    for (const auto& c : cases)
    {
        const auto rendered = renderHash (c.rate, false);
        EXPECT_EQ (rendered.samples, c.hash) << "at " << c.rate << " Hz";
        EXPECT_EQ (rendered.timeline, c.timeline) << "timeline at " << c.rate << " Hz";
        EXPECT_EQ (rendered.history, c.history) << "history at " << c.rate << " Hz";
    }
}

TEST (AudioFileExportRender, TracksTheSameDetectorReadingsWithTheSidechainCompanion)
{
    struct Case
    {
        double rate;
        std::uint64_t tracked;
    };

    const Case cases[] = {
        { 44100.0, 0xd18496cb475019bfull },
        { 48000.0, 0x224d14f1c18e8e8eull },
        { 96000.0, 0x4274eac8fdc3afb8ull },
        { 192000.0, 0xb9136eaacde1e42full },
    };

    for (const auto& c : cases)
        EXPECT_EQ (renderHash (c.rate, true).tracked, c.tracked) << "at " << c.rate << " Hz";
}

// The export's threads hand their blocks on in whatever order the machine runs them: ten seconds
// exported with every thread on one processor, where they take turns, and on all of them, where
// they run side by side, are the same samples, timeline and history bit for bit.
TEST (AudioFileExportRender, TenSecondsExportedOnOneProcessorAreThoseExportedOnAll)
{
    const auto alone = renderHash (48000.0, true, 10.0, true);
    const auto spread = renderHash (48000.0, true, 10.0, false);
    ASSERT_NE (alone.samples, 0u);
    EXPECT_EQ (alone.samples, spread.samples);
    EXPECT_EQ (alone.timeline, spread.timeline);
    EXPECT_EQ (alone.history, spread.history);
    EXPECT_EQ (alone.tracked, spread.tracked);
}
