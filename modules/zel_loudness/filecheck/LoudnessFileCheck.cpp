// Profiles, verdicts and the short texts of the file check.
#include "filecheck/LoudnessFileCheck.h"

#include <ZelResources.h>

#include <cmath>
#include <cstdlib>

namespace LoudnessFileCheck
{
namespace
{
constexpr auto minusInfinity = -std::numeric_limits<double>::infinity();
constexpr auto plusInfinity = std::numeric_limits<double>::infinity();

constexpr Metric allMetrics[] = { Metric::Integrated, Metric::Rms, Metric::Lra, Metric::SamplePeak, Metric::TruePeak };

struct MetricTexts
{
    const char* key;
    const char* label;
    const char* unit;
    const char* description;
};

constexpr MetricTexts metricTexts[metricCount] = {
    { "integrated", "Integrated", "LUFS",
      "BS.1770 gated loudness with channel-layout weighting (LFE excluded); needs at least 400 ms of measurable audio." },
    { "rms", "Whole-file RMS", "dBFS", "Averages all channels, including LFE and silence." },
    { "lra", "LRA", "LU",
      "EBU Tech 3342 loudness range; needs at least 3 seconds, and below 60 seconds it is provisional and its limit is not evaluated." },
    { "samplePeak", "Sample peak", "dBFS", "Highest absolute sample across channels." },
    { "truePeak", "True peak", "dBTP", "Highest reconstructed peak across channels." },
};

const MetricTexts* textsFor (Metric metric)
{
    const auto index = static_cast<int> (metric);
    return index >= 0 && index < metricCount ? &metricTexts[index] : nullptr;
}

double boundOr (const juce::var& value, double open)
{
    return value.isVoid() || value.isUndefined() ? open : static_cast<double> (value);
}

// Empty is an open bound; anything else must be exactly one finite decimal number.
bool parseBound (const juce::String& text, double open, double& out)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
    {
        out = open;
        return true;
    }

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    if (end == utf8.c_str() || *end != '\0' || ! std::isfinite (value))
        return false;

