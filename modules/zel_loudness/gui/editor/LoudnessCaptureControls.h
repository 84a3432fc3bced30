#pragma once

// The capture hooks of an editor control set. In capture mode every parameter change records
// where the control of that parameter sits, for the cameras of the enabled capture layouts;
// outside capture mode a change costs one flag test.
//
// Parameter changes arrive on the thread that made them (the audio thread for host automation),
// but component bounds, the look-and-feel and the cameras belong to the message thread: from any
// other thread a change only marks its control position (lock-free, no allocation) and the marks
// are recorded once the message loop runs. Positions are those of the control arrays: floats
// 0..206, ints 207..281, bools 282..368.

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

class LoudnessAudioProcessorEditor;
class PluginLookAndFeel;

class LoudnessCaptureControls : private juce::AsyncUpdater
{
public:
    static constexpr int positionCount = 369;

    // recorder runs on the message thread with a control position.
    explicit LoudnessCaptureControls (std::function<void (int position)> recorder);
    ~LoudnessCaptureControls() override;

    // Any thread.
    void controlChanged (int position);

    // Message thread: the slider's area as lookAndFeel lays it out (its text box when the slider
    // area is empty), in the coordinates of the slider's parent.
    static juce::Rectangle<int> sliderArea (juce::Slider& slider, PluginLookAndFeel& lookAndFeel);

    // Message thread: area under identifier into the editor's cameras of the enabled layouts;
    // nothing without an editor.
    static void record (LoudnessAudioProcessorEditor* editor, const char* identifier, juce::Rectangle<int> area);

private:
    void handleAsyncUpdate() override;

    std::function<void (int)> recorder;
    std::array<std::atomic<std::uint64_t>, (positionCount + 63) / 64> marks {};
};
