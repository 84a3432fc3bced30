/*
 * Runs the update feed check on the real parser and then on five parsers that each spoil one
 * thing, to show that the check names every such fault. The faulty ones call the real parser first
 * and change one part of its result, so the check gets as far as the step they aim at.
 */
#include "PluginTests/PluginTestUpdateFeed.h"

#include "SuiteFailure.h"

#include <gtest/gtest.h>

namespace
{
LoudnessUpdateFeed parse (const juce::String& text)
{
    return LoudnessUpdateFeed::parseFeed (text);
}

// Every entry becomes a product, whatever its members hold.
LoudnessUpdateFeed acceptEverything (const juce::String& text)
{
    auto feed = parse (text);
    feed.products.clear();

    // Text that is no JSON, or has no such member, gives an empty value here. Its getArray returns
    // null, so the loop is skipped and the list stays empty.
    const auto list = juce::JSON::parse (text).getProperty ("projects", {});

    if (const auto* projects = list.getArray())
        for (const auto& entry : *projects)
            feed.products.push_back ({ entry["name"].toString(), entry["version"].toString(), entry["download"].toString() });

    return feed;
}

LoudnessUpdateFeed neverFails (const juce::String& text)
{
    auto feed = parse (text);
    // An empty error means success to the check, so invalid text now seems to have been parsed.
    feed.error.clear();
    return feed;
}

LoudnessUpdateFeed lowerCaseNames (const juce::String& text)
{
    auto feed = parse (text);
    for (auto& p : feed.products)
        p.name = p.name.toLowerCase();
    return feed;
}

LoudnessUpdateFeed withoutTrailingSlash (const juce::String& text)
{
    auto feed = parse (text);
    // An address without a slash at its end passes unchanged, so this fault shows only because the
    // check uses one that has it.
    for (auto& p : feed.products)
        p.download = p.download.trimCharactersAtEnd ("/");
    return feed;
}

LoudnessUpdateFeed failsOnEmptyObjectOnlyAsInvalid (const juce::String& text)
{
    auto feed = parse (text);
    // Only this exact text is let through. Other invalid input still fails, which carries the
    // check past its invalid JSON step to the one about the missing list.
    if (text == "{}")
        feed.error.clear();
    return feed;
}
} // namespace

TEST (PluginTestUpdateFeedTest, TheParserPassesTheCheck)
{
    const auto failure = runSuiteCheck (&PluginTestUpdateFeed::run);
    EXPECT_FALSE (failure.failed) << failure.what;
}

TEST (PluginTestUpdateFeedTest, ParserFaultsAreReportedWithTheirText)
{
    const struct
    {
        const char* name;
        PluginTestUpdateFeed::Parser parser;
        const char* message;
    } cases[] = {
        { "malformed entry kept", acceptEverything, "expected malformed update entries to be ignored" },
        { "name changed", lowerCaseNames, "expected the update product name to be retained" },
        { "address changed", withoutTrailingSlash, "expected the update download URL to be retained" },
        { "invalid text accepted", neverFails, "expected invalid update JSON to fail" },
        { "missing list accepted", failsOnEmptyObjectOnlyAsInvalid, "expected an update feed without a product list to fail" },
    };

    for (const auto& c : cases)
    {
        const auto failure = runSuiteCheck ([&] { PluginTestUpdateFeed::checkParser (c.parser); });
        // The check stops at its first failed step, so an equal message also proves that the
        // earlier steps passed.
        EXPECT_EQ (failure.what, c.message) << c.name;
    }
}
