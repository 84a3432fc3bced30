#pragma once

// Whether the calling thread is the message thread, without a lock: the framework's own answer
// (MessageManager::isThisTheMessageThread) takes a mutex, which the audio thread must not. The
// message thread's identity is remembered whenever it is seen (the framework is asked on a thread
// only until the message thread has been seen once, and the message-thread poller refreshes it at
// every tick, so a framework that moves its message thread is followed within a tick).

class PluginMessageThread
{
public:
    static bool isCurrent() noexcept;

    // Called on the message thread: remembers it.
    static void remember() noexcept;
};
