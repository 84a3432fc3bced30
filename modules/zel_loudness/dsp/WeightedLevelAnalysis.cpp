/*
 * Converts an analysis record to a JSON object and back, and supplies the arithmetic for
 * percentiles, spreads and loudness levels. fromJson checks in stages: algorithm and version,
 * presence of the keys, contour name, then the values through isValid, with an error text for each
 * stage. It fills a local record and copies it to out only after the last check, so a rejected
 * object leaves out untouched. toJson does not validate, so a record that fails isValid can be
 * written but not read back.
 */
#include "dsp/WeightedLevelAnalysis.h"

#include <algorithm>
#include <cmath>

namespace
{
const char* const unsupportedText = "Unsupported loudness distribution analysis";
const char* const incompleteText = "Incomplete loudness distribution analysis";
const char* const unsupportedContourText = "Unsupported loudness contour";
const char* const invalidText = "Invalid loudness distribution analysis";

// integratedLufs is not listed because toJson omits it when it is not finite; requiring it would
// reject such records.
const char* const requiredKeys[] = { "contour",          "windowSeconds",          "hopSeconds",
                                     "lowerPercentile",  "upperPercentile",        "absoluteGateDb",
                                     "distributionLevelDb", "lowerPercentileLevelDb", "upperPercentileLevelDb",
                                     "momentaryMeasurementCount" };

// Integers written by this or another writer may come back as int, int64 or a whole double.
bool isIntegerOne (const juce::var& v)
{
    // Text and booleans match neither test, so a version of "1" or true is refused.
    if (v.isInt() || v.isInt64())
        return static_cast<juce::int64> (v) == 1;

    return v.isDouble() && static_cast<double> (v) == 1.0;
}
} // namespace

juce::var WeightedLevelAnalysis::toJson() const
{
    // The var returned at the end takes over this reference-counted object, so nothing here
    // deletes it.
    auto* object = new juce::DynamicObject();
    object->setProperty ("algorithm", algorithmId);
    object->setProperty ("version", formatVersion);
    object->setProperty ("contour", weightingCurveId (contour));
    object->setProperty ("windowSeconds", windowSeconds);
    object->setProperty ("hopSeconds", hopSeconds);
    object->setProperty ("lowerPercentile", lowerPercentile);
    object->setProperty ("upperPercentile", upperPercentile);
    object->setProperty ("absoluteGateDb", absoluteGateDb);
    object->setProperty ("distributionLevelDb", distributionLevelDb);
    object->setProperty ("lowerPercentileLevelDb", lowerPercentileLevelDb);
    object->setProperty ("upperPercentileLevelDb", upperPercentileLevelDb);

    // JSON has no number for infinity or NaN. When the key is left out, fromJson keeps the
    // record's default.
    if (std::isfinite (integratedLufs))
        object->setProperty ("integratedLufs", static_cast<double> (integratedLufs));

    object->setProperty ("momentaryMeasurementCount", momentaryMeasurementCount);
    return juce::var (object);
}

