/*
 * Turns the service's JSON text into a product list or an error text, never both. A document of
 * the wrong shape ends the parse with the error set, while an unusable entry is only left out, so
 * a feed whose entries all fail gives an empty list and an empty error.
 */
#include "update/LoudnessUpdateFeed.h"

#include "util/PluginLinkOpener.h"
#include "util/PluginNestingLimit.h"

LoudnessUpdateFeed LoudnessUpdateFeed::parseFeed (const juce::String& text)
{
    LoudnessUpdateFeed feed;
    const auto parsed = PluginNestingLimit::parseJson (text);

    // The framework counts an array as an object too; only a JSON object is a feed.
    if (parsed.getDynamicObject() == nullptr)
    {
        feed.error = "The update service returned invalid data.";
        return feed;
    }

    const auto list = parsed.getProperty ("projects", {});
    const auto* projects = list.getArray();

    if (projects == nullptr)
    {
        feed.error = "The update service did not return a product list.";
        return feed;
    }

    for (const auto& entry : *projects)
    {
        const auto name = entry.getProperty ("name", {});
        const auto version = entry.getProperty ("version", {});
        const auto download = entry.getProperty ("download", {});

        // A missing member comes back as a void value, which is not a string, so absence and a
        // wrong type fail the same test: a version given as the number 1.2 drops its entry.
        if (name.isString() && version.isString() && download.isString() && isSecureAddress (download.toString()))
            feed.products.push_back ({ name.toString(), version.toString(), download.toString() });
    }

    return feed;
}

bool LoudnessUpdateFeed::isSecureAddress (const juce::String& address)
{
    return PluginLinkOpener::isSafeAddress (address);
}
