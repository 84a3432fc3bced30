#include "engine/LoudnessSpectralState.h"

#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Frame = LoudnessSpectralState::Frame;

class LoudnessSpectralStateTest : public testing::Test
{
protected:
    void setSize (int choice) { params.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, choice, false); }

    // Fills every record so that a reset is visible.
    void scribble()
    {
        for (int c = 0; c < state.getNumChannels(); ++c)
        {
            auto& record = *state.getChannel (c);
            record.frames.push_back (Frame { 5, 1.0f, 2.0f });
            record.position = 11;
            record.counter = 12;
            record.magnitudes.front() = 3.0f;
            record.peaks.front() = 4.0f;
        }
    }

    void expectCleared (int fftSize, int frameCapacity)
    {
        const auto padded = static_cast<size_t> ((fftSize + 31) / 32 * 32);

        for (int c = 0; c < state.getNumChannels(); ++c)
        {
            SCOPED_TRACE (testing::Message() << "channel " << c);
            const auto& record = *state.getChannel (c);
            EXPECT_TRUE (record.frames.empty());
            EXPECT_EQ (record.frames.capacity(), static_cast<size_t> (frameCapacity));
            EXPECT_EQ (record.position, 0);
            EXPECT_EQ (record.counter, 0);
            ASSERT_EQ (record.magnitudes.size(), padded);
            ASSERT_EQ (record.peaks.size(), padded);

            for (size_t i = 0; i < padded; ++i)
            {
                ASSERT_EQ (record.magnitudes[i], 0.0f) << "magnitude " << i;
                if (i < static_cast<size_t> (fftSize))
                    ASSERT_TRUE (std::isinf (record.peaks[i]) && record.peaks[i] < 0.0f) << "peak " << i;
                else
                    ASSERT_EQ (record.peaks[i], 0.0f) << "padding " << i;
            }
        }
    }

    PluginParams params;
    LoudnessSpectralState state;
};
} // namespace

TEST_F (LoudnessSpectralStateTest, WindowSizeChoiceGivesTheFftSize)
{
    struct Case
    {
        int choice;
        int size;
    };
    const Case cases[] = {
        { 0, 128 }, { 1, 256 }, { 4, 2048 }, { 6, 8192 }, { 9, 65536 }, { 10, 2048 }, { 12, 2048 }, { -1, 2048 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "choice " << c.choice);
        setSize (c.choice);
        state.prepare (2, 4, params);
        EXPECT_EQ (state.getFFT().getSize(), c.size);
        ASSERT_EQ (state.getNumChannels(), 2);
        expectCleared (c.size, 4);
    }
}

TEST_F (LoudnessSpectralStateTest, WindowFollowsTheParameters)
{
    setSize (2);
    params.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, 4, false);
    params.setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, false, 9.5f);
    state.prepare (1, 8, params);

    EXPECT_EQ (state.getFFT().getWindowType(), 4);
    EXPECT_FLOAT_EQ (state.getFFT().getKaiserBeta(), 9.5f);
}

TEST_F (LoudnessSpectralStateTest, PreparingTheSameLayoutOnlyClears)
{
    setSize (3);
    state.prepare (3, 6, params);
    const auto* magnitudes = state.getChannel (2)->magnitudes.data();
    const auto* peaks = state.getChannel (2)->peaks.data();
    scribble();

    // A new window type alone keeps the layout.
    params.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, 3, false);
    state.prepare (3, 6, params);

    EXPECT_EQ (state.getChannel (2)->magnitudes.data(), magnitudes);
    EXPECT_EQ (state.getChannel (2)->peaks.data(), peaks);
    EXPECT_EQ (state.getFFT().getWindowType(), 3);
    expectCleared (1024, 6);
}

