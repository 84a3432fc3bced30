#pragma once

// A list of listener pointers whose notifications hold no lock while a listener runs. A
// notification pins the list's current snapshot (an immutable copy of the entries) with a few
// atomic operations and walks it: it never waits, never allocates, and a listener may take any
// lock of its own or raise a further notification of the same list without ordering that lock
// against the list. Several threads may notify at once.
//
// Adding and removing publish a new snapshot. A notification already running keeps the entries
// it started with: a listener added meanwhile is first called by the next notification. Removal
// waits until no notification that started before it is still running, so once remove has
// returned no notification is running in that listener and none will start, and the caller may
// destroy it.
//
// The same pointer may be added more than once; it is then called once per entry, and one
// removal takes out every entry. Listener pointers must not be null.
//
// Changing the list from inside a notification of the same list on the same thread is refused:
// a removal would wait for that notification, which cannot end before the removal returns. Both
// adding and removing throw std::system_error with std::errc::resource_deadlock_would_occur
// there and leave the list unchanged.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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
    RwListenerList() : current (new Snapshot()) {}

    // Listeners must have been removed or be gone, and no notification may run any more.
    ~RwListenerList()
    {
        delete current.load();

        for (auto* snapshot : retired)
            delete snapshot;
    }

    RwListenerList (const RwListenerList&) = delete;
    RwListenerList& operator= (const RwListenerList&) = delete;

    void add (Listener* listener)
    {
        throwIfNotifyingOnThisThread();
        const std::lock_guard change (changeMutex);
        auto next = std::make_unique<Snapshot> (*current.load());
        next->listeners.push_back (listener);
        publish (std::move (next));
        releaseUnpinned();
    }

    void remove (Listener* listener)
    {
        throwIfNotifyingOnThisThread();
        std::uint64_t removedFrom = 0;

        {
            const std::lock_guard change (changeMutex);
            const auto& entries = current.load()->listeners;

            if (std::find (entries.begin(), entries.end(), listener) == entries.end())
                return;

            auto next = std::make_unique<Snapshot> (*current.load());
            next->listeners.erase (std::remove (next->listeners.begin(), next->listeners.end(), listener),
                                   next->listeners.end());
            removedFrom = publish (std::move (next));
        }

        // Every notification that may still call the listener walks a snapshot older than the
        // one just published. The wait holds no lock, so that other changes (made by a listener
        // still running, say) go ahead; most walks are short, and a listener that does real work
        // is waited for without spinning.
        for (int round = 0;; ++round)
        {
            {
                const std::lock_guard change (changeMutex);
                releaseUnpinned();

                if (std::none_of (retired.begin(), retired.end(),
                                  [removedFrom] (const Snapshot* s) { return s->sequence < removedFrom; }))
                    return;
            }

            if (round < 64)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
    }

    // Calls callback (Listener&) for every entry in the order of registration.
    template <typename Callback>
    void call (Callback&& callback) const
    {
        const Pin pin (*this);
        const WalkScope walk (this);

        for (auto* listener : pin.snapshot->listeners)
            callback (*listener);
    }

    std::size_t size() const
    {
        const Pin pin (*this);
        return pin.snapshot->listeners.size();
    }

private:
    struct Snapshot
    {
        Snapshot() = default;
        Snapshot (const Snapshot& other) : listeners (other.listeners), sequence (other.sequence) {}

        std::vector<Listener*> listeners;
        std::uint64_t sequence = 0; // of publication
        mutable std::atomic<int> pins { 0 };
    };

    // Holds a snapshot for the length of a walk. Between reading the current pointer and
    // counting itself on the snapshot a walk is counted in `entering`, so a change that sees no
    // walk entering and no pin on a retired snapshot may delete it.
    struct Pin
    {
        explicit Pin (const RwListenerList& list) noexcept
        {
            list.entering.fetch_add (1);
            snapshot = list.current.load();
            snapshot->pins.fetch_add (1);
            list.entering.fetch_sub (1);
        }

        ~Pin() { snapshot->pins.fetch_sub (1); }

        Pin (const Pin&) = delete;
        Pin& operator= (const Pin&) = delete;

        const Snapshot* snapshot;
    };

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

    // Makes next the current snapshot and answers its sequence. Called with changeMutex held.
    std::uint64_t publish (std::unique_ptr<Snapshot> next)
    {
        retired.reserve (retired.size() + 1);
        const auto sequence = ++next->sequence;
        retired.push_back (current.exchange (next.release()));
        return sequence;
    }

    // Deletes the retired snapshots no walk holds any more. Called with changeMutex held.
    void releaseUnpinned()
    {
        // A walk between reading the pointer and pinning may still be about to pin a retired
        // snapshot; that window is a few instructions long.
        while (entering.load() != 0)
            std::this_thread::yield();

        auto kept = retired.begin();

        for (auto* snapshot : retired)
        {
            if (snapshot->pins.load() == 0)
                delete snapshot;
            else
                *kept++ = snapshot;
        }

        retired.erase (kept, retired.end());
    }

    std::atomic<Snapshot*> current;
    mutable std::atomic<int> entering { 0 };

    std::mutex changeMutex;
    std::vector<Snapshot*> retired;
};
