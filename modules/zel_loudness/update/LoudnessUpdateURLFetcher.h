#pragma once

// The update feed over the network: one HTTPS GET through the framework's web stream (the
// parameters in the address), with the connection time-out of the limits and no redirect
// followed; a redirect's own body is read like any other. An address that is not https is
// refused before anything connects, so neither a local file nor plain HTTP is ever read.

#include "update/LoudnessUpdateFetcher.h"

class LoudnessUpdateURLFetcher : public LoudnessUpdateFetcher
{
public:
    Response fetch (const juce::String& address, const Limits& limits, const ShouldExit& shouldExit) override;
};
