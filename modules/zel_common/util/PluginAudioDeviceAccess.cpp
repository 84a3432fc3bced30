/*
 * Keeps one process-wide set of callbacks behind a mutex. Each query copies the set under the lock
 * and calls the copy after releasing it, so a callback may itself install or remove without a
 * deadlock. A removal does not stop a call that already holds its copy.
 */
#include "util/PluginAudioDeviceAccess.h"

#include <mutex>
#include <utility>

namespace
{
std::mutex& accessMutex()
{
    static std::mutex mutex;
    return mutex;
}

PluginAudioDeviceAccess::Access& installedAccess()
{
    static PluginAudioDeviceAccess::Access access;
    return access;
}

// A copy, so that no call runs under the mutex.
PluginAudioDeviceAccess::Access currentAccess()
{
    const std::lock_guard<std::mutex> lock (accessMutex());
    return installedAccess();
}
} // namespace

void PluginAudioDeviceAccess::install (Access access)
{
    const std::lock_guard<std::mutex> lock (accessMutex());
    installedAccess() = std::move (access);
}

void PluginAudioDeviceAccess::remove()
{
    // Empty functions are the state before the first install too.
    install ({});
}

bool PluginAudioDeviceAccess::hasOpenDevice()
{
    const auto access = currentAccess();
    return access.hasOpenDevice == nullptr || access.hasOpenDevice();
}

bool PluginAudioDeviceAccess::showSettings()
{
    const auto access = currentAccess();
    if (access.showSettings == nullptr)
        return false;

    access.showSettings();
    return true;
}
