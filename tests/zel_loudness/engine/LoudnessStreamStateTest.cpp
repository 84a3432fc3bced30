/*
 * Checks the start values of a stream's state and the handling of its meter slots. A new context
 * is read field by field to show that nothing is prepared, and a second test creates, replaces and
 * empties one slot. Compile-time checks cover the class relations that the code relies on.
 */
#include "engine/LoudnessStreamContext.h"

#include <gtest/gtest.h>

#include <type_traits>

// Deleting a derived object through a base pointer is undefined behaviour unless the base has a
// virtual destructor, so a change here must fail the build.
static_assert (std::has_virtual_destructor_v<PluginRampProcessor>, "ramp processors are released through their base");
static_assert (std::is_base_of_v<PluginRampProcessor, LoudnessRampProcessor>);
// is_base_of also holds for a private base; it is the reference taken in the first test that needs
// a public one.
static_assert (std::is_base_of_v<LoudnessStreamState, LoudnessStreamContext>);

namespace
{
// A template because the rows come in more than one sample type. The name goes into the message,
// since a failure is reported at these lines and not at the caller's.
template <typename Sample>
void expectNoRows (const LoudnessProcessingRows<Sample>& rows, const char* name)
{
    EXPECT_EQ (rows.getNumRows(), 0) << name;
    EXPECT_EQ (rows.getBlockLength(), 0) << name;
}
} // namespace

// A new stream has nothing prepared yet, and every counter says so: no analysed block matches
// its output (-1, not block 0), no reset waits, and the meter configuration was never seen.
TEST (LoudnessStreamState, ConstructsUnpreparedWithCountersAtTheirStart)
{
    // Being const, the context offers no call that could create a meter set while it is inspected.
    const LoudnessStreamContext context;
    const LoudnessStreamState& state = context;
    const auto& block = state.blockState;

    EXPECT_FALSE (block.resetPending);
    EXPECT_EQ (block.settings.channels, 0);
    EXPECT_EQ (block.settings.outputChannels, 0);
    EXPECT_EQ (block.settings.sidechainExtent, 0);
    EXPECT_EQ (block.settings.outputDelay, 0);
    EXPECT_EQ (block.settings.latencyExtra, 0);
    EXPECT_EQ (block.settings.generation, 0);
    EXPECT_EQ (block.settings.sharedSettings, (std::array<std::uint64_t, LoudnessBlockState::sharedSettingsWords> {}));

    EXPECT_EQ (block.inputFill, 0);
    EXPECT_EQ (block.blockIndex, 0);
    EXPECT_EQ (block.ringPosition, 0);
    EXPECT_EQ (block.outputBlockCount, 0u);
    EXPECT_EQ (block.segmentBlockIndex, -1);
    EXPECT_EQ (block.samplesProcessed, 0u);
    EXPECT_EQ (block.meterConfigGeneration, 0);
    EXPECT_EQ (block.sourceMeterDelay, 0);

    expectNoRows (block.sidechainRows, "sidechain");
    expectNoRows (block.sourceRows, "source");
    expectNoRows (block.outputRows, "output");
    expectNoRows (block.sidechainRowsDouble, "sidechain double");
    expectNoRows (block.sourceRowsDouble, "source double");
    expectNoRows (block.outputRowsDouble, "output double");
    EXPECT_EQ (block.currentBlock.getBlockCount(), 0);

    EXPECT_TRUE (state.processingEnabled);
    EXPECT_EQ (state.blockPosition, 0);
    EXPECT_TRUE (state.channelRecords.empty());
    EXPECT_TRUE (state.blockValues.empty());

    for (const auto slot : { LoudnessStreamState::sourceSlot, LoudnessStreamState::sidechainSlot, LoudnessStreamState::outputSlot })
        EXPECT_EQ (state.getMeterSet (slot), nullptr) << slot;

    EXPECT_EQ (state.ringTimeline.getBlockCount(), 0);
    EXPECT_EQ (state.ringTimeline.getCapacity(), 0u);
}

TEST (LoudnessStreamState, MeterSlotsAreCreatedOnceAndReplacedWhole)
{
    LoudnessStreamState state;
    auto& created = state.ensureMeterSet (LoudnessStreamState::sidechainSlot);

    // Addresses are compared: a second call must return the existing set and not a new one with
    // equal contents.
    EXPECT_EQ (&state.ensureMeterSet (LoudnessStreamState::sidechainSlot), &created);
    EXPECT_EQ (state.getMeterSet (LoudnessStreamState::sourceSlot), nullptr);

    auto replacement = std::make_unique<LoudnessMeterSet>();
    const auto* given = replacement.get();
    // The slot takes ownership and now holds another object, so the reference created above is not
    // used from here on.
    state.installMeterSet (LoudnessStreamState::sidechainSlot, std::move (replacement));
    EXPECT_EQ (state.getMeterSet (LoudnessStreamState::sidechainSlot), given);

    // Installing null is allowed and empties the slot again.
    state.installMeterSet (LoudnessStreamState::sidechainSlot, nullptr);
    EXPECT_EQ (state.getMeterSet (LoudnessStreamState::sidechainSlot), nullptr);
}
