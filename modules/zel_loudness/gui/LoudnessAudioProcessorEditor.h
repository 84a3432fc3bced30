#pragma once

// The product's editor. With "--unit-tests" on the command line it shows the self-test table in
// place of its interface and starts the self-test run on it; destroying it then waits until every
// queued test has run. Otherwise it shows the framework's generic parameter editor of the
// processor, until the product's own interface takes that place.

#include "PluginTests/PluginTestGui.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class LoudnessAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit LoudnessAudioProcessorEditor (juce::AudioProcessor& owner);
    ~LoudnessAudioProcessorEditor() override;

    void resized() override;

    // Whether "--unit-tests" is on the process command line; read once per process.
    static bool unitTestsRequested();

    // The self-test table, or null without "--unit-tests".
    PluginTestGui* getTestGui() const noexcept { return testGui.get(); }

    // The processor's refresh requests (command messages 0 and 1): set by the processor when
    // it posts the command, cleared here when the command is handled, so that a burst of
    // engine events costs one refresh.
    std::atomic<bool> headerRefreshRequested { false };
    std::atomic<bool> pageRefreshRequested { false };

    // 0 header, 1 page, 3 A/B slots reset: all of them redraw what the editor shows.
    void handleCommandMessage (int command) override;

private:
    std::unique_ptr<PluginTestGui> testGui;
    std::unique_ptr<juce::GenericAudioProcessorEditor> parameterEditor;
};
