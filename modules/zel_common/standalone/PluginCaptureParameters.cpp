/*
 * Parses timed options into ranges and applies them as the capture's clock advances. addRange
 * fills ranges, and processAutomation walks them in the order they were added, so for one
 * parameter the later range has the last word. Parameter values are read through get into the
 * snapshot maps, from which a ramp takes its origin, and are changed through set; events go to
 * action.
 */
#include "standalone/PluginCaptureParameters.h"

#include "params/PluginParameterCatalogue.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// Indexed by EventKind, so the order must match the enum.
constexpr const char* eventNames[PluginCaptureAutomation::eventKindCount] = {
    "loop",          "zoom",      "load",       "optimize",    "export",    "startPlayback",
    "terminate",     "textBubble", "sampleRate", "autoPanZoom", "reference", "captureView",
};

// The leading number of the text, 0 when there is none.
float leadingFloat (const std::string& text)
{
    // Text after the number is ignored, and "inf" reads as infinity.
    return std::strtof (text.c_str(), nullptr);
}

bool startsWith (const std::string& text, const std::string& prefix)
{
    return text.compare (0, prefix.size(), prefix) == 0;
}

bool isTextEvent (int type, int index)
{
    return type == PluginCaptureAutomation::typeEvent
           && (index == PluginCaptureAutomation::textBubble || index == PluginCaptureAutomation::captureView);
}

std::string withoutQuotes (const std::string& text)
{
    // Strips one matching pair; the size check keeps a lone quote from counting as both ends.
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
        return text.substr (1, text.size() - 2);
    return text;
}
} // namespace

int PluginCaptureParameters::parameterCount (int type) noexcept
{
    switch (type)
    {
        case PluginCaptureAutomation::typeFloat: return PLUGIN_PARAM_FLOAT_COUNT;
        case PluginCaptureAutomation::typeInt: return PLUGIN_PARAM_INT_COUNT;
        case PluginCaptureAutomation::typeBool: return PLUGIN_PARAM_BOOL_COUNT;
        default: return 0;
    }
}

float PluginCaptureParameters::parseTime (const std::string& text)
{
    juce::StringArray parts;
    parts.addTokens (juce::String::fromUTF8 (text.c_str()), ":", "");

    // Three parts are hours, minutes and seconds, so 0:01:30 gives 90. Any other number of parts
    // falls through to the leading number of the whole text.
    if (parts.size() == 3)
        return leadingFloat (parts[0].toStdString()) * 3600.0f + leadingFloat (parts[1].toStdString()) * 60.0f
               + leadingFloat (parts[2].toStdString());

    return leadingFloat (text);
}

std::string PluginCaptureParameters::eventName (int kind)
{
    return juce::isPositiveAndBelow (kind, static_cast<int> (PluginCaptureAutomation::eventKindCount)) ? eventNames[kind]
                                                                                                        : std::string();
}

bool PluginCaptureParameters::addRange (const std::string& argument, int type, int index)
{
    juce::StringArray tokens;
    // "--zoom=2,1,3" splits into the name, the value 2, the start 1 and the end 3. Single quotes
    // protect separators inside a text and stay in the token, which is why withoutQuotes follows.
    tokens.addTokens (juce::String::fromUTF8 (argument.c_str()), "=,", "'");

    if (tokens.size() < 2)
        return false;

    Range range;
    range.type = type;
    range.index = index;

    const auto value = tokens[1].toStdString();
    if (isTextEvent (type, index))
        range.text = withoutQuotes (value);
    else
        range.to = leadingFloat (value);

    // A missing start means 0, and a missing end makes the range a step without a ramp.
    range.start = tokens.size() > 2 ? parseTime (tokens[2].toStdString()) : 0.0f;
    range.end = tokens.size() > 3 ? parseTime (tokens[3].toStdString()) : range.start;
    ranges.push_back (std::move (range));
    return true;
}

