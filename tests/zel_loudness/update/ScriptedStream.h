/*
 * Each read copies the next bytes of the text, starting over at its end, and advances one count
 * that serves as position, place in the text and test for exhaustion.
 */
#pragma once

// A stand-in for a web stream: hands out a given number of bytes of a repeated text, optionally
// slowly, and counts what it was asked for and what it delivered.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <thread>

class ScriptedStream : public juce::InputStream
{
public:
    static constexpr size_t endless = std::numeric_limits<size_t>::max();

    ScriptedStream (std::string textToRepeat, size_t lengthToDeliver,
                    std::chrono::milliseconds delayPerRead = std::chrono::milliseconds (0))
        : text (std::move (textToRepeat)), length (lengthToDeliver), delay (delayPerRead)
    {
    }

    // -1 is JUCE's answer for an unknown length.
    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return delivered >= length; }
    juce::int64 getPosition() override { return static_cast<juce::int64> (delivered); }
    bool setPosition (juce::int64) override { return false; }

    int read (void* destination, int bytes) override
    {
        // Counted before the delay and the copy, so calls that return 0 are included.
        ++reads;
        largestRequest = std::max (largestRequest, bytes);
        if (delay.count() > 0)
            std::this_thread::sleep_for (delay);

        // Clamping a negative request to 0 before the cast keeps it from becoming a huge size_t.
        // With length 10, 8 delivered and 4 requested, count is 2.
        const auto count = std::min (static_cast<size_t> (std::max (bytes, 0)), length - delivered);
        auto* out = static_cast<char*> (destination);
        // The modulo needs a non-empty text.
        for (size_t i = 0; i < count; ++i)
            out[i] = text[(delivered + i) % text.size()];
        delivered += count;
        return static_cast<int> (count);
    }

    const std::string text;
    const size_t length;
    const std::chrono::milliseconds delay;
    size_t delivered = 0;
    int reads = 0;
    int largestRequest = 0;
};
