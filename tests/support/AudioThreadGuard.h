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
// The calls are caught wherever they are made: the test programs define the malloc family, the
// blocking pthread, semaphore and sleep calls and the file calls themselves, so that the dynamic
// linker binds every caller to them, in the program and in every shared library (the C++ runtime,
// libsoxr, FFTW, a loaded plug-in bundle), and they forward to the system's own definitions. The
// framework's message posts, which the framework links in statically, are wrapped at link time
// (tests/CMakeLists.txt); a loaded bundle's own posts show as the lock and the write they make.
//
// An export's render calls are offline: they may wait for a lock that another thread holds, but
// they run inside the guard all the same, and a Scope for an offline render lets them take a
// free lock. There a blocking mutex or read-write lock is tried first and counts only when it is
// busy, when the call would really wait; everything else counts as in real time.
//
// The framework's AudioProcessorParameter::sendValueChangedMessageToListeners locks its own
// listener lock (through CriticalSection::enter) before it calls the listeners, and its VST3
// wrapper goes through it for every parameter change a host delivers on its audio thread, in the
// program's framework and in a loaded bundle's alike. That lock is tried first wherever it is
// taken, and counts only when another thread holds it: then the audio thread really waits. What
// the listeners do under it counts as everything else does.
//
// The same holds for the processor's callback lock that the framework's VST3 wrapper takes around
// every block: nothing else holds it but a processing switch, for an instant.
//
// Nor is it an offence when the dynamic linker makes a loaded module's thread storage (the
// framework's wrapper keeps a thread-local flag): it does that once per thread and module, on the
// thread's first call into the module, and a host's audio thread lives for all its blocks.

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

    // Whose calls count. A test that hosts a loaded bundle plays it through a host of its own,
    // the framework's hosting in the test program: the calls the program's own code makes (the
    // host's locks around its buffers and event lists, even when the plug-in reaches them through
    // the host's interfaces) are the host's, not the plug-in's; the bundle's calls, and what the
    // shared libraries do for it, are the plug-in's.
    enum class Callers
    {
        all,
        outsideTheProgram
    };

    // Guards the calling thread while it lives. Scopes nest; one thread is guarded by one guard
    // at a time.
    class Scope
    {
    public:
        explicit Scope (AudioThreadGuard& guard, Render render = Render::realtime, Callers callers = Callers::all) noexcept;
        ~Scope();

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        AudioThreadGuard* previous;
        bool previousOffline, previousOutsideOnly;
    };

    // What the first offence was (none without one).
    Offence firstOffence() const noexcept;

    // Offences seen so far, the first included.
    std::size_t offenceCount() const noexcept;

    // The first offence and its stack, symbolised ("" without one), then each other place that
    // offended (up to a few) with its count and the top of its stack; the guard then no longer
    // fails the test for them.
    std::string takeOffence();

    static const char* describe (Offence offence) noexcept;

    // Called by the definitions in the test programs that catch the calls.
    static void note (Offence offence) noexcept;
    // Whether the lock the calling thread is about to take may be taken when it is free: inside a
    // Scope for an offline render, the framework's parameter listener lock or its wrapper's callback lock.
    static bool mayTakeFreeLock() noexcept;

    // The guard's own work on the calling thread while one lives (finding the system's definitions,
    // taking a stack): never an offence of the thread's.
    class OwnWork
    {
    public:
        OwnWork() noexcept;
        ~OwnWork();

        OwnWork (const OwnWork&) = delete;
        OwnWork& operator= (const OwnWork&) = delete;

    private:
        bool wasInside;
    };

private:
    static constexpr int maxFrames = 48;
    static constexpr int maxPlaces = 8;
    static constexpr int placeFrames = 8;

    // A place that offended: the call into the catching definitions, where the stack first leaves
    // them.
    struct Place
    {
        std::atomic<const void*> caller { nullptr };
        std::atomic<std::size_t> count { 0 };
        std::atomic<bool> complete { false };
        int offence = 0;
        void* frames[placeFrames] {};
        int numFrames = 0;
    };

    void record (Offence offence, void* const* frames, int numFrames) noexcept;
    std::string report() const;

    std::atomic<int> first { 0 };
    std::atomic<bool> firstComplete { false };
    std::atomic<std::size_t> count { 0 };
    void* frames[maxFrames] {};
    int numFrames = 0;
    Place places[maxPlaces];
    bool taken = false;
};
