#pragma once

// Checks finished audio files against delivery profiles: the profile model and the built-in
// profiles, the one-pass measurement of a WAV or FLAC file, the verdicts with every text the
// dialog, the reports and the command line print, and the HTML, CSV and JSON reports.
// Everything here is plain data and pure functions; measure() is reentrant.

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

class LoudnessMeterSet;

namespace LoudnessFileCheck
{
// The order is an array index everywhere (result values, report rows, dialog columns).
enum class Metric : int
{
    Integrated = 0,
    Rms = 1,
    Lra = 2,
    SamplePeak = 3,
    TruePeak = 4,
};

constexpr int metricCount = 5;

// Both bounds are inclusive; an infinite bound is open.
struct Limit
{
    Metric metric = Metric::Integrated;
    double minimum = -std::numeric_limits<double>::infinity();
    double maximum = std::numeric_limits<double>::infinity();
};

struct Profile
{
    juce::String id;
    juce::String name;
    juce::String note;
    // Only the first limit of a metric is ever consulted.
    std::vector<Limit> limits;
    // The channel count the profile requires; 0 accepts any.
    int channels = 0;

    std::optional<Limit> findLimit (Metric metric) const;
};

// The raw texts of the custom-limit fields.
struct CustomLimits
{
    // Only Integrated and Rms are accepted.
    Metric loudnessMetric = Metric::Integrated;
    juce::String minimum;
    juce::String maximum;
    juce::String truePeakMaximum;
    juce::String samplePeakMaximum;
    juce::String lraMaximum;
};

enum class ScanState : int
{
    Complete = 0,
    Failed = 1,
    Cancelled = 2,
};

enum class Status : int
{
    WithinRange = 0,
    OutsideRange = 1,
    NotEvaluated = 2,
};

// One measured file. NaN means unavailable; minus infinity is a valid measurement (silence).
struct Result
{
    juce::File file;
    ScanState state = ScanState::Failed;
    juce::String message;
    juce::int64 measuredAt = 0;
    juce::int64 frames = 0;
    double sampleRate = 0.0;
    int channels = 0;
    juce::String layout;
    std::array<double, metricCount> values {
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::quiet_NaN(),
    };

    double value (Metric metric) const { return values[static_cast<std::size_t> (metric)]; }
    double durationSeconds() const { return sampleRate > 0.0 ? static_cast<double> (frames) / sampleRate : 0.0; }

    Status evaluate (const Profile& profile, Metric metric) const;
    Status summarize (const Profile& profile) const;
};

// Returns false for "stop"; called with values from 0 to 1 on the measuring thread.
using ProgressCallback = std::function<bool (double)>;

//==================================================================================================
// Profiles

// The built-in profiles in resource order; the resource is parsed on every call.
std::vector<Profile> loadProfiles();
// The output is always replaced, also when the texts are invalid.
bool customProfile (const CustomLimits& limits, Profile& out);
// What an export with the given limiter mode (0 none, 1 true peak, 2 sample peak), ceiling and
// optional integrated target guarantees.
Profile exportProfile (int limiterMode, double ceilingDb, std::optional<double> integratedTarget);
// The file-check options of the command line and the ids of the built-in profiles.
juce::String helpText();

//==================================================================================================
// Measurement

Result measure (const juce::File& file, const ProgressCallback& progress = {});
// The same with a meter set the caller keeps from file to file: a set this prepared before for
// the same channel count and rate is only reset, and reads as a fresh one, so that a batch does not
// allocate and first touch the set's memory again for every file.
Result measure (const juce::File& file, LoudnessMeterSet& meters, const ProgressCallback& progress = {});

//==================================================================================================
// Texts

juce::String summaryText (const Result& result, const Profile& profile);
juce::String statusName (Status status);
juce::String valueText (double value);
juce::String limitText (const Profile& profile, Metric metric);
juce::String metricKey (Metric metric);
juce::String metricLabel (Metric metric);
juce::String metricUnit (Metric metric);
juce::String metricDescription (Metric metric);
std::optional<Metric> parseMetricKey (const juce::String& key);

//==================================================================================================
// Reports

juce::String escapeHtml (const juce::String& text);
juce::String csvCell (const juce::String& text);
juce::String html (const std::vector<Result>& results, const Profile& profile);
juce::String writeCsvReport (const std::vector<Result>& results, const Profile& profile);
juce::var json (const std::vector<Result>& results, const Profile& profile);
// The local time of measuredAt in ISO 8601 with milliseconds and UTC offset ("Z" for UTC).
juce::String measuredAtText (const Result& result);
} // namespace LoudnessFileCheck
