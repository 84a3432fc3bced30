#include "processor/LoudnessABSlots.h"

#include "engine/Loudness.h"
#include "engine/LoudnessStateSerializationCommon.h"
#include "params/PluginParameterCatalogue.h"
#include "processor/PluginAudioParameterState.h"

const juce::Identifier LoudnessABSlots::treeType ("ABSlotsStringIDs");

namespace
{
const juce::Identifier slotType ("ABSlot");
const juce::Identifier activeSlotProperty ("activeSlot");
const juce::Identifier slotProperty ("slot");
const juce::Identifier hasStateProperty ("hasState");

bool isOutputFloat (int index) noexcept
{
    return index == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || index == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE;
}

bool copiesFloat (const PluginAudioParameterState& host, int index)
{
    return ! isOutputFloat (index) && host.getHostFloatParameter (index) != nullptr;
}

bool copiesInt (const PluginAudioParameterState& host, int index)
{
    return host.getHostIntParameter (index) != nullptr;
}

bool copiesBool (const PluginAudioParameterState& host, int index)
{
    return host.getHostBoolParameter (index) != nullptr;
}

juce::Identifier floatKey (int index) { return juce::String ("f_") + floatParameterId (index); }
juce::Identifier intKey (int index) { return juce::String ("i_") + intParameterId (index); }
juce::Identifier boolKey (int index) { return juce::String ("b_") + boolParameterId (index); }

int savedInt (const juce::ValueTree& tree, const juce::Identifier& name, int fallback)
{
    if (! tree.hasProperty (name))
        return fallback;

    return LoudnessStateSerializationCommon::truncatedInt (LoudnessStateSerializationCommon::savedFloat (tree, name, 0.0f));
}

// A slot's values are stored state: the rule of every stored value, 0 where it refuses one.
float slotFloat (const juce::ValueTree& element, int index)
{
    return LoudnessStateSerializationCommon::storedFloat (index, element, floatKey (index)).value_or (0.0f);
}

int slotInt (const juce::ValueTree& element, int index)
{
    const auto key = intKey (index);
    if (! element.hasProperty (key))
        return 0;
    return LoudnessStateSerializationCommon::storedInt (index, static_cast<double> (element.getProperty (key))).value_or (0);
}
} // namespace

void LoudnessABSlots::storeABSlot (int slot, const Loudness& engine, const PluginAudioParameterState& host)
{
    if (slot < 0 || slot >= slotCount)
        return;

    const auto record = capture (engine, host);
    const std::lock_guard<std::mutex> lock (recordsMutex);
    slots[static_cast<std::size_t> (slot)] = record;
}

LoudnessABSlots::Slot LoudnessABSlots::getSlot (int slot) const
{
    const std::lock_guard<std::mutex> lock (recordsMutex);
    return slots[static_cast<std::size_t> (juce::jlimit (0, slotCount - 1, slot))];
}

LoudnessABSlots::Slot LoudnessABSlots::capture (const Loudness& engine, const PluginAudioParameterState& host)
{
    Slot record;
    record.filled = true;

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (copiesFloat (host, i))
            record.floats[static_cast<std::size_t> (i)] = engine.getFloat (i);

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (copiesInt (host, i))
            record.ints[static_cast<std::size_t> (i)] = engine.getInt (i);

    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (copiesBool (host, i))
            record.bools[static_cast<std::size_t> (i)] = engine.getBool (i) ? 1 : 0;

    return record;
}

bool LoudnessABSlots::recallABSlot (int slot, Loudness& engine, const PluginAudioParameterState& host) const
{
    if (slot < 0 || slot >= slotCount)
        return false;

    const auto record = getSlot (slot);
    if (! record.filled)
        return false;

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (copiesFloat (host, i))
            engine.setFloatCompared (i, false, nullptr, record.floats[static_cast<std::size_t> (i)]);

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (copiesInt (host, i))
            engine.setIntChecked (i, record.ints[static_cast<std::size_t> (i)], false);

    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (copiesBool (host, i))
            engine.setBoolChecked (i, record.bools[static_cast<std::size_t> (i)] != 0, false);

    return true;
}

