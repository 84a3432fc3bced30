#include "update/LoudnessUpdateURLFetcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <pthread.h>
#include <signal.h>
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

LoudnessUpdateFetcher::Response fetch (const juce::String& address, LoudnessUpdateFetcher::Limits limits = {})
{
    LoudnessUpdateURLFetcher fetcher;
    return fetcher.fetch (address, limits, [] { return false; });
}

// Time-outs two minutes long, far longer than the bounds of the checks below.
LoudnessUpdateFetcher::Limits longTimeOuts()
{
    LoudnessUpdateFetcher::Limits limits;
    limits.connectionTimeOutMs = 120000;
    limits.totalTimeLimitMs = 120000;
    return limits;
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

    // With time-outs far longer than the bound, a fetch that waited for either could not pass;
    // a refused connection fails at once, however loaded the machine.
    const auto started = Clock::now();
    const auto response = fetch (feedOn ("https", port), longTimeOuts());

    EXPECT_EQ (response.error, LoudnessUpdateFetcher::connectFailedText);
    EXPECT_TRUE (response.body.isEmpty());
    EXPECT_LT (Clock::now() - started, std::chrono::seconds (60));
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

    // The connection's own time-out ends it, long before the whole fetch's limit would.
    auto limits = longTimeOuts();
    limits.connectionTimeOutMs = LoudnessUpdateFetcher::Limits().connectionTimeOutMs;
    const auto started = Clock::now();
    const auto response = fetch (feedOn ("https", listener.getBoundPort()), limits);
    const auto elapsed = Clock::now() - started;

    EXPECT_EQ (response.error, LoudnessUpdateFetcher::connectFailedText);
    EXPECT_GE (elapsed, std::chrono::milliseconds (2500));
    EXPECT_LT (elapsed, std::chrono::seconds (60));
    EXPECT_EQ (listener.waitUntilReady (true, 0), 1) << "the fetch never reached the socket";
}

namespace
{
void ignoreSignal (int) {}
} // namespace

// A signal that reaches the fetching thread while the web stream waits makes the stream retry
// without end; only the time limit of the whole fetch gets the thread out again.
TEST (LoudnessUpdateURLFetcherAlone, TimeLimitEndsAStreamThatAnInterruptedWaitLeftSpinning)
{
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));

    struct sigaction ignore {}, previous {};
    ignore.sa_handler = ignoreSignal;
    sigemptyset (&ignore.sa_mask);
    ASSERT_EQ (sigaction (SIGUSR1, &ignore, &previous), 0);

    // The connection's own time-out is far off, so that only the time limit can end the fetch.
    auto limits = longTimeOuts();
    limits.totalTimeLimitMs = 1500;

    std::promise<LoudnessUpdateFetcher::Response> result;
    auto answer = result.get_future();
    const auto started = Clock::now();
    std::thread fetching ([&] { result.set_value (fetch (feedOn ("https", listener.getBoundPort()), limits)); });

    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    pthread_kill (fetching.native_handle(), SIGUSR1);

    const bool ended = answer.wait_for (std::chrono::seconds (60)) == std::future_status::ready;
    const auto elapsed = Clock::now() - started;

    if (! ended)
    {
        fetching.detach(); // spinning for ever; the process ends it
        FAIL() << "the fetch never ended";
    }

    fetching.join();
    sigaction (SIGUSR1, &previous, nullptr);

    EXPECT_EQ (answer.get().error, LoudnessUpdateFetcher::timedOutText);
    EXPECT_GE (elapsed, std::chrono::milliseconds (1500));
    EXPECT_LT (elapsed, std::chrono::seconds (60)) << "well before the connection's own time-out ran out";
}
