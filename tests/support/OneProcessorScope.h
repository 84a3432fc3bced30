#pragma once

// Confines the calling thread to the first processor it may run on for the life of the scope,
// so that whatever it counts or starts meanwhile (the file check's measuring pool) sees one
// processor; the set it had comes back at the end. With confine false it changes nothing.

#include <sched.h>

#include <cstddef>

class OneProcessorScope
{
public:
    explicit OneProcessorScope (bool confine)
    {
        if (! confine || sched_getaffinity (0, sizeof (allowed), &allowed) != 0)
            return;

        cpu_set_t one;
        CPU_ZERO (&one);

        for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        {
            if (CPU_ISSET (cpu, &allowed))
            {
                CPU_SET (cpu, &one);
                break;
            }
        }

        confined = sched_setaffinity (0, sizeof (one), &one) == 0;
    }

    ~OneProcessorScope()
    {
        if (confined)
            sched_setaffinity (0, sizeof (allowed), &allowed);
    }

    OneProcessorScope (const OneProcessorScope&) = delete;
    OneProcessorScope& operator= (const OneProcessorScope&) = delete;

private:
    cpu_set_t allowed {};
    bool confined = false;
};