bool PluginCaptureParameters::parseEventOption (const std::string& argument)
{
    // The "=" is part of the match, so "--special:1=" does not catch "--special:11=". Kind 1 can
    // be given as "--zoom=2" or "--special:1=2".
    for (int kind = 0; kind < PluginCaptureAutomation::eventKindCount; ++kind)
        if (startsWith (argument, "--" + eventName (kind) + "=")
            || startsWith (argument, "--special:" + std::to_string (kind) + "="))
            return addRange (argument, PluginCaptureAutomation::typeEvent, kind);

    return false;
}

void PluginCaptureParameters::takeSnapshot (const Getter& get)
{
    for (const auto& [type, index] : watched)
    {
        // get is called without a null check, unlike set and action in processAutomation.
        const float value = get (type, index);
        // Values beyond int are no value of an int or bool parameter; they read as 0.
        const auto truncated = std::isfinite (value) && std::abs (value) < 2.0e9f ? static_cast<int> (value) : 0;

        if (type == PluginCaptureAutomation::typeFloat)
            floatValues[index] = value;
        else if (type == PluginCaptureAutomation::typeInt)
            intValues[index] = truncated;
        else if (type == PluginCaptureAutomation::typeBool)
            boolValues[index] = truncated != 0;
    }
}

float PluginCaptureParameters::snapshotValue (int type, int index)
{
    // An index the snapshot has not seen reads as 0 and is entered as such.
    switch (type)
    {
        case PluginCaptureAutomation::typeFloat: return floatValues[index];
        case PluginCaptureAutomation::typeInt: return static_cast<float> (intValues[index]);
        case PluginCaptureAutomation::typeBool: return boolValues[index] ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

bool PluginCaptureParameters::processAutomation (float t, bool events, const Getter& get, const Setter& set,
                                                 const EventAction& action)
{
    // Taken before any range acts, so ramps starting in this call take their origin from the
    // values before its changes.
    takeSnapshot (get);

    for (auto& range : ranges)
    {
        if (range.start > t)
            continue;

        if (range.type <= PluginCaptureAutomation::typeBool)
        {
            // The ramp's origin is the value found when it first acts.
            if (std::isinf (range.from))
                range.from = snapshotValue (range.type, range.index);

            // Stays the final value for a step and once the ramp's end is reached, so the ramp
            // lands exactly on it.
            float value = range.to;
            const float length = range.end - range.start;
            if (length > 0.0f)
            {
                float u = (t - range.start) / length;
                if (u <= 0.0f)
                    value = range.from;
                else if (u < 1.0f)
                {
                    // Smoothstep eases both ends: a ramp from 0 to 10 over 4 s has u = 0.25 after
                    // 1 s, eased to 0.15625, which gives 1.5625 instead of a linear 2.5.
                    u = u * u * (3.0f - 2.0f * u);
                    value = range.to * u + (1.0f - u) * range.from;
                }
            }

            if (set != nullptr)
                set (range.type, range.index, value);
        }
        else if (range.type == PluginCaptureAutomation::typeEvent && (events || range.index == PluginCaptureAutomation::loop)
                 && ! std::isinf (range.to))
        {
            // Reached by waiting events whose value is not infinite; loop gets here even while
            // events is false. The origin is filled in before action sees the range.
            if (std::isinf (range.from))
                range.from = range.index == PluginCaptureAutomation::sampleRate ? 44100.0f : 0.0f;

            // A refusal ends the call at once: later ranges do not act, finished ones stay in the
            // list and the second snapshot is not taken.
            if (action != nullptr && ! action (range, t))
                return false;
        }
    }

    // Erasing after the loop lets a range that lies wholly between two calls still act once: with
    // start 1 and end 1.01, calls at 0.9 and 1.2 set its final value and then drop it. A range
    // whose end equals t stays for another call.
    ranges.erase (std::remove_if (ranges.begin(), ranges.end(), [t] (const Range& range) { return range.end < t; }),
                  ranges.end());

    // Read again so that the snapshot holds the values the ranges have just set.
    takeSnapshot (get);
    return true;
}
