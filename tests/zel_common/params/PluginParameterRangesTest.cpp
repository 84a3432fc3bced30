#include "util/PluginHostKind.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterRanges.h"
#include "params/PluginParameterSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
class ScopedHostKind
{
public:
    explicit ScopedHostKind (bool standalone) : previous (pluginRunsStandalone())
    {
        setPluginRunsStandalone (standalone);
    }

    ~ScopedHostKind() { setPluginRunsStandalone (previous); }

private:
    bool previous;
};

struct Declaration
{
    char kind; // 'F', 'I' or 'B'
    int index;
    float min, max, interval, centre;
    int intMin, intMax;
    bool automatable, symmetricSkew;

    std::string id() const
    {
        return kind == 'F' ? floatParameterId (index) : kind == 'I' ? intParameterId (index) : boolParameterId (index);
    }
};

std::vector<Declaration> declarationsOf (bool standalone)
{
    const ScopedHostKind kind (standalone);
    std::vector<Declaration> result;

    ParameterRangeVisitor visitor;
    visitor.onFloat = [&] (int index, float min, float max, float interval, bool automatable, float centre, bool symmetric)
    { result.push_back ({ 'F', index, min, max, interval, centre, 0, 0, automatable, symmetric }); };
    visitor.onInt = [&] (int index, int min, int max, bool automatable)
    { result.push_back ({ 'I', index, 0, 0, 0, 0, min, max, automatable, false }); };
    visitor.onBool = [&] (int index, bool automatable)
    { result.push_back ({ 'B', index, 0, 0, 0, 0, 0, 0, automatable, false }); };

    forEachParameterRange (visitor);
    return result;
}

bool declaredBy (HostExposure host, bool standalone)
{
    return host == HostExposure::both || host == (standalone ? HostExposure::standaloneOnly : HostExposure::pluginOnly);
}

std::set<std::pair<char, int>> catalogueDeclarations (bool standalone)
{
    std::set<std::pair<char, int>> expected;

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (declaredBy (floatParameterInfo (i).host, standalone))
            expected.insert ({ 'F', i });

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (declaredBy (intParameterInfo (i).host, standalone))
            expected.insert ({ 'I', i });

    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (declaredBy (boolParameterInfo (i).host, standalone))
            expected.insert ({ 'B', i });

    return expected;
}

int positionOf (const std::vector<Declaration>& declarations, char kind, int index)
{
    for (size_t i = 0; i < declarations.size(); ++i)
        if (declarations[i].kind == kind && declarations[i].index == index)
            return static_cast<int> (i);

    return -1;
}
} // namespace

TEST (ParameterRanges, EachDeliverableDeclaresExactlyItsCatalogueRowsOnce)
{
    struct Case
    {
        bool standalone;
        size_t count;
        const char* last;
    };

    for (const auto& c : { Case { false, 154, "gainChangeWriteMode" }, Case { true, 151, "bypass" } })
    {
        SCOPED_TRACE (c.standalone ? "stand-alone" : "plug-in");
        const auto declarations = declarationsOf (c.standalone);

        ASSERT_EQ (declarations.size(), c.count);
        EXPECT_EQ (declarations.front().id(), "blockSizeUnits");
        EXPECT_EQ (declarations.back().id(), c.last);

        std::set<std::pair<char, int>> seen;
        for (const auto& d : declarations)
            EXPECT_TRUE (seen.insert ({ d.kind, d.index }).second) << "declared twice: " << d.id();

        EXPECT_EQ (seen, catalogueDeclarations (c.standalone));
    }
}

