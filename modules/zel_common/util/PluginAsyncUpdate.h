#pragma once

// A coalesced update on the message thread, for an owner that may be destroyed on another thread
// while its update is delivered. The framework's AsyncUpdater can withdraw a queued message but
// not one whose delivery has begun: that delivery then runs into (or dispatches into) an owner
// being destroyed. Here the queued message keeps the shared state alive rather than pointing at the
// owner, a delivery runs under the state's mutex only while the callback is set, and cancel()
// clears the callback under that mutex: it returns once a delivery on another thread has ended,
// and none starts after it. The mutex is recursive, so a cancel from within the delivery returns
// at once.
//
// Triggering posts at most one message at a time, from any thread but the audio thread (the post
// allocates). The destroying thread must hold nothing the callback's work takes.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class PluginAsyncUpdate
{
public:
    explicit PluginAsyncUpdate (std::function<void()> callback);
    ~PluginAsyncUpdate();

    PluginAsyncUpdate (const PluginAsyncUpdate&) = delete;
    PluginAsyncUpdate& operator= (const PluginAsyncUpdate&) = delete;

    void trigger();

    // A pending update delivered on the calling thread, at once.
    void handleNowIfNeeded();

    // Final: no delivery starts after it, and one running elsewhere has ended when it returns.
    void cancel();

private:
    struct State
    {
        std::recursive_mutex mutex;
        std::function<void()> callback;
        std::atomic<bool> pending { false };
    };

    static void deliver (State& state);

    std::shared_ptr<State> m_state;
};
