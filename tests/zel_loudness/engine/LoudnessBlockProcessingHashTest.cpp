// The block processing at the common rates and at the high ones, hashed to the last bit: a short
// generated programme goes host block by host block through the engine with the true-peak
// limiter on, once as a player does before an analysis and once optimised after one, where the
// limiter plans from the analysed peaks ahead. Hashed are the output samples, the analysed
// timeline with every value the run wrote into it, the ranges collected from it and what the
// meter sets read at the end (integrated, true peak, loudness range and every other type). The
// hashes are those the processing gave before its per-block cost was cut, with the meter sets on
// the meter parameters from the stream's preparation on (that processing applied them only at a
// change of one of them, so it gives these readings and timelines once the run starts with such a
// change); anything that changes what a block computes shows up as a different hash. The fast
// analysis of a programme long
// enough for several chunks, each warmed up before its first block, is hashed the same way.
#include "SteppedNoise.h"
#include "LoudnessTestEngine.h"

#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>

namespace
{
constexpr int channels = 2;
constexpr int hostBlock = 512;

// Seeded noise whose level steps every half second, with a pause of a quarter second every two
// seconds, different on the two channels: loud steps reach the limiter, the pauses the gates.
juce::AudioBuffer<float> steppedProgramme (double rate, double seconds)
{
    return SteppedNoise::make (channels, rate, seconds, { -40.0f, -6.0f, -25.0f, -1.0f, -55.0f, -18.0f }, 0x9e3779b9u, 1);
}

// FNV-1a over bytes.
class Hash
{
public:
    void add (const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*> (data);

        for (std::size_t i = 0; i < size; ++i)
            value = (value ^ bytes[i]) * 1099511628211ull;
    }

    template <typename T>
    void add (T item)
    {
        add (&item, sizeof (item));
    }

    std::uint64_t value = 14695981039346656037ull;
};

std::string hex (std::uint64_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::setw (16) << std::setfill ('0') << value;
    return text.str();
}

struct Hashes
{
    std::uint64_t output = 0;
    std::uint64_t timeline = 0;
    std::uint64_t readings = 0;
};

void addMeterReadings (Hash& hash, LoudnessMeterSet* set)
{
    hash.add (set != nullptr);

    if (set == nullptr)
        return;

    set->computeLRA();
    hash.add (set->getLRA());

    for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
        for (int c = 0; c < channels; ++c)
        {
            hash.add (set->getMeasurement (c, type));
            hash.add (set->getMeasurement (c, type, true));
        }
}

Hashes processedHashes (double rate, bool optimised)
{
    SettledTestEngine engine;
    engine.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 1, false);
    engine.setBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK, false, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, false, -7.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING, false, -1.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, false, 5.0f);
    engine.setSampleRate (hostBlock, channels, channels, rate);

    const auto recording = steppedProgramme (rate, 3.0);
    Hashes hashes;

    if (optimised)
    {
        auto analysed = recording;

        if (! engine.fastAnalyze (analysed))
            return hashes;

        engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    }

    engine.setPlaybackState (2);
    juce::AudioBuffer<float> block (channels, hostBlock);
    const auto samples = recording.getNumSamples();
    Hash output;
    output.add (samples);

    for (int position = 0; position < samples; position += hostBlock)
    {
        const auto count = std::min (hostBlock, samples - position);
        block.setSize (channels, count, false, false, true);

        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, recording, c, position, count);

        engine.process (channels, channels, block, position);

        for (int c = 0; c < channels; ++c)
            output.add (block.getReadPointer (c), sizeof (float) * static_cast<std::size_t> (count));
    }

    hashes.output = output.value;

    Hash timeline;
    const auto& table = engine.getTimeline();
    timeline.add (table.getBlockCount());
    timeline.add (table.getStride());

    for (const auto& entry : table.getEntries())
        timeline.add (entry.values.data(), sizeof (float) * entry.values.size());

    hashes.timeline = timeline.value;

    Hash readings;
    auto& stream = engine.getDefaultStream();
    addMeterReadings (readings, stream.getMeterSet (LoudnessStreamContext::sidechainSlot));
    addMeterReadings (readings, stream.getMeterSet (LoudnessStreamContext::outputSlot));

    LoudnessResults results;
    readings.add (optimised && engine.collectResults (results));

    for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
    {
        readings.add (results.low[static_cast<std::size_t> (type)]);
        readings.add (results.high[static_cast<std::size_t> (type)]);
        readings.add (results.levels[static_cast<std::size_t> (type)].size());
    }

    hashes.readings = readings.value;
    return hashes;
}
// The timeline a fast analysis of every type writes for a programme of three chunks (the last a
// short one).
std::uint64_t fastAnalysisHash (double rate)
{
    SettledTestEngine engine;
    engine.setSampleRate (hostBlock, channels, channels, rate);
    auto recording = steppedProgramme (rate, 62.5);

    if (! engine.fastAnalyze (recording))
        return 0;

    Hash timeline;
    const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
    const auto& table = engine.getTimeline();
    timeline.add (table.getBlockCount());
    timeline.add (table.getStride());

    for (const auto& entry : table.getEntries())
        timeline.add (entry.values.data(), sizeof (float) * entry.values.size());

    return timeline.value;
}
} // namespace

