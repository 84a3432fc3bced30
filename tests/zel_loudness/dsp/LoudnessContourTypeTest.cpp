#include "dsp/LoudnessContourTables.h"
#include "dsp/LoudnessContourType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
struct NameCase
{
    int type;
    const char* id;
    const char* name;
};

struct ParseCase
{
    const char* text;
    bool accepted;
    LoudnessContourType type;
};

// A reading of one curve: the response half at a frequency and level, to two decimals.
struct ResponseCase
{
    int type;
    float level;
    float frequency;
    float expected;
};

// Half a hundredth of a dB, and what a float adds to it.
constexpr float rounding = 0.0051f;
} // namespace

TEST (LoudnessContourType, IdentifiersAndNames)
{
    const NameCase cases[] = {
        { 0, "none", "None (Flat)" },
        { 1, "k-weighting", "K-weighting (LUFS)" },
        { 2, "ecma418", "ECMA-418 (Precise)" },
        { 3, "iso226-2003", "ISO 226:2003 (Modern)" },
        { 4, "iso226-2023", "ISO 226:2023 (Refined)" },
        { 5, "fletcher-munson", "Fletcher-Munson (Classic)" },
        { 6, "itu468", "ITU-R 468 (Broadcast)" },
        { 7, "a-weighting", "A-Weighting (Environmental)" },
        { 8, "c-weighting", "C-Weighting (High-SPL)" },
        { 9, "none", "Unknown" },
        { -1, "none", "Unknown" },
        { 1000, "none", "Unknown" },
    };

    for (const auto& c : cases)
    {
        EXPECT_STREQ (contourTypeId (c.type), c.id) << c.type;
        EXPECT_STREQ (loudnessContourTypeName (c.type), c.name) << c.type;
    }

    for (int type = 0; type < CONTOUR_TYPE_COUNT; ++type)
    {
        auto parsed = static_cast<LoudnessContourType> (-1);
        ASSERT_TRUE (parseContourType (contourTypeId (type), parsed)) << type;
        EXPECT_EQ (parsed, type);
    }
}

