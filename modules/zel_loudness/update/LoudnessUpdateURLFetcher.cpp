#include "update/LoudnessUpdateURLFetcher.h"

#include "update/LoudnessUpdateFeed.h"

LoudnessUpdateFetcher::Response LoudnessUpdateURLFetcher::fetch (const juce::String& address, const Limits& limits,
                                                                 const ShouldExit& shouldExit)
{
    const auto started = std::chrono::steady_clock::now();

    if (! LoudnessUpdateFeed::isSecureAddress (address))
        return { {}, connectFailedText };

    juce::WebInputStream stream (juce::URL (address), false);
    stream.withConnectionTimeout (limits.connectionTimeOutMs);
    stream.withNumRedirectsToFollow (0);

    if (! stream.connect (nullptr) || stream.isError())
        return { {}, connectFailedText };

    auto response = readBody (stream, limits, shouldExit, started);

    // A transfer that broke off ends the stream early; its partial body is not a feed.
    if (response.error.isEmpty() && stream.isError())
        return { {}, connectFailedText };

    return response;
}
