#pragma once

// A bounded queue of time-stamped display events between the block processing, which pushes
// what it measured, and the history, which applies the queued events when their time has come
// (releaseUpTo) or in one batch when the ring is flushed. Stamps are engine time in samples: a push stamps its event with the current time
// only when more than the spacing has passed since the last stamp, so events close together
// share one stamp; the block processing moves the last stamp on by the spacing after each block.
//
// The storage of capacity entries is allocated once, at construction; pushing, dropping and
// flushing never allocate. Not synchronised: the engine touches its rings under its histogram
// mutex.

#include <cstddef>
#include <cstdint>
#include <vector>

// What the block processing measured for one channel and type.
struct LoudnessHistoryEvent
{
    std::int32_t channel = 0;
    std::int32_t type = 0;
    float value = 0.0f;
    std::int32_t kind = 0;
    float secondValue = 0.0f;
};

// The predicted and the measured output level of one channel and type, each minus the source
// level, in dB.
struct LoudnessHistoryDelta
{
    std::int32_t column = 0; // channel
    std::int32_t row = 0;    // measurement type
    float predicted = 0.0f;
    float measured = 0.0f;
};

template <typename Entry>
class LoudnessHistoryEventRing
{
public:
    static constexpr std::size_t capacity = 16384;

    struct Stamped
    {
        double stamp = 0.0;
        Entry entry;
    };

    LoudnessHistoryEventRing() : storage (capacity) {}

    // Queues entry at time. A full ring is flushed at time first, applying its entries (through
    // applyEntry, called with each Stamped oldest first) when apply is set.
    template <typename Apply>
    void push (const Entry& entry, double time, bool apply, Apply&& applyEntry)
    {
        if (count == capacity)
            flush (apply, time, applyEntry);

        if (time > lastStamp + spacing)
            lastStamp = time;

        storage[write] = { lastStamp, entry };
        write = (write + 1) % capacity;
        ++count;
    }

    // Applies every queued entry, oldest first, when apply is set; then drops them all and makes
    // time the last stamp.
    template <typename Apply>
    void flush (bool apply, double time, Apply&& applyEntry)
    {
        if (apply)
            for (std::size_t i = 0; i < count; ++i)
                applyEntry (storage[(read + i) % capacity]);

        discard (time);
    }

    // Drops every queued entry unapplied and makes time the last stamp.
    void discard (double time) noexcept
    {
        drop();
        lastStamp = time;
    }

    // Applies, oldest first, the queued entries stamped at or before time and takes them out of
    // the ring; later entries stay queued.
    template <typename Apply>
    void releaseUpTo (double time, Apply&& applyEntry)
    {
        while (count > 0 && time >= storage[read].stamp)
        {
            applyEntry (storage[read]);
            read = (read + 1) % capacity;
            --count;
        }
    }

    // Drops every queued entry unapplied; the last stamp stays.
    void drop() noexcept
    {
        read = (read + count) % capacity;
        count = 0;
    }

    // The end of one processed block: the last stamp moves on by the spacing.
    void advance() noexcept { lastStamp += spacing; }

    void setSpacing (double samples) noexcept { spacing = samples; }
    double getSpacing() const noexcept { return spacing; }
    double getLastStamp() const noexcept { return lastStamp; }
    std::size_t size() const noexcept { return count; }

    // The queued entry i places after the oldest; i must be below size().
    const Stamped& at (std::size_t i) const noexcept { return storage[(read + i) % capacity]; }

private:
    double lastStamp = 0.0;
    double spacing = 0.0;
    std::vector<Stamped> storage;
    std::size_t read = 0;
    std::size_t write = 0;
    std::size_t count = 0;
};
