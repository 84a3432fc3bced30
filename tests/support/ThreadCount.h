#pragma once

// The number of threads of this process, from /proc (-1 where it cannot be read).

#include <fstream>
#include <string>

inline int threadCount()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("Threads:", 0) == 0)
            return std::stoi (line.substr (8));
    return -1;
}
