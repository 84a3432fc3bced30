#pragma once

// A mutex and the value it guards; the value is reached only through a Lock that holds the
// mutex. With tryLock set, acquire() only tries the mutex, so a Lock may come back without
// owning it: the holder asks owns() before it touches the value, and reaching the value through
// a Lock that does not own the mutex throws std::system_error (operation_not_permitted).
// acquireBlocking() waits for the mutex whatever tryLock says.

#include <mutex>
#include <shared_mutex>
#include <system_error>

template <typename Protected, bool tryLock, typename Mutex = std::mutex>
class PluginProtector
{
public:
    class Lock
    {
    public:
        Lock (Lock&&) noexcept = default;
        Lock& operator= (Lock&&) noexcept = default;
        Lock (const Lock&) = delete;
        Lock& operator= (const Lock&) = delete;

        bool owns() const noexcept { return lock.owns_lock(); }

        Protected& get() const
        {
            if (! lock.owns_lock())
                throw std::system_error (std::make_error_code (std::errc::operation_not_permitted));
            return protector->value;
        }

        Protected* operator->() const { return &get(); }

        void unlock()
        {
            if (lock.owns_lock())
                lock.unlock();
        }

    private:
        friend class PluginProtector;

        Lock (PluginProtector& owner, bool wait) : protector (&owner), lock (owner.mutex, std::defer_lock)
        {
            if (wait)
                lock.lock();
            else
                lock.try_lock();
        }

        PluginProtector* protector;
        std::unique_lock<Mutex> lock;
    };

    Lock acquire() { return Lock (*this, ! tryLock); }
    Lock acquireBlocking() { return Lock (*this, true); }

    // With a shared mutex: only tries a hold that other such holds share and that keeps every Lock
    // out while it lasts; it never reaches the value.
    std::shared_lock<Mutex> tryShare() { return std::shared_lock<Mutex> (mutex, std::try_to_lock); }

private:
    Mutex mutex;
    Protected value {};
};
