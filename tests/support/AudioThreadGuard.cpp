#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Initial-exec: read from inside malloc and the pthread calls, which must never allocate thread
// storage themselves.
[[gnu::tls_model ("initial-exec")]] thread_local AudioThreadGuard* guardOfThisThread = nullptr;
[[gnu::tls_model ("initial-exec")]] thread_local bool insideGuard = false;
[[gnu::tls_model ("initial-exec")]] thread_local bool offlineRender = false;

//==============================================================================
// The functions of the test program itself, from its ELF symbol table: the framework is linked in
// with hidden visibility, so the dynamic symbols that dladdr sees do not name it. Read once, before
// any thread is guarded, and only looked up afterwards (no allocation).
struct FunctionSymbol
{
    std::uintptr_t start, end;
    const char* name;
};

class ProgramSymbols
{
public:
    static const ProgramSymbols& get()
    {
        static const ProgramSymbols symbols;
        return symbols;
    }

    const FunctionSymbol* find (const void* address) const noexcept
    {
        const auto a = reinterpret_cast<std::uintptr_t> (address) - bias;
        auto it = std::upper_bound (functions.begin(), functions.end(), a,
                                    [] (std::uintptr_t x, const FunctionSymbol& f) { return x < f.start; });

        if (it == functions.begin())
            return nullptr;

        --it;
        return a < it->end ? &*it : nullptr;
    }

    const FunctionSymbol* named (const char* mangled) const noexcept
    {
        for (const auto& f : functions)
            if (std::strcmp (f.name, mangled) == 0)
                return &f;

        return nullptr;
    }

