#pragma once

// The streams other than its default one that an engine has processed or prepared: when the
// default stream is prepared again, the engine prepares each of them too, off the audio thread,
// so that their next block finds them up to date instead of preparing (and allocating) itself.
//
// The list is intrusive (the links live in the stream contexts), so that the audio thread can
// enter a stream it meets for the first time without allocating. A stream belongs to at most one
// registry: entering it into another leaves the first. A stream leaves its registry when it goes,
// and a registry that goes first releases its streams. A registry and its streams go on one
// thread (their owners', never the audio thread while it processes them).
//
// Locks: the registry's own mutex, taken after the engine's default stream mutex and before the
// mutex of any stream it lists, and never held while a caller waits for anything else.

#include <mutex>

class LoudnessStreamContext;

class LoudnessStreamRegistry
{
public:
    LoudnessStreamRegistry() = default;
    ~LoudnessStreamRegistry();

    LoudnessStreamRegistry (const LoudnessStreamRegistry&) = delete;
    LoudnessStreamRegistry& operator= (const LoudnessStreamRegistry&) = delete;

    // Enters stream (nothing when it is listed here already); allocates nothing.
    void add (LoudnessStreamContext& stream) noexcept;

    // Takes stream out; nothing when it is not listed here.
    void remove (LoudnessStreamContext& stream) noexcept;

    // Calls visit for every listed stream, under the registry's mutex: a stream cannot go while
    // it is visited.
    template <typename Visit>
    void forEach (Visit&& visit)
    {
        const std::lock_guard<std::mutex> lock (mutex);

        for (auto* stream = first; stream != nullptr; stream = nextOf (*stream))
            visit (*stream);
    }

    bool contains (const LoudnessStreamContext& stream) const noexcept;

private:
    static LoudnessStreamContext* nextOf (const LoudnessStreamContext& stream) noexcept;
    void unlink (LoudnessStreamContext& stream) noexcept;

    mutable std::mutex mutex;
    LoudnessStreamContext* first = nullptr;
};
