/*
 * Checks which parameters a reset of PluginParams writes, in what order, with what values, and how
 * the listener hears of it. The expected order is kept as text, expanded by parseOrder, assembled
 * by expectedOrder and compared with the changes the listener recorded. A write is heard only if
 * it changes the value, so the fixture first moves the parameters off their defaults and then
 * clears the recording. A test that writes more before its reset has to clear the recording again.
 * Expected values come from the parameter tables, where a bool default can depend on the kind of
 * host.
 */
#include "util/PluginHostKind.h"
#include "params/PluginParams.h"

#include "RecordingParamsListener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Kind = RecordedChange::Kind;
using Write = std::pair<Kind, int>;

// The documented order of a full reset, copied literally (F float, I int, B bool; inclusive
// ascending ranges), split where the block-size group goes.
const char* const orderBeforeBlockSize =
    "F17–22, F42–45, I4, F23–28, F46–49, I5, F139–142, I29–30, F148–150, F197–200, F151–154, F191–195, "
    "I47–49, I64–68, I70–71, I31–32, I69, I33, I37, I41–46, B31–32, B86, F29–30, F33–34, F40–41, I6, "
    "I21–23, I25, I24, F97, I12, F4–7, I1, I28, I16, I50–53, I17, I27, I18–20, F85–86, F102–103, F87–88, "
    "F135–138, F37–39, I7–8, I26, F9–11, F8, F98–100, I11, B1, B9–10, B12, B82, B19, B83–85, B13, B39, "
    "B11, B14–15, B17, B16, B18, B20–21, B68–70, B22–30, B35–36, B42–53, B40–41, B54–59, B63, F107–110, "
    "F31–32, F35–36, I9–10, I38–40";
// Five writes (F0, F1, F2, F3, I0) that a reset can include, leave out or do alone. They are the
// difference between the 283 writes of a full reset and the 278 of one without the block size.
const char* const orderBlockSizeGroup = "F0–3, I0";
const char* const orderAfterBlockSize =
    "F12–16, I2–3, I13, I36, I72–74, F50–61, F77–79, F74–75, F72–73, F76, F101, F196, F84, F155–161, "
    "F104, F143–144, F147, F145–146, F105–106, F62–68, F90, F89, F69–71, F91–96, F205–206, B0, B2–6, "
    "B33, B7–8, B34, B67, B37–38, B60–62, B65–66, B64";

// Expands the text into one entry per write, so "F17–22" becomes six float entries and "I4" a
// single int entry. Every item needs a letter directly followed by a number, because nothing here
// handles an empty item such as one between two commas.
std::vector<Write> parseOrder (const std::string& text)
{
    std::vector<Write> writes;
    std::stringstream items (text);
    std::string item;

    while (std::getline (items, item, ','))
    {
        // Items after the first begin with the space that followed the comma.
        const auto start = item.find_first_not_of (' ');
        const char letter = item[start];
        const Kind kind = letter == 'F' ? Kind::floatChange : letter == 'I' ? Kind::intChange : Kind::boolChange;

        const std::string numbers = item.substr (start + 1);
        const auto dash = numbers.find ("–");
        // Without a dash the position is npos, and substr then takes the whole text, so "4" gives
        // 4 for both first and last.
        const int first = std::stoi (numbers.substr (0, dash));
        // The ranges use an en dash, which takes several bytes in UTF-8, so its string size is
        // skipped and not one character. A plain hyphen would not be found, and stoi would read
        // "17-22" as 17 alone, dropping five writes.
        const int last = dash == std::string::npos ? first : std::stoi (numbers.substr (dash + std::string ("–").size()));

        for (int i = first; i <= last; ++i)
            writes.emplace_back (kind, i);
    }

    return writes;
}

// Joins the parts in the order a reset writes them, with the block-size group between the two long
// lists. With all false only the group's five writes can remain, and with both flags false the
// result is empty.
std::vector<Write> expectedOrder (bool all, bool includeBlockSize)
{
    std::vector<Write> writes;
    const auto append = [&] (const char* text)
    {
        const auto part = parseOrder (text);
        writes.insert (writes.end(), part.begin(), part.end());
    };

    if (all)
        append (orderBeforeBlockSize);
    if (includeBlockSize)
        append (orderBlockSizeGroup);
    if (all)
        append (orderAfterBlockSize);

    return writes;
}

// Keeps only kind and index, so a comparison with expectedOrder says nothing about values or the
// internal flag. Tests that care about those look at listener.changes themselves.
std::vector<Write> recordedOrder (const RecordingParamsListener& listener)
{
    std::vector<Write> writes;
    for (const auto& change : listener.changes)
        writes.emplace_back (change.kind, change.index);
    return writes;
}

// A host-dependent default is true inside a host and false in the standalone program. The host
// kind is read at the time of the call, so it must be the same here as it was during the reset.
bool expectedBoolDefault (int index)
{
    const auto& info = boolParameterInfo (index);
    return info.defaultKind == ParameterDefault::hostDependent ? ! pluginRunsStandalone() : info.defaultValue;
}

