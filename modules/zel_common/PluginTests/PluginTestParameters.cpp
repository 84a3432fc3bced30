/*
 * Checks the plug-in's parameter store by moving values off their defaults and watching what a
 * reset does to them. The exclusion check works on a store of its own and compares stored values
 * directly. The coverage check takes the processor's store and goes in a fixed order: reset,
 * verify ranges and clamping, leave the movable parameters away from their defaults, then reset
 * again with a listener attached and compare the announcements with the record of what was moved.
 * Faults end a check through PluginTest::check, and the last functions connect both checks to the
 * test queue.
 */
#include "PluginTests/PluginTestParameters.h"

#include "PluginTests/PluginTest.h"
#include "PluginTests/PluginTests.h"
#include "processor/PluginAudioProcessor.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr float floatTolerance = 0.001f;

bool closeEnough (float a, float b)
{
    // The equality test lets equal infinities match: their difference is NaN, which would fail the
    // comparison with the tolerance.
    return a == b || std::abs (a - b) < floatTolerance;
}

// Records which parameters a reset announces.
class ResetCoverageListener : public PluginParamsListener
{
public:
    void floatParameterChanged (int index, bool, float, float) override
    {
        // The bounds are tested before the cast, since a negative index would turn into a huge
        // array position.
        if (index >= 0 && index < PLUGIN_PARAM_FLOAT_COUNT)
            floats[static_cast<std::size_t> (index)] = true;
    }

    void intParameterChanged (int index, int, int, bool) override
    {
        if (index >= 0 && index < PLUGIN_PARAM_INT_COUNT)
            ints[static_cast<std::size_t> (index)] = true;
    }

    void boolParameterChanged (int index, bool, bool, bool) override
    {
        if (index >= 0 && index < PLUGIN_PARAM_BOOL_COUNT)
            bools[static_cast<std::size_t> (index)] = true;
    }

    std::array<bool, PLUGIN_PARAM_FLOAT_COUNT> floats {};
    std::array<bool, PLUGIN_PARAM_INT_COUNT> ints {};
    std::array<bool, PLUGIN_PARAM_BOOL_COUNT> bools {};
};

// Removes the listener again however the check ends.
struct ScopedListener
{
    ScopedListener (PluginParams& storeToUse, PluginParamsListener& listenerToAdd)
        : store (storeToUse), listener (listenerToAdd)
    {
        store.addListener (listener);
    }

    ~ScopedListener() { store.removeListener (listener); }

    // Held by reference, so both the store and the listener must outlive this object.
    PluginParams& store;
    PluginParamsListener& listener;
};

// Starts each entry on a new indented line, so the result can follow a message's colon directly;
// no entries give an empty text.
std::string listText (const std::vector<std::string>& entries)
{
    std::string text;
    for (const auto& entry : entries)
        text += "\n  " + entry;
    return text;
}
} // namespace

bool PluginTestParameters::excludeSourceR (int kind, int index)
{
    // The index alone would not do: ints and bools are numbered separately, so one of them can
    // share the number of this float.
    return kind == 1 && index == PLUGIN_PARAM_FLOAT_SOURCE_R;
}

void PluginTestParameters::checkResetExclusions (PluginParams::ResetInterceptor interceptor)
{
    PluginParams params;
    params.resetToDefaults (true, true, true);

    const auto a = params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R);
    const auto b = params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_G);
    // Shifts each default by one, downwards if it is positive and upwards otherwise, so that the
    // new value differs: 1 becomes 0, and 0 becomes 1.
    const auto a1 = a > 0.0f ? a - 1.0f : a + 1.0f;
    const auto b1 = b > 0.0f ? b - 1.0f : b + 1.0f;
    params.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, false, a1);
    params.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_G, false, b1);

    params.resetToDefaults (true, false, true, interceptor);

    // Exact comparison is right here, because the vetoed write must leave the stored value
    // untouched.
    PluginTest::check (params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R) == a1,
                       "expected reset exclusions to preserve excluded parameters");
    PluginTest::check (params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_G) == b,
                       "expected reset exclusions not to suppress other parameters");
}

