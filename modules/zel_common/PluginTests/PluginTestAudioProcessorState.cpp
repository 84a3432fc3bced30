/*
 * Checks that a processor's saved state brings its parameters back. One processor is saved, has
 * its parameters pushed away from their start values and is restored from memory; its state then
 * travels through a file into a second processor. Both results are compared with the values
 * recorded at the start, and the first failed check throws.
 */
#include "PluginTests/PluginTestAudioProcessorState.h"

#include "PluginTests/PluginTest.h"
#include "PluginTests/PluginTests.h"
#include "processor/PluginAudioProcessor.h"
#include "standalone/PluginStateFile.h"

#include <cmath>
#include <vector>

namespace
{
// A change above 0.000001 counts as an accepted probe, while a restored value may miss its start
// by just under 0.00001.
constexpr float probeTolerance = 1.0e-6f;
constexpr float restoreTolerance = 1.0e-5f;

// Deletes the state file however the check ends.
struct ScopedStateFile
{
    ScopedStateFile()
        : file (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("zel-common-audio-processor-state", ".preset"))
    {
    }

    ~ScopedStateFile() { file.deleteFile(); }

    const juce::File file;
};

bool restored (float value, float start)
{
    return std::abs (value - start) < restoreTolerance;
}
} // namespace

void PluginTestAudioProcessorState::checkStateRestore (const ProcessorFactory& createProcessor)
{
    const auto a = createProcessor();

    // The state has to be taken before the probes below move anything, as it is what the first
    // restore brings back.
    juce::MemoryBlock saved;
    a->getStateInformation (saved);

    const auto& parameters = a->getParameters();
    std::vector<float> start;

    for (auto* parameter : parameters)
        start.push_back (parameter->getValue());

    // A parameter may refuse the probe or snap back, which is no failure by itself. At least one
    // has to move, though, or the restore would be compared with values that never changed.
    int accepted = 0;

    for (size_t i = 0; i < start.size(); ++i)
    {
        auto* parameter = parameters[static_cast<int> (i)];
        // A start of 0.3 is sent to 1.0, and 0.5 or 0.7 to 0.0, so the requested move is at least
        // half the normalised range and cannot pass for rounding.
        parameter->setValueNotifyingHost (start[i] < 0.5f ? 1.0f : 0.0f);

        if (std::abs (parameter->getValue() - start[i]) > probeTolerance)
            ++accepted;
    }

    PluginTest::check (accepted > 0, "expected generic processor parameters to accept probe values");

    a->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    for (size_t i = 0; i < start.size(); ++i)
        PluginTest::check (restored (parameters[static_cast<int> (i)]->getValue(), start[i]),
                           "expected in-memory processor state to restore every registered parameter");

    const ScopedStateFile stateFile;
    juce::MemoryBlock written;
    // Taken after the in-memory restore has passed, so the file holds the start values that the
    // second processor is compared with.
    a->getStateInformation (written);
    PluginTest::check (PluginStateFile::write (stateFile.file, written).wasOk(), "expected processor state file save to succeed");

    juce::MemoryBlock readBack;
    PluginTest::check (PluginStateFile::read (stateFile.file, readBack).wasOk(), "expected processor state file read to succeed");
    PluginTest::check (! readBack.isEmpty(), "expected processor state file to contain a state blob");

    const auto b = createProcessor();
    juce::MemoryBlock loaded;
    auto loadResult = PluginStateFile::read (stateFile.file, loaded);

    if (loadResult.wasOk())
        b->setStateInformation (loaded.getData(), static_cast<int> (loaded.getSize()));

    PluginTest::check (loadResult.wasOk(), "expected processor state file load to succeed");

    const auto& reloaded = b->getParameters();
    // The values are matched by index, so both processors must register the same number of
    // parameters, in the same order.
    PluginTest::check (reloaded.size() == parameters.size(), "expected reloaded processor to register the same parameter count");

    for (int i = 0; i < std::min (reloaded.size(), parameters.size()); ++i)
        PluginTest::check (restored (reloaded[i]->getValue(), start[static_cast<size_t> (i)]),
                           "expected file-backed processor state to restore every registered parameter");
}

//==================================================================================================
void PluginTest::queueAudioProcessorStateTests (PluginTests* tests)
{
    tests->queueTest ("ZEL Common", "Common audio processor state", [] { PluginTest().runCommonAudioProcessorStateTest(); }, true);
}

void PluginTest::runCommonAudioProcessorStateTest()
{
    PluginTestAudioProcessorState::checkStateRestore ([] { return std::make_unique<PluginAudioProcessor>(); });
}