bool isWrittenByReset (ParameterDefault kind) { return kind != ParameterDefault::none; }

// Puts every parameter off its default, so that each write of a reset is heard.
void moveAwayFromDefaults (PluginParams& store)
{
    // NaN is unequal to every number, so writing the default counts as a change whatever that
    // default is.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        store.setFloat (i, false, std::numeric_limits<float>::quiet_NaN());
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        store.setInt (i, intParameterInfo (i).defaultValue + 1, false);
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        store.setBool (i, ! expectedBoolDefault (i), false);
}

// Parameters whose default kind is none are skipped, since a reset leaves them alone and they may
// still hold NaN or another setup value.
void expectDefaultsHeld (const PluginParams& store)
{
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        if (isWrittenByReset (floatParameterInfo (i).defaultKind))
        {
            EXPECT_EQ (store.getFloat (i), floatParameterInfo (i).defaultValue) << floatParameterId (i);
        }
    }

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        if (isWrittenByReset (intParameterInfo (i).defaultKind))
        {
            EXPECT_EQ (store.getInt (i), intParameterInfo (i).defaultValue) << intParameterId (i);
        }
    }

    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
    {
        if (isWrittenByReset (boolParameterInfo (i).defaultKind))
        {
            EXPECT_EQ (store.getBool (i), expectedBoolDefault (i)) << boolParameterId (i);
        }
    }
}

class PluginParamsResetTest : public ::testing::Test, protected ListenedStore
{
protected:
    void SetUp() override
    {
        moveAwayFromDefaults (store);
        // The setup writes were recorded too and would otherwise be counted among those of the
        // reset.
        listener.changes.clear();
    }
};
} // namespace

//==============================================================================
TEST (PluginParamsResetOrder, TheDocumentedOrderCoversExactlyTheCatalogueDefaults)
{
    // Compares the text with the parameter tables without running a reset. Equal sizes of list and
    // set rule out duplicates, and the loops then fail both for a listed parameter without a
    // default and for an unlisted one that has a default.
    const auto order = expectedOrder (true, true);
    const std::set<Write> distinct (order.begin(), order.end());
    EXPECT_EQ (order.size(), 283u);
    EXPECT_EQ (distinct.size(), order.size());

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        EXPECT_EQ (distinct.count ({ Kind::floatChange, i }) == 1, isWrittenByReset (floatParameterInfo (i).defaultKind))
            << floatParameterId (i);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        EXPECT_EQ (distinct.count ({ Kind::intChange, i }) == 1, isWrittenByReset (intParameterInfo (i).defaultKind))
            << intParameterId (i);
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        EXPECT_EQ (distinct.count ({ Kind::boolChange, i }) == 1, isWrittenByReset (boolParameterInfo (i).defaultKind))
            << boolParameterId (i);
}

TEST_F (PluginParamsResetTest, AFullResetWritesEveryDefaultInTheDocumentedOrder)
{
    // The arguments are the main list, the block-size group and the internal flag that the
    // listeners receive.
    store.resetToDefaults (true, true, false);

    EXPECT_EQ (listener.changes.size(), 283u);
    EXPECT_EQ (recordedOrder (listener), expectedOrder (true, true));
    expectDefaultsHeld (store);

    for (const auto& change : listener.changes)
        EXPECT_FALSE (change.internal);

    // Parameters without a default keep what they had.
    EXPECT_TRUE (std::isnan (store.getFloat (80)));
    EXPECT_TRUE (std::isnan (store.getFloat (204)));
    EXPECT_EQ (store.getInt (34), intParameterInfo (34).defaultValue + 1);
    // Index 71 is not in the order, so its value is still the inverse that setup stored.
    EXPECT_EQ (store.getBool (71), ! boolParameterInfo (71).defaultValue);
}

TEST_F (PluginParamsResetTest, AFullResetWithoutTheBlockSizeLeavesTheGroupAlone)
{
    // A plain number replaces the NaN from setup, because EXPECT_EQ could not confirm that a NaN
    // was kept.
    store.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 512.0f);
    listener.changes.clear();

    store.resetToDefaults (true, false, false);

    EXPECT_EQ (listener.changes.size(), 278u);
    EXPECT_EQ (recordedOrder (listener), expectedOrder (true, false));
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), 512.0f);
    EXPECT_EQ (store.getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS), intParameterInfo (0).defaultValue + 1);
}

TEST_F (PluginParamsResetTest, APartialResetWritesTheBlockSizeGroupOrNothing)
{
    // With neither part requested the call writes nothing, although nearly every parameter is off
    // its default.
    store.resetToDefaults (false, false, false);
    EXPECT_TRUE (listener.changes.empty());

    store.resetToDefaults (false, true, true);
    const std::vector<Write> group { { Kind::floatChange, 0 }, { Kind::floatChange, 1 }, { Kind::floatChange, 2 },
                                     { Kind::floatChange, 3 }, { Kind::intChange, 0 } };
    EXPECT_EQ (recordedOrder (listener), group);
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), 64.0f);
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN), 4.0f);
    EXPECT_EQ (store.getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS), 1);
    // This float lies outside the group, so the NaN from setup must survive.
    EXPECT_TRUE (std::isnan (store.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET)));
}

