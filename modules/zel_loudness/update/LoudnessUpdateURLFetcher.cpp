#include "update/LoudnessUpdateURLFetcher.h"

#include "update/LoudnessUpdateFeed.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
// Cancels the stream from a thread of its own when the fetch outlives its time limit. The stop
// question is asked between chunks, but one connect or read can outlast that: once a wait of
// the framework's web stream fails (a signal interrupts its select) the stream retries without
// end, and only a cancel from outside gets it out. A cancel takes effect when the stream's
// current wait ends, which its own time-outs bound.
class DeadlineGuard
{
public:
    DeadlineGuard (juce::WebInputStream& stream, std::chrono::steady_clock::time_point deadline)
        : watcher ([this, &stream, deadline]
                   {
                       std::unique_lock<std::mutex> lock (mutex);
                       if (! woken.wait_until (lock, deadline, [this] { return finished; }))
                       {
                           expired = true;
                           stream.cancel();
                       }
                   })
    {
    }

    ~DeadlineGuard()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        woken.notify_all();
        watcher.join();
    }

    bool hasExpired()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return expired;
    }

private:
    std::mutex mutex;
    std::condition_variable woken;
    bool finished = false;
    bool expired = false;
    std::thread watcher;
};
} // namespace

LoudnessUpdateFetcher::Response LoudnessUpdateURLFetcher::fetch (const juce::String& address, const Limits& limits,
                                                                 const ShouldExit& shouldExit)
{
    const auto started = std::chrono::steady_clock::now();

    if (! LoudnessUpdateFeed::isSecureAddress (address))
        return { {}, connectFailedText };

    juce::WebInputStream stream (juce::URL (address), false);
    stream.withConnectionTimeout (limits.connectionTimeOutMs);
    stream.withNumRedirectsToFollow (0);

    // Goes before the stream does.
    DeadlineGuard guard (stream, started + std::chrono::milliseconds (limits.totalTimeLimitMs));

    const bool connected = stream.connect (nullptr) && ! stream.isError();
    auto response = connected ? readBody (stream, limits, shouldExit, started) : Response { {}, connectFailedText };

    if (guard.hasExpired())
        return { {}, timedOutText };

    // A transfer that broke off ends the stream early; its partial body is not a feed.
    if (response.error.isEmpty() && stream.isError())
        return { {}, connectFailedText };

    return response;
}
