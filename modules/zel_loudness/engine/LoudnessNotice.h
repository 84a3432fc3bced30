#pragma once

// The engine's transient notice: what the display points out for a moment, such as the
// parameter an edit is changing. A notice is a kind (0 none; parameter edits give the
// parameter's table), a value (-1 none; the parameter's index), the time it started and its
// deadline, all times in engine milliseconds (LoudnessEngineTime). Marking it again
// with the same kind pushes the deadline out and keeps the start; it ends lazily, at the first
// query at or after its deadline.
//
// The processing side marks the notice while the drawing side queries and ends it, without a
// lock: every field is an atomic of its own, so a reader may pair the deadline of one notice
// with the kind of the one replacing it, which shows the wrong notice for one frame at most.
//
// Edits in the first seconds after construction are the restore of a saved state rather than
// the user's, so marks in that time are ignored, clears included.

#include <atomic>
#include <chrono>
#include <cstdint>

class LoudnessNotice
{
public:
    static constexpr int noKind = 0;
    static constexpr int noValue = -1;
    static constexpr std::int64_t holdMs = 3000;
    static constexpr std::chrono::seconds settlingTime { 3 };

    using TimePoint = std::chrono::steady_clock::time_point;

    // No notice; its start and deadline are nowMs.
    explicit LoudnessNotice (double nowMs, TimePoint constructedAt = std::chrono::steady_clock::now());

    // A kind other than 0 with a value other than -1 starts the notice, or refreshes it when
    // the running one has the same kind, with the deadline holdMs after nowMs; anything else
    // ends it at nowMs. at is the steady-clock moment of the mark, compared with the settling
    // time.
    void mark (int kind, int value, double nowMs, TimePoint at = std::chrono::steady_clock::now());

    // The notice's value while a notice of this kind runs at nowMs (truncated to whole
    // milliseconds), else -1. A notice whose deadline has come is ended here.
    int activeValue (int kind, double nowMs);

    int getKind() const noexcept { return kind.load(); }
    int getValue() const noexcept { return value.load(); }
    std::int64_t getStartMs() const noexcept { return startMs.load(); }
    std::int64_t getDeadlineMs() const noexcept { return deadlineMs.load(); }

private:
    const TimePoint constructed;

    std::atomic<int> kind { noKind };
    std::atomic<int> value { noValue };
    std::atomic<std::int64_t> startMs;
    std::atomic<std::int64_t> deadlineMs;

    static_assert (std::atomic<std::int64_t>::is_always_lock_free, "the audio thread marks notices");
};
