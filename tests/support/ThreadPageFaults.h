#pragma once

// The first-write page faults the calling thread has taken so far (minor faults: a page the
// system maps when it is first touched). Counted by the kernel for this thread alone, so what
// other threads do meanwhile does not show.

#include <sys/resource.h>

inline long threadMinorFaults() noexcept
{
    rusage usage {};
    return getrusage (RUSAGE_THREAD, &usage) == 0 ? usage.ru_minflt : 0;
}
