#pragma once

// The processor's view of its editors: what it asks of every open one, and the maker it creates
// them with. The editor side installs the maker once, before any editor opens (each deliverable
// does as it starts); until then a processor has no editor.

#include <juce_audio_processors/juce_audio_processors.h>

class LoudnessAudioProcessor;

class LoudnessProcessorEditor : public juce::AudioProcessorEditor
{
public:
    // A new editor of owner at the stored size.
    using Maker = LoudnessProcessorEditor* (*) (LoudnessAudioProcessor& owner, int storedWidth, int storedHeight);

    explicit LoudnessProcessorEditor (juce::AudioProcessor& owner) : juce::AudioProcessorEditor (owner) {}

    static void installMaker (Maker maker) noexcept;
    static Maker getMaker() noexcept;

    // Message thread: the editor shows what its processor now drives.
    virtual void followProcessor() = 0;

    // Any thread: a page refresh (with page) and a header refresh, each posted once until the
    // editor handled it.
    virtual void postUpdateCommands (bool page) = 0;
};