TEST (ParameterRanges, OrderFollowsTheHostNumbering)
{
    const auto plugin = declarationsOf (false);
    const auto standalone = declarationsOf (true);

    const std::vector<std::pair<char, int>> opening { { 'I', 0 }, { 'I', 2 }, { 'I', 3 }, { 'I', 13 }, { 'I', 21 } };
    for (size_t i = 0; i < opening.size(); ++i)
    {
        EXPECT_EQ (plugin[i].kind, opening[i].first);
        EXPECT_EQ (plugin[i].index, opening[i].second);
    }

    // The kinds meet where the table says, and the deliverable-specific entries sit in place.
    EXPECT_EQ (positionOf (plugin, 'F', 12), positionOf (plugin, 'I', 16) + 1);
    EXPECT_EQ (positionOf (plugin, 'B', 3), positionOf (plugin, 'F', 196) + 1);
    EXPECT_EQ (positionOf (standalone, 'B', 3), positionOf (standalone, 'F', 100) + 1);
    EXPECT_EQ (positionOf (plugin, 'B', 2), positionOf (plugin, 'B', 33) + 1);
    EXPECT_EQ (positionOf (standalone, 'B', 39), positionOf (standalone, 'B', 63) + 1);
    EXPECT_EQ (positionOf (plugin, 'B', 39), -1);
    EXPECT_EQ (positionOf (standalone, 'F', 196), -1);
    EXPECT_EQ (positionOf (plugin, 'F', 140), positionOf (plugin, 'F', 141) + 1);
}

TEST (ParameterRanges, DeclaredValuesAreTheCatalogueHostColumns)
{
    const std::set<std::pair<char, int>> notAutomatable { { 'F', 0 }, { 'F', 1 },   { 'F', 2 }, { 'F', 3 },
                                                          { 'F', 101 }, { 'I', 0 }, { 'B', 2 } };
    const std::set<int> centre400 { 18, 24, 43, 47, 139, 140, 141, 142 };

    for (const auto& d : declarationsOf (false))
    {
        SCOPED_TRACE (d.id());
        EXPECT_EQ (d.automatable, notAutomatable.count ({ d.kind, d.index }) == 0);

        if (d.kind == 'I')
        {
            EXPECT_EQ (d.intMin, 0);
            EXPECT_GT (d.intMax, d.intMin);
        }

        if (d.kind != 'F')
            continue;

        EXPECT_LT (d.min, d.max);
        EXPECT_EQ (d.symmetricSkew, d.index == 73 || d.index == 75);

        if (centre400.count (d.index) != 0)
            EXPECT_EQ (d.centre, 400.0f);
        else if (d.index == 40 || d.index == 41)
            EXPECT_EQ (d.centre, 20.0f);
        else
            EXPECT_TRUE (std::isinf (d.centre) && d.centre > 0.0f);
    }
}

TEST (ParameterRanges, MissingCallbackFailsWhenItsKindIsReached)
{
    int intsVisited = 0;
    ParameterRangeVisitor visitor;
    visitor.onInt = [&] (int, int, int, bool) { ++intsVisited; };
    visitor.onBool = [] (int, bool) {};

    EXPECT_THROW (forEachParameterRange (visitor), std::bad_function_call);
    EXPECT_EQ (intsVisited, 30); // every int before the first float took effect
}

TEST (ParameterSupport, ReflectsTheDeliverable)
{
    // The process-wide sets belong to the plug-in, the kind of a test program.
    EXPECT_TRUE (PluginParameterSupport::isFloatSupported (196));
    EXPECT_FALSE (PluginParameterSupport::isBoolSupported (39));
    EXPECT_FALSE (PluginParameterSupport::isIntSupported (67)); // timingModeV3 has no host parameter
    EXPECT_TRUE (PluginParameterSupport::isIntSupported (46));
    EXPECT_TRUE (PluginParameterSupport::isBoolSupported (2));

    for (int index : { -1, 207 })
        EXPECT_FALSE (PluginParameterSupport::isFloatSupported (index));
    EXPECT_FALSE (PluginParameterSupport::isIntSupported (75));
    EXPECT_FALSE (PluginParameterSupport::isBoolSupported (87));

    const auto& plugin = PluginParameterSupport::instance();
    EXPECT_EQ (plugin.supportedFloats.count() + plugin.supportedInts.count() + plugin.supportedBools.count(), 154u);
    EXPECT_EQ (&plugin, &PluginParameterSupport::instance());

    const ScopedHostKind kind (true);
    const PluginParameterSupport standalone;
    EXPECT_FALSE (standalone.supportedFloats[196]);
    EXPECT_TRUE (standalone.supportedBools[39]);
    EXPECT_FALSE (standalone.supportedBools[2]);
    EXPECT_FALSE (standalone.supportedBools[85]);
    EXPECT_FALSE (standalone.supportedInts[46]);
    EXPECT_EQ (standalone.supportedFloats.count() + standalone.supportedInts.count() + standalone.supportedBools.count(),
               151u);
}
