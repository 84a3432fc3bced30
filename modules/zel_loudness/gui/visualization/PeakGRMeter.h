#pragma once

// The output peak and gain-reduction meter beside the visualisation: a strip of LEDs for the
// output peak over a 40 dB scale, a red strip while a peak above 0 dB is held, the limiter's
// ceiling as a bright line over a dimmed zone, and at the right edge the optimiser's gain change
// (yellow) and the built-in limiter's share of it (orange).
//
// The meter reads nothing of the engine while it paints: its owner hands it five values (output
// peak, peak hold, limiter ceiling, gain change, limiter reduction, in dB) from its timer and
// from every frame, on any thread; refresh takes the newest hand-over on the message thread and
// repaints only when a value moved by 0.01 dB or more. A click empties the engine's peak windows,
// so the held peak starts again from the next block.

#include "engine/LoudnessInterfaceObserver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <mutex>

class LoudnessInterfaceManager;

class PeakGRMeter : public LoudnessInterfaceObserver,
                    public juce::Component,
                    public juce::SettableTooltipClient
{
public:
    // outputPeakDb, peakHoldDb, limiterCeilingDb, gainChangeDb, limiterReductionDb.
    using Values = std::array<float, 5>;

    // Joins manager's observers (none with a null manager).
    explicit PeakGRMeter (LoudnessInterfaceManager* manager);
    ~PeakGRMeter() override;

    // Any thread.
    void handOver (const Values& values);

    // Message thread: whether the shown values changed (and a repaint was asked for).
    bool refresh();

    const Values& getShownValues() const noexcept { return shownValues; }

    void buildTooltip();

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void mouseDown (const juce::MouseEvent& e) override;

    // The LED count of a meter height: none below 16 px.
    static int ledCount (int height) noexcept;

private:
    std::mutex meterMutex;
    Values pendingValues;
    bool valuesPending = false;
    Values shownValues;

    JUCE_DECLARE_NON_COPYABLE (PeakGRMeter)
};
