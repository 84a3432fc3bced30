#pragma once

// The framework tells a host parameter's listeners of a change while it holds that parameter's
// listener lock, and its VST3 wrapper takes the same lock on the host's audio thread to deliver
// the host's automation of the parameter. Work a listener would do there on the message thread
// (the engine's reactions, a control taking the new value) waits here instead, when the change
// came from a call of ours that opened a Scope around it, and runs when the outermost Scope on
// the thread ends: right after the framework has let go, on the same thread, before that call
// returns.
//
// Message thread only: the queue allocates.

class PluginListenerLockDeferral
{
public:
    class Work
    {
    public:
        virtual void runDeferred() = 0;

    protected:
        ~Work() = default;
    };

    class Scope
    {
    public:
        Scope() noexcept;
        ~Scope();

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };

    static bool isOpenOnThisThread() noexcept;

    // Queues work (once, however often it is asked) for the end of the outermost Scope; false,
    // queueing nothing, when no Scope is open on this thread.
    static bool defer (Work& work);

    // Takes work that goes away out of the queue.
    static void forget (Work& work) noexcept;
};
