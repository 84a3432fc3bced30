/*
 * Builds a table of extreme texts for the stored parameters, cuts it into batches and runs one
 * batch in a child process. Ranges come from LoudnessStateSerialization, both when a text is made
 * and when a tree read back is checked, so the two sides agree on what is out of range. A reader's
 * test supplies the callback that feeds one case to its reader.
 */
#include "StoredValueCases.h"

#include "ChildTestRun.h"
#include "ProgressWait.h"

#include "engine/LoudnessStateSerializationCommon.h"
#include "params/LoudnessStateSerialization.h"
#include "params/PluginParameterCatalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>

namespace
{
using Kind = StoredValueCase::Kind;

// The texts every parameter gets; the value just beyond its range comes last.
const char* const sharedTexts[] = { "inf", "-inf", "1e308", "-1e308", "", "-2147483649" };

// Without a range of its own, an int gets the first value above the 32-bit maximum, and a float
// gets 3.4e38, which is still finite as a float.
juce::String justBeyondRange (Kind kind, int index)
{
    switch (kind)
    {
        case Kind::floatKind:
        {
            float min = 0.0f, max = 0.0f;
            if (! LoudnessStateSerialization::floatRange (index, min, max))
                return "3.4e38";
            const auto step = floatParameterInfo (index).hostStep;
            // One host step above the maximum, or 1 where the step is not positive: a maximum of
            // 10 with a step of 0.25 gives "10.250000".
            return juce::String (static_cast<double> (max) + (step > 0.0f ? step : 1.0f), 6);
        }
        case Kind::intKind:
        {
            int min = 0, max = 0;
            if (! LoudnessStateSerialization::intRange (index, min, max))
                return "2147483648";
            // Widened before adding, since a maximum of 2147483647 plus 1 would overflow an int.
            return juce::String (static_cast<juce::int64> (max) + 1);
        }
        case Kind::boolKind:
        default:
            return "2";
    }
}

void addCases (std::vector<StoredValueCase>& cases, Kind kind, int index)
{
    for (const auto* text : sharedTexts)
        cases.push_back ({ kind, index, text });
    cases.push_back ({ kind, index, justBeyondRange (kind, index) });
}
} // namespace

juce::Identifier StoredValueCase::id() const
{
    switch (kind)
    {
        case Kind::intKind: return intParameterId (index);
        case Kind::boolKind: return boolParameterId (index);
        case Kind::floatKind:
        default: return floatParameterId (index);
    }
}

std::string StoredValueCase::describe() const
{
    return id().toString().toStdString() + "=\"" + text.toStdString() + "\"";
}

std::vector<StoredValueCase> storedValueCases()
{
    std::vector<StoredValueCase> cases;
    // Output floats get no cases, although they may be stored.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (LoudnessStateSerialization::storesFloat (i) && ! LoudnessStateSerializationCommon::isOutputFloat (i))
            addCases (cases, Kind::floatKind, i);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (LoudnessStateSerialization::storesInt (i))
            addCases (cases, Kind::intKind, i);
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (LoudnessStateSerialization::storesBool (i))
            addCases (cases, Kind::boolKind, i);
    return cases;
}

std::vector<StoredValueCase> storedValueBatch (int batch, int batches)
{
    const auto all = storedValueCases();
    const auto count = all.size();
    // Multiplying before dividing makes each slice end where the next begins, so no case is lost
    // or run twice: 10 cases in 3 batches give 0-3, 3-6 and 6-10. batches must not be zero, and
    // batch runs from 0 to batches - 1.
    const auto from = count * static_cast<std::size_t> (batch) / static_cast<std::size_t> (batches);
    const auto to = count * static_cast<std::size_t> (batch + 1) / static_cast<std::size_t> (batches);
    return { all.begin() + static_cast<std::ptrdiff_t> (from), all.begin() + static_cast<std::ptrdiff_t> (to) };
}

// Unlike the table, this also checks output floats that are stored.
std::string firstStoredValueOutOfRange (const juce::ValueTree& tree)
{
    const auto describe = [] (const char* id, const juce::var& value)
    { return std::string (id) + "=\"" + value.toString().toStdString() + "\""; };

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        const auto* value = tree.getPropertyPointer (floatParameterId (i));
        if (value == nullptr || ! LoudnessStateSerialization::storesFloat (i))
            continue;
        // As the engine holds it: a float's own digits may read back just beside its range.
        const auto v = static_cast<float> (static_cast<double> (*value));
        float min = 0.0f, max = 0.0f;
        const bool hasRange = LoudnessStateSerialization::floatRange (i, min, max);
        if (! std::isfinite (v) || (hasRange && (v < min || v > max)))
            return describe (floatParameterId (i), *value);
    }

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        const auto* value = tree.getPropertyPointer (intParameterId (i));
        int min = 0, max = 0;
        if (value == nullptr || ! LoudnessStateSerialization::storesInt (i))
            continue;
        // Compared as a double, so that a number too large for an int is seen at its real size.
        const auto v = static_cast<double> (*value);
        const bool hasRange = LoudnessStateSerialization::intRange (i, min, max);
        if (! std::isfinite (v) || (hasRange && ! (v >= min && v <= max)))
            return describe (intParameterId (i), *value);
    }

    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
    {
        const auto* value = tree.getPropertyPointer (boolParameterId (i));
        if (value == nullptr || ! LoudnessStateSerialization::storesBool (i))
            continue;
        const auto v = static_cast<double> (*value);
        if (v != 0.0 && v != 1.0)
            return describe (boolParameterId (i), *value);
    }

    return {};
}

bool runStoredValueBatch (const char* reportVariable, int batch, int batches,
                          const std::function<void (const StoredValueCase&)>& runCase)
{
    const char* report = childReportPath (reportVariable);
    if (report == nullptr)
        return false;

    // Declared outside the inner block so that it outlives the watchdog, whose callback refers to
    // it.
    std::atomic<int> finished { 0 };
    {
        const ProgressWait::StallWatchdog watchdog ("stored value cases", [&finished] { return finished.load(); });
        for (const auto& c : storedValueBatch (batch, batches))
        {
            SCOPED_TRACE (c.describe());
            runCase (c);
            ++finished;
            // Checked after every case, so later cases don't run on top of a failure.
            if (testing::Test::HasFailure())
                break;
        }
    }

    if (! testing::Test::HasFailure())
        std::ofstream (report) << "ok";
    // True means that the batch was run here, not that it passed; only the report tells that.
    return true;
}
