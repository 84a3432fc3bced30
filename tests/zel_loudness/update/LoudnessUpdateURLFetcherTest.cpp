#include "update/LoudnessUpdateURLFetcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

// The real fetcher against sockets of this machine only: a port nobody listens on, and a
// listening socket that must never see a connection or that never answers.

namespace
{
using Clock = std::chrono::steady_clock;

juce::String feedOn (const char* scheme, int port)
{
    return juce::String (scheme) + "://127.0.0.1:" + juce::String (port) + "/update/latest.json";
}

LoudnessUpdateFetcher::Response fetch (const juce::String& address)
{
    LoudnessUpdateURLFetcher fetcher;
    return fetcher.fetch (address, {}, [] { return false; });
}
} // namespace

TEST (LoudnessUpdateURLFetcherAlone, ClosedPortFailsQuickly)
{
    int port = 0;
    {
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        port = probe.getBoundPort();
    }

    const auto started = Clock::now();
    const auto response = fetch (feedOn ("https", port));

    EXPECT_EQ (response.error, LoudnessUpdateFetcher::connectFailedText);
    EXPECT_TRUE (response.body.isEmpty());
    EXPECT_LT (Clock::now() - started, std::chrono::seconds (4));
}

TEST (LoudnessUpdateURLFetcher, AddressesThatAreNotHttpsAreRefusedWithoutConnecting)
{
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));
    const int port = listener.getBoundPort();

    const juce::File localFeed = juce::File::createTempFile (".json");
    ASSERT_TRUE (localFeed.replaceWithText (R"({"projects":[]})"));

    const juce::String refused[] = {
        feedOn ("http", port),
        feedOn ("HTTP", port),
        feedOn ("ftp", port),
        "127.0.0.1:" + juce::String (port) + "/update/latest.json",
        juce::URL (localFeed).toString (false),
        "https:///update/latest.json",
        "",
    };

    for (const auto& address : refused)
    {
        const auto response = fetch (address);
        EXPECT_EQ (response.error, LoudnessUpdateFetcher::connectFailedText) << address;
        EXPECT_TRUE (response.body.isEmpty()) << address;
    }

    // A connection attempt would be waiting in the listener's queue by now.
    EXPECT_EQ (listener.waitUntilReady (true, 200), 0);
    localFeed.deleteFile();
}

TEST (LoudnessUpdateURLFetcherAlone, ServiceThatNeverAnswersFailsAfterTheConnectionTimeOut)
{
    // The kernel accepts the connection; nobody ever answers the secure handshake.
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));

    const auto started = Clock::now();
    const auto response = fetch (feedOn ("https", listener.getBoundPort()));
    const auto elapsed = Clock::now() - started;

    EXPECT_EQ (response.error, LoudnessUpdateFetcher::connectFailedText);
    EXPECT_GE (elapsed, std::chrono::milliseconds (2500));
    EXPECT_LT (elapsed, std::chrono::seconds (8));
    EXPECT_EQ (listener.waitUntilReady (true, 0), 1) << "the fetch never reached the socket";
}
