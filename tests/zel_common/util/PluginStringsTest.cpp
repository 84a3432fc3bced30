#include "util/PluginStrings.h"

#include <gtest/gtest.h>

namespace
{
struct ParseCase
{
    const char* text;
    double value;
};

struct FormatCase
{
    double value;
    const char* text;
};
} // namespace

TEST (PluginStrings, ParseTimeNeedsThreeFieldsOfAtMostTwoDigits)
{
    const ParseCase cases[] = {
        { "1:02:03", 3723.0 },
        { "01:02:03", 3723.0 },
        { "00:00:00", 0.0 },
        { "99:59:59", 359999.0 },
        { "10:00:00 and more", 36000.0 },
        { "123:00:00", 0.0 }, // the third digit stands where the colon belongs
        { "12:34", 0.0 },
        { "12:34:", 0.0 },
        { "", 0.0 },
        { "noon", 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PluginStrings::parseTime (c.text), c.value) << c.text;
}

TEST (PluginStrings, ParseRatioReadsTheNumberInFrontOfTheColon)
{
    const ParseCase cases[] = {
        { "3:1", 3.0 }, { "4.00:1", 4.0 }, { "2.5", 2.5 }, { "20", 20.0 }, { "word", 0.0 }, { "", 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PluginStrings::parseRatio (c.text), c.value) << c.text;
}

TEST (PluginStrings, ParseInverseRatioReadsTheNumberAfterOneColon)
{
    const ParseCase cases[] = {
        { "1:8", 8.0 },
        { "1:4.00", 4.0 },
        { "6", 6.0 },
        { "1.5", 1.5 }, // starts like "1:" but is a plain number
        { "word", 0.0 },
        { "", 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PluginStrings::parseInverseRatio (c.text), c.value) << c.text;
}

TEST (PluginStrings, RatioTextsHaveTwoDecimalsAndReadBack)
{
    const FormatCase ratios[] = { { 4.0, "4.00:1" }, { 1.5, "1.50:1" }, { 10.0, "10.00:1" }, { 3.14159, "3.14:1" } };
    for (const auto& c : ratios)
        EXPECT_EQ (PluginStrings::ratioText (c.value), c.text) << c.value;

    const FormatCase inverse[] = { { 4.0, "1:4.00" }, { 8.5, "1:8.50" }, { 1.0, "1:1.00" } };
    for (const auto& c : inverse)
        EXPECT_EQ (PluginStrings::inverseRatioText (c.value), c.text) << c.value;

    for (double value : { 1.0, 2.5, 8.0, 20.0 })
    {
        EXPECT_EQ (PluginStrings::parseRatio (PluginStrings::ratioText (value)), value);
        EXPECT_EQ (PluginStrings::parseInverseRatio (PluginStrings::inverseRatioText (value)), value);
    }
}

TEST (PluginStrings, IntegerTextTruncatesTowardZero)
{
    const FormatCase cases[] = {
        { 3.9, "3" }, { -3.9, "-3" }, { -0.5, "0" }, { 0.0, "0" }, { 12345.0, "12345" }, { 3000000000.0, "3000000000" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PluginStrings::integerText (c.value), c.text) << c.value;
}

TEST (PluginStrings, FormatTimeDropsFractionsAndPadsEveryField)
{
    const FormatCase cases[] = {
        { 3725.9, "01:02:05" },
        { 360000.0, "100:00:00" },
        { 59.99, "00:00:59" },
        { 0.0, "00:00:00" },
        { 3600.0, "01:00:00" },
        { 86399.5, "23:59:59" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PluginStrings::formatTime (c.value), c.text) << c.value;
}
