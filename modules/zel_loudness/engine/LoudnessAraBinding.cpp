#include "engine/LoudnessAraBinding.h"

#include "engine/Loudness.h"

#include <atomic>

namespace
{
std::atomic<bool (*) (const LoudnessAudioProcessor&)> isBoundHook { nullptr };
std::atomic<bool (*) (LoudnessAudioProcessor&, Loudness&, const juce::String&, bool&)> referenceLoadHook { nullptr };
} // namespace

void LoudnessAraBinding::setHooks (const Hooks& hooks) noexcept
{
    isBoundHook.store (hooks.isBound);
    referenceLoadHook.store (hooks.routeReferenceLoad);
}

LoudnessAudioProcessor* LoudnessAraBinding::processorOf (const Loudness& engine)
{
    if (auto* owner = engine.LoudnessGlobals::getInterfaces().processor)
        return owner;

    return engine.getProcessor();
}

bool LoudnessAraBinding::isBoundToAraDocument (const Loudness& engine)
{
    const auto isBound = isBoundHook.load();
    const auto* owner = processorOf (engine);
    return isBound != nullptr && owner != nullptr && isBound (*owner);
}

bool LoudnessAraBinding::routesReferenceLoad (Loudness& engine, const juce::String& path, bool& began)
{
    began = false;
    const auto route = referenceLoadHook.load();
    auto* owner = processorOf (engine);
    return route != nullptr && owner != nullptr && route (*owner, engine, path, began);
}