    // strtod also takes hexadecimal numbers and the words inf and nan; only decimals count.
    for (const auto c : utf8)
        if (! (juce::CharacterFunctions::isDigit (c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
            return false;

    out = value;
    return true;
}

bool isEvaluable (const Result& result, const Profile& profile, Metric metric)
{
    if (result.state != ScanState::Complete)
        return false;
    if (profile.channels != 0 && profile.channels != result.channels)
        return false;
    if (metric == Metric::Lra && static_cast<double> (result.frames) < 60.0 * result.sampleRate)
        return false;
    if (! profile.findLimit (metric).has_value())
        return false;
    return ! std::isnan (result.value (metric));
}

bool withinLimit (double value, const Limit& limit)
{
    return value >= limit.minimum && value <= limit.maximum;
}
} // namespace

//==================================================================================================
std::optional<Limit> Profile::findLimit (Metric metric) const
{
    for (const auto& limit : limits)
        if (limit.metric == metric)
            return limit;
    return std::nullopt;
}

Status Result::evaluate (const Profile& profile, Metric metric) const
{
    if (! isEvaluable (*this, profile, metric))
        return Status::NotEvaluated;
    return withinLimit (value (metric), *profile.findLimit (metric)) ? Status::WithinRange : Status::OutsideRange;
}

Status Result::summarize (const Profile& profile) const
{
    if (profile.limits.empty() || state != ScanState::Complete)
        return Status::NotEvaluated;

    bool anyNotEvaluated = false;
    for (const auto& limit : profile.limits)
    {
        if (! isEvaluable (*this, profile, limit.metric))
        {
            anyNotEvaluated = true;
            continue;
        }

        if (! withinLimit (value (limit.metric), *profile.findLimit (limit.metric)))
            return Status::OutsideRange;
    }

    return anyNotEvaluated ? Status::NotEvaluated : Status::WithinRange;
}

//==================================================================================================
std::vector<Profile> loadProfiles()
{
    int size = 0;
    const auto* data = ZelResources::getNamedResource ("targetRanges_json", size);
    if (data == nullptr)
        return {};

    const auto document = juce::JSON::parse (juce::String::fromUTF8 (data, size));
    const auto* entries = document.getProperty ("fileCheck", {}).getArray();
    if (entries == nullptr)
        return {};

    std::vector<Profile> profiles;
    for (const auto& entry : *entries)
    {
        Profile profile;
        profile.id = entry.getProperty ("id", {}).toString();
        profile.name = entry.getProperty ("name", {}).toString();
        profile.note = entry.getProperty ("note", {}).toString();
        profile.channels = static_cast<int> (entry.getProperty ("channels", 0));

        if (const auto* limits = entry.getProperty ("limits", {}).getArray())
        {
            for (const auto& item : *limits)
            {
                const auto metric = parseMetricKey (item.getProperty ("metric", {}).toString());
                if (! metric.has_value())
                    continue;

                profile.limits.push_back ({ *metric, boundOr (item.getProperty ("minimum", {}), minusInfinity),
                                            boundOr (item.getProperty ("maximum", {}), plusInfinity) });
            }
        }

        profiles.push_back (std::move (profile));
    }

    return profiles;
}

bool customProfile (const CustomLimits& limits, Profile& out)
{
    out = Profile {};
    out.id = "custom";
    out.name = "Custom limits";
    out.note = "User-selected limits. Blank fields are not evaluated; minimum and maximum are inclusive.";

    double minimum = 0.0, maximum = 0.0, truePeak = 0.0, samplePeak = 0.0, lra = 0.0;
    const auto metricAccepted = limits.loudnessMetric == Metric::Integrated || limits.loudnessMetric == Metric::Rms;
    const auto textsValid = parseBound (limits.minimum, minusInfinity, minimum)
                            && parseBound (limits.maximum, plusInfinity, maximum)
                            && parseBound (limits.truePeakMaximum, plusInfinity, truePeak)
                            && parseBound (limits.samplePeakMaximum, plusInfinity, samplePeak)
                            && parseBound (limits.lraMaximum, plusInfinity, lra);

    if (! metricAccepted || ! textsValid || minimum > maximum || lra < 0.0)
        return false;

    if (std::isfinite (minimum) || std::isfinite (maximum))
        out.limits.push_back ({ limits.loudnessMetric, minimum, maximum });
    if (std::isfinite (truePeak))
        out.limits.push_back ({ Metric::TruePeak, minusInfinity, truePeak });
    if (std::isfinite (samplePeak))
        out.limits.push_back ({ Metric::SamplePeak, minusInfinity, samplePeak });
    if (std::isfinite (lra))
        out.limits.push_back ({ Metric::Lra, minusInfinity, lra });
    return true;
}

Profile exportProfile (int limiterMode, double ceilingDb, std::optional<double> integratedTarget)
{
    Profile profile;
    profile.id = "export-target";
    profile.name = "Export target";

    juce::StringArray clauses;
    if (integratedTarget.has_value())
    {
        const auto target = *integratedTarget;
        profile.limits.push_back ({ Metric::Integrated, target - 1.0, target + 1.0 });
        clauses.add ("Integrated within " + valueText (1.0) + " LU of the " + valueText (target)
                     + " LUFS target center (Integrated compensation)");
    }

    if (limiterMode == 1)
    {
        profile.limits.push_back ({ Metric::TruePeak, minusInfinity, ceilingDb });
        clauses.add ("true peak at most " + valueText (ceilingDb) + " dBTP (limiter ceiling)");
    }
    else if (limiterMode == 2)
    {
        profile.limits.push_back ({ Metric::SamplePeak, minusInfinity, ceilingDb });
        clauses.add ("sample peak at most " + valueText (ceilingDb) + " dBFS (limiter ceiling)");
    }

    profile.note = clauses.isEmpty()
                       ? juce::String ("With the limiter off and export compensation other than Integrated, the export "
                                       "settings guarantee no level to check. Choose a reference target to evaluate the files.")
                       : "Checks what the Optimizer export settings guarantee: " + clauses.joinIntoString (" and ")
                             + ". Choose a reference target to check delivery requirements.";
    return profile;
}

juce::String helpText()
{
    juce::String text ("\nFinished-file checks (WAV and FLAC, any channel layout):\n"
                       "  --check-file=<path>    Check a file; repeat for a batch.\n"
                       "  --check-inputs=<path>  Read input paths from a JSON array.\n"
                       "  --check-target=<id>    Select limits (default: measure-only).\n"
                       "  --check-json=<path>    Save JSON; otherwise print to stdout.\n"
                       "  --check-html=<path>    Save a readable HTML report.\n"
                       "  --check-csv=<path>     Save a CSV summary.\n"
                       "  Exit: 0 = complete/within selected limits, 1 = outside or not evaluated,\n"
                       "        2 = invalid input, measurement, or report error.\n"
                       "  Target IDs:");
    for (const auto& profile : loadProfiles())
        text << " " << profile.id;
    return text + "\n";
}

//==================================================================================================
juce::String summaryText (const Result& result, const Profile& profile)
{
    if (result.state != ScanState::Complete)
        return result.message;
    if (profile.channels != 0 && profile.channels != result.channels)
        return "Not evaluated: profile requires " + juce::String (profile.channels) + " channel(s).";
    return statusName (result.summarize (profile));
}

juce::String statusName (Status status)
{
    switch (status)
    {
        case Status::WithinRange: return "Within range";
        case Status::OutsideRange: return "Outside range";
        case Status::NotEvaluated: return "Not evaluated";
    }
    return {};
}

juce::String valueText (double value)
{
    if (std::isnan (value))
        return "Unavailable";
    if (std::isinf (value))
        return value < 0.0 ? "-inf" : "inf";
    return juce::String (value, 2);
}

juce::String limitText (const Profile& profile, Metric metric)
{
    const auto limit = profile.findLimit (metric);
    if (! limit.has_value())
        return "No limit selected";

    juce::String text;
    if (std::isfinite (limit->minimum))
        text << ">= " << valueText (limit->minimum);
    if (std::isfinite (limit->maximum))
    {
        if (text.isNotEmpty())
            text << ", ";
        text << "<= " << valueText (limit->maximum);
    }
    return text + " " + metricUnit (metric);
}

juce::String metricKey (Metric metric)
{
    const auto* texts = textsFor (metric);
    return texts != nullptr ? juce::String (texts->key) : juce::String();
}

juce::String metricLabel (Metric metric)
{
    const auto* texts = textsFor (metric);
    return texts != nullptr ? juce::String (texts->label) : juce::String();
}

juce::String metricUnit (Metric metric)
{
    const auto* texts = textsFor (metric);
    return texts != nullptr ? juce::String (texts->unit) : juce::String();
}

juce::String metricDescription (Metric metric)
{
    const auto* texts = textsFor (metric);
    return texts != nullptr ? juce::String (texts->description) : juce::String();
}

std::optional<Metric> parseMetricKey (const juce::String& key)
{
    for (const auto metric : allMetrics)
        if (key == metricKey (metric))
            return metric;
    return std::nullopt;
}
} // namespace LoudnessFileCheck
