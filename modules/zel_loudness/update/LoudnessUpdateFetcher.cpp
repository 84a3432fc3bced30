#include "update/LoudnessUpdateFetcher.h"

#include <algorithm>
#include <vector>

LoudnessUpdateFetcher::Response LoudnessUpdateFetcher::readBody (juce::InputStream& stream, const Limits& limits,
                                                                 const ShouldExit& shouldExit,
                                                                 std::chrono::steady_clock::time_point started)
{
    const auto deadline = started + std::chrono::milliseconds (limits.totalTimeLimitMs);
    const auto cap = static_cast<size_t> (std::max (0, limits.maxBodyBytes));
    std::vector<char> chunk (static_cast<size_t> (std::max (1, limits.chunkBytes)));
    juce::MemoryBlock body;

    for (;;)
    {
        if (shouldExit())
            return { {}, cancelledText };

        if (std::chrono::steady_clock::now() >= deadline)
            return { {}, timedOutText };

        // One byte past the cap is enough to know the body is too long.
        const auto wanted = std::min (chunk.size(), cap + 1 - body.getSize());
        const int got = stream.read (chunk.data(), static_cast<int> (wanted));

        if (got <= 0)
            break;

        if (body.getSize() + static_cast<size_t> (got) > cap)
            return { {}, invalidDataText };

        body.append (chunk.data(), static_cast<size_t> (got));
    }

    return { juce::String::fromUTF8 (static_cast<const char*> (body.getData()), static_cast<int> (body.getSize())), {} };
}
