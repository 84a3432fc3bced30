#pragma once

// What a capture run reads from its command line: the files it renders and writes, the video
// background, what it records, and which output layouts are rendered (0 normal; 1 to 4 the
// product's extra layouts, chosen by the product's own options).

#include <array>
#include <string>

struct PluginCaptureOptions
{
    static constexpr int layoutCount = 5;

    std::string inputPath;
    // Empty: no sidechain.
    std::string sidechainPath;
    // The processed audio, a 32-bit float WAV file.
    std::string outputPath;
    // Where the product's "export" event writes.
    std::string exportPath;
    std::string backgroundDir;
    int backgroundFrameCount = 0;
    bool video = true;
    bool videoWrite = true;
    bool screenshot = false;
    std::array<bool, layoutCount> layoutEnabled { true, false, false, false, false };
};
