#pragma once

// A value that one thread writes while others read it (the host's automation writes the store on
// the audio thread, the message thread and the displays read it): each access is a relaxed atomic,
// so a reader sees a whole value, old or new, and pays what a plain access costs. Copies read and
// write the values in the same way. Nothing is ordered beyond the value itself.

#include <atomic>

template <typename T>
class PluginRelaxedValue
{
public:
    PluginRelaxedValue() noexcept = default;
    explicit PluginRelaxedValue (T initial) noexcept : value (initial) {}
    PluginRelaxedValue (const PluginRelaxedValue& other) noexcept : value (other.get()) {}

    PluginRelaxedValue& operator= (const PluginRelaxedValue& other) noexcept
    {
        set (other.get());
        return *this;
    }

    PluginRelaxedValue& operator= (T newValue) noexcept
    {
        set (newValue);
        return *this;
    }

    operator T() const noexcept { return get(); }

    T get() const noexcept { return value.load (std::memory_order_relaxed); }
    void set (T newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

private:
    static_assert (std::atomic<T>::is_always_lock_free, "a relaxed value must never lock");

    std::atomic<T> value {};
};

// The stored state keeps the plain values' size and layout.
static_assert (sizeof (PluginRelaxedValue<float>) == sizeof (float) && alignof (PluginRelaxedValue<float>) == alignof (float));
static_assert (sizeof (PluginRelaxedValue<int>) == sizeof (int) && alignof (PluginRelaxedValue<int>) == alignof (int));
static_assert (sizeof (PluginRelaxedValue<bool>) == sizeof (bool) && alignof (PluginRelaxedValue<bool>) == alignof (bool));
