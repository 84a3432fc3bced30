/*
 * Drives the A/B slots and the snapshot copy through a test processor that owns both the engine
 * and the slots. The slot tests change one host parameter in the engine, store or write it, then
 * read it back from the engine, a slot or a restored tree. Each step builds on the state the last
 * one left, so their order matters. The snapshot test copies between numbered slots and reads the
 * samples under the engine's snapshot mutex.
 */
#include "LoudnessStateTestProcessor.h"

#include "params/PluginParameterIndex.h"
#include "processor/LoudnessSnapshotCopy.h"

#include <gtest/gtest.h>

namespace
{
constexpr int ditherIndex = PLUGIN_PARAM_FLOAT_DITHER_STRENGTH;

// Gives a value in range that differs from the current one, so that a store or recall that did
// nothing would show. At the top of the range the upward step clamps back to where it began, and
// the downward one is taken: with a top of 1.0, 1.0 gives 0.75.
float other (const PluginParams& store, float current)
{
    const float up = store.clampFloat (ditherIndex, current + 0.25f);
    return up != current ? up : store.clampFloat (ditherIndex, current - 0.25f);
}
} // namespace

TEST (LoudnessABSlots, StoresRecallsAndCopiesOnlyHostParameters)
{
    LoudnessStateTestProcessor processor;
    auto& engine = processor.engine;
    auto& slots = processor.slots;

    const float a = engine.getFloat (ditherIndex);
    slots.storeABSlot (0, engine, processor);
    const float b = other (engine, a);
    engine.setFloat (ditherIndex, false, b);
    slots.storeABSlot (1, engine, processor);

    // Nothing was stored in slot 2, so its recall is refused. Slot 0 comes next because the engine
    // still holds b, and recalling slot 1 first would change nothing.
    EXPECT_FALSE (slots.recallABSlot (2, engine, processor));
    EXPECT_TRUE (slots.recallABSlot (0, engine, processor));
    EXPECT_EQ (a, engine.getFloat (ditherIndex));
    EXPECT_TRUE (slots.recallABSlot (1, engine, processor));
    EXPECT_EQ (b, engine.getFloat (ditherIndex));

    // Outputs and parameters without host objects stay 0 in every slot.
    for (int slot = 0; slot < 2; ++slot)
    {
        EXPECT_EQ (0.0f, slots.getSlot (slot).floats[PLUGIN_PARAM_FLOAT_GAIN_REDUCTION]);
        EXPECT_EQ (0.0f, slots.getSlot (slot).floats[PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE]);
        for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
            if (processor.getHostFloatParameter (i) == nullptr)
                EXPECT_EQ (0.0f, slots.getSlot (slot).floats[static_cast<std::size_t> (i)]) << i;
    }

    // Copy: the active slot's live setting goes into the other of slots 0 and 1.
    slots.setActiveSlot (1);
    const float c = other (engine, b);
    engine.setFloat (ditherIndex, false, c);
    slots.copyActiveSlot (engine, processor);
    EXPECT_EQ (c, slots.getSlot (0).floats[ditherIndex]);
    // Slot 1 was stored with b, so finding c here shows that the copy refreshes the active slot
    // from the engine too.
    EXPECT_EQ (c, slots.getSlot (1).floats[ditherIndex]);

    // A reset makes all three copies of the current setting.
    slots.resetToEngine (engine, processor);
    EXPECT_EQ (0, slots.getActiveSlot());
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_TRUE (slots.getSlot (slot).filled);
}

TEST (LoudnessABSlots, TreeRoundTripFollowsTheSlotNumbers)
{
    LoudnessStateTestProcessor processor;
    auto& engine = processor.engine;
    const float live = other (engine, engine.getFloat (ditherIndex));
    engine.setFloat (ditherIndex, false, live);
    processor.slots.setActiveSlot (2);

    juce::ValueTree tree ("ZELVantorin");
    // No slot was stored beforehand: the write itself puts the live setting into active slot 2,
    // while slot 0 stays unfilled.
    processor.slots.writeABSlots (tree, engine, processor);

    LoudnessABSlots restored;
    restored.readABSlots (tree, processor);
    EXPECT_EQ (2, restored.getActiveSlot());
    EXPECT_FALSE (restored.getSlot (0).filled);
    EXPECT_TRUE (restored.getSlot (2).filled);
    EXPECT_EQ (live, restored.getSlot (2).floats[ditherIndex]);

    // Children in another order and with another name, an unfilled slot with values, an
    // active slot out of range and a slot number out of range.
    const auto xml = juce::parseXML (R"(<ZELVantorin><ABSlotsStringIDs activeSlot="7">)"
                                     R"(<Any slot="1" hasState="1" f_ditherStrength="0.5"/>)"
                                     R"(<ABSlot slot="0" hasState="0" f_ditherStrength="0.5"/>)"
                                     R"(<ABSlot slot="5" hasState="1"/></ABSlotsStringIDs></ZELVantorin>)");
    restored.readABSlots (juce::ValueTree::fromXml (*xml), processor);
    EXPECT_EQ (0, restored.getActiveSlot());
    EXPECT_FALSE (restored.getSlot (0).filled);
    EXPECT_TRUE (restored.getSlot (1).filled);
    // Slot 2 was filled by the first read and no child names it now, so a read also empties the
    // slots its tree leaves out.
    EXPECT_FALSE (restored.getSlot (2).filled);
    EXPECT_EQ (0.5f, restored.getSlot (1).floats[ditherIndex]);

    // Without the child nothing changes.
    restored.readABSlots (juce::ValueTree ("ZELVantorin"), processor);
    EXPECT_TRUE (restored.getSlot (1).filled);
}

TEST (LoudnessSnapshotCopy, CopiesEveryChannelAsAPrivateCopy)
{
    LoudnessStateTestProcessor processor;
    auto& engine = processor.engine;
    processor.fillSnapshot (0);

    LoudnessSnapshotCopy::copySnapshot (engine, 0, 3);
    EXPECT_TRUE (engine.getSnapshotEnable (3));

    {
        const std::lock_guard<std::mutex> lock (engine.getSnapshotMutex());
        // The source is cleared before the copy is read, so a copy that shared its storage would
        // fail below.
        engine.getSnapshots().clearSlot (0, false);
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* copy = engine.getSnapshots().getSnapshot (3, channel);
            ASSERT_NE (nullptr, copy);
            // Channel 0 must start with 1 and channel 1 with 2, which tells swapped or repeated
            // channels apart.
            EXPECT_EQ (channel + 1, copy[0]);
        }
    }

    // Onto itself: only switched on.
    engine.setSnapshotEnable (2, false);
    LoudnessSnapshotCopy::copySnapshot (engine, 2, 2);
    EXPECT_TRUE (engine.getSnapshotEnable (2));
    const std::lock_guard<std::mutex> lock (engine.getSnapshotMutex());
    // Slot 2 never held samples, and switching it on must not create any.
    EXPECT_EQ (nullptr, engine.getSnapshots().getSnapshot (2, 0));
}
