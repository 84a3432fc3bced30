#pragma once

// What the engine's gain stage last published, for the editor on any thread, the delay line's
// counters of the live stream and the output peaks of its live calls. A part of the engine
// (Loudness); every member is an atomic: the block processing writes them on the audio thread
// (relaxed), readers load them on theirs.

#include <atomic>
#include <limits>

class LoudnessGainStageReadings
{
public:
    // What the gain stage last published: the gain of the last output channel (0 without one),
    // the limiter's ceiling while it runs (-inf otherwise), the last slope of the ballistics in
    // dB per sample, and the smoothed half gain change the "breath" option shows.
    float getLastGainDb() const noexcept { return lastGainDb.load (std::memory_order_relaxed); }
    float getLimiterCeilingDb() const noexcept { return limiterCeilingDb.load (std::memory_order_relaxed); }
    float getGainSlope() const noexcept { return gainSlope.load (std::memory_order_relaxed); }
    float getBreathLevel() const noexcept { return breathLevel.load (std::memory_order_relaxed); }
    // The vibe check's swing of the last output channel: negative while its gain falls (the
    // attack phase), positive while it rises back.
    float getVibeCheckPhase() const noexcept { return vibeCheckPhase.load (std::memory_order_relaxed); }

    // The delay line of the live stream, in samples: the two lengths whose sum it must hold (the
    // output prefill and the look-ahead beyond it) and what it held after the last call's push.
    struct BufferCounters
    {
        int prefill = 0;
        int lookahead = 0;
        int fill = 0;
    };
    BufferCounters getBufferCounters() const noexcept
    {
        return { bufferPrefill.load (std::memory_order_relaxed), bufferLookahead.load (std::memory_order_relaxed),
                 bufferFill.load (std::memory_order_relaxed) };
    }

    // What live calls publish for the editor, from any thread: the newest block peak and the
    // windowed peak over the output channels, minus infinity while a call produced no output.
    float getOutputPeakDb() const noexcept { return outputPeakDb.load (std::memory_order_relaxed); }
    float getOutputPeakHoldDb() const noexcept { return outputPeakHoldDb.load (std::memory_order_relaxed); }

    // The one-pole coefficient of the smoothed gain change, clamped to 0..1.
    void setGainChangeSmoothing (float coefficient) noexcept;
    float getGainChangeSmoothing() const noexcept { return gainChangeSmoothing.load (std::memory_order_relaxed); }

protected:
    std::atomic<float> lastGainDb { 0.0f };
    std::atomic<float> limiterCeilingDb { -std::numeric_limits<float>::infinity() };
    std::atomic<float> gainSlope { 0.0f };
    std::atomic<float> breathLevel { 0.0f };
    std::atomic<float> gainChangeSmoothing { 0.1f };
    std::atomic<float> vibeCheckPhase { 1.0f };
    std::atomic<int> bufferPrefill { 0 }, bufferLookahead { 0 }, bufferFill { 0 };
    std::atomic<float> outputPeakDb { -std::numeric_limits<float>::infinity() };
    std::atomic<float> outputPeakHoldDb { -std::numeric_limits<float>::infinity() };
};
