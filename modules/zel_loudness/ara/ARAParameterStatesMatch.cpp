/*
 * Compares two parameter trees property by property, skipping a fixed list of identifiers that is
 * built from catalogue indices on first use and then shared. Walking only the first tree is
 * enough, because a property missing from either side does not count.
 */
#include "ara/ARAParameterStatesMatch.h"

#include "params/PluginParameterCatalogue.h"

const juce::Array<juce::Identifier>& displayOnlyParameterIds()
{
    static const juce::Array<juce::Identifier> ids = []
    {
        juce::Array<juce::Identifier> list;
        // Both ends are included: 12 to 16 adds five identifiers.
        const auto addFloats = [&list] (int first, int last)
        {
            for (int i = first; i <= last; ++i)
                list.add (floatParameterId (i));
        };

        addFloats (12, 16);
        addFloats (50, 71);
        addFloats (90, 96);

        for (int i : { 2, 3, 12, 13, 36 })
            list.add (intParameterId (i));

        for (int i : { 4, 7, 14 })
            list.add (boolParameterId (i));

        return list;
    }();

    return ids;
}

bool parameterStatesMatch (const juce::ValueTree& a, const juce::ValueTree& b)
{
    // Without a valid pair there is nothing to walk, so validity alone decides.
    if (! a.isValid() || ! b.isValid())
        return a.isValid() == b.isValid();

    const auto& ignored = displayOnlyParameterIds();

    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);

        if (ignored.contains (name) || ! b.hasProperty (name))
            continue;

        if (a.getProperty (name) != b.getProperty (name))
            return false;
    }

    return true;
}