TEST_F (LoudnessSpectralStateTest, ANewLayoutRebuildsTheRecords)
{
    struct Case
    {
        const char* name;
        int channels;
        int capacity;
        int sizeChoice;
        int fftSize;
    };
    const Case cases[] = {
        { "more channels", 4, 6, 3, 1024 },
        { "fewer channels", 1, 6, 3, 1024 },
        { "other capacity", 1, 2, 3, 1024 },
        { "zero capacity", 1, 0, 3, 1024 },
        { "other size", 1, 0, 0, 128 },
        { "no channels", 0, 0, 0, 128 },
        { "negative channel count", -3, 5, 0, 128 },
    };

    setSize (3);
    state.prepare (2, 6, params);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        scribble();
        setSize (c.sizeChoice);
        state.prepare (c.channels, c.capacity, params);
        EXPECT_EQ (state.getNumChannels(), std::max (0, c.channels));
        EXPECT_EQ (state.getFFT().getSize(), c.fftSize);
        expectCleared (c.fftSize, c.capacity);
    }
}

TEST_F (LoudnessSpectralStateTest, NegativeFrameCapacityFails)
{
    state.prepare (2, 4, params);

    try
    {
        state.prepare (2, -1, params);
        FAIL() << "no length error";
    }
    catch (const std::length_error& error)
    {
        EXPECT_EQ (std::string (error.what()), "circular_buffer");
    }

    EXPECT_EQ (state.getNumChannels(), 0);

    // The state recovers with the next valid preparation.
    state.prepare (2, 4, params);
    EXPECT_EQ (state.getNumChannels(), 2);
    expectCleared (state.getFFT().getSize(), 4);
}

TEST_F (LoudnessSpectralStateTest, ResizeFramesKeepsTheNewest)
{
    struct Case
    {
        const char* name;
        int held;
        int capacityBefore;
        int capacity;
        std::vector<std::int64_t> positions; // 0 marks an inserted zero frame
    };
    const Case cases[] = {
        { "3 held, grow to 5", 3, 3, 5, { 0, 0, 1, 2, 3 } },
        { "3 held of 8, to 5", 3, 8, 5, { 0, 0, 1, 2, 3 } },
        { "5 held, shrink to 2", 5, 5, 2, { 4, 5 } },
        { "4 held, same size", 4, 4, 4, { 1, 2, 3, 4 } },
        { "2 held, to 0", 2, 4, 0, {} },
        { "none held, to 2", 0, 4, 2, { 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        state.prepare (2, c.capacityBefore, params);
        auto& frames = state.getChannel (1)->frames;
        for (int i = 1; i <= c.held; ++i)
            frames.push_back (Frame { i, static_cast<float> (i), -static_cast<float> (i) });

        state.resizeFrames (1, c.capacity);

        EXPECT_EQ (frames.capacity(), static_cast<size_t> (c.capacity));
        ASSERT_EQ (frames.size(), c.positions.size());
        for (size_t i = 0; i < frames.size(); ++i)
        {
            const auto expected = c.positions[i];
            EXPECT_EQ (frames[i].position, expected) << "frame " << i;
            EXPECT_EQ (frames[i].level, static_cast<float> (expected)) << "frame " << i;
            EXPECT_EQ (frames[i].peak, -static_cast<float> (expected)) << "frame " << i;
        }
        EXPECT_TRUE (state.getChannel (0)->frames.empty());
    }
}

TEST_F (LoudnessSpectralStateTest, ResizeFramesRejectsBadArguments)
{
    state.prepare (2, 4, params);
    state.getChannel (0)->frames.push_back (Frame { 1, 1.0f, 1.0f });

    try
    {
        state.resizeFrames (0, -1);
        FAIL() << "no length error";
    }
    catch (const std::length_error& error)
    {
        EXPECT_EQ (std::string (error.what()), "circular_buffer");
    }
    EXPECT_EQ (state.getChannel (0)->frames.size(), 1u);
    EXPECT_EQ (state.getChannel (0)->frames.capacity(), 4u);

    state.resizeFrames (2, 7);
    state.resizeFrames (-1, 7);
    EXPECT_EQ (state.getChannel (0)->frames.capacity(), 4u);
    EXPECT_EQ (state.getChannel (1)->frames.capacity(), 4u);
    EXPECT_EQ (state.getChannel (2), nullptr);
}
