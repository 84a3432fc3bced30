/*
 * Pins down the plain record that a weighted loudness analysis leaves behind, together with the
 * free functions for percentiles, level spread, LUFS conversion and contour names. The JSON and
 * validity tests start from one known-good record, change a field or a property, and look at what
 * isValid, toJson or fromJson make of it. The reader either returns true with an empty message and
 * a filled record, or returns false with a specific message and leaves the caller's record alone.
 * Minus infinity stands for a level that does not exist; for the integrated loudness it becomes an
 * absent property in JSON.
 */
#include "dsp/WeightedLevelAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();

// The levels are in the order that isValid asks for, and the distribution level is the midpoint of
// the two percentile levels: (-31.25 + -12.125) / 2 = -21.6875. The levels and the integrated
// loudness are binary fractions, so float and double hold them exactly. Tests that break one field
// rely on the other fields being acceptable here.
WeightedLevelAnalysis validRecord()
{
    WeightedLevelAnalysis r;
    r.contour = 2;
    r.windowSeconds = 0.4;
    r.hopSeconds = 0.1;
    r.lowerPercentile = 0.1;
    r.upperPercentile = 0.95;
    r.absoluteGateDb = -70.0;
    r.lowerPercentileLevelDb = -31.25;
    r.upperPercentileLevelDb = -12.125;
    r.distributionLevelDb = -21.6875;
    r.integratedLufs = -18.5f;
    r.momentaryMeasurementCount = 97;
    return r;
}

// Compares for exact equality, not nearness, so one rounded bit in a round trip fails. Minus
// infinity equals itself and passes, but a NaN field would fail even if both records had it.
void expectSameRecord (const WeightedLevelAnalysis& a, const WeightedLevelAnalysis& b)
{
    EXPECT_EQ (a.contour, b.contour);
    EXPECT_EQ (a.windowSeconds, b.windowSeconds);
    EXPECT_EQ (a.hopSeconds, b.hopSeconds);
    EXPECT_EQ (a.lowerPercentile, b.lowerPercentile);
    EXPECT_EQ (a.upperPercentile, b.upperPercentile);
    EXPECT_EQ (a.absoluteGateDb, b.absoluteGateDb);
    EXPECT_EQ (a.distributionLevelDb, b.distributionLevelDb);
    EXPECT_EQ (a.lowerPercentileLevelDb, b.lowerPercentileLevelDb);
    EXPECT_EQ (a.upperPercentileLevelDb, b.upperPercentileLevelDb);
    EXPECT_EQ (a.integratedLufs, b.integratedLufs);
    EXPECT_EQ (a.momentaryMeasurementCount, b.momentaryMeasurementCount);
}

// Copies of a JSON object share it; these edit a deep copy.
juce::var withProperty (const juce::var& json, const char* key, const juce::var& value)
{
    auto copy = json.clone();
    // An existing key keeps its place and gets the new value; a new key is appended. The json
    // passed in has to hold an object, because getDynamicObject gives a null pointer for other
    // kinds of var.
    copy.getDynamicObject()->setProperty (key, value);
    return copy;
}

juce::var withoutProperty (const juce::var& json, const char* key)
{
    auto copy = json.clone();
    copy.getDynamicObject()->removeProperty (key);
    return copy;
}
} // namespace

// A default record holds minus infinity and a count of 0 instead of zeros for the levels, since 0
// dB would be a real, very loud reading. It is not valid until an analysis or the reader fills it.
TEST (WeightedLevelAnalysis, StartsWithoutLevels)
{
    const WeightedLevelAnalysis r;
    EXPECT_EQ (r.distributionLevelDb, -inf);
    EXPECT_EQ (r.lowerPercentileLevelDb, -inf);
    EXPECT_EQ (r.upperPercentileLevelDb, -inf);
    EXPECT_EQ (r.momentaryMeasurementCount, 0);
    EXPECT_FALSE (r.isValid());
}

