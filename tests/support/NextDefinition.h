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

// version names the symbol version where the system keeps several of the same name (the
// condition calls, whose oldest version has another layout).
template <typename Function>
Function nextDefinition (std::atomic<void*>& found, const char* name, const char* version = nullptr) noexcept
{
    auto* address = found.load (std::memory_order_acquire);

    if (address == nullptr)
    {
        const AudioThreadGuard::OwnWork own;
        address = version != nullptr ? dlvsym (RTLD_NEXT, name, version) : nullptr;
        address = address != nullptr ? address : dlsym (RTLD_NEXT, name);
        found.store (address, std::memory_order_release);
    }

    return reinterpret_cast<Function> (address);
}
