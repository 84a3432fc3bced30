#pragma once

// Holds the real-time contract of the audio thread in a test: while a Scope is open on a thread,
// that thread may not allocate or release heap memory, take a blocking lock or wait (a mutex,
// read-write lock, condition or semaphore; trying a lock is allowed), post a message
// (MessageManager posts, callAsync, AsyncUpdater, change and action broadcasts) or touch a file.
// The first offence is kept with its stack; when the guard ends, the test fails with it unless
// the test took it (takeOffence) to look at it itself.
//
// A test opens the guard on its own thread and a Scope around each call that plays on the audio
// thread (processBlock, a render call), on whichever thread makes that call:
//
//     AudioThreadGuard guard;
//     ... { const AudioThreadGuard::Scope scope (guard); processor.processBlock (buffer, midi); }
//
// The calls are caught where the test programs are linked with --wrap (tests/CMakeLists.txt):
// wherever our code or the framework's static library calls them from another object file.
//
// An export's render calls are offline: they may wait for a lock that another thread holds, but
// they run inside the guard all the same, and a Scope for an offline render lets them take a
// free lock. There a blocking mutex or read-write lock is tried first and counts only when it is
// busy, when the call would really wait; everything else counts as in real time.
//
// One exemption: the framework's AudioProcessorParameter::sendValueChangedMessageToListeners
// locks its own, uncontended listener lock directly (through CriticalSection::enter) before it
// calls the listeners; a host applying automation on its audio thread goes through it. That one
// lock is allowed; whatever the listeners do under it is not.

#include <atomic>
#include <cstddef>
#include <string>

class AudioThreadGuard
{
public:
    enum class Offence
    {
        none,
        allocation,
        release,
        blockingWait,
        messagePost,
        fileAccess
    };

    AudioThreadGuard();
    ~AudioThreadGuard();

    AudioThreadGuard (const AudioThreadGuard&) = delete;
    AudioThreadGuard& operator= (const AudioThreadGuard&) = delete;

    enum class Render
    {
        realtime,
        offline
    };

    // Guards the calling thread while it lives. Scopes nest; one thread is guarded by one guard
    // at a time.
    class Scope
    {
    public:
        explicit Scope (AudioThreadGuard& guard, Render render = Render::realtime) noexcept;
        ~Scope();

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        AudioThreadGuard* previous;
        bool previousOffline;
    };

    // What the first offence was (none without one).
    Offence firstOffence() const noexcept;

    // Offences seen so far, the first included.
    std::size_t offenceCount() const noexcept;

    // The first offence and its stack, symbolised ("" without one); the guard then no longer fails
    // the test for it.
    std::string takeOffence();

    static const char* describe (Offence offence) noexcept;

    // Called by the wrappers in the test programs.
    static void note (Offence offence) noexcept;
    static void noteBlockingWait() noexcept;
    // Whether the calling thread is inside a Scope for an offline render.
    static bool rendersOfflineOnThisThread() noexcept;

private:
    static constexpr int maxFrames = 48;

    void record (Offence offence, void* const* frames, int numFrames) noexcept;
    std::string report() const;

    std::atomic<int> first { 0 };
    std::atomic<bool> firstComplete { false };
    std::atomic<std::size_t> count { 0 };
    void* frames[maxFrames] {};
    int numFrames = 0;
    bool taken = false;
};