// The expected values follow from rank = p * (n - 1) with linear interpolation between neighbours.
// With 11 levels, 0.95 gives rank 9.5, halfway between 10 and 11, so 10.5; 0.25 gives rank 2.5, so
// 3.5. Fractions outside 0 to 1 are clamped: -0.5 reads the lowest level and 3.0 the highest.
TEST (WeightedLevelAnalysis, PercentilesInterpolateBetweenSortedLevels)
{
    const std::vector<double> levels { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };

    struct Case
    {
        double p, expected;
    };

    const Case cases[] = { { 0.1, 2.0 }, { 0.95, 10.5 }, { 0.0, 1.0 }, { 1.0, 11.0 },
                           { 0.5, 6.0 }, { -0.5, 1.0 },  { 3.0, 11.0 }, { 0.25, 3.5 } };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (percentileOfSortedLevels (levels, c.p), c.expected) << c.p;

    // The midpoint of two percentiles, (2.0 + 10.5) / 2 = 6.25, is the formula behind the
    // distribution level.
    EXPECT_DOUBLE_EQ ((percentileOfSortedLevels (levels, 0.1) + percentileOfSortedLevels (levels, 0.95)) / 2.0, 6.25);
    // An empty list gives minus infinity and a lone level is returned as it is, even for 0.9. A
    // NaN fraction has to come out as NaN; it must not be clamped or turned into an index.
    EXPECT_EQ (percentileOfSortedLevels ({}, 0.5), -inf);
    EXPECT_DOUBLE_EQ (percentileOfSortedLevels ({ -7.5 }, 0.9), -7.5);
    EXPECT_TRUE (std::isnan (percentileOfSortedLevels (levels, std::nan (""))));
}

TEST (WeightedLevelAnalysis, SpreadAndLoudnessHelpers)
{
    // The spread is upper minus lower, -12.5 - (-30.0) = 17.5. An infinite or NaN end gives 0.0,
    // so a record without levels does not produce an infinite spread.
    EXPECT_DOUBLE_EQ (levelSpread (-30.0, -12.5), 17.5);
    EXPECT_EQ (levelSpread (-inf, -12.5), 0.0);
    EXPECT_EQ (levelSpread (-30.0, inf), 0.0);
    EXPECT_EQ (levelSpread (std::nan (""), 1.0), 0.0);

    // The conversion is 10 * log10 (energy) - 0.691, so 0.01 gives -20 - 0.691 = -20.691. Zero
    // energy becomes minus infinity, the same value that an empty record holds.
    EXPECT_DOUBLE_EQ (energyToLufs (1.0), -0.691);
    EXPECT_DOUBLE_EQ (energyToLufs (0.01), -20.691);
    EXPECT_EQ (energyToLufs (0.0), -inf);
}

TEST (WeightedLevelAnalysis, ContourNamesAreExact)
{
    const char* const names[] = { "k-weighting", "ecma-418", "itu-468", "a-weighting", "c-weighting" };

    for (int i = 0; i < 5; ++i)
    {
        // Starts outside the valid range of 0 to 4, so the comparison proves that the parser wrote
        // the number, including for contour 0.
        int curve = -1;
        EXPECT_TRUE (parseWeightingContour (names[i], curve));
        EXPECT_EQ (curve, i);
        EXPECT_STREQ (weightingCurveId (i), names[i]);
    }

    // Letter case, a trailing space and a missing hyphen each make a name unknown. The 7 is a
    // marker: a failed parse must leave the caller's variable as it was.
    for (const char* wrong : { "K-weighting", "k-weighting ", "", "itu468", "K-Weighting" })
    {
        int curve = 7;
        EXPECT_FALSE (parseWeightingContour (wrong, curve)) << wrong;
        EXPECT_EQ (curve, 7);
    }
}

// The object keeps its properties in the order they were added, and JSON text follows that order.
// A reordered toJson would still read back correctly but would change the written text, which is
// what this test catches.
TEST (WeightedLevelAnalysis, WritesPropertiesInTheirOrder)
{
    const auto json = validRecord().toJson();
    const auto& properties = json.getDynamicObject()->getProperties();
    const char* const order[] = { "algorithm",           "version",
                                  "contour",             "windowSeconds",
                                  "hopSeconds",          "lowerPercentile",
                                  "upperPercentile",     "absoluteGateDb",
                                  "distributionLevelDb", "lowerPercentileLevelDb",
                                  "upperPercentileLevelDb", "integratedLufs",
                                  "momentaryMeasurementCount" };

    // Ends the test on a different count, because the loop below reads both lists by index up to
    // 12.
    ASSERT_EQ (properties.size(), 13);

    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (properties.getName (i).toString(), juce::String (order[i])) << i;

    EXPECT_EQ (json["algorithm"].toString(), "zel-weighted-level-analysis");
    EXPECT_TRUE (json["version"].isInt());
    EXPECT_EQ (static_cast<int> (json["version"]), 1);
    EXPECT_EQ (json["contour"].toString(), "itu-468");
    EXPECT_TRUE (json["momentaryMeasurementCount"].isInt());
    EXPECT_EQ (static_cast<int> (json["momentaryMeasurementCount"]), 97);

    // No integrated loudness, no property; an unknown curve writes an empty name.
    auto r = validRecord();
    // Minus infinity drops one property, leaving 12 of 13. With contour 9 the record is not valid,
    // yet toJson still writes it; refusing the empty contour name is the reader's job.
    r.integratedLufs = -std::numeric_limits<float>::infinity();
    r.contour = 9;
    const auto partial = r.toJson();
    EXPECT_FALSE (partial.getDynamicObject()->hasProperty ("integratedLufs"));
    EXPECT_EQ (partial.getDynamicObject()->getProperties().size(), 12);
    EXPECT_EQ (partial["contour"].toString(), "");
}

