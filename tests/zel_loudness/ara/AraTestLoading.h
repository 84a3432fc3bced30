#pragma once

// Waiting for a target's loading thread in the ARA tests.

#include "ara/LoudnessARATarget.h"

#include <chrono>
#include <thread>

// True once the target no longer counts as loading; false after 20 s.
inline bool waitWhileLoading (const LoudnessARATarget& target)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (target.isLoading())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
