#pragma once

// Publishes the gain change that the processor reports to the host through the output parameter
// gainChangeWrite. The plug-in publishes only 0: every processed block resets the value, and a
// check on the message thread returns any other value that reached the engine to 0, so the host
// never records a stale gain change.
//
// The fields are atomics because the audio thread resets them in every block while the timer
// reads them on the message thread. The start, the stop and the timer's step use the processor's
// engine under a share of its binding (the block's step runs under the block's own share).

#include "util/PluginMessageThreadPoller.h"

#include <atomic>

class LoudnessAudioProcessor;

class LoudnessGainChangeWriteFeature
{
public:
    static constexpr int timerPeriodMs = 60;

    explicit LoudnessGainChangeWriteFeature (LoudnessAudioProcessor& owner) noexcept;
    ~LoudnessGainChangeWriteFeature();

    LoudnessGainChangeWriteFeature (const LoudnessGainChangeWriteFeature&) = delete;
    LoudnessGainChangeWriteFeature& operator= (const LoudnessGainChangeWriteFeature&) = delete;

    // Resets and publishes 0; starts the periodic check when the host sees gainChangeWrite.
    void start();

    // Stops the periodic check, runs its step once, then resets and publishes 0.
    void stop();

    // The host parameter takes value without the host being told; the current engine then takes
    // it with the internal flag, and its listener forwards it to the host without an echo.
    void publishGainChange (float value);

    // Forgets the pending value, then publishes 0.
    void resetAndPublishZero();

    // What every processed block does: the pending value is dropped and 0 published.
    void blockProcessed();

    // The periodic step on the message thread.
    void timerCallback();

    bool isChecking() const noexcept { return check.isActive(); }

    bool hasPendingValue() const noexcept { return pendingValid.load(); }

private:
    bool hostParameterExists() const noexcept;
    void clearPending() noexcept;

    LoudnessAudioProcessor& processor;
    std::atomic<float> pendingValue { 0.0f };
    std::atomic<bool> pendingValid { false };

    // The processor may be destroyed on any thread, so it owns no framework timer.
    PluginMessageThreadPoller::Registration check;
};
