#include "dsp/SplValue.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct ListCase
{
    const char* what;
    const char* json;
    std::vector<SplValue> expected;
};
} // namespace

TEST (SplValue, ParseSplValues)
{
    const ListCase cases[] = {
        { "built-in resource", R"({ "spl": [] })", {} },
        { "not JSON", "spl: 79", {} },
        { "empty text", "", {} },
        { "no spl key", R"({ "levels": [ { "name": "a", "spl": 1 } ] })", {} },
        { "spl not an array", R"({ "spl": { "name": "a", "spl": 1 } })", {} },
        { "root not an object", R"([ { "name": "a", "spl": 1 } ])", {} },
        { "names, empty names and missing levels",
          R"({ "spl": [ { "name": "Cinema", "spl": 79 }, { "name": "", "spl": 85 }, { "name": "Home" } ] })",
          { { "Cinema", 79.0 }, { "Home", 83.0 } } },
        { "elements that are not objects are skipped",
          R"({ "spl": [ 5, "x", null, { "spl": 70 }, { "name": "Broadcast", "spl": 85.5 } ] })",
          { { "Broadcast", 85.5 } } },
        { "order is kept", R"({ "spl": [ { "name": "b", "spl": 2 }, { "name": "a", "spl": 1 } ] })",
          { { "b", 2.0 }, { "a", 1.0 } } },
    };

    for (const auto& c : cases)
    {
        const auto values = parseSplValues (c.json);
        ASSERT_EQ (values.size(), c.expected.size()) << c.what;

        for (std::size_t i = 0; i < values.size(); ++i)
        {
            EXPECT_EQ (values[i].name, c.expected[i].name) << c.what;
            EXPECT_EQ (values[i].spl, c.expected[i].spl) << c.what;
        }
    }
}
