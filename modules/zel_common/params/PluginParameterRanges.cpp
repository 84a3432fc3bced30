#include "params/PluginParameterRanges.h"

#include "util/PluginHostKind.h"
#include "params/PluginParameterCatalogue.h"

namespace
{
enum class Kind
{
    floatKind,
    intKind,
    boolKind,
};

enum class Deliverable
{
    both,
    pluginOnly,
    standaloneOnly,
};

struct DeclarationRun
{
    Kind kind;
    int first, last;
    Deliverable deliverable;
};

constexpr auto F = Kind::floatKind;
constexpr auto I = Kind::intKind;
constexpr auto B = Kind::boolKind;
constexpr auto both = Deliverable::both;
constexpr auto pluginOnly = Deliverable::pluginOnly;
constexpr auto standaloneOnly = Deliverable::standaloneOnly;

// Host parameter numbers follow this order; hosts key automation and saved sessions on it.
// clang-format off
constexpr DeclarationRun declarations[] = {
    { I, 0, 0, both }, { I, 2, 3, both }, { I, 13, 13, both }, { I, 21, 23, both }, { I, 25, 25, both },
    { I, 9, 10, both }, { I, 24, 24, both }, { I, 38, 39, both }, { I, 12, 12, both }, { I, 5, 6, both },
    { I, 4, 4, both }, { I, 29, 30, both }, { I, 7, 8, both }, { I, 18, 20, both }, { I, 26, 26, both },
    { I, 11, 11, both }, { I, 1, 1, both }, { I, 27, 27, both }, { I, 71, 71, both }, { I, 16, 16, both },
    { F, 12, 16, both }, { F, 50, 61, both }, { F, 90, 90, both }, { F, 69, 71, both }, { F, 91, 96, both },
    { F, 89, 89, both }, { F, 8, 8, both }, { F, 0, 3, both }, { F, 62, 63, both }, { F, 104, 106, both },
    { F, 97, 97, both }, { F, 64, 67, both }, { F, 23, 28, both }, { F, 41, 41, both }, { F, 46, 49, both },
    { F, 9, 11, both }, { F, 17, 22, both }, { F, 40, 40, both }, { F, 42, 45, both }, { F, 139, 139, both },
    { F, 141, 141, both }, { F, 140, 140, both }, { F, 142, 142, both }, { F, 101, 101, both },
    { F, 107, 110, both }, { F, 72, 75, both }, { F, 84, 84, both }, { F, 4, 7, both }, { F, 38, 39, both },
    { F, 98, 100, both }, { F, 196, 196, pluginOnly },
    { B, 3, 3, both }, { B, 67, 67, both }, { B, 7, 7, both }, { B, 15, 16, both }, { B, 33, 33, both },
    { B, 2, 2, pluginOnly }, { B, 19, 19, both }, { B, 22, 30, both }, { B, 35, 36, both }, { B, 20, 20, both },
    { B, 10, 10, both }, { B, 83, 83, both }, { B, 60, 60, both }, { B, 9, 9, both }, { B, 85, 85, pluginOnly },
    { B, 21, 21, both }, { B, 63, 63, both }, { B, 39, 39, standaloneOnly }, { B, 64, 64, both },
    { B, 5, 6, both }, { B, 1, 1, both }, { I, 46, 46, pluginOnly },
};
// clang-format on

bool isDeclaredHere (Deliverable deliverable, bool standalone) noexcept
{
    switch (deliverable)
    {
        case Deliverable::pluginOnly:
            return ! standalone;
        case Deliverable::standaloneOnly:
            return standalone;
        case Deliverable::both:
        default:
            return true;
    }
}

void visit (const ParameterRangeVisitor& visitor, Kind kind, int index)
{
    switch (kind)
    {
        case Kind::floatKind:
        {
            const auto& info = floatParameterInfo (index);
            visitor.onFloat (index, info.hostMin, info.hostMax, info.hostStep, info.automatable, info.hostCentre,
                             info.symmetricSkew);
            break;
        }

        case Kind::intKind:
        {
            const auto& info = intParameterInfo (index);
            visitor.onInt (index, info.hostMin, info.hostMax, info.automatable);
            break;
        }

        case Kind::boolKind:
        default:
            visitor.onBool (index, boolParameterInfo (index).automatable);
            break;
    }
}
} // namespace

void forEachParameterRange (const ParameterRangeVisitor& visitor)
{
    const bool standalone = pluginRunsStandalone();

    for (const auto& run : declarations)
        if (isDeclaredHere (run.deliverable, standalone))
            for (int index = run.first; index <= run.last; ++index)
                visit (visitor, run.kind, index);
}
