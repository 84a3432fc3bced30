#pragma once

// Where the update check goes: the update service (its feed lies at "/update/latest.json"
// below it) and the maker's web site, which a failed check offers instead of a product list;
// also the documentation site that the About and Update pages link to beside the web site.
// The build sets all three (ZEL_UPDATE_ENDPOINT, ZEL_MAKER_WEBSITE and ZEL_DOCUMENTATION_SITE in
// CMake); a check can be given other values, as the tests do for a local stand-in.

#include <juce_core/juce_core.h>

struct LoudnessUpdateConfig
{
    juce::String endpoint;
    juce::String webSite;
    juce::String documentationSite;

    // The values this build was configured with.
    static LoudnessUpdateConfig standard();

    // The feed's address: the endpoint without trailing slashes, then "/update/latest.json".
    juce::String feedAddress() const;
};
