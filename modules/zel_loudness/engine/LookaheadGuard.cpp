#include "engine/LookaheadGuard.h"

#include "engine/LoudnessTimeline.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float marginAllowance = 0.01f;

// Whole blocks in a length of samples, at least 1; NaN counts as nothing, huge lengths are capped
// so that the count stays an integer.
std::int64_t blocksIn (float length, int blockSize) noexcept
{
    const auto blocks = static_cast<double> (length) / blockSize;

    if (! (blocks >= 1.0))
        return 1;

    return static_cast<std::int64_t> (std::min (blocks, static_cast<double> (std::numeric_limits<int>::max())));
}
} // namespace

void LookaheadGuard::reset (int n)
{
    const auto newWindow = static_cast<std::int64_t> (n) + 1;

    // The same window keeps its ring: a restarted stream (a playback jump) allocates nothing. The
    // ring's own length is the one to compare: every evaluation moves window to the one it used.
    if (maxima.getNumChannels() == 1 && static_cast<std::int64_t> (maxima.getWindowLength()) == newWindow)
        maxima.reset();
    else
        maxima.resize (1, static_cast<std::uint64_t> (std::max<std::int64_t> (0, newWindow)));

    window = newWindow;

    clearEvaluation();
}

void LookaheadGuard::clearEvaluation() noexcept
{
    levelOffset = 0.0f;
    worstMargin = 0.0f;
    outputMargin = std::numeric_limits<float>::infinity();
    maximumSlope = std::numeric_limits<float>::infinity();
}

bool LookaheadGuard::isPeakType (MeasurementType type) noexcept
{
    return type == LOUDNESS_TYPE_TRUE_PEAK || type == LOUDNESS_TYPE_PEAK
           || type == LOUDNESS_TYPE_TRUE_PEAK_LINKED || type == LOUDNESS_TYPE_PEAK_LINKED;
}

float LookaheadGuard::levelAt (const TimelineCursor& cursor, MeasurementType type, int channel, std::int64_t offset,
                               bool sidechain)
{
    const auto count = cursor.timeline != nullptr ? static_cast<std::int64_t> (cursor.timeline->getBlockCount()) : 0;

    // A timeline analysed for fewer channels (the format changed since) holds nothing for the
    // others; their index would land on another measurement's entry or past the table.
    if (count <= 0 || type < 0 || type >= LOUDNESS_TYPE_COUNT || channel < 0
        || channel >= cursor.timeline->getChannelCount (type))
        return -std::numeric_limits<float>::infinity();

    auto block = static_cast<std::int64_t> (cursor.startBlock) + std::min (offset, cursor.lastOffset);
    const auto ring = cursor.ringLength > 0 ? std::min (cursor.ringLength, count) : count;
    block = cursor.wrap ? ((block % ring) + ring) % ring : std::clamp<std::int64_t> (block, 0, count - 1);

    const auto& entry = cursor.timeline->entryAt (static_cast<int> (block), type, channel);
    const auto source = entry.getMeasurement (LoudnessTimelineEntry::source);

    if (! sidechain)
        return source;

    // Peaks follow the sidechain wherever it measured something; loudness keeps the source's
    // own reading and falls back on the sidechain only where the source has none.
    const auto side = entry.getMeasurement (LoudnessTimelineEntry::normal);

    if (isPeakType (type))
        return std::isfinite (side) ? side : source;

    return std::isfinite (source) ? source : side;
}

bool LookaheadGuard::evaluate (const TimelineCursor& cursor, MeasurementType type, int channel, float& gain,
                               float lookaheadLength, float windowLength, int blockSize, bool sidechain)
{
    // The engine's block size is at least 32; a smaller one must not divide by zero.
    blockSize = std::max (1, blockSize);

    const auto ahead = blocksIn (lookaheadLength, blockSize);
    const auto windowBlocks = blocksIn (windowLength, blockSize);
    const auto peak = isPeakType (type);

    gain += ceiling - previousCeiling;
    const auto marginBase = ceiling - marginAllowance;

    maxima.reset();
    window = windowBlocks + 1;

    const auto tracked = maxima.getNumChannels() > 0;
    const auto pushLevel = [&] (std::int64_t offset)
    {
        if (tracked)
            maxima.push (0, levelAt (cursor, type, channel, offset, sidechain), static_cast<std::uint64_t> (window));
    };

    for (std::int64_t k = 0; k < windowBlocks; ++k)
        pushLevel (k);

    auto mustFall = false;

    for (std::int64_t j = 0; j < ahead; ++j)
    {
        pushLevel (windowBlocks + j);

        const auto maximum = tracked ? maxima.getMaximum (0) : -std::numeric_limits<float>::infinity();
        const auto margin = marginBase - (maximum + levelOffset);

        if (j == 0)
            outputMargin = margin;

        if (j == 0 && peak && margin < -marginAllowance)
        {
            worstMargin = std::min (worstMargin, margin);

            if (maximumSlope > 0.0f)
                maximumSlope = 0.0f;

            return true;
        }

        // The distance to block j, at least one block.
        const auto distance = static_cast<float> (std::max<std::int64_t> (blockSize, j * blockSize));
        const auto slope = margin / distance;

        if (slope < maximumSlope)
        {
            maximumSlope = slope;

            if (slope < 0.0f)
                mustFall = true;
        }
    }

    return mustFall;
}
