// The linear walk over XML text: the start tags with their depths and the attributes of each,
// as the framework's parser would see them.
#include "util/PluginXmlScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST (PluginXmlScan, ReportsTagsAndAttributesWithTheirDepth)
{
    const std::string text = "<?xml version=\"1.0\"?>\n<root a=\"1\" base64:b='2.AA'>"
                             "<!-- <skipped x=\"y\"/> --><child c = \"x>y\"/><child><leaf d=\"\"/></child></root>";

    std::vector<std::string> seen;
    PluginXmlScan::Visitor visitor;
    visitor.startTag = [&] (int depth, std::string_view name)
    {
        seen.push_back (std::to_string (depth) + " <" + std::string (name));
        return true;
    };
    visitor.attribute = [&] (int depth, std::string_view name, std::string_view value)
    {
        seen.push_back (std::to_string (depth) + " " + std::string (name) + "=" + std::string (value));
        return true;
    };

    EXPECT_TRUE (PluginXmlScan::scan (text.data(), text.size(), visitor));
    const std::vector<std::string> expected { "1 <root", "1 a=1", "1 base64:b=2.AA", "2 <child", "2 c=x>y",
                                              "2 <child", "3 <leaf", "3 d=" };
    EXPECT_EQ (seen, expected);

    // A callback that answers false ends the scan there.
    int tags = 0;
    visitor.attribute = nullptr;
    visitor.startTag = [&] (int, std::string_view) { return ++tags < 2; };
    EXPECT_FALSE (PluginXmlScan::scan (text.data(), text.size(), visitor));
    EXPECT_EQ (tags, 2);
}
