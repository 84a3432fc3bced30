#pragma once

// One host change as the framework delivers it: the value is set and the parameter's listeners
// are told, on the calling thread.

#include "processor/LoudnessAudioProcessor.h"
#include "processor/PluginAudioParameterState.h"
#include "processor/PluginParameterDelivery.h"

#include <vector>

struct HostChange
{
    juce::AudioProcessorParameter* parameter;
    float value;
};

inline void deliver (const HostChange& change)
{
    change.parameter->setValue (change.value);
    change.parameter->sendValueChangedMessageToListeners (change.value);
}

// The host's audio thread delivering its changes as the plug-in's VST3 wrapper does inside each
// process call: first the listeners a busy lock kept from their change, then the block's changes,
// none of them waiting for a listener lock another thread holds.
class HostAudioThreadDelivery
{
public:
    explicit HostAudioThreadDelivery (juce::AudioProcessor& p) : processor (p) { delivery.prepare (p.getParameters().size()); }

    void startBlock() noexcept { delivery.tellOwed (processor.getParameters()); }
    void deliver (const HostChange& change) noexcept { delivery.deliver (*change.parameter, change.value); }
    int numOwed() const noexcept { return delivery.numOwed(); }

private:
    juce::AudioProcessor& processor;
    PluginParameterDelivery delivery;
};

// Every parameter the host may automate (the meters it only reads are none of them).
inline std::vector<juce::AudioProcessorParameter*> automatableParameters (LoudnessAudioProcessor& processor)
{
    std::vector<juce::AudioProcessorParameter*> automatable;

    for (auto* parameter : processor.getParameters())
        if (parameter->isAutomatable() && ! PluginAudioParameterState::isMeterCategory (parameter->getCategory()))
            automatable.push_back (parameter);

    return automatable;
}

// Every automatable parameter, each moved to either end of its range and back to the middle in turn.
inline std::vector<HostChange> automationOfEveryParameter (LoudnessAudioProcessor& processor)
{
    std::vector<HostChange> changes;

    for (auto* parameter : automatableParameters (processor))
        for (const float end : { 1.0f, 0.0f, 0.5f })
            changes.push_back ({ parameter, end });

    return changes;
}
