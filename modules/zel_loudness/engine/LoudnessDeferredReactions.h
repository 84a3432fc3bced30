#pragma once

// The parameter reactions that reshape an engine's storage (re-preparing the format, resizing the
// histories, rebuilding histograms, reloading the look-and-feel's colours), for a change made
// where such work must not run: the host's automation on the audio thread, or any other thread
// but the message thread while audio plays. The new value is in the store at once; marking the
// reaction sets a few atomics; the message thread runs it at its next check, and until then the
// block processing keeps the storage it was prepared with.
//
// Whoever makes such a change says so with a Scope on its thread. mark never allocates and takes
// no lock; runPending runs on the message thread.

#include "util/PluginMessageThreadPoller.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

class LoudnessDeferredReactions
{
public:
    enum class Kind
    {
        floatParameter,
        intParameter,
        boolParameter
    };

    // While one that defers lives on a thread, the engines' storage reactions on that thread are
    // marked rather than run. Scopes nest; the innermost decides.
    class Scope
    {
    public:
        explicit Scope (bool defer) noexcept;
        ~Scope();

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        bool previous;
    };

    static bool isDeferringOnThisThread() noexcept;

    // apply (kind, index, oldValue) runs one pending reaction; oldValue is the int's value before
    // the first change that was deferred (0 for the other kinds).
    using Apply = std::function<void (Kind, int index, int oldValue)>;

    LoudnessDeferredReactions (int floatCount, int intCount, int boolCount, Apply apply);
    ~LoudnessDeferredReactions();

    LoudnessDeferredReactions (const LoudnessDeferredReactions&) = delete;
    LoudnessDeferredReactions& operator= (const LoudnessDeferredReactions&) = delete;

    void mark (Kind kind, int index, int oldValue = 0) noexcept;

    bool hasPending() const noexcept { return anyPending.load (std::memory_order_acquire); }

    // Runs every marked reaction on the calling thread, once each.
    void runPending();

    // A runner of the owner's, told of every mark so that it need not look for work: wake comes
    // from whichever thread marks, the audio thread too, so it neither blocks nor allocates.
    class Runner
    {
    public:
        virtual void wake() noexcept = 0;

    protected:
        ~Runner() = default;
    };

    // While left to a runner of its owner's, the message thread's check runs nothing: the runner
    // calls runPending instead, woken by each mark. Null hands the reactions back to the check;
    // reactions marked meanwhile stay marked. The runner outlives its marks: it is handed back
    // before it goes, while nobody marks.
    void leaveToOwnRunner (Runner* runner) noexcept { ownRunner.store (runner, std::memory_order_release); }

    // Ends the message thread's check; a running one is waited for. The owner calls this before
    // the storage the reactions touch goes away.
    void stop();

private:
    struct Flags
    {
        explicit Flags (int count);

        int size;
        std::unique_ptr<std::atomic<bool>[]> pending;
    };

    Flags& flagsOf (Kind kind) noexcept;

    Flags floats;
    Flags bools;
    // One word per int: notPending, or the value before the first change not yet run, so that
    // marking and running exchange flag and old value together.
    static constexpr std::int64_t notPending = std::numeric_limits<std::int64_t>::min();
    int intCount;
    std::unique_ptr<std::atomic<std::int64_t>[]> ints;
    std::atomic<bool> anyPending { false };
    std::atomic<Runner*> ownRunner { nullptr };
    Apply apply;
    PluginMessageThreadPoller::Registration check;
};
