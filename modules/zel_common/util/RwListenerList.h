#pragma once

// A list of listener pointers guarded by a reader-writer lock. Notifications walk the list under
// the read lock, so several threads may notify at once and a listener may raise a further
// notification of the same list from inside its callback. Adding and removing take the write
// lock: once remove has returned, no notification is running in that listener and none will
// start, so the caller may destroy it.
//
// The same pointer may be added more than once; it is then called once per entry, and one
// removal takes out every entry. Listener pointers must not be null.
//
// Adding or removing from inside a notification of the same list on the same thread would wait
// for its own read lock forever; it throws std::system_error with
// std::errc::resource_deadlock_would_occur instead and leaves the list unchanged.

#include <cstddef>
#include <list>
#include <mutex>
#include <shared_mutex>
#include <system_error>

namespace rw_listener_list_detail
{
// The notifications running on this thread, innermost first, linked through the walkers' stacks
// so that a walk allocates nothing.
struct Walk
{
    const void* list;
    const Walk* outer;
};

inline thread_local const Walk* innermostWalk = nullptr;
} // namespace rw_listener_list_detail

template <typename Listener>
class RwListenerList
{
public:
    RwListenerList() = default;
    RwListenerList (const RwListenerList&) = delete;
    RwListenerList& operator= (const RwListenerList&) = delete;

    void add (Listener* listener)
    {
        throwIfNotifyingOnThisThread();
        const std::unique_lock lock (mutex);
        listeners.push_back (listener);
    }

    void remove (Listener* listener)
    {
        throwIfNotifyingOnThisThread();
        const std::unique_lock lock (mutex);
        listeners.remove (listener);
    }

    // Calls callback (Listener&) for every entry in the order of registration, under the read lock.
    template <typename Callback>
    void call (Callback&& callback) const
    {
        const std::shared_lock lock (mutex);
        const WalkScope walk (this);

        for (auto* listener : listeners)
            callback (*listener);
    }

    std::size_t size() const
    {
        const std::shared_lock lock (mutex);
        return listeners.size();
    }

private:
    struct WalkScope
    {
        explicit WalkScope (const void* list) noexcept
            : walk { list, rw_listener_list_detail::innermostWalk }
        {
            rw_listener_list_detail::innermostWalk = &walk;
        }

        ~WalkScope() { rw_listener_list_detail::innermostWalk = walk.outer; }

        WalkScope (const WalkScope&) = delete;
        WalkScope& operator= (const WalkScope&) = delete;

        rw_listener_list_detail::Walk walk;
    };

    void throwIfNotifyingOnThisThread() const
    {
        for (auto* walk = rw_listener_list_detail::innermostWalk; walk != nullptr; walk = walk->outer)
            if (walk->list == this)
                throw std::system_error (std::make_error_code (std::errc::resource_deadlock_would_occur),
                                         "listener list changed from inside its own notification");
    }

    mutable std::shared_mutex mutex;
    std::list<Listener*> listeners;
};
