#pragma once

// The test programs define calls of the system's themselves (the malloc family, the blocking
// calls, the file calls) so that the dynamic linker binds every caller to them; each forwards to
// the definition the name would have without the program's own, looked up once. The lookup is the
// guard's own work, never an offence of the thread that makes it.

#include "AudioThreadGuard.h"

#include <atomic>
#include <dlfcn.h>

// The section the linker gathers the catching definitions in, so that the guard knows their frames.
#define ZEL_GUARD_CODE [[gnu::section ("zel_guard_text"), gnu::noinline]]

// Whether two definitions lie in one loaded object.
inline bool inOneObject (void* first, void* second) noexcept
{
    Dl_info a {}, b {};
    return dladdr (first, &a) != 0 && dladdr (second, &b) != 0 && a.dli_fbase == b.dli_fbase;
}

// version names the symbol version where the system keeps several of the same name (the
// condition calls, whose oldest version has another layout). A library loaded before the system's
// that defines the name without a version (a sanitizer's runtime, which must see every condition
// wait let go of its mutex) comes first, as it would for a caller without the program's own.
template <typename Function>
Function nextDefinition (std::atomic<void*>& found, const char* name, const char* version = nullptr) noexcept
{
    auto* address = found.load (std::memory_order_acquire);

    if (address == nullptr)
    {
        const AudioThreadGuard::OwnWork own;
        auto* plain = dlsym (RTLD_NEXT, name);
        auto* versioned = version != nullptr ? dlvsym (RTLD_NEXT, name, version) : nullptr;
        address = versioned != nullptr && (plain == nullptr || inOneObject (versioned, plain)) ? versioned : plain;
        found.store (address, std::memory_order_release);
    }

    return reinterpret_cast<Function> (address);
}
