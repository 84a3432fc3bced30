#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <map>
#include <mutex>
#include <string>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Where the definitions that catch the calls are (AudioThreadInterposers.cpp,
// AllocationCounter.cpp): the linker gathers their section and names its ends.
extern "C" const char __start_zel_guard_text[];
extern "C" const char __stop_zel_guard_text[];

namespace
{
// Initial-exec: read from inside malloc and the pthread calls, which must never allocate thread
// storage themselves.
[[gnu::tls_model ("initial-exec")]] thread_local AudioThreadGuard* guardOfThisThread = nullptr;
[[gnu::tls_model ("initial-exec")]] thread_local bool insideGuard = false;
[[gnu::tls_model ("initial-exec")]] thread_local bool offlineRender = false;
[[gnu::tls_model ("initial-exec")]] thread_local bool callersOutsideTheProgramOnly = false;

//==============================================================================
// The functions of every object loaded (the program, its shared libraries, a loaded bundle), from
// each file's ELF symbol table: the framework is linked in with hidden visibility, so the dynamic
// symbols that dladdr sees do not name it. Read when a guard is made, never inside a guarded call,
// which only looks them up (no allocation); each table that a guard has published stays for the
// rest of the run, so a guarded thread never reads one that is being replaced.
struct FunctionSymbol
{
    std::uintptr_t start, end;
    const char* name;
};

struct ObjectSymbols
{
    std::string path;
    std::uintptr_t bias = 0, low = 0, high = 0;
    std::vector<FunctionSymbol> functions; // sorted by start, at their loaded addresses

    const FunctionSymbol* find (std::uintptr_t a) const noexcept
    {
        auto it = std::upper_bound (functions.begin(), functions.end(), a,
                                    [] (std::uintptr_t x, const FunctionSymbol& f) { return x < f.start; });
        if (it == functions.begin())
            return nullptr;
        --it;
        return a < it->end ? &*it : nullptr;
    }
};

void readSymbols (ObjectSymbols& object)
{
    const int fd = ::open (object.path.c_str(), O_RDONLY | O_CLOEXEC);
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
            if (static_cast<int> (table.sh_type) != wanted || table.sh_link >= header->e_shnum || table.sh_offset + table.sh_size > size)
                continue;

            const auto& strings = sections[table.sh_link];
            if (strings.sh_offset + strings.sh_size > size)
                continue;

            const auto* symbols = reinterpret_cast<const Elf64_Sym*> (bytes + table.sh_offset);
            for (std::size_t s = 0; s < table.sh_size / sizeof (Elf64_Sym); ++s)
            {
                const auto& symbol = symbols[s];
                if (ELF64_ST_TYPE (symbol.st_info) == STT_FUNC && symbol.st_value != 0 && symbol.st_name < strings.sh_size)
                    object.functions.push_back ({ object.bias + symbol.st_value,
                                                  object.bias + symbol.st_value + std::max<std::uint64_t> (symbol.st_size, 1),
                                                  bytes + strings.sh_offset + symbol.st_name });
            }
        }
        if (! object.functions.empty())
            break;
    }

    std::sort (object.functions.begin(), object.functions.end(),
               [] (const FunctionSymbol& a, const FunctionSymbol& b) { return a.start < b.start; });
}

// The objects loaded when it was made, and where the framework's listener lock is taken in each.
struct LoadedSymbols
{
    std::vector<const ObjectSymbols*> objects;
    std::vector<const FunctionSymbol*> listenerSends, criticalSectionEnters, wrapperBlocks;

    const FunctionSymbol* find (const void* address) const noexcept
    {
        const auto a = reinterpret_cast<std::uintptr_t> (address);
        for (const auto* object : objects)
            if (a >= object->low && a < object->high)
                return object->find (a);
        return nullptr;
    }
};

std::atomic<const LoadedSymbols*> publishedSymbols { nullptr };

