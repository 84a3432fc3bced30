#include "dsp/SplValue.h"

#include <cmath>

std::vector<SplValue> parseSplValues (const std::string& jsonText)
{
    std::vector<SplValue> values;
    juce::var root;

    if (juce::JSON::parse (juce::String::fromUTF8 (jsonText.data(), static_cast<int> (jsonText.size())), root).failed())
        return values;

    const auto* elements = root.getProperty ("spl", juce::var()).getArray();

    if (elements == nullptr)
        return values;

    values.reserve (static_cast<std::size_t> (elements->size()));

    for (const auto& element : *elements)
    {
        const auto name = element.getProperty ("name", juce::var()).toString();

        if (name.isEmpty())
            continue;

        const auto spl = static_cast<double> (element.getProperty ("spl", defaultReferenceSpl));
        values.push_back ({ name.toStdString(), std::isfinite (spl) ? spl : defaultReferenceSpl });
    }

    return values;
}