    std::uintptr_t loadBias() const noexcept { return bias; }

private:
    ProgramSymbols()
    {
        dl_iterate_phdr ([] (dl_phdr_info* info, std::size_t, void* out)
                         {
                             *static_cast<std::uintptr_t*> (out) = info->dlpi_addr;
                             return 1; // the program itself comes first
                         },
                         &bias);

        const int fd = ::open ("/proc/self/exe", O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return;

        struct stat info {};
        void* image = MAP_FAILED;

        if (::fstat (fd, &info) == 0 && info.st_size > static_cast<off_t> (sizeof (Elf64_Ehdr)))
            image = ::mmap (nullptr, static_cast<std::size_t> (info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);

        ::close (fd);

        if (image == MAP_FAILED)
            return;

        // Kept mapped: the names point into it for the rest of the run.
        const auto* bytes = static_cast<const char*> (image);
        const auto size = static_cast<std::size_t> (info.st_size);
        const auto* header = reinterpret_cast<const Elf64_Ehdr*> (bytes);

        if (std::memcmp (header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64
            || header->e_shentsize != sizeof (Elf64_Shdr)
            || header->e_shoff + std::size_t { header->e_shnum } * sizeof (Elf64_Shdr) > size)
            return;

        const auto* sections = reinterpret_cast<const Elf64_Shdr*> (bytes + header->e_shoff);

        for (int wanted : { SHT_SYMTAB, SHT_DYNSYM })
        {
            for (int i = 0; i < header->e_shnum; ++i)
            {
                const auto& table = sections[i];

                if (static_cast<int> (table.sh_type) != wanted || table.sh_link >= header->e_shnum
                    || table.sh_offset + table.sh_size > size)
                    continue;

                const auto& strings = sections[table.sh_link];

                if (strings.sh_offset + strings.sh_size > size)
                    continue;

                const auto* symbols = reinterpret_cast<const Elf64_Sym*> (bytes + table.sh_offset);

                for (std::size_t s = 0; s < table.sh_size / sizeof (Elf64_Sym); ++s)
                {
                    const auto& symbol = symbols[s];

                    if (ELF64_ST_TYPE (symbol.st_info) == STT_FUNC && symbol.st_value != 0
                        && symbol.st_name < strings.sh_size)
                        functions.push_back ({ symbol.st_value, symbol.st_value + std::max<std::uint64_t> (symbol.st_size, 1),
                                               bytes + strings.sh_offset + symbol.st_name });
                }
            }

            if (! functions.empty())
                break;
        }

        std::sort (functions.begin(), functions.end(),
                   [] (const FunctionSymbol& a, const FunctionSymbol& b) { return a.start < b.start; });
    }

    std::uintptr_t bias = 0;
    std::vector<FunctionSymbol> functions;
};

bool isGuardFrame (const FunctionSymbol* f) noexcept
{
    return f != nullptr && (std::strncmp (f->name, "__wrap_", 7) == 0 || std::strncmp (f->name, "_ZN16AudioThreadGuard", 21) == 0);
}

// The frames of the wrappers and the guard itself come first in every stack; the offence is the
// call into the outermost of them.
int firstCallerFrame (void* const* frames, int numFrames) noexcept
{
    const auto& symbols = ProgramSymbols::get();
    int last = -1;

    for (int i = 0; i < numFrames && i < 8; ++i)
        if (isGuardFrame (symbols.find (static_cast<const char*> (frames[i]) - 1)))
            last = i;

    return last + 1;
}

bool contains (const FunctionSymbol* f, const void* returnAddress) noexcept
{
    const auto a = reinterpret_cast<std::uintptr_t> (returnAddress) - 1 - ProgramSymbols::get().loadBias();
    return f != nullptr && a >= f->start && a < f->end;
}

// The one blocking lock allowed: the framework's parameter listener lock, taken by
// sendValueChangedMessageToListeners itself through CriticalSection::enter (which the compiler
// may reduce to a jump, leaving no frame of its own).
bool isParameterListenerLock (void* const* frames, int numFrames) noexcept
{
    static const auto* enter = ProgramSymbols::get().named ("_ZNK4juce15CriticalSection5enterEv");
    static const auto* send = ProgramSymbols::get().named ("_ZN4juce23AudioProcessorParameter34sendValueChangedMessageToListenersEf");

    const int caller = firstCallerFrame (frames, numFrames);
    if (caller < numFrames && contains (send, frames[caller]))
        return true;

    return caller + 1 < numFrames && contains (enter, frames[caller]) && contains (send, frames[caller + 1]);
}

std::string demangled (const char* name)
{
    int status = 0;
    char* plain = abi::__cxa_demangle (name, nullptr, nullptr, &status);
    std::string result = status == 0 && plain != nullptr ? plain : name;
    std::free (plain);
    return result;
}

std::string describeFrame (const void* returnAddress)
{
    const auto* at = static_cast<const char*> (returnAddress) - 1;

    if (const auto* f = ProgramSymbols::get().find (at))
        return demangled (f->name);

    Dl_info info {};

    if (dladdr (at, &info) != 0)
    {
        std::string library = info.dli_fname != nullptr ? info.dli_fname : "?";
        library = library.substr (library.find_last_of ('/') + 1);
        return (info.dli_sname != nullptr ? demangled (info.dli_sname) : std::string ("?")) + " (" + library + ")";
    }

    return "?";
}

struct InsideGuard
{
    InsideGuard() noexcept { insideGuard = true; }
    ~InsideGuard() { insideGuard = false; }
};
} // namespace

//==============================================================================
AudioThreadGuard::AudioThreadGuard()
{
    // Loads what the guarded calls later only read: the symbol table, and the unwinder that
    // backtrace loads on its first call.
    ProgramSymbols::get();
    void* warmUp[2];
    backtrace (warmUp, 2);
    isParameterListenerLock (warmUp, 0);
}

AudioThreadGuard::~AudioThreadGuard()
{
    if (first.load() != 0 && ! taken)
        ADD_FAILURE() << report();
}

AudioThreadGuard::Scope::Scope (AudioThreadGuard& guard, Render render) noexcept
    : previous (guardOfThisThread), previousOffline (offlineRender)
{
    guardOfThisThread = &guard;
    offlineRender = render == Render::offline;
}

AudioThreadGuard::Scope::~Scope()
{
    guardOfThisThread = previous;
    offlineRender = previousOffline;
}

bool AudioThreadGuard::rendersOfflineOnThisThread() noexcept
{
    return guardOfThisThread != nullptr && offlineRender && ! insideGuard;
}

AudioThreadGuard::Offence AudioThreadGuard::firstOffence() const noexcept
{
    return static_cast<Offence> (first.load());
}

std::size_t AudioThreadGuard::offenceCount() const noexcept
{
    return count.load();
}

std::string AudioThreadGuard::takeOffence()
{
    if (first.load() == 0)
        return {};

    taken = true;
    return report();
}

const char* AudioThreadGuard::describe (Offence offence) noexcept
{
    switch (offence)
    {
        case Offence::none:         return "none";
        case Offence::allocation:   return "a heap allocation";
        case Offence::release:      return "a heap release";
        case Offence::blockingWait: return "a blocking lock or wait";
        case Offence::messagePost:  return "a message post";
        case Offence::fileAccess:   return "file access";
    }

    return "?";
}

void AudioThreadGuard::note (Offence offence) noexcept
{
    auto* guard = guardOfThisThread;

    if (guard == nullptr || insideGuard)
        return;

    const InsideGuard inside;
    void* stack[maxFrames];
    guard->record (offence, stack, backtrace (stack, maxFrames));
}

void AudioThreadGuard::noteBlockingWait() noexcept
{
    auto* guard = guardOfThisThread;

    if (guard == nullptr || insideGuard)
        return;

    const InsideGuard inside;
    void* stack[maxFrames];
    const int n = backtrace (stack, maxFrames);

    if (! isParameterListenerLock (stack, n))
        guard->record (Offence::blockingWait, stack, n);
}

void AudioThreadGuard::record (Offence offence, void* const* stack, int n) noexcept
{
    count.fetch_add (1);

    int expected = 0;

    if (! first.compare_exchange_strong (expected, static_cast<int> (offence)))
        return;

    std::copy (stack, stack + n, frames);
    numFrames = n;
    firstComplete.store (true, std::memory_order_release);
}

std::string AudioThreadGuard::report() const
{
    if (! firstComplete.load (std::memory_order_acquire))
        return std::string ("audio-thread guard: ") + describe (firstOffence()) + " (its stack is still being taken)";

    std::string text = std::string ("audio-thread guard: ") + describe (firstOffence()) + " on a guarded thread ("
                       + std::to_string (offenceCount()) + " offence(s) in all), first at:\n";

    for (int i = firstCallerFrame (frames, numFrames), shown = 0; i < numFrames; ++i, ++shown)
        text += "  #" + std::to_string (shown) + " " + describeFrame (frames[i]) + "\n";

    return text;
}

//==============================================================================
// The wrapped calls. Pointers are passed as void* and sizes as their integer types: the real
// functions are reached by their symbols, so only the calling convention has to match.
using Offence = AudioThreadGuard::Offence;

#define ZEL_GUARDED(noteCall, result, name, parameters, arguments) \
    result __real_##name parameters;                               \
    result __wrap_##name parameters                                \
    {                                                              \
        noteCall;                                                  \
        return __real_##name arguments;                            \
    }

#define ZEL_WAIT(result, name, parameters, arguments) \
    ZEL_GUARDED (AudioThreadGuard::noteBlockingWait(), result, name, parameters, arguments)
#define ZEL_POST(result, name, parameters, arguments) \
    ZEL_GUARDED (AudioThreadGuard::note (Offence::messagePost), result, name, parameters, arguments)
#define ZEL_FILE(result, name, parameters, arguments) \
    ZEL_GUARDED (AudioThreadGuard::note (Offence::fileAccess), result, name, parameters, arguments)

// A lock an offline render may take when it is free: tried first there, and an offence only when
// busy. Whatever else trying answers (taken, or a fault such as a recursive count at its limit)
// is what the blocking call would have answered.
#define ZEL_LOCK(name, tryName, type)                                               \
    int __real_##name (void* l);                                                    \
    int __wrap_##name (void* l)                                                     \
    {                                                                               \
        if (AudioThreadGuard::rendersOfflineOnThisThread())                         \
            if (const int tried = tryName (static_cast<type*> (l)); tried != EBUSY) \
                return tried;                                                       \
                                                                                    \
        AudioThreadGuard::noteBlockingWait();                                       \
        return __real_##name (l);                                                   \
    }

extern "C"
{
ZEL_LOCK (pthread_mutex_lock, pthread_mutex_trylock, pthread_mutex_t)
ZEL_WAIT (int, pthread_mutex_timedlock, (void* m, const void* t), (m, t))
ZEL_WAIT (int, pthread_mutex_clocklock, (void* m, int c, const void* t), (m, c, t))
ZEL_LOCK (pthread_rwlock_rdlock, pthread_rwlock_tryrdlock, pthread_rwlock_t)
ZEL_LOCK (pthread_rwlock_wrlock, pthread_rwlock_trywrlock, pthread_rwlock_t)
ZEL_WAIT (int, pthread_rwlock_timedrdlock, (void* l, const void* t), (l, t))
ZEL_WAIT (int, pthread_rwlock_timedwrlock, (void* l, const void* t), (l, t))
ZEL_WAIT (int, pthread_cond_wait, (void* c, void* m), (c, m))
ZEL_WAIT (int, pthread_cond_timedwait, (void* c, void* m, const void* t), (c, m, t))
ZEL_WAIT (int, pthread_cond_clockwait, (void* c, void* m, int k, const void* t), (c, m, k, t))
ZEL_WAIT (int, sem_wait, (void* s), (s))
ZEL_WAIT (int, sem_timedwait, (void* s, const void* t), (s, t))
ZEL_WAIT (int, sem_clockwait, (void* s, int k, const void* t), (s, k, t))
ZEL_WAIT (int, pthread_join, (unsigned long t, void** r), (t, r))
ZEL_WAIT (int, nanosleep, (const void* t, void* r), (t, r))
ZEL_WAIT (int, usleep, (unsigned u), (u))
ZEL_WAIT (int, poll, (void* f, unsigned long n, int t), (f, n, t))
ZEL_WAIT (int, select, (int n, void* r, void* w, void* e, void* t), (n, r, w, e, t))

// The framework's posts, as our code and the framework's other modules call them.
ZEL_POST (bool, _ZN4juce14MessageManager11MessageBase4postEv, (void* self), (self))
ZEL_POST (bool, _ZN4juce14MessageManager9callAsyncESt8functionIFvvEE, (void* function), (function))
ZEL_POST (void, _ZN4juce12AsyncUpdater18triggerAsyncUpdateEv, (void* self), (self))
ZEL_POST (void, _ZN4juce17ChangeBroadcaster17sendChangeMessageEv, (void* self), (self))
ZEL_POST (void, _ZNK4juce15MessageListener11postMessageEPNS_7MessageE, (const void* self, void* message), (self, message))
ZEL_POST (void, _ZNK4juce17ActionBroadcaster17sendActionMessageERKNS_6StringE, (const void* self, const void* text), (self, text))

ZEL_FILE (void*, fopen, (const char* p, const char* m), (p, m))
ZEL_FILE (void*, fopen64, (const char* p, const char* m), (p, m))
ZEL_FILE (int, fclose, (void* f), (f))
ZEL_FILE (std::size_t, fread, (void* b, std::size_t s, std::size_t n, void* f), (b, s, n, f))
ZEL_FILE (std::size_t, fwrite, (const void* b, std::size_t s, std::size_t n, void* f), (b, s, n, f))
ZEL_FILE (long, read, (int fd, void* b, std::size_t n), (fd, b, n))
ZEL_FILE (long, write, (int fd, const void* b, std::size_t n), (fd, b, n))
ZEL_FILE (long, pread, (int fd, void* b, std::size_t n, long o), (fd, b, n, o))
ZEL_FILE (long, pread64, (int fd, void* b, std::size_t n, long o), (fd, b, n, o))
ZEL_FILE (long, pwrite, (int fd, const void* b, std::size_t n, long o), (fd, b, n, o))
ZEL_FILE (long, pwrite64, (int fd, const void* b, std::size_t n, long o), (fd, b, n, o))
ZEL_FILE (long, lseek, (int fd, long o, int w), (fd, o, w))
ZEL_FILE (long, lseek64, (int fd, long o, int w), (fd, o, w))
ZEL_FILE (int, close, (int fd), (fd))
ZEL_FILE (int, fsync, (int fd), (fd))
ZEL_FILE (int, ftruncate, (int fd, long l), (fd, l))
ZEL_FILE (int, stat, (const char* p, void* s), (p, s))
ZEL_FILE (int, stat64, (const char* p, void* s), (p, s))
ZEL_FILE (int, lstat, (const char* p, void* s), (p, s))
ZEL_FILE (int, fstat, (int fd, void* s), (fd, s))
ZEL_FILE (int, statfs, (const char* p, void* s), (p, s))
ZEL_FILE (int, access, (const char* p, int m), (p, m))
ZEL_FILE (int, unlink, (const char* p), (p))
ZEL_FILE (int, rename, (const char* a, const char* b), (a, b))
ZEL_FILE (int, mkdir, (const char* p, unsigned m), (p, m))
ZEL_FILE (int, rmdir, (const char* p), (p))
ZEL_FILE (void*, opendir, (const char* p), (p))
ZEL_FILE (void*, readdir, (void* d), (d))
ZEL_FILE (int, closedir, (void* d), (d))
ZEL_FILE (long, readlink, (const char* p, char* b, std::size_t n), (p, b, n))

// open takes its mode only with O_CREAT or O_TMPFILE.
int __real_open (const char* path, int flags, ...);
int __real_open64 (const char* path, int flags, ...);
int __real_openat (int dir, const char* path, int flags, ...);

static unsigned modeOf (int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg (arguments, unsigned) : 0u;
}

int __wrap_open (const char* path, int flags, ...)
{
    AudioThreadGuard::note (Offence::fileAccess);
    va_list arguments;
    va_start (arguments, flags);
    const auto mode = modeOf (flags, arguments);
    va_end (arguments);
    return __real_open (path, flags, mode);
}

int __wrap_open64 (const char* path, int flags, ...)
{
    AudioThreadGuard::note (Offence::fileAccess);
    va_list arguments;
    va_start (arguments, flags);
    const auto mode = modeOf (flags, arguments);
    va_end (arguments);
    return __real_open64 (path, flags, mode);
}

int __wrap_openat (int dir, const char* path, int flags, ...)
{
    AudioThreadGuard::note (Offence::fileAccess);
    va_list arguments;
    va_start (arguments, flags);
    const auto mode = modeOf (flags, arguments);
    va_end (arguments);
    return __real_openat (dir, path, flags, mode);
}
}
