#pragma once

// Shared by the processor's block entry, which sets it, and its host-parameter bridge, which asks
// it: one flag per thread for every file of the processor.
namespace LoudnessHostPushDeferral
{
// Set on the threads whose engine changes reach the host parameters later, from the message
// thread's check or the push thread: the one playing audio in real time, and the one delivering
// the host's automation while audio plays. Any other thread pushes at once, as the host expects of
// a call it made (a state restore or a program change on its own thread must not come back as
// edits from another).
inline thread_local bool hostPushesDeferred = false;

struct ScopedHostPushDeferral
{
    explicit ScopedHostPushDeferral (bool defer) noexcept : previous (hostPushesDeferred)
    {
        hostPushesDeferred = previous || defer;
    }

    ~ScopedHostPushDeferral() { hostPushesDeferred = previous; }

    bool previous;
};
} // namespace LoudnessHostPushDeferral