void PluginTestParameters::checkResetCoverage (PluginAudioProcessor& processor)
{
    auto& store = processor.getParams();
    store.resetToDefaults (true, true, true);

    std::array<bool, PLUGIN_PARAM_FLOAT_COUNT> dirtyFloats {};
    std::array<bool, PLUGIN_PARAM_INT_COUNT> dirtyInts {};
    std::array<bool, PLUGIN_PARAM_BOOL_COUNT> dirtyBools {};
    int dirtied = 0;
    std::vector<std::string> notDirtied;

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        const auto* parameter = processor.getHostFloatParameter (i);
        if (parameter == nullptr)
            continue;

        // Read before the clamping writes below replace it; after the reset above this is the
        // default.
        const auto old = store.getFloat (i);
        const auto& range = parameter->getNormalisableRange();
        const std::string id = floatParameterId (i);
        float min = 0.0f, max = 0.0f, step = 0.0f;

        PluginTest::check (store.getFloatRange (i, min, max, step), "expected mirrored float range for " + id);
        PluginTest::check (closeEnough (range.start, min) && closeEnough (range.end, max) && closeEnough (range.interval, step),
                           "expected matching float range for " + id);

        // Infinite ends would make the width below infinite, and an empty range has no second
        // value to move to. Such a parameter is skipped after its range check, without an entry in
        // notDirtied.
        if (! (std::isfinite (min) && std::isfinite (max) && min < max))
            continue;

        const auto width = max - min;
        // Goes one full width past the end: a range of -60 to 0 is tried with -120 here and with
        // 60 below.
        store.setFloat (i, true, min - width);
        PluginTest::check (closeEnough (store.getFloat (i), range.snapToLegalValue (min)), "expected lower float clamping for " + id);
        store.setFloat (i, true, max + width);
        // The end itself may lie off the step grid. With 0 to 1 in steps of 0.3, the upper end
        // snaps to 0.9, and that is what the store must hold.
        PluginTest::check (closeEnough (store.getFloat (i), range.snapToLegalValue (max)), "expected upper float clamping for " + id);

        // Picks the end that is not the default, so the later reset has something to undo.
        store.setFloat (i, true, closeEnough (old, min) ? max : min);

        if (closeEnough (store.getFloat (i), old))
        {
            notDirtied.push_back ("float " + id);
        }
        else
        {
            dirtyFloats[static_cast<std::size_t> (i)] = true;
            ++dirtied;
        }
    }

    for (int j = 0; j < PLUGIN_PARAM_INT_COUNT; ++j)
    {
        const auto* parameter = processor.getHostIntParameter (j);
        if (parameter == nullptr)
            continue;

        const auto old = store.getInt (j);
        const auto lo = parameter->getRange().getStart();
        const auto hi = std::max (parameter->getRange().getEnd(), lo);
        const std::string id = intParameterId (j);
        int min = 0, max = 0;

        PluginTest::check (store.getIntRange (j, min, max), "expected mirrored int range for " + id);
        PluginTest::check (max == hi && min == lo, "expected matching int range for " + id);

        if (max <= min)
            continue;

        // Stepping below the smallest int would overflow, which is undefined; a range that starts
        // there skips this half.
        if (min != std::numeric_limits<int>::min())
        {
            store.setInt (j, min - 1, true);
            PluginTest::check (store.getInt (j) == min, "expected lower int clamping for " + id);
        }

        if (max != std::numeric_limits<int>::max())
        {
            store.setInt (j, max + 1, true);
            PluginTest::check (store.getInt (j) == max, "expected upper int clamping for " + id);
        }

        store.setInt (j, old == min ? max : min, true);

        if (store.getInt (j) == old)
        {
            notDirtied.push_back ("int " + id);
        }
        else
        {
            dirtyInts[static_cast<std::size_t> (j)] = true;
            ++dirtied;
        }
    }

    for (int k = 0; k < PLUGIN_PARAM_BOOL_COUNT; ++k)
    {
        if (processor.getHostBoolParameter (k) == nullptr)
            continue;

        const auto old = store.getBool (k);
        const std::string id = boolParameterId (k);
        bool min = false, max = false;

        PluginTest::check (store.getBoolRange (k, min, max), "expected mirrored bool range for " + id);
        PluginTest::check (! min && max, "expected standard bool range for " + id);

        // Forced to true, a write of false must still store true.
        store.setBoolRange (k, true, true);
        store.setBool (k, false, true);
        PluginTest::check (store.getBool (k), "expected bool clamping for " + id);

        // The full range has to come back before the move, or a default of true could not be
        // changed to false.
        store.setBoolRange (k, false, true);
        store.setBool (k, ! old, true);

        if (store.getBool (k) == old)
        {
            notDirtied.push_back ("bool " + id);
        }
        else
        {
            dirtyBools[static_cast<std::size_t> (k)] = true;
            ++dirtied;
        }
    }

    // Keeps the check from passing with nothing tested, as it would if every parameter had been
    // skipped.
    PluginTest::check (dirtied > 0, "expected at least one registered parameter to be dirtied");
    PluginTest::check (notDirtied.empty(), "reset coverage test could not dirty " + std::to_string (notDirtied.size())
                                               + " registered parameter(s):" + listText (notDirtied));

    ResetCoverageListener listener;
    {
        // Attached only around this reset, so the writes made while moving the parameters do not
        // count as announcements.
        const ScopedListener scoped (store, listener);
        store.resetToDefaults (true, true, true);
    }

    std::vector<std::string> missed;

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (dirtyFloats[static_cast<std::size_t> (i)] && ! listener.floats[static_cast<std::size_t> (i)])
            missed.push_back (std::string ("float ") + floatParameterId (i));

    for (int j = 0; j < PLUGIN_PARAM_INT_COUNT; ++j)
        if (dirtyInts[static_cast<std::size_t> (j)] && ! listener.ints[static_cast<std::size_t> (j)])
            missed.push_back (std::string ("int ") + intParameterId (j));

    for (int k = 0; k < PLUGIN_PARAM_BOOL_COUNT; ++k)
        if (dirtyBools[static_cast<std::size_t> (k)] && ! listener.bools[static_cast<std::size_t> (k)])
            missed.push_back (std::string ("bool ") + boolParameterId (k));

    PluginTest::check (missed.empty(), "resetParams did not reset " + std::to_string (missed.size())
                                           + " dirty registered parameter(s):" + listText (missed));
}

//==================================================================================================
void PluginTest::queueParameterTests (PluginTests* tests)
{
    tests->queueTest ("ZEL Common", "Common parameter reset exclusions", [] { PluginTest().runParameterResetExclusionTest(); }, true);
    tests->queueTest ("ZEL Common", "Common registered parameter reset coverage", [] { PluginTest().runParameterResetCoverageTest(); }, true);
}

void PluginTest::runParameterResetExclusionTest()
{
    PluginTestParameters::checkResetExclusions (PluginTestParameters::excludeSourceR);
}

void PluginTest::runParameterResetCoverageTest()
{
    // A processor of its own, so the range changes and writes of the check end with it.
    PluginAudioProcessor processor;
    PluginTestParameters::checkResetCoverage (processor);
}
