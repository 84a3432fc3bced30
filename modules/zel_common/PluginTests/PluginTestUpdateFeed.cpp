/*
 * Feeds fixed JSON texts to an update feed parser and checks what comes back. The parser is passed
 * in as a function, so run uses the real one while checkParser works with a different one just as
 * well; no state is shared between calls.
 */
#include "PluginTests/PluginTestUpdateFeed.h"

#include "PluginTests/PluginTest.h"
#include "PluginTests/PluginTests.h"

juce::String PluginTestUpdateFeed::feedText()
{
    // The second entry has the same fields and a valid download, so only its numeric name sets it
    // apart as malformed.
    return juce::String (R"({"projects":[{"name":")") + productName + R"(","version":"1.2.3","download":")" + download
           + R"("},{"name":42,"version":"ignored","download":")" + download + R"("}]})";
}

void PluginTestUpdateFeed::run()
{
    checkParser ([] (const juce::String& text) { return LoudnessUpdateFeed::parseFeed (text); });
}

void PluginTestUpdateFeed::checkParser (const Parser& parse)
{
    const auto feed = parse (feedText());
    PluginTest::check (feed.error.isEmpty(), "expected a valid update feed to parse");
    // Must come before the call of front(), which is undefined on an empty container.
    PluginTest::check (feed.products.size() == 1, "expected malformed update entries to be ignored");

    const auto& product = feed.products.front();
    PluginTest::check (product.name == productName, "expected the update product name to be retained");
    PluginTest::check (product.version == "1.2.3", "expected the update version to be retained");
    PluginTest::check (product.download == download, "expected the update download URL to be retained");

    const auto invalid = parse ("not json");
    const auto withoutList = parse ("{}");
    PluginTest::check (invalid.error.isNotEmpty(), "expected invalid update JSON to fail");
    PluginTest::check (withoutList.error.isNotEmpty(), "expected an update feed without a product list to fail");
}

//==================================================================================================
void PluginTest::queueUpdateTests (PluginTests* tests)
{
    tests->queueTest ("ZEL Common", "Common update feed parsing", [] { PluginTestUpdateFeed::run(); }, true);
}
