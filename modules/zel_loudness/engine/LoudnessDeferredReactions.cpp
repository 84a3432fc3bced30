#include "engine/LoudnessDeferredReactions.h"

#include <algorithm>

namespace
{
thread_local bool deferring = false;

// Often enough that a change the host automates shows within a frame of the editor.
constexpr int checkIntervalMs = 0;
} // namespace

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

LoudnessDeferredReactions::LoudnessDeferredReactions (int floatCount, int intCount, int boolCount, Apply applyToUse)
    : floats (floatCount),
      ints (intCount),
      bools (boolCount),
      intOldValues (std::make_unique<std::atomic<int>[]> (static_cast<std::size_t> (ints.size))),
      apply (std::move (applyToUse)),
      check (checkIntervalMs, [this]
             {
                 if (hasPending())
                     runPending();
             })
{
    for (int i = 0; i < ints.size; ++i)
        intOldValues[static_cast<std::size_t> (i)].store (0);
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
    switch (kind)
    {
        case Kind::floatParameter: return floats;
        case Kind::intParameter: return ints;
        case Kind::boolParameter: break;
    }

    return bools;
}

void LoudnessDeferredReactions::mark (Kind kind, int index, int oldValue) noexcept
{
    auto& flags = flagsOf (kind);

    if (index < 0 || index >= flags.size)
        return;

    auto& flag = flags.pending[static_cast<std::size_t> (index)];

    // The reaction compares with the value before the first change it has not seen yet.
    if (kind == Kind::intParameter && ! flag.load (std::memory_order_acquire))
        intOldValues[static_cast<std::size_t> (index)].store (oldValue, std::memory_order_relaxed);

    flag.store (true, std::memory_order_release);
    anyPending.store (true, std::memory_order_release);
}

void LoudnessDeferredReactions::runPending()
{
    if (! anyPending.exchange (false, std::memory_order_acq_rel))
        return;

    for (const auto kind : { Kind::intParameter, Kind::floatParameter, Kind::boolParameter })
    {
        auto& flags = flagsOf (kind);

        for (int i = 0; i < flags.size; ++i)
            if (flags.pending[static_cast<std::size_t> (i)].exchange (false, std::memory_order_acq_rel))
                apply (kind, i,
                       kind == Kind::intParameter
                           ? intOldValues[static_cast<std::size_t> (i)].load (std::memory_order_relaxed)
                           : 0);
    }
}
