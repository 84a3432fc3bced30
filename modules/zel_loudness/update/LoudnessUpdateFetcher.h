#pragma once

// Fetches the body of the update feed: given the feed's address, the limits of one fetch and a
// question to poll ("should I stop?"), answers the body text or an error text. The update
// checker is built on this interface so that it can run against a stand-in service; the real
// one is LoudnessUpdateURLFetcher.
//
// Every fetch is bounded: the body is read in small chunks and never past maxBodyBytes, the
// stop question is asked between chunks, and the whole fetch gives up after totalTimeLimitMs.
// So a cancelled check ends on its own and its thread never has to be killed.

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>

class LoudnessUpdateFetcher
{
public:
    struct Limits
    {
        int connectionTimeOutMs = 3000;
        // For the whole fetch, connecting included.
        int totalTimeLimitMs = 10000;
        int maxBodyBytes = 1024 * 1024;
        // Small, so that a slow service still reaches the next check soon.
        int chunkBytes = 256;
    };

    struct Response
    {
        juce::String body;
        juce::String error; // empty on success
    };

    using ShouldExit = std::function<bool()>;

    static constexpr const char* connectFailedText = "Could not connect to the ZEL Software update service.";
    static constexpr const char* invalidDataText = "The update service returned invalid data.";
    static constexpr const char* cancelledText = "The update check was cancelled.";
    static constexpr const char* timedOutText = "The update service did not answer in time.";

    virtual ~LoudnessUpdateFetcher() = default;

    // Runs on the checker's thread.
    virtual Response fetch (const juce::String& address, const Limits& limits, const ShouldExit& shouldExit) = 0;

    // Reads stream to its end in chunks of limits.chunkBytes. Stops with cancelledText when
    // shouldExit answers true, with timedOutText once the time since started passes the total
    // limit, and with invalidDataText as soon as the body would grow past maxBodyBytes (never
    // asking the stream for more than one byte past the cap). The body is taken as UTF-8.
    static Response readBody (juce::InputStream& stream, const Limits& limits, const ShouldExit& shouldExit,
                              std::chrono::steady_clock::time_point started);
};
