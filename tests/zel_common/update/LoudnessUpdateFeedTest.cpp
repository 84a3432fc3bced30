/*
 * Feeds literal texts to the update feed parser and to its address filter and checks what comes
 * out. parseFeed fails at two levels: a document of the wrong shape sets the error text and yields
 * no products, while an unusable entry inside a good list is dropped without an error.
 * isSecureAddress is tested on its own, and the same demand for https and a host shows in the
 * entries that parseFeed drops.
 */
#include "update/LoudnessUpdateFeed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> namesOf (const LoudnessUpdateFeed& feed)
{
    std::vector<std::string> names;
    // Keeps the feed's order, so one comparison of the whole vector checks both which entries
    // survived and their sequence.
    for (const auto& p : feed.products)
        names.push_back (p.name.toStdString());
    return names;
}
} // namespace

TEST (LoudnessUpdateFeedTest, WellFormedEntriesAreKeptUnchangedInOrder)
{
    const auto feed = LoudnessUpdateFeed::parseFeed (R"({ "projects": [
        { "name": "Vantorin", "version": "1.2.3", "download": "https://updates.example.com/download/", "extra": 1 },
        { "name": "Other Tool", "version": "0.9", "download": "https://updates.example.com/other" } ],
        "comment": "ignored" })");

    EXPECT_TRUE (feed.error.isEmpty());
    // Asserted, not just expected: the indexing below would read past the end of a shorter list.
    ASSERT_EQ (feed.products.size(), 2u);
    EXPECT_EQ (feed.products[0].name, "Vantorin");
    EXPECT_EQ (feed.products[0].version, "1.2.3");
    EXPECT_EQ (feed.products[0].download, "https://updates.example.com/download/");
    EXPECT_EQ (feed.products[1].name, "Other Tool");
}

TEST (LoudnessUpdateFeedTest, EntriesWithoutThreeStringsAreSkipped)
{
    // Eight of the ten entries each break one rule: a wrong type, a missing member, another scheme
    // or an empty host. The two good ones stand after bad ones, so parsing has to go on past a
    // rejected entry.
    const auto feed = LoudnessUpdateFeed::parseFeed (R"({ "projects": [
        { "name": 42, "version": "1.0", "download": "https://x/" },
        { "name": "no download", "version": "1.0" },
        { "name": "number version", "version": 2, "download": "https://x/" },
        "not an object",
        { "name": "kept", "version": "1.0", "download": "https://x/" },
        { "name": "plain http", "version": "1.0", "download": "http://x/" },
        { "name": "local file", "version": "1.0", "download": "file:///etc/passwd" },
        { "name": "custom scheme", "version": "1.0", "download": "zel-update://run" },
        { "name": "no host", "version": "1.0", "download": "https:///etc/passwd" },
        { "name": "upper case scheme", "version": "1.0", "download": "HTTPS://x/" } ] })");

    EXPECT_TRUE (feed.error.isEmpty());
    EXPECT_EQ (namesOf (feed), (std::vector<std::string> { "kept", "upper case scheme" }));
}

TEST (LoudnessUpdateFeedTest, OnlyHttpsAddressesWithAHostAreSecure)
{
    const struct
    {
        const char* address;
        bool secure;
    } cases[] = {
        { "https://updates.example.com/update/latest.json", true },
        { "Https://x", true },
        { "https://", false },
        { "https:///path", false },
        { "http://updates.example.com", false },
        { "file:///tmp/feed.json", false },
        { " https://x", false },
        { "updates.example.com", false },
        { "", false },
        // The address goes to the browser: nothing a shell would read.
        { "https://x/$(touch marker)", false },
        { "https://x/`touch marker`", false },
        { "https://x/\"; touch marker; \"", false },
        { "https://x/a b", false },
        { "https://user@x/", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LoudnessUpdateFeed::isSecureAddress (c.address), c.secure) << c.address;
}

TEST (LoudnessUpdateFeedTest, UnusableFeedsGiveTheirErrorAndNoProducts)
{
    // The first three rows are not a JSON object at all, a bare array included. The last three are
    // objects whose "projects" is absent or not an array, which has its own message.
    const struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        { "not json", "The update service returned invalid data." },
        { "", "The update service returned invalid data." },
        { R"([ { "name": "a", "version": "1", "download": "d" } ])", "The update service returned invalid data." },
        { "{}", "The update service did not return a product list." },
        { R"({ "projects": { "name": "a" } })", "The update service did not return a product list." },
        { R"({ "projects": "none" })", "The update service did not return a product list." },
    };

    for (const auto& c : cases)
    {
        const auto feed = LoudnessUpdateFeed::parseFeed (c.text);
        EXPECT_EQ (feed.error, c.error) << c.text;
        EXPECT_TRUE (feed.products.empty()) << c.text;
    }
}

TEST (LoudnessUpdateFeedTest, AnEmptyListIsASuccessWithoutProducts)
{
    // Unlike "{}", the list is present here. Products are empty in both cases, so only the error
    // tells an empty list from a failed feed.
    const auto feed = LoudnessUpdateFeed::parseFeed (R"({ "projects": [] })");
    EXPECT_TRUE (feed.error.isEmpty());
    EXPECT_TRUE (feed.products.empty());
}
