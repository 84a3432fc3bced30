#pragma once

// What an engine asks about the ARA binding of its processor. The engine sees a processor only
// by its address; the processor layer, which knows the binding, answers through the two hooks
// it sets once (every processor sets the same ones). Without hooks no processor is bound.
//
// The processor asked is the one of the engine's interface set (the settings part's), or without
// one the processor the engine reports to (an ARA target's engine follows the processors that
// bind the target).

#include <juce_core/juce_core.h>

class Loudness;
class LoudnessAudioProcessor;

class LoudnessAraBinding
{
public:
    struct Hooks
    {
        // Whether the processor is bound to an ARA document.
        bool (*isBound) (const LoudnessAudioProcessor& processor) = nullptr;
        // When the processor is bound and engine is its bound target's engine: begins the
        // target's reference load task for path, sets began to whether it began, and answers
        // true. Otherwise false, doing nothing.
        bool (*routeReferenceLoad) (LoudnessAudioProcessor& processor, Loudness& engine, const juce::String& path,
                                    bool& began) = nullptr;
    };

    static void setHooks (const Hooks& hooks) noexcept;

    // Whether the engine's processor is bound to an ARA document: the preset loads then spare
    // the raster type.
    static bool isBoundToAraDocument (const Loudness& engine);

    // Whether the engine belongs to a bound ARA target, whose reference is loaded by the target's
    // task; began tells whether that task started.
    static bool routesReferenceLoad (Loudness& engine, const juce::String& path, bool& began);

private:
    static LoudnessAudioProcessor* processorOf (const Loudness& engine);
};
