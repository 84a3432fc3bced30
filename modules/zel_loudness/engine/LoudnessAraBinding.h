#pragma once

// What an engine asks about the ARA binding of its processor. The engine sees a processor only
// by its address; the processor layer, which knows the binding and which processor an engine
// belongs to, answers through the two hooks it sets once (every processor sets the same ones).
// Without hooks no processor is bound.

#include <juce_core/juce_core.h>

class Loudness;

class LoudnessAraBinding
{
public:
    struct Hooks
    {
        // Whether the processor of engine is bound to an ARA document.
        bool (*isBound) (const Loudness& engine) = nullptr;
        // When the processor of engine is bound: when engine is its bound target's engine, begins
        // the target's reference load task for path and sets began to whether it began; answers
        // true either way. False, doing nothing, for an unbound processor.
        bool (*routeReferenceLoad) (Loudness& engine, const juce::String& path, bool& began) = nullptr;
    };

    static void setHooks (const Hooks& hooks) noexcept;

    // Whether the engine's processor is bound to an ARA document: the preset loads then spare
    // the raster type.
    static bool isBoundToAraDocument (const Loudness& engine);

    // Whether the engine's processor is bound to an ARA document, which reads a reference only by
    // its bound target's task; began tells whether that task started.
    static bool routesReferenceLoad (Loudness& engine, const juce::String& path, bool& began);
};
