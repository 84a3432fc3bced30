/*
 * Holds the gain change at 0 in two places, the host parameter and the processor's engine. The
 * start, the stop and each processed block write 0 outright, while the periodic check reads the
 * engine's value first and writes only when it has strayed. Without the host parameter no check
 * starts and the engine is left alone too.
 */
#include "processor/LoudnessGainChangeWriteFeature.h"

#include "processor/LoudnessAudioProcessor.h"

#include <cmath>

LoudnessGainChangeWriteFeature::LoudnessGainChangeWriteFeature (LoudnessAudioProcessor& owner) noexcept
    : processor (owner)
{
}

LoudnessGainChangeWriteFeature::~LoudnessGainChangeWriteFeature()
{
    // The check's callback captures this, so its registration ends while the fields it uses still
    // exist.
    check.reset();
}

void LoudnessGainChangeWriteFeature::start()
{
    {
        const auto binding = processor.shareBinding();
        resetAndPublishZero();
    }

    // A repeated start keeps the registration that is already active.
    if (hostParameterExists() && ! check.isActive())
        check = PluginMessageThreadPoller::Registration (timerPeriodMs, [this] { timerCallback(); });
}

void LoudnessGainChangeWriteFeature::stop()
{
    // The check ends before its step is run by hand; that step takes and releases its own share
    // before the one below.
    check.reset();
    timerCallback();
    const auto binding = processor.shareBinding();
    resetAndPublishZero();
}

bool LoudnessGainChangeWriteFeature::hostParameterExists() const noexcept
{
    return processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE) != nullptr;
}

void LoudnessGainChangeWriteFeature::clearPending() noexcept
{
    pendingValue.store (0.0f);
    pendingValid.store (false);
}

void LoudnessGainChangeWriteFeature::publishGainChange (float value)
{
    auto* parameter = processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE);

    if (parameter == nullptr)
        return;

    // The framework keeps setValue to the parameter's base: a plain store, the host is not told.
    static_cast<juce::AudioProcessorParameter&> (*parameter).setValue (parameter->convertTo0to1 (value));

    // The engine takes the plain value, the host parameter its 0 to 1 form.
    if (auto* engine = processor.getLoudness())
        engine->setFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE, true, value);
}

void LoudnessGainChangeWriteFeature::resetAndPublishZero()
{
    clearPending();
    publishGainChange (0.0f);
}

void LoudnessGainChangeWriteFeature::blockProcessed()
{
    if (processor.getLoudness() == nullptr || ! hostParameterExists())
        return;

    pendingValid.store (false);
    resetAndPublishZero();
}

void LoudnessGainChangeWriteFeature::timerCallback()
{
    const auto binding = processor.shareBinding();
    auto* engine = processor.getLoudness();

    if (engine != nullptr && hostParameterExists())
    {
        // The sign does not matter: -0.5 is returned to 0, 0.0005 stays, and 0.001f itself is
        // already returned.
        const float value = engine->getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE);

        // A NaN is not below the threshold either, so it is returned to 0 too.
        if (value != 0.0f && ! (std::abs (value) < 0.001f))
        {
            clearPending();
            publishGainChange (0.0f);
            return;
        }
    }

    clearPending();
}
