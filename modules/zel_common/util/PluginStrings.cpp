#include "util/PluginStrings.h"

#include <cmath>
#include <cstdio>

namespace
{
// The first number of the text read with a scanf pattern that holds exactly one conversion.
bool scanNumber (const juce::String& text, const char* pattern, double& value)
{
    return std::sscanf (text.toRawUTF8(), pattern, &value) == 1;
}

juce::String twoDigits (double wholeNumber)
{
    return juce::String (static_cast<juce::int64> (wholeNumber)).paddedLeft ('0', 2);
}
} // namespace

juce::String PluginStrings::integerText (double value)
{
    return juce::String (static_cast<juce::int64> (value));
}

double PluginStrings::parseTime (const juce::String& text)
{
    int hours = 0, minutes = 0, seconds = 0;

    if (std::sscanf (text.toRawUTF8(), "%02d:%02d:%02d", &hours, &minutes, &seconds) != 3)
        return 0.0;

    return hours * 3600.0 + minutes * 60.0 + seconds;
}

juce::String PluginStrings::ratioText (double value)
{
    return juce::String (value, 2) + ":1";
}

double PluginStrings::parseRatio (const juce::String& text)
{
    // A number followed by ":1", or a bare number: either way the leading number, because the
    // scan counts the number even when ":1" does not follow it.
    double value = 0.0;
    return scanNumber (text, "%lf:1", value) ? value : 0.0;
}

juce::String PluginStrings::inverseRatioText (double value)
{
    return "1:" + juce::String (value, 2);
}

double PluginStrings::parseInverseRatio (const juce::String& text)
{
    double value = 0.0;

    if (scanNumber (text, "1:%lf", value) || scanNumber (text, "%lf", value))
        return value;

    return 0.0;
}

juce::String PluginStrings::formatTime (double seconds)
{
    const auto hours = std::floor (seconds / 3600.0);
    auto rest = seconds - 3600.0 * hours;
    const auto minutes = std::floor (rest / 60.0);
    rest -= 60.0 * minutes;

    return twoDigits (hours) + ":" + twoDigits (minutes) + ":" + twoDigits (std::floor (rest));
}
