#pragma once

// The update feed over the network: one HTTPS GET through the framework's web stream (the
// parameters in the address), with the connection time-out of the limits and no redirect
// followed; a redirect's own body is read like any other. An address that is not https is
// refused before anything connects, so neither a local file nor plain HTTP is ever read.
// The time limit also ends a connect or read that would never return by itself: a watcher
// cancels the stream once the limit has passed.

#include "update/LoudnessUpdateFetcher.h"

class LoudnessUpdateURLFetcher : public LoudnessUpdateFetcher
{
public:
    Response fetch (const juce::String& address, const Limits& limits, const ShouldExit& shouldExit) override;
};