void LoudnessABSlots::writeABSlots (juce::ValueTree& tree, const Loudness& engine, const PluginAudioParameterState& host)
{
    storeABSlot (activeSlot, engine, host);

    std::array<Slot, slotCount> records;
    {
        const std::lock_guard<std::mutex> lock (recordsMutex);
        records = slots;
    }

    if (auto existing = tree.getChildWithName (treeType); existing.isValid())
        tree.removeChild (existing, nullptr);

    juce::ValueTree store (treeType);
    store.setProperty (activeSlotProperty, activeSlot.load(), nullptr);

    for (int slot = 0; slot < slotCount; ++slot)
    {
        const auto& record = records[static_cast<std::size_t> (slot)];
        juce::ValueTree element (slotType);
        element.setProperty (slotProperty, slot, nullptr);
        element.setProperty (hasStateProperty, record.filled, nullptr);

        if (record.filled)
            writeABSlotValues (element, record, host);

        store.appendChild (element, nullptr);
    }

    tree.appendChild (store, nullptr);
}

void LoudnessABSlots::writeABSlotValues (juce::ValueTree& element, const Slot& slot,
                                         const PluginAudioParameterState& host) const
{
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (copiesFloat (host, i))
            element.setProperty (floatKey (i), static_cast<double> (slot.floats[static_cast<std::size_t> (i)]), nullptr);

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (copiesInt (host, i))
            element.setProperty (intKey (i), slot.ints[static_cast<std::size_t> (i)], nullptr);

    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (copiesBool (host, i))
            element.setProperty (boolKey (i), slot.bools[static_cast<std::size_t> (i)] != 0, nullptr);
}

void LoudnessABSlots::readABSlots (const juce::ValueTree& tree, const PluginAudioParameterState& host)
{
    const auto store = tree.getChildWithName (treeType);

    if (! store.isValid())
        return;

    std::array<Slot, slotCount> records {};

    // The slot number, not the position or the element name, selects the record.
    for (const auto& element : store)
    {
        const int slot = savedInt (element, slotProperty, -1);

        if (slot < 0 || slot >= slotCount || ! static_cast<bool> (element.getProperty (hasStateProperty, false)))
            continue;

        auto& record = records[static_cast<std::size_t> (slot)];
        record = Slot {};
        record.filled = true;
        readABSlotValues (element, record, host);
    }

    {
        const std::lock_guard<std::mutex> lock (recordsMutex);
        slots = records;
    }
    setActiveSlot (savedInt (store, activeSlotProperty, 0));
}

void LoudnessABSlots::readABSlotValues (const juce::ValueTree& element, Slot& slot, const PluginAudioParameterState& host)
{
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (copiesFloat (host, i))
            slot.floats[static_cast<std::size_t> (i)] = slotFloat (element, i);

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (copiesInt (host, i))
            slot.ints[static_cast<std::size_t> (i)] = slotInt (element, i);

    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (copiesBool (host, i))
            slot.bools[static_cast<std::size_t> (i)] = static_cast<bool> (element.getProperty (boolKey (i), false)) ? 1 : 0;
}

void LoudnessABSlots::resetToEngine (const Loudness& engine, const PluginAudioParameterState& host)
{
    const auto record = capture (engine, host);
    {
        const std::lock_guard<std::mutex> lock (recordsMutex);
        slots.fill (record);
    }
    activeSlot = 0;
}

void LoudnessABSlots::copyActiveSlot (const Loudness& engine, const PluginAudioParameterState& host)
{
    const int active = activeSlot.load();
    if (active == 2)
        return;

    storeABSlot (active, engine, host);
    const std::lock_guard<std::mutex> lock (recordsMutex);
    slots[static_cast<std::size_t> (1 - active)] = slots[static_cast<std::size_t> (active)];
}
