#include "params/PluginParameterSupport.h"

#include "params/PluginParameterRanges.h"

namespace
{
template <std::size_t size>
bool testBit (const std::bitset<size>& bits, int index) noexcept
{
    return index >= 0 && static_cast<std::size_t> (index) < size && bits[static_cast<std::size_t> (index)];
}

template <std::size_t size>
void setBit (std::bitset<size>& bits, int index)
{
    if (index >= 0 && static_cast<std::size_t> (index) < size)
        bits.set (static_cast<std::size_t> (index));
}
} // namespace

PluginParameterSupport::PluginParameterSupport()
{
    ParameterRangeVisitor visitor;
    visitor.onFloat = [this] (int index, float, float, float, bool, float, bool) { setBit (supportedFloats, index); };
    visitor.onInt = [this] (int index, int, int, bool) { setBit (supportedInts, index); };
    visitor.onBool = [this] (int index, bool) { setBit (supportedBools, index); };
    forEachParameterRange (visitor);
}

const PluginParameterSupport& PluginParameterSupport::instance()
{
    // A function-local static is initialised exactly once, even under concurrent first calls.
    static const PluginParameterSupport support;
    return support;
}

bool PluginParameterSupport::isFloatSupported (int index)
{
    return testBit (instance().supportedFloats, index);
}

bool PluginParameterSupport::isIntSupported (int index)
{
    return testBit (instance().supportedInts, index);
}

bool PluginParameterSupport::isBoolSupported (int index)
{
    return testBit (instance().supportedBools, index);
}