bool WeightedLevelAnalysis::fromJson (const juce::var& json, WeightedLevelAnalysis& out, juce::String& error)
{
    const auto* object = json.getDynamicObject();

    // getDynamicObject gives null for a var that is not an object, so this test has to come before
    // the property lookups.
    if (object == nullptr || ! object->getProperty ("algorithm").isString()
        || object->getProperty ("algorithm").toString() != algorithmId || ! isIntegerOne (object->getProperty ("version")))
    {
        error = unsupportedText;
        return false;
    }

    for (const auto* key : requiredKeys)
    {
        if (! object->hasProperty (key))
        {
            error = incompleteText;
            return false;
        }
    }

    WeightedLevelAnalysis record;
    const auto& contourValue = object->getProperty ("contour");

    if (! contourValue.isString() || ! parseWeightingContour (contourValue.toString(), record.contour))
    {
        error = unsupportedContourText;
        return false;
    }

    // The conversion to double reports no error, so judging the values is left to isValid below.
    const auto number = [object] (const char* key) { return static_cast<double> (object->getProperty (key)); };
    record.windowSeconds = number ("windowSeconds");
    record.hopSeconds = number ("hopSeconds");
    record.lowerPercentile = number ("lowerPercentile");
    record.upperPercentile = number ("upperPercentile");
    record.absoluteGateDb = number ("absoluteGateDb");
    record.distributionLevelDb = number ("distributionLevelDb");
    record.lowerPercentileLevelDb = number ("lowerPercentileLevelDb");
    record.upperPercentileLevelDb = number ("upperPercentileLevelDb");
    record.momentaryMeasurementCount = static_cast<int> (object->getProperty ("momentaryMeasurementCount"));

    if (object->hasProperty ("integratedLufs"))
        record.integratedLufs = static_cast<float> (number ("integratedLufs"));

    if (! record.isValid())
    {
        error = invalidText;
        return false;
    }

    out = record;
    return true;
}

bool WeightedLevelAnalysis::isValid() const noexcept
{
    // Comparisons with NaN are false, so a NaN window, hop or percentile fails without a test of
    // its own. Percentiles are fractions: 0.95 passes, 95 does not. The distribution level must
    // lie between the two percentile levels, and three equal levels pass.
    return contour >= 0 && contour < WEIGHTING_CURVE_COUNT && windowSeconds > 0.0 && hopSeconds > 0.0
        && lowerPercentile >= 0.0 && lowerPercentile <= upperPercentile && upperPercentile <= 1.0
        && std::isfinite (absoluteGateDb) && std::isfinite (distributionLevelDb)
        && std::isfinite (lowerPercentileLevelDb) && std::isfinite (upperPercentileLevelDb)
        && lowerPercentileLevelDb <= distributionLevelDb && distributionLevelDb <= upperPercentileLevelDb
        && momentaryMeasurementCount > 0;
}

bool parseWeightingContour (const juce::String& name, int& out) noexcept
{
    // Searches the same ids toJson writes, so a written contour maps back to its index. The match
    // is exact, including case, and out keeps its value when no id fits.
    for (int curve = 0; curve < WEIGHTING_CURVE_COUNT; ++curve)
    {
        if (name == weightingCurveId (curve))
        {
            out = curve;
            return true;
        }
    }

    return false;
}

// Interpolates linearly between the two nearest entries; sorted must be in ascending order.
double percentileOfSortedLevels (const std::vector<double>& sorted, double p) noexcept
{
    // Without this return, size() - 1 would wrap around for an empty vector.
    if (sorted.empty())
        return -std::numeric_limits<double>::infinity();

    // A NaN p has no position; it must not reach the index conversion.
    if (std::isnan (p))
        return std::numeric_limits<double>::quiet_NaN();

    // The clamp keeps both indices inside the vector. For levels -30, -20, -10 and p = 0.25, x is
    // 0.5, i is 0 and j is 1, giving -25. At p = 1 both indices are 2 and the result is the last
    // entry.
    const auto x = std::clamp (p, 0.0, 1.0) * static_cast<double> (sorted.size() - 1);
    const auto i = static_cast<std::size_t> (std::floor (x));
    const auto j = static_cast<std::size_t> (std::ceil (x));
    return sorted[i] + (sorted[j] - sorted[i]) * (x - static_cast<double> (i));
}

double levelSpread (double lower, double upper) noexcept
{
    // Two empty distributions give minus infinity twice, whose difference would be NaN; the spread
    // is then 0.
    return std::isfinite (lower) && std::isfinite (upper) ? upper - lower : 0.0;
}

double energyToLufs (double e) noexcept
{
    // Ten times the energy adds 10 to the result. An energy of 0 gives minus infinity, and a
    // negative one gives NaN.
    return 10.0 * std::log10 (e) + LoudnessStandards::loudnessOffset;
}
