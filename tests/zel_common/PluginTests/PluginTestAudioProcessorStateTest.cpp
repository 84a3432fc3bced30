/*
 * Runs the processor state check first on the common processor and then on processors that each
 * break one part of saving or restoring. The check takes a factory, as it needs more than one
 * processor, and runSuiteCheck turns its failure into a value whose text is compared. The
 * temporary directory object is made before the checks and must be empty after them, whether they
 * passed or failed.
 */
#include "PluginTests/PluginTestAudioProcessorState.h"

#include "PrivateTempDirectory.h"
#include "SuiteFailure.h"

#include "processor/PluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Saves its state but never takes one back.
class ForgetfulProcessor : public PluginAudioProcessor
{
public:
    void setStateInformation (const void*, int) override {}
};

// Its state is empty from the second save on, as a processor that loses its tree would give.
class EmptyLaterProcessor : public PluginAudioProcessor
{
public:
    void getStateInformation (juce::MemoryBlock& destination) override
    {
        // The first save is the real one, so the check gets past its in-memory part; the next
        // save, for the file, yields an empty block.
        if (saves++ == 0)
            PluginAudioProcessor::getStateInformation (destination);
        else
            destination.reset();
    }

private:
    int saves = 0;
};

// One host parameter more than the common processor.
class ExtendedProcessor : public PluginAudioProcessor
{
public:
    ExtendedProcessor() { addParameter (new juce::AudioParameterFloat ("extra", "Extra", 0.0f, 1.0f, 0.5f)); }
};

template <typename Processor>
PluginTestAudioProcessorState::ProcessorFactory make()
{
    // Converts to a pointer to the base class, so that factories for different processors share
    // one type and fit in the table.
    return [] { return std::unique_ptr<PluginAudioProcessor> (std::make_unique<Processor>()); };
}
} // namespace

TEST (PluginTestAudioProcessorStateTest, TheCommonProcessorRestoresFromMemoryAndFile)
{
    const PrivateTempDirectory temp;
    const auto failure = runSuiteCheck ([] { PluginTest().runCommonAudioProcessorStateTest(); });
    EXPECT_FALSE (failure.failed) << failure.what;
    EXPECT_TRUE (temp.isEmpty());
}

TEST (PluginTestAudioProcessorStateTest, StateFaultsAreReportedWithTheirText)
{
    int built = 0;
    const PluginTestAudioProcessorState::ProcessorFactory secondOneDiffers = [&built]
    {
        // The first processor is the common one, each later one has the extra parameter. The count
        // is held by reference and not set back, so this factory serves for a single check. The
        // cast gives both branches the same type.
        return ++built == 1 ? std::make_unique<PluginAudioProcessor>() : std::unique_ptr<PluginAudioProcessor> (std::make_unique<ExtendedProcessor>());
    };

    const struct
    {
        const char* name;
        PluginTestAudioProcessorState::ProcessorFactory factory;
        const char* message;
    } cases[] = {
        { "restore ignored", make<ForgetfulProcessor>(), "expected in-memory processor state to restore every registered parameter" },
        { "empty state", make<EmptyLaterProcessor>(), "expected processor state file save to succeed" },
        { "reloaded processor differs", secondOneDiffers, "expected reloaded processor to register the same parameter count" },
    };

    const PrivateTempDirectory temp;

    for (const auto& c : cases)
    {
        const auto failure = runSuiteCheck ([&] { PluginTestAudioProcessorState::checkStateRestore (c.factory); });
        // The exact text shows which step stopped the check, not just that it failed.
        EXPECT_EQ (failure.what, c.message) << c.name;
    }

    EXPECT_TRUE (temp.isEmpty()) << "a failed check leaves its state file behind";
}
