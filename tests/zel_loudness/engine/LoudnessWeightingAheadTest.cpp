#include "engine/LoudnessWeightingAhead.h"

#include "dsp/LoudnessMeterSet.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 48;
constexpr int channels = 2;

void prepareIntegrated (LoudnessMeterSet& set)
{
    set.prepare (channels, LOUDNESS_TYPE_INTEGRATED, blockSize, 1, std::nullopt, rate);
    set.addLoudnessType (LOUDNESS_TYPE_INTEGRATED_LINKED);
    set.setLinkedFromChannels (true);
}

// Seeded noise whose level changes every 4800 frames, channel 1 quieter than channel 0.
std::vector<std::vector<float>> noise (std::int64_t blocks)
{
    std::vector<std::vector<float>> samples (channels, std::vector<float> (static_cast<std::size_t> (blocks * blockSize)));
    juce::Random random (77);

    for (std::size_t i = 0; i < samples[0].size(); ++i)
    {
        const auto gain = 0.05f + 0.4f * static_cast<float> ((i / 4800) % 5) / 4.0f;

        for (int ch = 0; ch < channels; ++ch)
            samples[static_cast<std::size_t> (ch)][i] = gain * (1.0f - 0.3f * static_cast<float> (ch)) * (random.nextFloat() * 2.0f - 1.0f);
    }

    return samples;
}
// Block b of samples, as the measuring set is fed it.
const float* const* blockOf (const std::vector<std::vector<float>>& samples, std::int64_t block, std::vector<const float*>& sources)
{
    sources.assign (channels, nullptr);

    for (int ch = 0; ch < channels; ++ch)
        sources[static_cast<std::size_t> (ch)] = samples[static_cast<std::size_t> (ch)].data() + block * blockSize;

    return sources.data();
}

std::vector<const float*> channelsOf (const std::vector<std::vector<float>>& samples)
{
    return { samples[0].data(), samples[1].data() };
}
} // namespace

// The smallest ring (four batches) wraps many times and makes each side wait for the other; every
// block must still read what processChannels gives, bit for bit, the last one too, whose samples
// end before the block does and which is fed zeros after them.
TEST (LoudnessWeightingAhead, ARingThatWrapsGivesTheReadingsOfProcessChannels)
{
    const auto blocks = 20 * LoudnessWeightingAhead::batchBlocks + 17;
    constexpr std::int64_t missing = 13;
    auto samples = noise (blocks);

    for (auto& channel : samples)
        std::fill (channel.end() - missing, channel.end(), 0.0f);

    LoudnessMeterSet reference, twin, measured, blockTwin;

    for (auto* set : { &reference, &twin, &measured, &blockTwin })
        prepareIntegrated (*set);

    ASSERT_TRUE (measured.takesFilteredChannels());

    const std::atomic<bool> stop { false };
    LoudnessWeightingAhead ahead (twin, channelsOf (samples), blocks * blockSize - missing, blockSize, blocks, stop, 1);
    std::vector<const float*> sources;

    for (std::int64_t block = 0; block < blocks; ++block)
    {
        const auto* const filtered = ahead.filtered (block);
        ASSERT_NE (nullptr, filtered) << "block " << block;
        const auto* const pointers = blockOf (samples, block, sources);

        // The filtered samples themselves, which a reading reflects only at a gating step.
        ASSERT_TRUE (blockTwin.filterChannels (pointers, blockSize));

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (blockTwin.getFilteredChannel (ch)[i], filtered[ch][i]) << "channel " << ch << " block " << block << " sample " << i;

        reference.processChannels (pointers, blockSize);
        measured.processFilteredChannels (pointers, filtered, blockSize);

        for (const auto type : { LOUDNESS_TYPE_INTEGRATED, LOUDNESS_TYPE_INTEGRATED_LINKED })
            for (int ch = 0; ch < channels; ++ch)
                ASSERT_EQ (reference.getMeasurement (ch, type), measured.getMeasurement (ch, type))
                    << "type " << type << " channel " << ch << " block " << block;
    }

    EXPECT_EQ (nullptr, ahead.filtered (blocks));
}

// Stopped midway, or left before its end, the filtering thread ends: the blocks after the stop
// read as none, and the destructor returns (it joins the thread).
TEST (LoudnessWeightingAhead, EndsWhenStoppedOrLeftBeforeTheEnd)
{
    const auto blocks = 40 * LoudnessWeightingAhead::batchBlocks;
    const auto samples = noise (blocks);

    for (const auto stops : { true, false })
    {
        SCOPED_TRACE (stops ? "stopped" : "left");
        LoudnessMeterSet twin;
        prepareIntegrated (twin);
        std::atomic<bool> stop { false };

        {
            LoudnessWeightingAhead ahead (twin, channelsOf (samples), blocks * blockSize, blockSize, blocks, stop, 1);
            ASSERT_NE (nullptr, ahead.filtered (0));

            if (! stops)
                continue; // leaves with the thread waiting for room in the ring

            stop.store (true);
            std::int64_t block = 1;

            while (block < blocks && ahead.filtered (block) != nullptr)
                ++block;

            EXPECT_LT (block, blocks);
        }
    }
}