TEST_F (PluginParamsResetTest, ASecondResetNotifiesNobody)
{
    store.reset (true, true, false);
    listener.changes.clear();

    // The first reset has already stored the defaults, so repeated writes find equal values and
    // stay silent. This holds for both entry points and for either internal flag.
    store.reset (true, true, false);
    store.resetToDefaults (true, true, true);
    EXPECT_TRUE (listener.changes.empty());
}

TEST_F (PluginParamsResetTest, AnInterceptorVetoesSingleWrites)
{
    // The lambda captures nothing, and static storage lets it reach the list all the same. The
    // list outlives the test body, so it is cleared in case the test is repeated in one process.
    static std::vector<std::pair<int, int>> asked;
    asked.clear();

    store.resetToDefaults (true, true, false, [] (int kind, int index)
    {
        asked.emplace_back (kind, index);
        // Returning true blocks the write. The interceptor counts kinds as 0 int, 1 float, 2 bool,
        // while setByKind takes 0 for float and 1 for int, so the numbers of one must not be
        // passed to the other.
        return kind == 1 && index == PLUGIN_PARAM_FLOAT_SOURCE_R;
    });

    EXPECT_TRUE (std::isnan (store.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R)));
    EXPECT_EQ (listener.changes.size(), 282u);

    auto expected = expectedOrder (true, true);
    std::vector<std::pair<int, int>> expectedAsks;
    for (const auto& write : expected)
        expectedAsks.emplace_back (write.first == Kind::intChange ? 0 : write.first == Kind::floatChange ? 1 : 2, write.second);
    // The interceptor is asked once per write and in write order, including the write it blocks:
    // 283 questions, but 282 changes.
    EXPECT_EQ (asked, expectedAsks);

    // Fills in the blocked default by hand, since expectDefaultsHeld would otherwise fail on the
    // NaN left there.
    store.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, false, floatParameterInfo (PLUGIN_PARAM_FLOAT_SOURCE_R).defaultValue);
    expectDefaultsHeld (store);
}

TEST_F (PluginParamsResetTest, SnapshotSwitchesAreAlwaysResetAsUserChanges)
{
    store.resetToDefaults (true, true, true);

    ASSERT_EQ (listener.changes.size(), 283u);
    for (const auto& change : listener.changes)
    {
        // Bools 22 to 30 are announced with internal false even though this reset passes true. The
        // other writes carry the flag as given.
        const bool snapshotSwitch = change.kind == Kind::boolChange && change.index >= 22 && change.index <= 30;
        EXPECT_EQ (change.internal, ! snapshotSwitch) << change.kind << " " << change.index;
    }

    for (int i = 22; i <= 27; ++i)
        EXPECT_FALSE (store.getBool (i)) << i;
    for (int i = 28; i <= 30; ++i)
        EXPECT_TRUE (store.getBool (i)) << i;
}

TEST_F (PluginParamsResetTest, NarrowOverridesClampTheDefaults)
{
    // Setup left this switch false, the inverse of its default. It is set to true before the range
    // fixes it to false, so that the reset's clamped write is a change and reaches the listener.
    store.setBool (PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC, true, false);
    // The value held here is still NaN, so finding 2.0 later shows that the reset wrote its
    // default and cut it to the upper bound.
    store.setFloatRange (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, 0.0f, 2.0f, 0.0f);
    store.setIntRange (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 3, 5);
    store.setBoolRange (PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC, false, false);
    listener.changes.clear();

    store.resetToDefaults (true, true, false);

    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS), 2.0f);
    EXPECT_EQ (store.getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS), 3);
    EXPECT_FALSE (store.getBool (PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC));

    // The defaults 1 and true reach the listeners clamped.
    for (const auto& change : listener.changes)
    {
        if (change.kind == Kind::intChange && change.index == PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS)
        {
            EXPECT_EQ (change.newValue, 3.0);
        }

        if (change.kind == Kind::boolChange && change.index == PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC)
        {
            EXPECT_EQ (change.newValue, 0.0);
        }
    }
}

TEST (PluginParamsResetDefaults, ANewStoreHoldsEveryDefaultAfterAFullReset)
{
    PluginParams store;
    store.resetToDefaults (true, true, false);
    expectDefaultsHeld (store);
    EXPECT_TRUE (store.getBool (PLUGIN_PARAM_BOOL_HOST_BPM));
}

TEST (PluginParamsResetDefaults, TheStandaloneProgramStartsWithoutHostTempo)
{
    setPluginRunsStandalone (true);
    PluginParams store;
    // A new store already holds false, so the switch is turned on first to show that the reset
    // turned it off.
    store.setBool (PLUGIN_PARAM_BOOL_HOST_BPM, true, false);
    store.resetToDefaults (true, false, false);
    // The host kind is not part of the store and outlasts this test. It is put back before the
    // check because other tests expect the in-host defaults.
    setPluginRunsStandalone (false);

    EXPECT_FALSE (store.getBool (PLUGIN_PARAM_BOOL_HOST_BPM));
}
