#pragma once

// The common processor's saved state: every host parameter moved to the far end of its range
// must come back when the state saved before the move is restored, first from memory and then
// through a state file read into a second processor. Ends with a std::runtime_error naming the
// first fault it meets; the state file is deleted however the check ends.

#include <functional>
#include <memory>

class PluginAudioProcessor;

class PluginTestAudioProcessorState
{
public:
    using ProcessorFactory = std::function<std::unique_ptr<PluginAudioProcessor>()>;

    // Builds both processors of the check with the factory.
    static void checkStateRestore (const ProcessorFactory& createProcessor);
};
