#pragma once

// Runs registered checks on the message thread at their intervals. An object that may be destroyed
// on any thread (an engine, a processor, a settings file) registers a check here instead of
// owning a timer: a framework timer must not be deleted while it runs away from the message
// thread, and its callback may be running at that moment. Ending a registration waits for a check
// of it that is running, so no check outlives its object.
//
// The shared timer runs only while a registration exists, and it stops before it is deleted.
// Registering and ending allocate and lock: they belong to construction and destruction, never to
// the audio thread. A check must not end its own registration.

#include <functional>
#include <memory>

class PluginMessageThreadPoller
{
public:
    class Registration
    {
    public:
        Registration() = default;
        Registration (int intervalMs, std::function<void()> check);
        ~Registration();

        Registration (Registration&&) noexcept;
        Registration& operator= (Registration&&) noexcept;
        Registration (const Registration&) = delete;
        Registration& operator= (const Registration&) = delete;

        // Ends the registration; a running check is waited for.
        void reset();

        bool isActive() const noexcept { return entry != nullptr; }

        struct Entry;

    private:
        std::shared_ptr<Entry> entry;
    };

    // The number of live registrations: the shared timer runs exactly while it is above zero.
    static int getNumRegistrations();

    // Whether the shared timer is running now.
    static bool isTicking();

    // The tick of the shared timer: every check whose interval has passed runs.
    static void runDueChecks();

    static constexpr int tickIntervalMs = 10;
};
