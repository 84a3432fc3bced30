#pragma once

// Where the update check goes: the update service (its feed lies at "/update/latest.json"
// below it) and the maker's web site, which a failed check offers instead of a product list.
// The build sets both (ZEL_UPDATE_ENDPOINT and ZEL_MAKER_WEBSITE in CMake); a check can be given
// other values, as the tests do for a local stand-in.

#include <juce_core/juce_core.h>

struct LoudnessUpdateConfig
{
    juce::String endpoint;
    juce::String webSite;

    // The values this build was configured with.
    static LoudnessUpdateConfig standard();

    // The feed's address: the endpoint without trailing slashes, then "/update/latest.json".
    juce::String feedAddress() const;
};
