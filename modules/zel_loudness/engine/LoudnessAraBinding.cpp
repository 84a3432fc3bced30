/*
 * Forwards an engine's binding questions to two process-wide function pointers, answering false
 * while they are null.
 */
#include "engine/LoudnessAraBinding.h"

#include <atomic>

namespace
{
std::atomic<bool (*) (const Loudness&)> isBoundHook { nullptr };
std::atomic<bool (*) (Loudness&, const juce::String&, bool&)> referenceLoadHook { nullptr };
} // namespace

void LoudnessAraBinding::setHooks (const Hooks& hooks) noexcept
{
    isBoundHook.store (hooks.isBound);
    referenceLoadHook.store (hooks.routeReferenceLoad);
}

bool LoudnessAraBinding::isBoundToAraDocument (const Loudness& engine)
{
    // Loaded once, so the null test and the call see the same pointer.
    const auto isBound = isBoundHook.load();
    return isBound != nullptr && isBound (engine);
}

bool LoudnessAraBinding::routesReferenceLoad (Loudness& engine, const juce::String& path, bool& began)
{
    // Cleared before the hook is looked up, so began is false without one too.
    began = false;
    const auto route = referenceLoadHook.load();
    return route != nullptr && route (engine, path, began);
}
