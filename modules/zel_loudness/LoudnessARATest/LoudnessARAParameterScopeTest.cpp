// "Saved settings with and without a processor": a target saves the same settings whether or not a
// processor drives it, some settings stay outside what it saves, and a restore whose tree carries a
// key outside that set (a stray setting) leaves every unsaved setting as it was.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/LoudnessARATarget.h"
#include "params/PluginParameterCatalogue.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
using SettingsSnapshot = std::vector<std::pair<std::string, float>>;

// Every setting a user or host can move, in index order: floats (without the two the engine
// writes itself), ints and bools, each as a float.
SettingsSnapshot snapshotSettings (const Loudness& engine)
{
    SettingsSnapshot snapshot;
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (i != PLUGIN_PARAM_FLOAT_GAIN_REDUCTION && i != PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE)
            snapshot.emplace_back (floatParameterId (i), engine.getFloat (i));
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        snapshot.emplace_back (intParameterId (i), static_cast<float> (engine.getInt (i)));
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        snapshot.emplace_back (boolParameterId (i), engine.getBool (i) ? 1.0f : 0.0f);
    return snapshot;
}

std::vector<std::string> sortedPropertyNames (const juce::ValueTree& tree)
{
    std::vector<std::string> names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.push_back (tree.getPropertyName (i).toString().toStdString());
    std::sort (names.begin(), names.end());
    return names;
}

bool sameSetting (float before, float after)
{
    if (std::isnan (before) || std::isnan (after))
        return std::isnan (before) && std::isnan (after);
    return before == after;
}
} // namespace

void LoudnessARATest::runARAParameterScopeTest()
{
    LoudnessAudioProcessor processor ("ZELTest");
    LoudnessARATarget preparedTarget;
    LoudnessARATarget unpreparedTarget;
    LoudnessARATarget restoredTarget;

    runOnMessageThreadWithin ([&] { preparedTarget.prepareRenderer (&processor, nullptr, 48000.0); }, "prepareRenderer");
    const ARATestCleanup release (
        [&] { runOnMessageThreadWithin ([&] { preparedTarget.releaseRenderer (&processor, nullptr); }, "releaseRenderer"); });

    ARA_TEST_EXPECT (preparedTarget.getLoudness().getProcessor() == &processor && unpreparedTarget.getLoudness().getProcessor() == nullptr,
                     "preparedTarget.getLoudness()->getProcessor() == &processor && unpreparedTarget.getLoudness()->getProcessor() == nullptr");

    const auto savedTree = preparedTarget.snapshotParameterStates().current;
    const auto preparedNames = sortedPropertyNames (savedTree);
    const auto unpreparedNames = sortedPropertyNames (unpreparedTarget.snapshotParameterStates().current);
    ARA_TEST_EXPECT (! preparedNames.empty() && preparedNames == unpreparedNames,
                     "settings saved with a processor and without one: " + std::to_string (preparedNames.size()) + " and "
                         + std::to_string (unpreparedNames.size()));

    // The first finite float the archive does not save goes into the restored tree, raised by 1.
    auto strayTree = savedTree.createCopy();
    const char* straySetting = nullptr;
    auto& restoredEngine = restoredTarget.getLoudness();
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT && straySetting == nullptr; ++i)
    {
        const auto value = restoredEngine.getFloat (i);
        if (i == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || i == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE || ! std::isfinite (value)
            || savedTree.hasProperty (floatParameterId (i)))
            continue;
        straySetting = floatParameterId (i);
        strayTree.setProperty (straySetting, static_cast<double> (value) + 1.0, nullptr);
    }
    ARA_TEST_EXPECT (straySetting != nullptr, "straySetting != nullptr");

    const auto before = snapshotSettings (restoredEngine);
    runOnMessageThreadWithin (makeParameterTreeJob (restoredTarget, strayTree), "restore");
    runOnMessageThreadWithin ([] {}, "posted work after the restore");
    const auto after = snapshotSettings (restoredEngine);

    std::ostringstream changed;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (! sameSetting (before[i].second, after[i].second) && ! savedTree.hasProperty (before[i].first.c_str()))
            changed << " " << before[i].first << "(" << static_cast<double> (before[i].second) << " to "
                    << static_cast<double> (after[i].second) << ")";
    const auto unsavedChanges = changed.str();
    ARA_TEST_EXPECT (unsavedChanges.empty(),
                     "settings a restore changed without their being saved:" + (unsavedChanges.empty() ? std::string (" none") : unsavedChanges));
}
