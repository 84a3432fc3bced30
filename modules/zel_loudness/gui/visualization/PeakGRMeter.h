#pragma once

// The output peak and gain-reduction meter beside the visualisation. The visualisation hands it
// five values (output peak, peak hold, limiter ceiling, gain change, limiter reduction, in dB)
// from its timer and from every frame; refresh takes the newest hand-over on the message thread
// and repaints only when a value moved by 0.01 dB or more.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <mutex>

class LoudnessAudioProcessorEditor;

class PeakGRMeter : public juce::Component
{
public:
    using Values = std::array<float, 5>;

    explicit PeakGRMeter (LoudnessAudioProcessorEditor* editor);

    // Any thread.
    void handOver (const Values& values);

    // Message thread: whether the shown values changed (and a repaint was asked for).
    bool refresh();

    const Values& getShownValues() const noexcept { return shown; }

private:
    LoudnessAudioProcessorEditor* editor;
    std::mutex meterMutex;
    Values pendingValues {};
    bool valuesPending = false;
    Values shown;
};
