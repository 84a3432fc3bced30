#pragma once

// A stream's history writes, as its block processing makes them: straight into the engine's
// history, or, for a call that found a reader of the history holding the histogram mutex, kept
// in the stream's own storage in their order, and made by the stream's next call that gets the
// mutex before its own. A block never waits for a reader or gives up its processing for one;
// what the reader sees is only a publication later.
//
// Nothing the block processing computes for later blocks reads what is kept here (the display
// queues, the window set's peaks and the analysis histograms' counts), so the output stays what
// it was. The storage is sized with the stream's context; keeping never allocates. A
// call that finds it full drops its writes, and the replay then marks a discontinuity at the
// newest stamp it dropped: the display restarts there.
//
// One call at a time (the stream's mutex); while it keeps, nothing here touches the history.

#include "engine/LoudnessHistory.h"

#include "dsp/MeasurementType.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class LoudnessHistoryBacklog
{
public:
    static constexpr std::size_t capacity = 16384;

    // For the call starting: with keep, its writes are kept; without, whatever is kept is made
    // into history first and the call's writes follow it there. live is the call's own: only a
    // live call's block peaks reach the history. The caller holds the histogram mutex unless keep.
    void beginCall (LoudnessHistory& history, bool keep, bool live) noexcept;
    // The call is over: later writes (outside a call) go to the history again.
    void endCall() noexcept { keeping = false; }
    bool isKeeping() const noexcept { return keeping; }
    // How many calls kept their writes, and how many times a call found the storage full and
    // dropped writes, so that the display restarted at the replay; read on any thread.
    std::int64_t getKeepingCallCount() const noexcept { return keepingCalls.load (std::memory_order_relaxed); }
    std::int64_t getDropCount() const noexcept { return drops.load (std::memory_order_relaxed); }

    // LoudnessHistory's writes of the same names.
    void pushEvent (int channel, MeasurementType type, float value, int kind, float secondValue, double stampSamples,
                    bool playing);
    void pushDelta (int channel, MeasurementType type, bool playing, float predicted, float measured,
                    double stampSamples);
    void advanceDisplayQueues() noexcept;
    void markDiscontinuity (double stampSamples) noexcept;
    void pushPeak (int channel, float peakDb) noexcept;
    // A gain stage's block peak for the window set, kept (the gain stage writes it there itself
    // while the call does not keep).
    void pushWindowPeak (int channel, float peakDb) noexcept;

    // The analysis histograms' counts (LoudnessHistograms' writes of the same names).
    void addValue (int channel, MeasurementType type, int valueIndex, float level) noexcept;
    void removeValue (int channel, MeasurementType type, int valueIndex, float level) noexcept;

private:
    enum class Kind : std::uint8_t
    {
        event,
        delta,
        advance,
        discontinuity,
        peak,
        windowPeak,
        add,
        remove
    };

    struct Write
    {
        Kind kind = Kind::advance;
        bool playing = false;
        std::int16_t channel = 0;
        std::int16_t type = 0;
        std::int16_t index = 0; // the event's kind, or the histogram's value index
        float first = 0.0f;
        float second = 0.0f;
        double stamp = 0.0;
    };

    void keep (const Write& write) noexcept;
    void replay();

    LoudnessHistory* history = nullptr;
    bool keeping = false;
    bool live = true;
    std::vector<Write> writes = std::vector<Write> (capacity);
    std::size_t kept = 0;
    bool dropped = false;
    std::atomic<std::int64_t> keepingCalls { 0 };
    std::atomic<std::int64_t> drops { 0 };
    double droppedStamp = 0.0;
    double newestStamp = 0.0;
};
