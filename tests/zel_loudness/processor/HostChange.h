#pragma once

// One host change as the VST3 wrapper delivers it inside its process call: the value is set and
// the parameter's listeners are told, on the calling thread.

#include "processor/LoudnessAudioProcessor.h"
#include "processor/PluginAudioParameterState.h"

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
