#pragma once

// Marks the calling thread as the one playing audio in real time while a Scope lives on it (the
// processor's block entries open one when audio plays in real time). The engine's block
// processing then only tries its mutexes: a block that finds one busy (a reset, a preparation or
// an analysis holding it) passes through instead of waiting, and is counted. Offline renders,
// which open no scope, still wait.

class LoudnessRealtimeThread
{
public:
    class Scope
    {
    public:
        explicit Scope (bool realtime) noexcept : previous (current)
        {
            current = realtime;
        }

        ~Scope() { current = previous; }

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        bool previous;
    };

    static bool isCurrent() noexcept { return current; }

private:
    static inline thread_local bool current = false;
};
