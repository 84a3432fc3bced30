/*
 * Keeps a table of level entries in one flat vector, found by block, measurement type and channel,
 * and carries tracked writes over into histograms. The stride, channel count, block count and
 * vector change together: outside a copy taken in parts, the vector holds exactly blockCount ×
 * stride entries. Tracked writes first grow the table through blockAt, then pass each value to
 * storeTrackedValue, which swaps the old count for the new one; adopt instead counts a finished
 * table in bulk and swaps it in. Growth can move the vector, so a reference or pointer to an entry
 * lasts only until the next call that grows or replaces the storage.
 */
#include "engine/LoudnessTimeline.h"

#include "engine/LoudnessBlockState.h"
#include "engine/LoudnessHistograms.h"
#include "engine/LoudnessTargetLevel.h"
#include "params/LoudnessParameterFunctions.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>

namespace
{
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

// Levels below this count as silence when analyses are compared.
constexpr float silenceFloor = -70.0f;

// NaN and both infinities are silent as well as low levels. The comparison is strict, so exactly
// −70 still counts as a level.
bool isSilent (float x) noexcept
{
    return ! std::isfinite (x) || x < silenceFloor;
}

// With tolerance 0.001, −23.0 and −23.0005 match. Gated, −75 matches minus infinity because both
// are silent, while −69.9 and −70.1 differ at any tolerance because only one of them is.
bool valuesMatch (float a, float b, float tolerance, bool gated) noexcept
{
    if (gated)
    {
        const auto silentA = isSilent (a);
        const auto silentB = isSilent (b);

        if (silentA || silentB)
            return silentA && silentB;
    }

    // The equality test has to stand beside the difference: for two equal infinities the
    // subtraction gives NaN, which is not below any tolerance.
    return a == b || std::abs (a - b) < tolerance;
}

// Expects n of 0 or more; a negative count would wrap to a huge size. The callers check the sign
// or the shape first.
std::size_t toSize (std::int64_t n) noexcept
{
    return static_cast<std::size_t> (n);
}

} // namespace

