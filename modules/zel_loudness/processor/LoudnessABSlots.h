#pragma once

// The three A/B settings of one plug-in instance: complete copies of the parameters a host can
// see, one of which (the active slot) is the live setting. The editor switches and copies
// slots, the saved state carries them as the "ABSlotsStringIDs" child, and every engine reset
// makes all three copies of the reset setting.
//
// Only parameters with a host parameter object are copied, and never the two output floats
// gainReduction and gainChangeWrite; every other entry stays 0. The editor's slot buttons use
// the records on the message thread while a host may save the state on any other thread, so one
// small mutex guards the records, held only while a record is copied (never while parameters
// are read or written); the active slot is atomic.

#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <mutex>
#include <cstdint>

class Loudness;
class PluginAudioParameterState;

class LoudnessABSlots
{
public:
    static constexpr int slotCount = 3;

    struct Slot
    {
        std::array<float, PLUGIN_PARAM_FLOAT_COUNT> floats {};
        std::array<std::int32_t, PLUGIN_PARAM_INT_COUNT> ints {};
        std::array<std::uint8_t, PLUGIN_PARAM_BOOL_COUNT> bools {};
        bool filled = false;
    };

    // Copies the engine's values of every parameter host has an object for into the slot.
    // Ignored for a slot outside 0-2.
    void storeABSlot (int slot, const Loudness& engine, const PluginAudioParameterState& host);

    // When the slot is filled, writes its values into the engine (not internal, so the engine
    // reacts as to an edit); answers whether it was filled.
    bool recallABSlot (int slot, Loudness& engine, const PluginAudioParameterState& host) const;

    // Stores the live setting into the active slot, then replaces the tree's
    // "ABSlotsStringIDs" child with the three slots; it ends up the last child.
    void writeABSlots (juce::ValueTree& tree, const Loudness& engine, const PluginAudioParameterState& host);

    // Without an "ABSlotsStringIDs" child nothing changes. With one, every slot it does not fill
    // ends up unfilled and an active slot outside 0-2 becomes 0.
    void readABSlots (const juce::ValueTree& tree, const PluginAudioParameterState& host);

    // What an engine reset leaves: slot 0 active and all three holding the engine's setting.
    void resetToEngine (const Loudness& engine, const PluginAudioParameterState& host);

    // The editor's copy button: stores the active slot and copies it into the other of slots 0
    // and 1; nothing while slot 2 is active.
    void copyActiveSlot (const Loudness& engine, const PluginAudioParameterState& host);

    // A copy of the record; a slot outside 0-2 is clamped.
    Slot getSlot (int slot) const;
    int getActiveSlot() const noexcept { return activeSlot.load(); }
    void setActiveSlot (int slot) noexcept { activeSlot = slot >= 0 && slot < slotCount ? slot : 0; }

    static const juce::Identifier treeType;

private:
    void writeABSlotValues (juce::ValueTree& element, const Slot& slot, const PluginAudioParameterState& host) const;
    static Slot capture (const Loudness& engine, const PluginAudioParameterState& host);
    static void readABSlotValues (const juce::ValueTree& element, Slot& slot, const PluginAudioParameterState& host);

    mutable std::mutex recordsMutex;
    std::array<Slot, slotCount> slots {};
    std::atomic<int> activeSlot { 0 };
};