// Publishes the tables of what is loaded now, reading only the objects not read before.
void refreshLoadedSymbols()
{
    static std::mutex refreshing;
    static std::map<std::pair<std::string, std::uintptr_t>, std::unique_ptr<ObjectSymbols>> cache;
    const std::lock_guard<std::mutex> lock (refreshing);

    struct Loaded
    {
        std::string path;
        std::uintptr_t bias, low, high;
    };
    std::vector<Loaded> loaded;
    dl_iterate_phdr ([] (dl_phdr_info* info, std::size_t, void* out)
                     {
                         std::uintptr_t low = UINTPTR_MAX, high = 0;
                         for (int i = 0; i < info->dlpi_phnum; ++i)
                             if (info->dlpi_phdr[i].p_type == PT_LOAD)
                             {
                                 low = std::min<std::uintptr_t> (low, info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                                 high = std::max<std::uintptr_t> (high, info->dlpi_addr + info->dlpi_phdr[i].p_vaddr + info->dlpi_phdr[i].p_memsz);
                             }
                         // The program itself comes first, without a name.
                         auto& list = *static_cast<std::vector<Loaded>*> (out);
                         const char* name = list.empty() ? "/proc/self/exe" : info->dlpi_name;
                         if (name != nullptr && name[0] == '/' && low < high)
                             list.push_back ({ name, info->dlpi_addr, low, high });
                         return 0;
                     },
                     &loaded);

    const auto* current = publishedSymbols.load();
    if (current != nullptr && current->objects.size() == loaded.size()
        && std::equal (loaded.begin(), loaded.end(), current->objects.begin(),
                       [] (const Loaded& l, const ObjectSymbols* o) { return l.path == o->path && l.bias == o->bias; }))
        return;

    // Never freed: a guarded thread of an earlier guard may still be reading it.
    auto* symbols = new LoadedSymbols;
    for (const auto& l : loaded)
    {
        auto& object = cache[{ l.path, l.bias }];
        if (object == nullptr)
        {
            object = std::make_unique<ObjectSymbols>();
            object->path = l.path;
            object->bias = l.bias;
            object->low = l.low;
            object->high = l.high;
            readSymbols (*object);
        }
        symbols->objects.push_back (object.get());

        for (const auto& f : object->functions)
        {
            if (std::strcmp (f.name, "_ZN4juce23AudioProcessorParameter34sendValueChangedMessageToListenersEf") == 0)
                symbols->listenerSends.push_back (&f);
            else if (std::strcmp (f.name, "_ZNK4juce15CriticalSection5enterEv") == 0)
                symbols->criticalSectionEnters.push_back (&f);
            else if (std::strncmp (f.name, "_ZN4juce17JuceVST3Component12processAudioI", 42) == 0)
                symbols->wrapperBlocks.push_back (&f);
        }
    }
    publishedSymbols.store (symbols);
}

const LoadedSymbols& loadedSymbols() noexcept
{
    static const LoadedSymbols none;
    const auto* symbols = publishedSymbols.load();
    return symbols != nullptr ? *symbols : none;
}

bool isGuardFrame (const void* returnAddress) noexcept
{
    const auto* at = static_cast<const char*> (returnAddress) - 1;
    if (at >= __start_zel_guard_text && at < __stop_zel_guard_text)
        return true;

    const auto* f = loadedSymbols().find (at);
    return f != nullptr && (std::strncmp (f->name, "__wrap_", 7) == 0 || std::strncmp (f->name, "_ZN16AudioThreadGuard", 21) == 0);
}

// The frames of the catching definitions and the guard itself come first in every stack; the
// offence is the call into the outermost of them.
int firstCallerFrame (void* const* frames, int numFrames) noexcept
{
    int last = -1;
    for (int i = 0; i < numFrames && i < 10; ++i)
        if (isGuardFrame (frames[i]))
            last = i;
    return last + 1;
}

bool containsAny (const std::vector<const FunctionSymbol*>& functions, const void* returnAddress) noexcept
{
    const auto a = reinterpret_cast<std::uintptr_t> (returnAddress) - 1;
    return std::any_of (functions.begin(), functions.end(), [a] (const FunctionSymbol* f) { return a >= f->start && a < f->end; });
}

// The framework's parameter listener lock, taken by sendValueChangedMessageToListeners itself
// through CriticalSection::enter (which the compiler may reduce to a jump, leaving no frame of its
// own), in the program or in a loaded bundle.
bool isParameterListenerLock (void* const* frames, int numFrames) noexcept
{
    const auto& symbols = loadedSymbols();
    const int caller = firstCallerFrame (frames, numFrames);
    if (caller < numFrames && containsAny (symbols.listenerSends, frames[caller]))
        return true;

    return caller + 1 < numFrames && containsAny (symbols.criticalSectionEnters, frames[caller])
           && containsAny (symbols.listenerSends, frames[caller + 1]);
}

// The processor's callback lock, which the framework's VST3 wrapper takes around every block; it
// is held elsewhere only for the instant a processing switch changes.
bool isWrapperCallbackLock (void* const* frames, int numFrames) noexcept
{
    const int caller = firstCallerFrame (frames, numFrames);
    return caller < numFrames && containsAny (loadedSymbols().wrapperBlocks, frames[caller]);
}

// Whether the call was made from the test program's own code.
bool isProgramsOwnCall (void* const* frames, int numFrames) noexcept
{
    const auto& symbols = loadedSymbols();
    const int caller = firstCallerFrame (frames, numFrames);
    if (caller >= numFrames || symbols.objects.empty())
        return false;

    const auto a = reinterpret_cast<std::uintptr_t> (frames[caller]) - 1;
    return a >= symbols.objects.front()->low && a < symbols.objects.front()->high;
}

// Whether the dynamic linker is making a loaded module's thread storage for this thread, which
// it does once per thread and module, on the thread's first use of it.
bool isThreadStorageMade (void* const* frames, int numFrames) noexcept
{
    const auto& symbols = loadedSymbols();
    const int caller = firstCallerFrame (frames, numFrames);

    for (int i = caller; i < numFrames && i < caller + 3; ++i)
        if (const auto* f = symbols.find (static_cast<const char*> (frames[i]) - 1);
            f != nullptr && std::strcmp (f->name, "__tls_get_addr") == 0)
            return true;

    return false;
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
    const auto& symbols = loadedSymbols();

    for (const auto* object : symbols.objects)
        if (reinterpret_cast<std::uintptr_t> (at) >= object->low && reinterpret_cast<std::uintptr_t> (at) < object->high)
        {
            const auto library = object->path.substr (object->path.find_last_of ('/') + 1);
            const auto* f = object->find (reinterpret_cast<std::uintptr_t> (at));
            return (f != nullptr ? demangled (f->name) : std::string ("?")) + (object == symbols.objects.front() ? "" : " (" + library + ")");
        }

    return "?";
}
} // namespace