TEST (LoudnessBlockProcessingHash, AFastAnalysisOfSeveralChunksWritesTheSameTimelineAtEveryRate)
{
    const std::pair<double, std::uint64_t> cases[] = {
        { 44100.0, 0xfe5d752dd7c8921full },
        { 48000.0, 0x534d2634cb59ba46ull },
        { 96000.0, 0x02454e2056316ec7ull },
        { 192000.0, 0xe1c1a0ce89d97b75ull },
    };

    for (const auto& [rate, expected] : cases)
        EXPECT_EQ (hex (fastAnalysisHash (rate)), hex (expected)) << "at " << rate << " Hz";
}

TEST (LoudnessBlockProcessingHash, ProcessesTheSameSamplesAndReadingsAtEveryRate)
{
    struct Case
    {
        double rate;
        bool optimised;
        Hashes expected;
    };

    const Case cases[] = {
        { 44100.0, false, { 0x517ea2c56270c3a5ull, 0xe9128fbd7129e9d7ull, 0x07e7a0187e960683ull } },
        { 44100.0, true, { 0x7f90622fa0d7177aull, 0x126b75987692a412ull, 0x6305266b12306f6cull } },
        { 48000.0, false, { 0xe1400ab12e8c41b7ull, 0xe9128fbd7129e9d7ull, 0x7bbf1322fffc348bull } },
        { 48000.0, true, { 0x9c5de56a32ed47a2ull, 0xf843d3ad96391bc0ull, 0x88e70960b045a298ull } },
        { 96000.0, false, { 0x5a2f2653d6d8a384ull, 0xe9128fbd7129e9d7ull, 0x6463c4bd50bed80bull } },
        { 96000.0, true, { 0xedd61c85ed12cd39ull, 0x8e9cd7bc4e54573aull, 0x2f1605f13360bdf0ull } },
        { 192000.0, false, { 0xa57796219aa1ee66ull, 0xe9128fbd7129e9d7ull, 0xfb735a69e45c5e43ull } },
        { 192000.0, true, { 0x8fe27d73e576967dull, 0x31db65521ebc9c8full, 0x1e4e8310f4b30560ull } },
    };

    for (const auto& c : cases)
    {
        const auto actual = processedHashes (c.rate, c.optimised);
        const auto where = "at " + std::to_string (static_cast<int> (c.rate)) + " Hz" + (c.optimised ? ", optimised" : ", playback");
        EXPECT_EQ (hex (actual.output), hex (c.expected.output)) << "output " << where;
        EXPECT_EQ (hex (actual.timeline), hex (c.expected.timeline)) << "timeline " << where;
        EXPECT_EQ (hex (actual.readings), hex (c.expected.readings)) << "readings " << where;
    }
}
