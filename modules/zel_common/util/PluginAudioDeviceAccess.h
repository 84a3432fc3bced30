#pragma once

// What the stand-alone program's window tells the rest of the process about its audio device:
// whether one is open, and a way to show the device settings. The window installs its access when
// it is created and removes it when it goes; without it (the plug-in, tools, tests) a host plays
// the audio, so a device counts as open and there are no settings to show.

#include <functional>

class PluginAudioDeviceAccess
{
public:
    struct Access
    {
        std::function<bool()> hasOpenDevice;
        std::function<void()> showSettings;
    };

    // Message thread.
    static void install (Access access);
    static void remove();

    // True without an installed access.
    static bool hasOpenDevice();
    // Shows the stand-alone program's audio device settings and answers true; false without an
    // installed access.
    static bool showSettings();
};
