#pragma once

// The streams other than its default one that an engine keeps up to date: those a renderer is
// going to play. Whenever the default stream is prepared again the engine prepares each listed
// stream too, off the audio thread, so that the stream's next block finds it up to date instead
// of preparing (and allocating) itself. A stream nobody plays is never listed: it would hold the
// engine's channels and storage for nothing.
//
// The list is intrusive (the links live in the stream contexts), so entering a stream allocates
// nothing. A stream belongs to at most one registry: entering it into another leaves the first.
// A stream leaves its registry when it goes, and a registry that goes first releases its
// streams; a registry and its streams go on one thread (their owners').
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

private:
    static LoudnessStreamContext* nextOf (const LoudnessStreamContext& stream) noexcept;
    void unlink (LoudnessStreamContext& stream) noexcept;

    mutable std::mutex mutex;
    LoudnessStreamContext* first = nullptr;
};
