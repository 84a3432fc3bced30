// The linear walk over XML text: the start tags with their depths and the attributes of each,
// as the framework's parser would see them.
#include "util/PluginXmlScan.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Every start tag and attribute the scan reports, as "depth <name" and "depth name=value".
struct Recorder
{
    Recorder()
    {
        visitor.startTag = [this] (int depth, std::string_view name)
        {
            seen.push_back (std::to_string (depth) + " <" + std::string (name));
            return true;
        };
        visitor.attribute = [this] (int depth, std::string_view name, std::string_view value)
        {
            seen.push_back (std::to_string (depth) + " " + std::string (name) + "=" + std::string (value));
            return true;
        };
    }

    bool scan (const std::string& text) { return PluginXmlScan::scan (text.data(), text.size(), visitor); }

    std::vector<std::string> seen;
    PluginXmlScan::Visitor visitor;
};
} // namespace

TEST (PluginXmlScan, ReportsTagsAndAttributesWithTheirDepth)
{
    const std::string text = "<?xml version=\"1.0\"?>\n<root a=\"1\" base64:b='2.AA'>"
                             "<!-- <skipped x=\"y\"/> --><child c = \"x>y\"/><child><leaf d=\"\"/></child></root>";

    Recorder recorder;
    EXPECT_TRUE (recorder.scan (text));
    const std::vector<std::string> expected { "1 <root", "1 a=1", "1 base64:b=2.AA", "2 <child", "2 c=x>y",
                                              "2 <child", "3 <leaf", "3 d=" };
    EXPECT_EQ (recorder.seen, expected);

    // A callback that answers false ends the scan there.
    int tags = 0;
    auto& visitor = recorder.visitor;
    visitor.attribute = nullptr;
    visitor.startTag = [&] (int, std::string_view) { return ++tags < 2; };
    EXPECT_FALSE (PluginXmlScan::scan (text.data(), text.size(), visitor));
    EXPECT_EQ (tags, 2);
}

TEST (PluginXmlScan, FindsTheAttributesTheFrameworksParserMakesOfDamagedTags)
{
    struct Case
    {
        std::string text;
        std::vector<std::string> expected;
    };

    const Case cases[] {
        // The broken reference takes the quote after it, and the value runs on to the next one.
        { "<r a=\"&#x\" b=\"/>", { "1 <r", "1 a=&#x\" b=" } },
        // A character no tag holds ends the element; what follows it is text up to the next tag.
        { "<r><s {x=\"1\"/><t y=\"2\"/></r>", { "1 <r", "2 <s", "2 <t", "2 y=2" } },
        { "<r <!-- a=\"1\" --> b=\"2\"/>", { "1 <r", "1 b=2" } },
    };

    for (const auto& c : cases)
    {
        Recorder recorder;
        EXPECT_TRUE (recorder.scan (c.text)) << c.text;
        EXPECT_EQ (recorder.seen, c.expected) << c.text;
    }

    // Where the parser gets through, it made the same attributes.
    for (const auto* text : { "<r a=\"&#x\" b=\"/>", "<r <!-- a=\"1\" --> b=\"2\"/>" })
    {
        const auto parsed = juce::parseXML (text);
        ASSERT_NE (nullptr, parsed) << text;
        EXPECT_EQ (1, parsed->getNumAttributes()) << text;
    }
}
