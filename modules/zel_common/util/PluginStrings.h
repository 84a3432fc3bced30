#pragma once

// Value <-> text conversions that sliders and time displays show and accept. The text-to-value
// side never fails: text that does not fit the expected form reads as 0.

#include <juce_core/juce_core.h>

class PluginStrings
{
public:
    // The value truncated toward zero, as a decimal integer.
    static juce::String integerText (double value);

    // "hh:mm:ss" with at most two digits per field into seconds.
    static double parseTime (const juce::String& text);

    // Compression ratio shown as "4.00:1".
    static juce::String ratioText (double value);
    static double parseRatio (const juce::String& text);

    // Expansion ratio shown as "1:4.00".
    static juce::String inverseRatioText (double value);
    static double parseInverseRatio (const juce::String& text);

    // Whole seconds as hours, minutes and seconds, each at least two digits ("01:02:05");
    // the hours grow as needed ("100:00:00").
    static juce::String formatTime (double seconds);
};
