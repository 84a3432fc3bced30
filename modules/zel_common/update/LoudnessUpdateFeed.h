#pragma once

// What the update service's feed lists: one entry per product with its latest version and where
// to download it, or an error text when the feed could not be used. The feed is a JSON object
// whose "projects" array holds objects with the string members "name", "version" and
// "download"; entries without all three as strings are skipped, other members are ignored.
// A download address is shown as a link that opens in the browser, so an entry whose address
// is not a plain https address (PluginLinkOpener::isSafeAddress: no file:, custom schemes or
// plain http, nothing a shell would read) is skipped as malformed too. A feed nested deeper than
// PluginNestingLimit allows is invalid data.

#include <juce_core/juce_core.h>

#include <vector>

struct LoudnessUpdateFeed
{
    struct Product
    {
        juce::String name;
        juce::String version;
        juce::String download;
    };

    std::vector<Product> products;
    juce::String error; // empty on success

    // Reads a feed from the service's response text. Keeps no state, so any thread may call it.
    static LoudnessUpdateFeed parseFeed (const juce::String& text);

    // PluginLinkOpener::isSafeAddress: "https://host..." (the scheme in any case) and only the
    // characters that grammar allows.
    static bool isSecureAddress (const juce::String& address);
};
