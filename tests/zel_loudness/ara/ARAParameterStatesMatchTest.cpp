/*
 * Checks which differences between two parameter trees count as a change. Each case copies one
 * base tree, edits the copy and compares the two in both directions, since the answer must not
 * depend on the order of the arguments. A second test pins the list of parameters that the
 * comparison leaves out.
 */
#include "ara/ARAParameterStatesMatch.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// The three display parameters are set here so that editing them gives a real difference in value
// between two trees that both hold them.
juce::ValueTree settings()
{
    juce::ValueTree tree ("LoudnessParameterState");
    tree.setProperty ("outputGainV2", -1.5, nullptr);
    tree.setProperty ("limiterCeiling", -1.0, nullptr);
    tree.setProperty ("preferDark", false, nullptr);
    tree.setProperty ("historyLength", 10.0, nullptr);
    tree.setProperty ("rasterType", 1, nullptr);
    return tree;
}
} // namespace

TEST (ARAParameterStatesMatch, DisplayOnlyParametersAndOneSidedOnesDoNotCount)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree&)> change;
        bool matches;
    };

    // A value counts only where both trees hold the parameter: adding attackMs or removing
    // outputGainV2 still matches, while moving outputGainV2 from -1.5 to -1.25 does not.
    const Case cases[] = {
        { "a copy", [] (juce::ValueTree&) {}, true },
        { "dark mode", [] (juce::ValueTree& t) { t.setProperty ("preferDark", true, nullptr); }, true },
        { "history length", [] (juce::ValueTree& t) { t.setProperty ("historyLength", 30.0, nullptr); }, true },
        { "raster type", [] (juce::ValueTree& t) { t.setProperty ("rasterType", 3, nullptr); }, true },
        { "a colour", [] (juce::ValueTree& t) { t.setProperty ("sourceR", 0.25, nullptr); }, true },
        { "a shader value", [] (juce::ValueTree& t) { t.setProperty ("shaderParam2", 0.5, nullptr); }, true },
        { "statistics shown", [] (juce::ValueTree& t) { t.setProperty ("showStats", true, nullptr); }, true },
        { "a parameter only one tree has", [] (juce::ValueTree& t) { t.setProperty ("attackMs", 5.0, nullptr); }, true },
        { "a parameter the other lacks", [] (juce::ValueTree& t) { t.removeProperty ("outputGainV2", nullptr); }, true },
        { "output gain", [] (juce::ValueTree& t) { t.setProperty ("outputGainV2", -1.25, nullptr); }, false },
        { "limiter ceiling", [] (juce::ValueTree& t) { t.setProperty ("limiterCeiling", -2.0, nullptr); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto a = settings();
        // A ValueTree shares its data when copied plainly, so without createCopy the edit would
        // reach both trees and every case would match.
        auto b = a.createCopy();
        c.change (b);
        EXPECT_EQ (parameterStatesMatch (a, b), c.matches);
        EXPECT_EQ (parameterStatesMatch (b, a), c.matches);
    }

    EXPECT_TRUE (parameterStatesMatch ({}, {}));
    // Validity is compared apart from the parameters: an invalid tree does not pass as one that
    // merely lacks them all.
    EXPECT_FALSE (parameterStatesMatch (settings(), {}));
    EXPECT_FALSE (parameterStatesMatch ({}, settings()));
}

TEST (ARAParameterStatesMatch, TheDisplayOnlyListNamesItsParametersByTheirIdentifiers)
{
    const auto& ids = displayOnlyParameterIds();
    // The sum, 42, has to follow whenever the list gains or loses an entry. The names below are a
    // sample of 14, so the size is what notices a change to the others.
    EXPECT_EQ (ids.size(), 5 + 22 + 7 + 5 + 3);

    for (const char* id : { "historyLength", "historyLengthBeatsDen", "sourceR", "deltaT", "bucketSize", "panelParam3",
                            "historyLengthUnits", "historyLengthUnitsV2", "rasterType", "deltaFieldType",
                            "rasterOrientation", "histogramHold", "preferDark", "showStats" })
        EXPECT_TRUE (ids.contains (juce::Identifier (id))) << id;
}