//==============================================================================
AudioThreadGuard::AudioThreadGuard()
{
    // Loads what the guarded calls later only read: the symbol tables, and the unwinder that
    // backtrace loads on its first call.
    refreshLoadedSymbols();
    void* warmUp[2];
    backtrace (warmUp, 2);
    isParameterListenerLock (warmUp, 0);
}

AudioThreadGuard::~AudioThreadGuard()
{
    if (first.load() != 0 && ! taken)
        ADD_FAILURE() << report();
}

AudioThreadGuard::Scope::Scope (AudioThreadGuard& guard, Render render, Callers callers) noexcept
    : previous (guardOfThisThread), previousOffline (offlineRender), previousOutsideOnly (callersOutsideTheProgramOnly)
{
    guardOfThisThread = &guard;
    offlineRender = render == Render::offline;
    callersOutsideTheProgramOnly = callers == Callers::outsideTheProgram;
}

AudioThreadGuard::Scope::~Scope()
{
    guardOfThisThread = previous;
    offlineRender = previousOffline;
    callersOutsideTheProgramOnly = previousOutsideOnly;
}

AudioThreadGuard::OwnWork::OwnWork() noexcept : wasInside (insideGuard)
{
    insideGuard = true;
}

AudioThreadGuard::OwnWork::~OwnWork()
{
    insideGuard = wasInside;
}

bool AudioThreadGuard::mayTakeFreeLock() noexcept
{
    if (guardOfThisThread == nullptr || insideGuard)
        return false;

    if (offlineRender)
        return true;

    const OwnWork inside;
    void* stack[maxFrames];
    const int numFrames = backtrace (stack, maxFrames);
    return isParameterListenerLock (stack, numFrames) || isWrapperCallbackLock (stack, numFrames);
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

    const OwnWork inside;
    void* stack[maxFrames];
    guard->record (offence, stack, backtrace (stack, maxFrames));
}

void AudioThreadGuard::record (Offence offence, void* const* stack, int n) noexcept
{
    if ((callersOutsideTheProgramOnly && isProgramsOwnCall (stack, n)) || isThreadStorageMade (stack, n))
        return;

    count.fetch_add (1);

    const int caller = firstCallerFrame (stack, n);
    const void* at = caller < n ? stack[caller] : nullptr;
    for (auto& place : places)
    {
        const void* expectedCaller = nullptr;
        if (place.caller.load() == at)
        {
            place.count.fetch_add (1);
            break;
        }
        if (place.caller.compare_exchange_strong (expectedCaller, at))
        {
            place.offence = static_cast<int> (offence);
            place.numFrames = std::min (n - caller, placeFrames);
            std::copy (stack + caller, stack + caller + place.numFrames, place.frames);
            place.count.fetch_add (1);
            place.complete.store (true, std::memory_order_release);
            break;
        }
        if (place.caller.load() == at)
        {
            place.count.fetch_add (1);
            break;
        }
    }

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

    // The other places, so that one that offends in every block hides none behind it.
    for (const auto& place : places)
    {
        if (place.caller.load() == nullptr || ! place.complete.load (std::memory_order_acquire)
            || (place.numFrames > 0 && place.frames[0] == frames[firstCallerFrame (frames, numFrames)]))
            continue;

        text += "and " + std::string (describe (static_cast<Offence> (place.offence))) + " " + std::to_string (place.count.load())
                + " time(s) at:\n";
        for (int i = 0; i < place.numFrames; ++i)
            text += "  #" + std::to_string (i) + " " + describeFrame (place.frames[i]) + "\n";
    }

    return text;
}