TEST (WeightedLevelAnalysis, RoundTripsThroughJson)
{
    auto noIntegrated = validRecord();
    noIntegrated.integratedLufs = -std::numeric_limits<float>::infinity();
    // Sits on the edges that isValid still allows: percentiles of exactly 0 and 1, three equal
    // levels and a count of 1. The 1/3 and the long decimals show that the in-memory route loses
    // no digits; this record is left out of the text round trip below.
    auto awkward = validRecord();
    awkward.contour = 4;
    awkward.windowSeconds = 1.0 / 3.0;
    awkward.lowerPercentile = 0.0;
    awkward.upperPercentile = 1.0;
    awkward.lowerPercentileLevelDb = awkward.distributionLevelDb = awkward.upperPercentileLevelDb = -23.123456789012345;
    awkward.integratedLufs = -23.1234f;
    awkward.momentaryMeasurementCount = 1;

    for (const auto& record : { validRecord(), noIntegrated, awkward })
    {
        // The reader rejects records that are not valid, so an invalid one here would make the
        // read fail for the wrong reason.
        ASSERT_TRUE (record.isValid());
        WeightedLevelAnalysis read;
        juce::String error;
        ASSERT_TRUE (WeightedLevelAnalysis::fromJson (record.toJson(), read, error)) << error;
        EXPECT_TRUE (error.isEmpty());
        expectSameRecord (read, record);
    }

    // Through JSON text, with values that the text holds exactly.
    for (const auto& record : { validRecord(), noIntegrated })
    {
        WeightedLevelAnalysis read;
        juce::String error;
        const auto text = juce::JSON::toString (record.toJson());
        // For the record without integrated loudness the text has no such property, and the reader
        // has to restore minus infinity from its absence.
        ASSERT_TRUE (WeightedLevelAnalysis::fromJson (juce::JSON::parse (text), read, error)) << error << "\n" << text;
        expectSameRecord (read, record);
    }
}

