#pragma once

// A host's parameter changes delivered on a thread that must not wait: its audio thread.
//
// The framework holds a parameter's listener lock while it tells the listeners of a new value,
// and other threads take that lock as well: an edit or a gesture in the editor, an undo step, a
// page adding its controls' listeners as it opens. A delivery here only tries that lock (the
// framework's library is mended for it, cmake/ZelJuce.cmake). When another thread holds it, the
// value is set all the same but nobody is told; the parameter stays owed, and the next call of
// tellOwed, at the start of the host's next process call, tells its listeners of its newest
// value. Listeners hear of a change at most a few blocks late, and never from a waiting thread.
//
// One instance per processor: prepare sizes it off the audio thread; deliver and tellOwed run on
// the one thread that delivers the host's automation.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class PluginParameterDelivery
{
public:
    // For the parameters numbered 0 to numParameters - 1 (the processor's own). Allocates.
    void prepare (int numParameters);

    // Sets the value and tells the listeners, unless another thread holds the parameter's listener
    // lock: then it is owed. False then.
    bool deliver (juce::AudioProcessorParameter& parameter, float value) noexcept;

    // Tells the listeners of every owed parameter of the processor's list its value now; those
    // whose lock is still held stay owed.
    void tellOwed (const juce::Array<juce::AudioProcessorParameter*>& parameters) noexcept;

    int numOwed() const noexcept { return owedCount.load(); }

private:
    bool tell (juce::AudioProcessorParameter& parameter, float value) noexcept;

    std::unique_ptr<bool[]> owed;
    int numParameters = 0;
    std::atomic<int> owedCount { 0 };
};
