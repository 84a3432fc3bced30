#pragma once

// One timed change of a capture run, as an automation option of the command line gives it: a
// parameter ramp (types 0 float, 1 int, 2 bool; index within the type) or an event (type 3
// while waiting, 4 once done; index is the event kind). Times are seconds from the start of the
// capture; end equals start when the option gives no end. from is the value the ramp starts
// from, minus infinity until the range first acts.

#include <limits>
#include <string>

struct PluginCaptureAutomation
{
    static constexpr int typeFloat = 0;
    static constexpr int typeInt = 1;
    static constexpr int typeBool = 2;
    static constexpr int typeEvent = 3;
    static constexpr int typeDone = 4;

    // Event kinds, in the order their options are tried.
    enum EventKind
    {
        loop = 0,
        zoom = 1,
        load = 2,
        optimize = 3,
        exportAudio = 4,
        startPlayback = 5,
        terminate = 6,
        textBubble = 7,
        sampleRate = 8,
        autoPanZoom = 9,
        reference = 10,
        captureView = 11,
        eventKindCount = 12
    };

    struct Range
    {
        int type = typeFloat;
        int index = 0;
        float start = 0.0f;
        float end = 0.0f;
        float from = -std::numeric_limits<float>::infinity();
        float to = 0.0f;
        // The text of "textBubble" and "captureView", else empty.
        std::string text;
    };
};
