#include "PluginParameterDelivery.h"

#include <utility>

namespace juce
{
// Defined in the framework's mended library.
extern thread_local bool zelParameterDeliveryMustNotWait;
extern thread_local bool zelParameterDeliveryFoundListenersBusy;
} // namespace juce

void PluginParameterDelivery::prepare (int count)
{
    numParameters = juce::jmax (0, count);
    owed = std::make_unique<bool[]> (static_cast<size_t> (numParameters));
    owedCount.store (0);
}

bool PluginParameterDelivery::tell (juce::AudioProcessorParameter& parameter, float value) noexcept
{
    const auto wasMustNotWait = std::exchange (juce::zelParameterDeliveryMustNotWait, true);
    juce::zelParameterDeliveryFoundListenersBusy = false;
    parameter.sendValueChangedMessageToListeners (value);
    juce::zelParameterDeliveryMustNotWait = wasMustNotWait;
    const bool told = ! std::exchange (juce::zelParameterDeliveryFoundListenersBusy, false);

    const auto index = parameter.getParameterIndex();

    if (! juce::isPositiveAndBelow (index, numParameters))
        return told;

    // Owed until a delivery gets through.
    if (auto& isOwed = owed[static_cast<size_t> (index)]; isOwed == told)
    {
        isOwed = ! told;
        owedCount.fetch_add (told ? -1 : 1);
    }

    return told;
}

bool PluginParameterDelivery::deliver (juce::AudioProcessorParameter& parameter, float value) noexcept
{
    parameter.setValue (value);
    return tell (parameter, value);
}

void PluginParameterDelivery::tellOwed (const juce::Array<juce::AudioProcessorParameter*>& parameters) noexcept
{
    if (owedCount.load() == 0)
        return;

    for (int index = 0; index < juce::jmin (numParameters, parameters.size()); ++index)
        if (owed[static_cast<size_t> (index)])
            if (auto* parameter = parameters.getUnchecked (index))
                tell (*parameter, parameter->getValue());
}