//==============================================================================
bool LoudnessTimeline::allocate (int newChannelCount, int newBlockCount)
{
    if (newChannelCount < 0 || newChannelCount >= channelLimit || newBlockCount < 0)
        return false;

    // The channel check above keeps this within an int: the largest count let through, 357913940,
    // gives 2147483646, one below the maximum. Stereo gives 2 × 6 + 6 = 18.
    const auto newStride = newChannelCount * LOUDNESS_ALGORITHM_COUNT + LOUDNESS_ALGORITHM_COUNT;
    const auto size = static_cast<std::int64_t> (newBlockCount) * newStride;

    if (size >= entryLimit)
        return false;

    // Built aside, so that running out of memory leaves the present table and its shape as they
    // were.
    std::vector<LoudnessTimelineEntry> fresh;

    try
    {
        fresh.assign (toSize (size), LoudnessTimelineEntry {});
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    // The old storage goes with fresh at the end of the call, and any extra capacity it had
    // reserved goes with it.
    entries.swap (fresh);
    stride = newStride;
    channelCount = newChannelCount;
    blockCount = newBlockCount;
    return true;
}

bool LoudnessTimeline::initialize (int newChannelCount, int newBlockCount)
{
    // Blocks without channels would pass allocate: (0, 5) there makes 30 entries, the six linked
    // kinds of five blocks. Here that shape is refused.
    if (newChannelCount < 0 || newBlockCount < 0 || (newChannelCount == 0 && newBlockCount > 0))
        return false;

    return allocate (newChannelCount, newBlockCount);
}

void LoudnessTimeline::resizeBlocks (int newChannelCount)
{
    if (newChannelCount == 0)
    {
        if (! allocate (0, 0))
            clearStorage();
        return;
    }

    if (newChannelCount < 0)
    {
        clearStorage();
        return;
    }

    if (newChannelCount == channelCount)
    {
        // clear keeps the capacity, so a repeated reset for the same channel count normally finds
        // its reserve in place and allocates nothing. The stride still fits because it depends on
        // the channel count alone.
        entries.clear();
        blockCount = 0;
    }
    else if (! allocate (newChannelCount, 0))
    {
        clearStorage();
        return;
    }

    try
    {
        // For stereo, 1048576 entries at stride 18 hold 58254 whole blocks before the vector has
        // to move.
        if (entries.capacity() < static_cast<std::size_t> (resetReserveEntries))
            entries.reserve (static_cast<std::size_t> (resetReserveEntries));
    }
    catch (const std::bad_alloc&)
    {
        clearStorage();
    }
}

void LoudnessTimeline::resetToOneBlock (int newChannelCount)
{
    // A table that has that one block already is reset in place: a block that brings its stream
    // up to the engine's settings does this on the audio thread.
    if (newChannelCount > 0 && newChannelCount == channelCount && blockCount == 1
        && entries.size() == static_cast<std::size_t> (stride))
    {
        // Overwrites the entries where they lie, without allocating, so pointers to them stay
        // valid and any larger capacity is kept.
        std::fill (entries.begin(), entries.end(), LoudnessTimelineEntry {});
        return;
    }

    if (newChannelCount < 0 || ! allocate (newChannelCount, newChannelCount > 0 ? 1 : 0))
        clearStorage();
}

void LoudnessTimeline::clearStorage() noexcept
{
    // Swapping with an empty temporary gives the memory back; entries.clear() would keep the
    // capacity, and getStorage would go on reporting it.
    std::vector<LoudnessTimelineEntry>().swap (entries);
    blockCount = 0;
}

void LoudnessTimeline::reserveBlocks (int blocks)
{
    if (blocks < 1)
        return;

    const auto size = static_cast<std::int64_t> (blocks) * stride;

    if (size < 1 || size >= entryLimit || entries.capacity() >= toSize (size))
        return;

    // May throw std::bad_alloc, which leaves the table unchanged. On success the entries may have
    // moved.
    entries.reserve (toSize (size));
}

void LoudnessTimeline::copyFrom (const LoudnessTimeline& other)
{
    // Needed for more than speed: startCopyOf replaces this table's entries with empty storage, so
    // copying from itself would lose them all.
    if (&other == this)
        return;

    startCopyOf (other);
    continueCopyOf (other, other.entries.size());
}

void LoudnessTimeline::startCopyOf (const LoudnessTimeline& other)
{
    // Reserved in a local first, so a failed allocation leaves this table whole. Afterwards the
    // block count is already that of other while the entries are still empty, so entryAt throws
    // and findEntry gives null for whatever has not been copied yet.
    std::vector<LoudnessTimelineEntry> storage;
    storage.reserve (other.entries.size());

    entries = std::move (storage);
    stride = other.stride;
    channelCount = other.channelCount;
    blockCount = other.blockCount;
}

std::size_t LoudnessTimeline::continueCopyOf (const LoudnessTimeline& other, std::size_t count)
{
    const auto total = other.entries.size();
    // The number of entries held so far is the only progress marker, so nothing else may add
    // entries between the parts. With 1000 entries and a count of 400, successive calls return
    // 600, 200 and 0.
    const auto done = std::min (entries.size(), total);
    const auto n = std::min (count, total - done);
    const auto from = other.entries.begin() + static_cast<std::ptrdiff_t> (done);

    entries.insert (entries.end(), from, from + static_cast<std::ptrdiff_t> (n));
    return total - done - n;
}

bool LoudnessTimeline::hasShapeOf (const LoudnessTimeline& other) const noexcept
{
    // Fewer entries here are expected while a copy is under way. Values are not looked at, so an
    // entry rewritten in place in other leaves the answer true.
    return stride == other.stride && channelCount == other.channelCount && blockCount == other.blockCount
           && entries.size() <= other.entries.size();
}

void LoudnessTimeline::swap (LoudnessTimeline& other) noexcept
{
    std::swap (stride, other.stride);
    std::swap (channelCount, other.channelCount);
    std::swap (blockCount, other.blockCount);
    entries.swap (other.entries);
}

void LoudnessTimeline::keepBlocks (int first, int count)
{
    if (count < 0)
        throw std::length_error ("LoudnessTimeline::keepBlocks: negative block count");

    // The sum is formed in 64 bits, since first + count could overflow an int and slip past the
    // test.
    if (first < 0 || static_cast<std::int64_t> (first) + count > blockCount)
        throw std::out_of_range ("LoudnessTimeline::keepBlocks: blocks outside the table");

    const auto begin = entries.begin() + static_cast<std::ptrdiff_t> (static_cast<std::int64_t> (first) * stride);
    // Copies the range into storage of its own, so spare capacity from an earlier reserve is
    // dropped. This allocates, unlike eraseBlocks; if that fails, the table is unchanged.
    std::vector<LoudnessTimelineEntry> kept (begin, begin + static_cast<std::ptrdiff_t> (static_cast<std::int64_t> (count) * stride));
    entries.swap (kept);
    blockCount = count;
}

void LoudnessTimeline::eraseBlocks (int first, int count)
{
    if (first < 0 || count < 0 || static_cast<std::int64_t> (first) + count > blockCount)
        throw std::out_of_range ("LoudnessTimeline::eraseBlocks: blocks outside the table");

    const auto begin = entries.begin() + static_cast<std::ptrdiff_t> (static_cast<std::int64_t> (first) * stride);
    // Later blocks move down within the same storage and are renumbered: after erasing blocks 2
    // and 3, the former block 4 is block 2. The capacity stays.
    entries.erase (begin, begin + static_cast<std::ptrdiff_t> (static_cast<std::int64_t> (count) * stride));
    blockCount -= count;
}

//==============================================================================
void LoudnessTimeline::throwOutsideEntries()
{
    throw std::out_of_range ("LoudnessTimeline::entryAt: index outside the entries");
}

// Expects more blocks than are held, as a smaller number would cut the table. The limit also keeps
// the cast below in range, because the stride is at least 6.
void LoudnessTimeline::growToBlocks (std::int64_t blocks)
{
    const auto size = blocks * stride;

    if (size >= entryLimit)
        throw std::length_error ("LoudnessTimeline: growth beyond the entry limit");

    // Resized before blockCount changes, so a failed allocation leaves both as they were.
    entries.resize (toSize (size));
    blockCount = static_cast<int> (blocks);
}

LoudnessTimelineEntry& LoudnessTimeline::blockAt (int block, MeasurementType type, int channel)
{
    // A negative block grows nothing and ends in entryAt's std::out_of_range. The channel must lie
    // within the type's count, as entryAt checks only the flat index: with two channels, channel 2
    // of kind 0 would be index 2, the entry of kind 1, channel 0.
    if (block >= blockCount)
        growToBlocks (static_cast<std::int64_t> (block) + 1);

    return entryAt (block, type, channel);
}

LoudnessTimelineEntry& LoudnessTimeline::firstBlock (MeasurementType type, int channel)
{
    return blockAt (0, type, channel);
}

LoudnessTimelineEntry& LoudnessTimeline::growTo (int block, int channel)
{
    return blockAt (block, LOUDNESS_TYPE_PEAK, channel);
}

LoudnessTimelineEntry& LoudnessTimeline::entryAtFlatIndex (int index)
{
    if (index < 0)
        throw std::out_of_range ("LoudnessTimeline::entryAtFlatIndex: negative index");

    // Grows by whole blocks, so the array stays a multiple of the stride: at stride 18, index 40
    // needs 40 / 18 + 1 = 3 blocks, or 54 entries.
    if (static_cast<std::size_t> (index) >= entries.size())
        growToBlocks (index / stride + 1);

    return entries[static_cast<std::size_t> (index)];
}

// Writes the entries directly; no histogram takes part, unlike in the store methods.
void LoudnessTimeline::clearValue (MeasurementType type, int valueIndex)
{
    const auto channels = getChannelCount (type);

    for (int block = 0; block < blockCount; ++block)
        for (int channel = 0; channel < channels; ++channel)
            entryAt (block, type, channel).setMeasurement (valueIndex, minusInfinity);
}

float LoudnessTimeline::maxValue (MeasurementType type, int valueIndex) const
{
    auto result = minusInfinity;
    const auto channels = getChannelCount (type);

    for (int channel = 0; channel < channels; ++channel)
    {
        for (int block = 0; block < blockCount; ++block)
        {
            const auto value = entryAt (block, type, channel).getMeasurement (valueIndex);

            // The finite test keeps out plus infinity, which would otherwise win over every real
            // level.
            if (std::isfinite (value) && value > result)
                result = value;
        }
    }

    return result;
}

LoudnessTimelineEntry& LoudnessTimeline::currentEntry (const LoudnessBlockState& state, MeasurementType type, int channel)
{
    // The ring position serves as the block number, so even reading through currentValue can grow
    // the table and allocate.
    return blockAt (state.ringPosition, type, channel);
}

float LoudnessTimeline::currentValue (const LoudnessBlockState& state, MeasurementType type, int channel)
{
    return currentEntry (state, type, channel).values[LoudnessTimelineEntry::source];
}

//==============================================================================
void LoudnessTimeline::storeTracked (LoudnessHistograms* histograms, int block, MeasurementType type, int channel,
                                     int valueIndex, float value)
{
    // The entry is grown and written even when histograms is null. A new value that is not finite
    // is stored too, but changes no count.
    storeTrackedValue (histograms, blockAt (block, type, channel), type, channel, valueIndex, value);
}

void LoudnessTimeline::storeAllValues (LoudnessHistograms& histograms, int block, MeasurementType type, int channel,
                                       const float values[LoudnessTimelineEntry::valueCount])
{
    // Only −1 stands for no block; any other negative number goes on to blockAt and throws.
    if (block == -1)
        return;

    for (int i = 0; i < LoudnessTimelineEntry::valueCount; ++i)
        storeTracked (&histograms, block, type, channel, i, values[i]);
}

void LoudnessTimeline::storeColumn (LoudnessHistograms& histograms, const LoudnessTimeline& source, MeasurementType type,
                                    int channel, int blocks, int firstBlock)
{
    firstBlock = std::max (0, firstBlock);

    // Also ensures that blocks is at least 1, which columnOf needs to check the last block.
    if (blocks <= firstBlock)
        return;

    // This table grown once; both columns are then walked a stride apart.
    const auto* from = source.columnOf (type, channel, blocks) + static_cast<std::ptrdiff_t> (firstBlock) * source.stride;
    // Has to come before the pointer to is taken, as growth may move the entries and columnOf
    // never grows. The source was checked before this, so a source with too few blocks throws
    // while this table is still unchanged.
    blockAt (blocks - 1, type, channel);
    auto* to = columnOf (type, channel, blocks) + static_cast<std::ptrdiff_t> (firstBlock) * stride;

    // Each pointer advances by its own table's stride, since the channel counts may differ: 18
    // entries for two channels, 42 for six.
    for (int block = firstBlock; block < blocks; ++block, from += source.stride, to += stride)
        for (int i = 0; i < LoudnessTimelineEntry::valueCount; ++i)
            storeTrackedValue (&histograms, *to, type, channel, i, from->values[static_cast<std::size_t> (i)]);
}

void LoudnessTimeline::storeTarget (LoudnessHistograms& histograms, int block, MeasurementType type, int channel,
                                    const LoudnessTimelineEntry& source, bool updateHistograms)
{
    // A null pointer makes storeTrackedValue write the slot and leave the counts alone. Block −1
    // is not skipped here as it is in storeAllValues; it throws.
    storeTracked (updateHistograms ? &histograms : nullptr, block, type, channel, LoudnessTimelineEntry::target,
                  source.values[LoudnessTimelineEntry::target]);
}

void LoudnessTimeline::storeOutput (LoudnessHistograms& histograms, int block, MeasurementType type, int channel,
                                    const LoudnessTimelineEntry& source, bool updateHistograms)
{
    storeTracked (updateHistograms ? &histograms : nullptr, block, type, channel, LoudnessTimelineEntry::output,
                  source.values[LoudnessTimelineEntry::output]);
}

void LoudnessTimeline::adopt (LoudnessTimeline& adopted, int adoptedBlockCount, LoudnessHistograms& histograms)
{
    // The old table is given up first, so its memory is free before adopted grows. If that growth
    // throws, this table stays empty.
    clearStorage();

    for (int i = 0; i < LoudnessTimelineEntry::valueCount; ++i)
        histograms.setRecording (true, i);

    histograms.resetType (LOUDNESS_TYPE_AUTO, 1);

    if (adoptedBlockCount > 0)
    {
        // Any type and channel would do, because growth adds whole blocks. It must precede the
        // column pointers below, which a reallocation would leave dangling.
        adopted.blockAt (adoptedBlockCount - 1, LOUDNESS_TYPE_MOMENTARY, 0);

        // Column by column: each histogram bin is then counted once for all its values, which is
        // what makes adopting a long recording's table cheap. Not finite values fall in no bin.
        static_assert (sizeof (LoudnessTimelineEntry) == sizeof (float) * LoudnessTimelineEntry::valueCount);
        // Counted in floats, not entries: for stereo, 18 × 4 = 72 floats lie between a value and
        // the same value one block later.
        const auto step = static_cast<std::size_t> (adopted.stride) * LoudnessTimelineEntry::valueCount;

        for (auto type : measurementTypeOrder)
            for (int channel = 0; channel < adopted.getChannelCount (type); ++channel)
            {
                const auto* column = adopted.columnOf (type, channel, adoptedBlockCount);

                // Targets and outputs are not counted here; they enter their histograms through
                // later tracked writes.
                for (int i : { LoudnessTimelineEntry::source, LoudnessTimelineEntry::normal })
                    histograms.addValues (channel, type, i, column->values.data() + i, adoptedBlockCount, step);
            }
    }

    // Exchanges the storage without copying an entry. adopted is left with no blocks but with this
    // table's former stride and channel count.
    swap (adopted);
}

//==============================================================================
bool LoudnessTimeline::equal (const LoudnessTimeline& other, MeasurementType type, float tolerance, bool gated) const
{
    // Checked first because equalForType walks this table's blocks and would run past the end of a
    // shorter one.
    if (blockCount != other.blockCount)
        return false;

    if (type != LOUDNESS_TYPE_AUTO)
        return equalForType (other, type, tolerance, gated);

    for (auto t : measurementTypeOrder)
        if (! equalForType (other, t, tolerance, gated))
            return false;

    return true;
}

bool LoudnessTimeline::equalForType (const LoudnessTimeline& other, MeasurementType type, float tolerance, bool gated) const
{
    // Each table finds the entry with its own stride, so both need the same channel count for the
    // entries to correspond.
    const auto channels = getChannelCount (type);

    for (int channel = 0; channel < channels; ++channel)
        for (int block = 0; block < blockCount; ++block)
            if (! entriesEqual (entryAt (block, type, channel), other.entryAt (block, type, channel), type, tolerance, gated))
                return false;

    return true;
}

bool LoudnessTimeline::entriesEqual (const LoudnessTimelineEntry& a, const LoudnessTimelineEntry& b,
                                     MeasurementType, float tolerance, bool gated) noexcept
{
    // The type plays no part; all four values are compared alike, target and output included.
    for (int i = 0; i < LoudnessTimelineEntry::valueCount; ++i)
        if (! valuesMatch (a.values[static_cast<std::size_t> (i)], b.values[static_cast<std::size_t> (i)], tolerance, gated))
            return false;

    return true;
}

bool LoudnessTimeline::operator== (const LoudnessTimeline& other) const noexcept
{
    // Passing both ends makes a difference in length count as unequal. As floats compare, 0 equals
    // −0, and a table holding a NaN is not even equal to itself.
    return std::equal (entries.begin(), entries.end(), other.entries.begin(), other.entries.end(),
                       [] (const LoudnessTimelineEntry& a, const LoudnessTimelineEntry& b) { return a.values == b.values; });
}

//==============================================================================
bool LoudnessTimeline::writeCsv (const juce::File& file, MeasurementType type, const LoudnessTargetLevel* mapping) const
{
    juce::FileOutputStream out (file);

    // A juce::FileOutputStream opens an existing file at its end, so it is rewound and truncated
    // here; otherwise the new lines would follow the old content.
    if (! out.openedOk() || ! out.setPosition (0) || out.truncate().failed())
        return false;

    const auto channels = getChannelCount (type);
    char line[256];

    for (int block = 0; block < blockCount; ++block)
    {
        for (int channel = 0; channel < channels; ++channel)
        {
            const auto& entry = entryAt (block, type, channel);
            const auto& values = entry.values;
            const auto target = mapping != nullptr ? mapping->targetOf (entry) : values[LoudnessTimelineEntry::target];
            const auto length = std::snprintf (line, sizeof (line), "%d,%f,%f,%f,%f,%f\n", block,
                                               static_cast<double> (values[LoudnessTimelineEntry::source]),
                                               static_cast<double> (target),
                                               static_cast<double> (values[LoudnessTimelineEntry::output]), 0.0, 0.0);

            // snprintf returns the length the full line would have had, so the cap of 255 keeps
            // the write inside the buffer.
            if (length < 0 || ! out.write (line, std::min (static_cast<std::size_t> (length), sizeof (line) - 1)))
                return false;
        }
    }

    // The stream buffers its writes, so a full disk may show only at the flush; the status is
    // therefore read after it.
    out.flush();
    return out.getStatus().wasOk();
}