TEST (LoudnessContourType, ParsingNormalisesCaseBlanksAndUnderscores)
{
    const ParseCase cases[] = {
        { " ITU468 ", true, CONTOUR_TYPE_ITU468 },
        { "K_WEIGHTING", true, CONTOUR_TYPE_K_WEIGHTING },
        { "\tIso226_2023\n", true, CONTOUR_TYPE_ISO226_2023 },
        { "fletcher_munson", true, CONTOUR_TYPE_FLETCHER_MUNSON },
        { "ecma_418", true, CONTOUR_TYPE_ECMA418 },
        { "ECMA", true, CONTOUR_TYPE_ECMA418 },
        { "OFF", true, CONTOUR_TYPE_NONE },
        { "Off", true, CONTOUR_TYPE_NONE },
        { "flat", true, CONTOUR_TYPE_NONE },
        { "None", true, CONTOUR_TYPE_NONE },
        { "itu-468", false, CONTOUR_TYPE_C_WEIGHTING },
        { "k weighting", false, CONTOUR_TYPE_C_WEIGHTING },
        { "a-weighting-x", false, CONTOUR_TYPE_C_WEIGHTING },
        { "iso226", false, CONTOUR_TYPE_C_WEIGHTING },
        { "", false, CONTOUR_TYPE_C_WEIGHTING },
        { "   ", false, CONTOUR_TYPE_C_WEIGHTING },
    };

    for (const auto& c : cases)
    {
        auto type = CONTOUR_TYPE_C_WEIGHTING; // a refused text leaves it untouched
        EXPECT_EQ (parseContourType (c.text, type), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ (type, c.type) << '"' << c.text << '"';
    }
}

TEST (LoudnessContourType, OnlyTheEqualLoudnessContoursAreFIR)
{
    for (int type = -1; type <= CONTOUR_TYPE_COUNT; ++type)
        EXPECT_EQ (isFIRContourType (type), type >= 3 && type <= 5) << type;
}

TEST (LoudnessContourType, Grids)
{
    const auto* f = contourFrequencies();
    EXPECT_EQ (f[0], 20.0f);
    EXPECT_NEAR (f[1], 20.272198f, 1e-5f);
    EXPECT_NEAR (f[510], 19731.457f, 1e-2f);
    EXPECT_EQ (f[511], 20000.0f);

    for (int i = 1; i < contourFrequencyCount; ++i)
        EXPECT_NEAR (f[i] / f[i - 1], 1.013608f, 1e-5f) << i;

    for (int r = 0; r < contourLevelCount; ++r)
        EXPECT_EQ (contourLevels()[r], 20.0f + 10.0f * static_cast<float> (r));
}

TEST (LoudnessContourType, SegmentIndexClampsToTheFirstAndLastSegment)
{
    const float values[] = { 1.0f, 2.0f, 4.0f, 8.0f };
    const struct
    {
        float x;
        int index;
    } cases[] = {
        { -5.0f, 0 }, { 1.0f, 0 }, { 1.5f, 0 }, { 2.0f, 0 }, { 2.5f, 1 }, { 4.0f, 1 },
        { 7.9f, 2 }, { 8.0f, 2 }, { 9.0f, 2 }, { std::numeric_limits<float>::quiet_NaN(), 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (segmentIndex (values, 4, c.x), c.index) << c.x;
}

TEST (LoudnessContourType, ResponseReadingsOfEveryCurve)
{
    // The product's readings of each curve, to two decimals: the tables must give them to that
    // precision, also where a curve departs from its standard's textbook expression (above
    // 12.5 kHz, where ISO 226 defines no contour, and at the band edges of the filter curves).
    const ResponseCase cases[] = {
        { 1, 0, 20, -13.99f }, { 1, 0, 63, -3.38f }, { 1, 0, 250, -0.87f }, { 1, 0, 1000, 0.00f },
        { 1, 0, 4000, 3.26f }, { 1, 0, 10000, 3.33f }, { 1, 0, 20000, 3.33f },
        { 2, 0, 20, -22.28f }, { 2, 0, 63, -14.57f }, { 2, 0, 250, -5.68f }, { 2, 0, 1000, 0.09f },
        { 2, 0, 4000, 6.49f }, { 2, 0, 10000, -10.07f }, { 2, 0, 20000, -22.88f },
        { 6, 0, 20, -29.90f }, { 6, 0, 63, -23.90f }, { 6, 0, 250, -11.87f }, { 6, 0, 1000, 0.00f },
        { 6, 0, 4000, 10.50f }, { 6, 0, 10000, 8.05f }, { 6, 0, 20000, -11.70f },
        { 7, 0, 20, -50.40f }, { 7, 0, 63, -26.22f }, { 7, 0, 250, -8.68f }, { 7, 0, 1000, 0.00f },
        { 7, 0, 4000, 0.96f }, { 7, 0, 10000, -2.49f }, { 7, 0, 20000, -8.77f },
        { 8, 0, 20, -6.22f }, { 8, 0, 63, -0.82f }, { 8, 0, 250, 0.00f }, { 8, 0, 1000, 0.00f },
        { 8, 0, 4000, -0.83f }, { 8, 0, 10000, -4.41f }, { 8, 0, 20000, -10.70f },
        { 3, 20, 20, -69.57f }, { 3, 20, 63, -38.54f }, { 3, 20, 250, -11.98f }, { 3, 20, 1000, 0.00f },
        { 3, 20, 4000, 4.87f }, { 3, 20, 10000, -14.40f }, { 3, 20, 20000, -47.04f },
        { 3, 120, 20, -17.77f }, { 3, 120, 63, -2.84f }, { 3, 120, 250, 2.45f }, { 3, 120, 1000, 0.04f },
        { 3, 120, 4000, 0.38f }, { 3, 120, 10000, -8.62f }, { 3, 120, 20000, -3.69f },
        { 4, 20, 20, -65.83f }, { 4, 20, 63, -37.26f }, { 4, 20, 250, -12.05f }, { 4, 20, 1000, 0.00f },
        { 4, 20, 4000, 3.91f }, { 4, 20, 10000, -14.90f }, { 4, 20, 20000, -44.89f },
        { 5, 20, 20, -56.37f }, { 5, 20, 63, -39.35f }, { 5, 20, 250, -15.67f }, { 5, 20, 1000, -0.02f },
        { 5, 20, 4000, 5.53f }, { 5, 20, 10000, -9.68f }, { 5, 20, 20000, -26.05f },
        { 5, 120, 20, -7.96f }, { 5, 120, 63, -4.91f }, { 5, 120, 250, -2.97f }, { 5, 120, 1000, -0.03f },
        { 5, 120, 4000, 9.31f }, { 5, 120, 10000, -0.88f }, { 5, 120, 20000, -10.60f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (lookupContourResponse (c.type, false, c.frequency, c.level), c.expected, rounding)
            << contourTypeId (c.type) << " at " << c.frequency << " Hz, " << c.level << " phon";
}

TEST (LoudnessContourType, LookupsClampAndInterpolate)
{
    EXPECT_NEAR (lookupContourResponse (CONTOUR_TYPE_A_WEIGHTING, false, 20.0f, 0.0f), -50.40f, rounding);
    EXPECT_EQ (lookupContourResponse (CONTOUR_TYPE_A_WEIGHTING, false, 10.0f, 0.0f),
               lookupContourResponse (CONTOUR_TYPE_A_WEIGHTING, false, 20.0f, 0.0f));
    EXPECT_EQ (lookupContourResponse (CONTOUR_TYPE_A_WEIGHTING, false, 30000.0f, 0.0f),
               contourTables (CONTOUR_TYPE_A_WEIGHTING, false)[contourFrequencyCount - 1]);
    EXPECT_NEAR (lookupContourResponse (CONTOUR_TYPE_A_WEIGHTING, false, 1000.0f, 0.0f), 0.0f, 0.005f);
    EXPECT_NEAR (lookupContourGain (CONTOUR_TYPE_A_WEIGHTING, false, 1000.0f, 0.0f), 1.0, 1e-3);
    EXPECT_NEAR (lookupContourGain (CONTOUR_TYPE_A_WEIGHTING, false, 100.0f, 0.0f),
                 std::pow (10.0, lookupContourResponse (CONTOUR_TYPE_A_WEIGHTING, false, 100.0f, 0.0f) / 20.0), 1e-12);

    // Linear in dB over log frequency between two grid points.
    const auto* f = contourFrequencies();
    const auto* row = contourTables (CONTOUR_TYPE_C_WEIGHTING, false);
    const auto between = std::sqrt (f[100] * f[101]);
    EXPECT_NEAR (lookupContourRow (row, between), 0.5f * (row[100] + row[101]), 1e-4f);
    EXPECT_EQ (lookupContourRow (row, f[300]), row[300]);

    // Level: clamped to 20..120 phon, linear between rows.
    const auto* table = contourTables (CONTOUR_TYPE_ISO226_2003, false);
    const auto* row20 = table;
    const auto* row30 = table + contourFrequencyCount;
    const auto* row120 = table + 10 * contourFrequencyCount;
    EXPECT_EQ (lookupContourResponse (3, false, 20.0f, 15.0f), row20[0]);
    EXPECT_NEAR (lookupContourResponse (3, false, 20.0f, 15.0f), -69.57f, rounding);
    EXPECT_NEAR (lookupContourResponse (3, false, 20.0f, 25.0f), 0.5f * (row20[0] + row30[0]), 1e-4f);
    EXPECT_EQ (lookupContourResponse (3, false, 20.0f, 125.0f), row120[0]);
    EXPECT_NEAR (lookupContourTable (3, table, 500.0f, 87.0f),
                 0.3f * lookupContourRow (table + 6 * contourFrequencyCount, 500.0f)
                     + 0.7f * lookupContourRow (table + 7 * contourFrequencyCount, 500.0f),
                 1e-4f);

    // The level-independent types ignore the level.
    EXPECT_EQ (lookupContourResponse (CONTOUR_TYPE_K_WEIGHTING, false, 63.0f, 20.0f),
               lookupContourResponse (CONTOUR_TYPE_K_WEIGHTING, false, 63.0f, 120.0f));
}

TEST (LoudnessContourType, TableHalves)
{
    for (bool alternate : { false, true })
    {
        for (int i = 0; i < contourFrequencyCount; ++i)
            ASSERT_EQ (contourTables (CONTOUR_TYPE_NONE, alternate)[i], 0.0f);

        // Unknown types read as flat.
        EXPECT_EQ (contourTables (9, alternate), contourTables (CONTOUR_TYPE_NONE, alternate));
        EXPECT_EQ (contourTables (-1, alternate), contourTables (CONTOUR_TYPE_NONE, alternate));
        EXPECT_EQ (lookupContourResponse (42, alternate, 100.0f, 83.0f), 0.0f);
    }

    const auto* c = contourTables (CONTOUR_TYPE_C_WEIGHTING, false);
    const auto* cAlternate = contourTables (CONTOUR_TYPE_C_WEIGHTING, true);
    for (int i = 0; i < contourFrequencyCount; ++i)
        ASSERT_EQ (cAlternate[i], -c[i]) << i;

    // Every half of every type is a distinct, finite table.
    for (int type = 1; type < CONTOUR_TYPE_COUNT; ++type)
    {
        EXPECT_NE (contourTables (type, false), contourTables (type, true)) << type;
        const int rows = isFIRContourType (type) ? contourLevelCount : 1;

        for (bool alternate : { false, true })
            for (int i = 0; i < rows * contourFrequencyCount; ++i)
                ASSERT_TRUE (std::isfinite (contourTables (type, alternate)[i])) << type << ", " << i;
    }

    // The K-weighting counter-curve rises where the response falls, at a smaller size than the
    // mirrored response (+13.99 / -3.33 dB).
    EXPECT_NEAR (lookupContourResponse (CONTOUR_TYPE_K_WEIGHTING, true, 20.0f, 0.0f), 9.32f, rounding);
    EXPECT_NEAR (lookupContourResponse (CONTOUR_TYPE_K_WEIGHTING, true, 20000.0f, 0.0f), -2.72f, rounding);

    // Every other counter-curve but C-weighting's is the negated response at that smaller size:
    // at the grid's ends the K-weighting sizes, between them never the full mirror.
    const auto* k = contourTables (CONTOUR_TYPE_K_WEIGHTING, false);
    const auto* kAlternate = contourTables (CONTOUR_TYPE_K_WEIGHTING, true);
    const double lowSize = -kAlternate[0] / k[0];
    const double highSize = -kAlternate[contourFrequencyCount - 1] / k[contourFrequencyCount - 1];
    ASSERT_LT (lowSize, 1.0);
    ASSERT_LT (highSize, 1.0);

    for (const int type : { CONTOUR_TYPE_ECMA418, CONTOUR_TYPE_ISO226_2003, CONTOUR_TYPE_ISO226_2023,
                            CONTOUR_TYPE_FLETCHER_MUNSON, CONTOUR_TYPE_ITU468, CONTOUR_TYPE_A_WEIGHTING })
    {
        const int rows = isFIRContourType (type) ? contourLevelCount : 1;
        const auto* response = contourTables (type, false);
        const auto* alternate = contourTables (type, true);

        for (int r = 0; r < rows; ++r)
        {
            const auto* row = response + r * contourFrequencyCount;
            const auto* counter = alternate + r * contourFrequencyCount;
            EXPECT_NEAR (counter[0], -lowSize * row[0], 1.0e-3) << type << ", row " << r;
            EXPECT_NEAR (counter[contourFrequencyCount - 1], -highSize * row[contourFrequencyCount - 1], 1.0e-3)
                << type << ", row " << r;

            for (int i = 0; i < contourFrequencyCount; ++i)
            {
                ASSERT_LE (std::abs (counter[i]), std::abs (row[i])) << type << ", row " << r << ", " << i;
                ASSERT_LE (counter[i] * row[i], 0.0f) << type << ", row " << r << ", " << i;
                if (std::abs (row[i]) > 1.0f)
                {
                    ASSERT_LT (std::abs (counter[i]), std::abs (row[i]) * 0.9f) << type << ", row " << r << ", " << i;
                }
            }
        }
    }
}

TEST (LoudnessContourType, ReferenceSplReadsTheSettingsObject)
{
    auto* object = new juce::DynamicObject();
    const juce::var settings (object);
    EXPECT_EQ (readReferenceSpl (settings), 83.0);

    object->setProperty ("spl", 90);
    EXPECT_EQ (readReferenceSpl (settings), 90.0);

    object->setProperty ("spl", 79.5);
    EXPECT_EQ (readReferenceSpl (settings), 79.5);

    object->setProperty ("spl", std::numeric_limits<double>::infinity());
    EXPECT_EQ (readReferenceSpl (settings), 83.0);

    object->setProperty ("spl", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (readReferenceSpl (settings), 83.0);

    EXPECT_EQ (readReferenceSpl (juce::var()), 83.0);
    EXPECT_EQ (readReferenceSpl (juce::JSON::parse ("{\"spl\": 85}")), 85.0);
}
