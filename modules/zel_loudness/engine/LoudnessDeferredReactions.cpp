/*
 * Collects reactions to parameter changes and later hands them to the apply callback. mark fills
 * an atomic slot and then raises anyPending; runPending lowers anyPending and then empties the
 * slots, so a change marked during a run is either applied by that run or leaves the flag raised
 * for the next. The periodic check calls runPending while ownRunner is null, otherwise that is
 * left to the runner. The per-thread deferring flag only answers isDeferringOnThisThread; mark
 * does not look at it.
 */
#include "engine/LoudnessDeferredReactions.h"

#include <algorithm>

namespace
{
thread_local bool deferring = false;

// Often enough that a change the host automates shows within a frame of the editor.
constexpr int checkIntervalMs = 0;
} // namespace

// Keeps the thread's former value for the destructor to put back, so a Scope (false) inside a
// Scope (true) returns the thread to true. This holds only while scopes end in reverse order on
// the thread that made them.
LoudnessDeferredReactions::Scope::Scope (bool defer) noexcept : previous (deferring)
{
    deferring = defer;
}

LoudnessDeferredReactions::Scope::~Scope()
{
    deferring = previous;
}

bool LoudnessDeferredReactions::isDeferringOnThisThread() noexcept
{
    return deferring;
}

//==================================================================================================
LoudnessDeferredReactions::Flags::Flags (int count)
    : size (std::max (count, 0)), pending (std::make_unique<std::atomic<bool>[]> (static_cast<std::size_t> (size)))
{
    for (int i = 0; i < size; ++i)
        pending[static_cast<std::size_t> (i)].store (false);
}

LoudnessDeferredReactions::LoudnessDeferredReactions (int floatCount, int intCountToUse, int boolCount, Apply applyToUse)
    : floats (floatCount),
      bools (boolCount),
      intCount (std::max (intCountToUse, 0)),
      ints (std::make_unique<std::atomic<std::int64_t>[]> (static_cast<std::size_t> (intCount))),
      apply (std::move (applyToUse)),
      check (checkIntervalMs, [this]
             {
                 if (hasPending() && ownRunner.load (std::memory_order_acquire) == nullptr)
                     runPending();
             })
{
    for (int i = 0; i < intCount; ++i)
        ints[static_cast<std::size_t> (i)].store (notPending);
}

LoudnessDeferredReactions::~LoudnessDeferredReactions()
{
    stop();
}

void LoudnessDeferredReactions::stop()
{
    check.reset();
}

LoudnessDeferredReactions::Flags& LoudnessDeferredReactions::flagsOf (Kind kind) noexcept
{
    return kind == Kind::floatParameter ? floats : bools;
}

void LoudnessDeferredReactions::mark (Kind kind, int index, int oldValue) noexcept
{
    if (kind == Kind::intParameter)
    {
        if (index < 0 || index >= intCount)
            return;

        // The reaction compares with the value before the first change it has not seen yet.
        auto expected = notPending;
        // Marks with old values 5 and then 8 leave 5 in the slot: the second exchange finds 5
        // instead of notPending and fails. notPending lies below the range of int, so no old value
        // can be mistaken for it.
        ints[static_cast<std::size_t> (index)].compare_exchange_strong (expected, oldValue, std::memory_order_acq_rel);
    }
    else
    {
        auto& flags = flagsOf (kind);

        if (index < 0 || index >= flags.size)
            return;

        flags.pending[static_cast<std::size_t> (index)].store (true, std::memory_order_release);
    }

    // Raised after the slot is filled. The other way round, a run could lower the flag, find the
    // slot still empty and leave the change waiting for some later mark.
    anyPending.store (true, std::memory_order_release);

    if (auto* runner = ownRunner.load (std::memory_order_acquire))
        runner->wake();
}

void LoudnessDeferredReactions::runPending()
{
    if (! anyPending.exchange (false, std::memory_order_acq_rel))
        return;

    // Ints are applied before floats and bools, whatever order they were marked in. Each slot is
    // emptied before its apply, so a mark that arrives during the call counts as new.
    for (int i = 0; i < intCount; ++i)
        if (const auto old = ints[static_cast<std::size_t> (i)].exchange (notPending, std::memory_order_acq_rel);
            old != notPending)
            apply (Kind::intParameter, i, static_cast<int> (old));

    for (const auto kind : { Kind::floatParameter, Kind::boolParameter })
    {
        auto& flags = flagsOf (kind);

        for (int i = 0; i < flags.size; ++i)
            if (flags.pending[static_cast<std::size_t> (i)].exchange (false, std::memory_order_acq_rel))
                apply (kind, i, 0);
    }
}
