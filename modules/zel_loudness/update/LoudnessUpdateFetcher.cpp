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
    // Grows by doubling: appending small chunks to a block resized to fit each time copies the
    // whole body again for every chunk, quadratic in a body near the cap.
    std::vector<char> body;

    for (;;)
    {
        if (shouldExit())
            return { {}, cancelledText };

        if (std::chrono::steady_clock::now() >= deadline)
            return { {}, timedOutText };

        // One byte past the cap is enough to know the body is too long.
        const auto wanted = std::min (chunk.size(), cap + 1 - body.size());
        const int got = stream.read (chunk.data(), static_cast<int> (wanted));

        if (got <= 0)
            break;

        if (body.size() + static_cast<size_t> (got) > cap)
            return { {}, invalidDataText };

        body.insert (body.end(), chunk.data(), chunk.data() + got);
    }

    return { juce::String::fromUTF8 (body.data(), static_cast<int> (body.size())), {} };
}
