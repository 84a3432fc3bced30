/*
 * Checks the base contour, which just divides samples by a divisor, and what prepare and clear do
 * around the hooks of a subclass. The base class runs with a null engine, so its block size stays
 * 0, and samples go through both the per-channel and the interleaved path. DelayingContour then
 * takes the place of a real filter: prepare sizes the responses by the bin count it sets and fills
 * the latency queues by its latency, and clear takes both away again.
 */
#include "engine/LoudnessContour.h"

#include "engine/Loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// A subclass that reports a latency and a bin count of its own, to see what prepare builds around
// the filters of a subclass.
class DelayingContour : public LoudnessContour
{
public:
    using LoudnessContour::LoudnessContour;

    // Each counter goes up once per call of its hook, so a test can tell how often prepare and
    // clear reached the subclass.
    int prepared = 0;
    int cleared = 0;
    int responsesUpdated = 0;

protected:
    void prepareFilters() override
    {
        ++prepared;
        // Both values have to be set in this hook: the queues are primed with 7 samples and the
        // responses sized to 5 bins from what it leaves behind.
        latency = 7;
        binCount = 5;
    }

    void updateResponses() override
    {
        ++responsesUpdated;
        for (auto& response : responses)
            std::fill (response.begin(), response.end(), 0.25f);
    }

    void clearFilters() override { ++cleared; }
};
} // namespace

TEST (LoudnessContour, PassesAudioThroughDividedByTheDivisor)
{
    LoudnessContour contour (nullptr);
    contour.prepare (2, 48000.0, std::nullopt);
    EXPECT_EQ (contour.getBlockSize(), 0);
    EXPECT_EQ (contour.getLatency(), 0);
    EXPECT_EQ (contour.getBinCount(), LoudnessContour::defaultBinCount);

    const std::vector<float> in { 1.0f, -2.0f, 4.0f, 8.0f };
    std::vector<double> out (4, 0.0);
    // Channel 1 is the last of the two prepared. The divisor 2 gives 1 / 2 = 0.5 and -2 / 2 = -1,
    // which float and double both hold exactly, so plain equality works.
    contour.processChannel (1, in.data(), out.data(), 4, 2.0);
    EXPECT_EQ (out, (std::vector<double> { 0.5, -1.0, 2.0, 4.0 }));

    // Two frames of two channels.
    std::vector<float> interleaved (4, 0.0f);
    contour.processInterleaved (in.data(), interleaved.data(), 2, 4.0);
    EXPECT_EQ (interleaved, (std::vector<float> { 0.25f, -0.5f, 1.0f, 2.0f }));

    EXPECT_EQ (contour.getAverageGainDb(), 0.0f);
    EXPECT_EQ (contour.getGainRangeDb(), std::make_pair (-30.0f, 30.0f));
    EXPECT_FALSE (contour.takeResponseChanged (0));
}

TEST (LoudnessContour, WritesNothingOutsideItsChannelsOrWithoutSamples)
{
    LoudnessContour contour (nullptr);
    const std::vector<double> in (4, 1.0);
    // -7 cannot come from dividing the inputs of 1 by the divisors used here, so a single written
    // sample would show.
    const std::vector<double> untouched (4, -7.0);
    auto out = untouched;

    // Unprepared: no channels.
    contour.processChannel (0, in.data(), out.data(), 4, 1.0);
    contour.processInterleaved (in.data(), out.data(), 2, 1.0);
    EXPECT_EQ (out, untouched);

    contour.prepare (1, 48000.0, std::nullopt);
    contour.processChannel (1, in.data(), out.data(), 4, 1.0);
    contour.processChannel (-1, in.data(), out.data(), 4, 1.0);
    contour.processChannel (0, in.data(), out.data(), 0, 1.0);
    // A divisor of 0 or NaN blocks the write altogether, so neither infinity nor NaN reaches the
    // output.
    contour.processChannel (0, in.data(), out.data(), 4, 0.0);
    contour.processChannel (0, in.data(), out.data(), 4, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (out, untouched);

    // A negative channel count prepares no channels.
    contour.prepare (-3, 48000.0, std::nullopt);
    EXPECT_EQ (contour.getNumChannels(), 0);
    contour.processInterleaved (in.data(), out.data(), 2, 1.0);
    EXPECT_EQ (out, untouched);
}

TEST (LoudnessContour, PrepareBuildsResponsesAndPrimesTheLatencyQueues)
{
    Loudness engine;
    DelayingContour contour (&engine);
    EXPECT_EQ (contour.getInterfaces().engine, &engine);

    contour.prepare (3, 44100.0, juce::AudioChannelSet::createLCR());
    // prepare runs the clear hook once itself, which is why the explicit clear further down brings
    // the count to 2.
    EXPECT_EQ (contour.cleared, 1);
    EXPECT_EQ (contour.prepared, 1);
    EXPECT_EQ (contour.responsesUpdated, 1);
    EXPECT_EQ (contour.getBlockSize(), engine.getBlockSizeSamples());
    EXPECT_EQ (contour.getSampleRate(), 44100.0);
    ASSERT_TRUE (contour.getLayout().has_value());
    EXPECT_EQ (*contour.getLayout(), juce::AudioChannelSet::createLCR());

    for (int c = 0; c < 3; ++c)
    {
        std::vector<float> copy (5, 0.0f);
        contour.copyResponse (c, copy.data(), 0);
        EXPECT_EQ (copy, std::vector<float> (5, 0.25f));

        EXPECT_EQ (contour.getLatencyQueueFloat().getUnreadCount (c), 7);
        EXPECT_EQ (contour.getLatencyQueueDouble().getUnreadCount (c), 7);
        // A latency of 7 becomes 7 unread zeros in a single segment, marked with position -1.
        const auto& row = contour.getLatencyQueueDouble().getRow (c);
        EXPECT_EQ (row.samples, std::vector<double> (7, 0.0));
        ASSERT_EQ (row.segments.size(), 1u);
        EXPECT_EQ (row.segments[0].position, -1);
        EXPECT_EQ (row.segments[0].length, 7);
    }
    EXPECT_EQ (contour.getResponse (3, 0), nullptr);

    // clear keeps the channels but drops the latency and the responses.
    contour.clear();
    EXPECT_EQ (contour.cleared, 2);
    EXPECT_EQ (contour.getLatency(), 0);
    EXPECT_EQ (contour.getNumChannels(), 3);
    EXPECT_EQ (contour.getResponse (0, 0), nullptr);
    // -1 is no response value here, so it shows that copyResponse leaves its destination alone
    // once the responses are gone.
    std::vector<float> copy (5, -1.0f);
    contour.copyResponse (0, copy.data(), 0);
    EXPECT_EQ (copy, std::vector<float> (5, -1.0f));

    // Without channels the subclass builds nothing; the layout is dropped when none is given.
    contour.prepare (0, 48000.0, std::nullopt);
    EXPECT_EQ (contour.prepared, 1);
    EXPECT_FALSE (contour.getLayout().has_value());
    EXPECT_EQ (contour.getLatencyQueueFloat().getNumRows(), 0);
}
