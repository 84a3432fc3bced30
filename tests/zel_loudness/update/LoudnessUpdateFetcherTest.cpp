#include "update/LoudnessUpdateFetcher.h"

#include "ScriptedStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace
{
using Clock = std::chrono::steady_clock;
using Limits = LoudnessUpdateFetcher::Limits;

Limits smallLimits()
{
    Limits limits;
    limits.maxBodyBytes = 1000;
    limits.chunkBytes = 64;
    return limits;
}
} // namespace

TEST (LoudnessUpdateFetcher, BodyIsReadInChunksAndNeverPastTheCap)
{
    const struct
    {
        const char* what;
        size_t length;
        const char* error;
        size_t mostDelivered;
    } cases[] = {
        { "empty body", 0, "", 0 },
        { "body below the cap", 999, "", 999 },
        { "body exactly at the cap", 1000, "", 1000 },
        { "one byte past the cap", 1001, LoudnessUpdateFetcher::invalidDataText, 1001 },
        { "twice the cap", 2000, LoudnessUpdateFetcher::invalidDataText, 1001 },
        { "endless body", ScriptedStream::endless, LoudnessUpdateFetcher::invalidDataText, 1001 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScriptedStream stream ("0123456789", c.length);
        const auto response = LoudnessUpdateFetcher::readBody (stream, smallLimits(), [] { return false; }, Clock::now());

        EXPECT_EQ (response.error, c.error);
        EXPECT_EQ (stream.delivered, c.mostDelivered);
        EXPECT_LE (stream.largestRequest, 64);
        if (response.error.isEmpty())
            EXPECT_EQ (static_cast<size_t> (response.body.length()), c.length);
        else
            EXPECT_TRUE (response.body.isEmpty());
    }
}

TEST (LoudnessUpdateFetcher, BodyIsTakenAsUtf8)
{
    const std::string text = "{\"name\":\"Vantorin \xc3\xbc\"}";
    ScriptedStream stream (text, text.size());
    auto limits = smallLimits();
    limits.chunkBytes = 3; // splits the two bytes of the umlaut apart

    const auto response = LoudnessUpdateFetcher::readBody (stream, limits, [] { return false; }, Clock::now());
    EXPECT_EQ (response.body, juce::String::fromUTF8 (text.c_str()));
}

TEST (LoudnessUpdateFetcher, ReadingStopsBetweenChunksWhenAskedOrLate)
{
    // Asked to stop once three chunks are in.
    {
        ScriptedStream stream ("x", ScriptedStream::endless);
        const auto response = LoudnessUpdateFetcher::readBody (stream, smallLimits(), [&] { return stream.reads == 3; },
                                                               Clock::now());
        EXPECT_EQ (response.error, LoudnessUpdateFetcher::cancelledText);
        EXPECT_EQ (stream.reads, 3);
    }

    // A service that trickles (for far longer than the limit) meets the fixed limit of the whole
    // fetch. Every read takes at least 5 ms, so within the 100 ms there is room for 20 of them
    // however slow the machine; a fetch that let the service go on would read all 2000 bytes.
    {
        ScriptedStream stream ("x", 2000, std::chrono::milliseconds (5));
        auto limits = smallLimits();
        limits.maxBodyBytes = 1 << 30;
        limits.chunkBytes = 1;
        limits.totalTimeLimitMs = 100;

        const auto response = LoudnessUpdateFetcher::readBody (stream, limits, [] { return false; }, Clock::now());
        EXPECT_EQ (response.error, LoudnessUpdateFetcher::timedOutText);
        EXPECT_LE (stream.reads, 100 / 5 + 1);
    }

    // The limit counts from the start of the fetch, not of the reading.
    {
        ScriptedStream stream ("x", 10);
        const auto response = LoudnessUpdateFetcher::readBody (stream, smallLimits(), [] { return false; },
                                                               Clock::now() - std::chrono::seconds (11));
        EXPECT_EQ (response.error, LoudnessUpdateFetcher::timedOutText);
        EXPECT_EQ (stream.reads, 0);
    }
}
