#include "engine/LoudnessArchiveFloats.h"

#include "engine/ArchiveFieldReader.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace
{
constexpr std::int64_t floatsPerStep = 4096;
constexpr std::int64_t bytesPerFloat = 4;
} // namespace

bool readFloatVector (ArchiveFieldReader& reader, std::vector<float>& values)
{
    std::int32_t count = 0;
    if (! reader.readInt (count))
        return false;

    const auto wanted = static_cast<std::int64_t> (count);
    if (wanted < 0 || wanted > maxArchiveFloatCount || wanted * bytesPerFloat > reader.bytesLeft())
        return false;

    // A stream that does not know its length passes the check above with any count, so the
    // array grows only with the values that actually arrive.
    std::vector<float> read;

    for (std::int64_t done = 0; done < wanted;)
    {
        const auto step = std::min (wanted - done, floatsPerStep);
        read.resize (static_cast<std::size_t> (done + step));

        if (! reader.readChunked (read.data() + done, step))
            return false;

        done += step;
    }

    values = std::move (read);
    return true;
}