// Each case spoils one thing in an otherwise good object, so the message shows which check caught
// it. A missing contour is reported as incomplete, while one that is present but unknown, empty or
// a number is an unsupported contour. Values that contradict each other or leave their range are
// invalid.
TEST (WeightedLevelAnalysis, ReaderNamesWhatIsWrong)
{
    const auto good = validRecord().toJson();
    const juce::String unsupported = "Unsupported loudness distribution analysis";
    const juce::String incomplete = "Incomplete loudness distribution analysis";
    const juce::String contour = "Unsupported loudness contour";
    const juce::String invalid = "Invalid loudness distribution analysis";

    struct Case
    {
        const char* name;
        std::function<juce::var()> make;
        juce::String error;
    };

    // The builders are functions so that each case makes its own edited copy when the loop runs
    // it. The version given as the text "1" must fail although a juce::var would convert it to the
    // number 1, so the reader has to look at the type too.
    std::vector<Case> cases = {
        { "not an object", [] { return juce::var (3); }, unsupported },
        { "array", [] { return juce::JSON::parse ("[1, 2]"); }, unsupported },
        { "other algorithm", [&] { return withProperty (good, "algorithm", "zel-loudness-analysis"); }, unsupported },
        { "algorithm not a string", [&] { return withProperty (good, "algorithm", 1); }, unsupported },
        { "no algorithm", [&] { return withoutProperty (good, "algorithm"); }, unsupported },
        { "version 2", [&] { return withProperty (good, "version", 2); }, unsupported },
        { "version 1.5", [&] { return withProperty (good, "version", 1.5); }, unsupported },
        { "version as text", [&] { return withProperty (good, "version", "1"); }, unsupported },
        { "no version", [&] { return withoutProperty (good, "version"); }, unsupported },
        { "contour K-weighting", [&] { return withProperty (good, "contour", "K-weighting"); }, contour },
        { "contour empty", [&] { return withProperty (good, "contour", ""); }, contour },
        { "contour a number", [&] { return withProperty (good, "contour", 0); }, contour },
        { "lower level above distribution",
          [&] { return withProperty (good, "lowerPercentileLevelDb", -20.0); }, invalid },
        { "distribution above upper", [&] { return withProperty (good, "distributionLevelDb", -10.0); }, invalid },
        { "no levels counted", [&] { return withProperty (good, "momentaryMeasurementCount", 0); }, invalid },
        { "percentiles crossed", [&] { return withProperty (good, "lowerPercentile", 0.99); }, invalid },
        { "upper percentile above 1", [&] { return withProperty (good, "upperPercentile", 1.5); }, invalid },
        { "zero hop", [&] { return withProperty (good, "hopSeconds", 0.0); }, invalid },
        { "negative window", [&] { return withProperty (good, "windowSeconds", -0.4); }, invalid },
    };

    // Every required property counts, each on its own; integratedLufs may be missing.
    for (const char* key : { "contour", "windowSeconds", "hopSeconds", "lowerPercentile", "upperPercentile",
                             "absoluteGateDb", "distributionLevelDb", "lowerPercentileLevelDb",
                             "upperPercentileLevelDb", "momentaryMeasurementCount" })
        cases.push_back ({ key, [&good, key] { return withoutProperty (good, key); }, incomplete });

    for (const auto& c : cases)
    {
        // The good object carries contour 2 and this record 0, so a reader that copied the contour
        // before a later check failed would show up as a 2.
        auto out = validRecord();
        out.contour = 0;
        juce::String error;
        EXPECT_FALSE (WeightedLevelAnalysis::fromJson (c.make(), out, error)) << c.name;
        EXPECT_EQ (error, c.error) << c.name;
        EXPECT_EQ (out.contour, 0) << c.name << ": out was touched";
    }

    // A whole-number version written as a double counts as 1; integratedLufs is optional.
    WeightedLevelAnalysis out;
    juce::String error;
    EXPECT_TRUE (WeightedLevelAnalysis::fromJson (withProperty (good, "version", 1.0), out, error)) << error;
    EXPECT_TRUE (WeightedLevelAnalysis::fromJson (withoutProperty (good, "integratedLufs"), out, error)) << error;
    // The read before this one put -18.5 into the same record, so this also shows that an absent
    // property resets the old value instead of leaving it in place.
    EXPECT_EQ (out.integratedLufs, -std::numeric_limits<float>::infinity());
}

// Changes one aspect of the good record at a time. The contour must be 0 to 4, durations positive,
// percentiles ordered within 0 to 1, the gate and the three levels finite, the levels in ascending
// order (equal is allowed) and the count at least 1. The integrated loudness takes no part, so
// even a NaN there stays valid.
TEST (WeightedLevelAnalysis, ValidityCoversEveryField)
{
    struct Case
    {
        const char* name;
        std::function<void (WeightedLevelAnalysis&)> change;
        bool valid;
    };

    const Case cases[] = {
        { "as written", [] (auto&) {}, true },
        { "no integrated loudness", [] (auto& r) { r.integratedLufs = std::nanf (""); }, true },
        { "all three levels equal", [] (auto& r) { r.lowerPercentileLevelDb = r.upperPercentileLevelDb = r.distributionLevelDb; }, true },
        { "contour -1", [] (auto& r) { r.contour = -1; }, false },
        { "contour 5", [] (auto& r) { r.contour = 5; }, false },
        { "window 0", [] (auto& r) { r.windowSeconds = 0.0; }, false },
        { "hop NaN", [] (auto& r) { r.hopSeconds = std::nan (""); }, false },
        { "lower percentile below 0", [] (auto& r) { r.lowerPercentile = -0.1; }, false },
        { "lower above upper percentile", [] (auto& r) { r.lowerPercentile = 0.96; }, false },
        { "upper percentile above 1", [] (auto& r) { r.upperPercentile = 1.01; }, false },
        { "gate infinite", [] (auto& r) { r.absoluteGateDb = -inf; }, false },
        { "distribution NaN", [] (auto& r) { r.distributionLevelDb = std::nan (""); }, false },
        { "lower level infinite", [] (auto& r) { r.lowerPercentileLevelDb = -inf; }, false },
        { "upper level infinite", [] (auto& r) { r.upperPercentileLevelDb = inf; }, false },
        { "upper below distribution", [] (auto& r) { r.upperPercentileLevelDb = -25.0; }, false },
        { "count 0", [] (auto& r) { r.momentaryMeasurementCount = 0; }, false },
    };

    for (const auto& c : cases)
    {
        // A fresh copy per case keeps one change from leaking into the next.
        auto r = validRecord();
        c.change (r);
        EXPECT_EQ (r.isValid(), c.valid) << c.name;
    }
}
