#pragma once

// The per-block measurement table of the engine: for every block of a stream one entry per
// measurement kind and channel, then one per kind for the channel-linked measurement. Block b
// covers samples b × B to (b + 1) × B − 1 of the stream (B the engine block size) and holds the
// meter readings after that block.
//
// Entries lie block by block in one contiguous array, so a block is one run of getStride()
// entries and a whole table is copied or compared as one array. A block holds the six kinds of
// channel 0 to n − 1 kind-major (kind × n + channel), then the six linked kinds.
//
// A plain value type without locks: the owner guards it. Shapes are checked in 64 bits: a table
// never holds 2^31 entries or more, and a shape that cannot be had is refused (allocate,
// initialize) instead of overflowing. The growing accessors (blockAt, firstBlock, growTo,
// entryAtFlatIndex) throw std::length_error for growth past that limit and std::bad_alloc when
// memory runs out; entryAt and the comparisons throw std::out_of_range for an index outside the
// entries.

#include "dsp/MeasurementType.h"
#include "engine/LoudnessTimelineEntry.h"
#include "params/LoudnessParameterFunctions.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

class LoudnessBlockState;
class LoudnessHistograms;
class LoudnessTargetLevel;

namespace juce
{
class File;
}

// The measurement kinds of a block: momentary, short-term, RMS, true peak, peak, integrated.
constexpr int LOUDNESS_ALGORITHM_COUNT = 6;

// The level tolerance with which analyses are compared.
constexpr float LOUDNESS_INC = 0.001f;

class LoudnessTimeline
{
public:
    // Entries a reset keeps room for (16 MiB), so playback can grow the table for a long time
    // without reallocating on the audio thread.
    static constexpr int resetReserveEntries = 1048576;

    // channelCount × 6 + 6 must fit a signed 32-bit integer.
    static constexpr int channelLimit = 357913941;

    // A table holds fewer entries than this.
    static constexpr std::int64_t entryLimit = std::int64_t { 1 } << 31;

    // Types 0 to 4, 10 and 13 (every type) are per channel, every other value is linked.
    static constexpr bool isPerChannel (int type) noexcept { return isUnlinkedMeasurementType (type); }
    // The kind (0 to 5) of a type; 0 for anything that is no measurement type.
    static constexpr int kindOf (int type) noexcept { return baseLoudnessType (type); }

    // An empty table for no channels: stride 6, no blocks.
    LoudnessTimeline() = default;

    //==============================================================================
    // Shape

    int getStride() const noexcept { return stride; }
    int getBlockCount() const noexcept { return blockCount; }
    int getMeasurementCount() const noexcept { return static_cast<int> (entries.size()); }
    // channelCount for a per-channel type, 1 for a linked one.
    int getChannelCount (int type) const noexcept { return isPerChannel (type) ? channelCount : 1; }
    std::size_t getCapacity() const noexcept { return entries.capacity(); }

    // The whole array, block by block.
    const std::vector<LoudnessTimelineEntry>& getEntries() const noexcept { return entries; }

    //==============================================================================
    // Storage

    // Replaces the storage by exactly blockCount blocks of minus infinity. False, changing
    // nothing, for a negative channel count, channelCount ≥ channelLimit, a negative block count,
    // a table of entryLimit entries or more, or memory that cannot be had.
    bool allocate (int newChannelCount, int newBlockCount);

    // allocate, refusing also blocks without channels. (0, 0) gives the empty table of stride 6.
    bool initialize (int newChannelCount, int newBlockCount);

    // Zero blocks for a channel count, keeping room for resetReserveEntries when it is positive.
    // Zero channels: the empty table without reserve. Negative, or storage that cannot be had:
    // clearStorage.
    void resizeBlocks (int newChannelCount);

    // One block of minus infinity for a positive count, the empty table for 0; a negative count
    // or a refused allocation: clearStorage.
    void resetToOneBlock (int newChannelCount);

    // Frees the storage; no blocks. Stride and channel count stay.
    void clearStorage() noexcept;

    // Makes room for blocks blocks, keeping the entries; shape unchanged. Nothing for a count
    // below 1, a size of entryLimit or more, or a capacity already large enough.
    void reserveBlocks (int blocks);

    // The storage the entries grow into without reallocating (their whole capacity), for a
    // PluginPrefault: null and 0 without storage.
    void* getStorage() noexcept { return entries.capacity() > 0 ? entries.data() : nullptr; }
    std::size_t getStorageBytes() const noexcept { return entries.capacity() * sizeof (LoudnessTimelineEntry); }

    void swap (LoudnessTimeline& other) noexcept;

    // Becomes a copy of other, the entries in storage of its own that is advised for large
    // pages before the copy first writes it: copying a long recording's table page by page
    // costs more in page faults than the copy itself.
    void copyFrom (const LoudnessTimeline& other);

    // The same copy in parts, so that whoever guards other can let go of it between them:
    // startCopyOf takes other's shape and the storage for all its entries, continueCopyOf copies
    // up to count more of them and returns how many are still missing (until then this table
    // holds only those copied so far), and hasShapeOf tells whether other still has the shape
    // being copied.
    void startCopyOf (const LoudnessTimeline& other);
    std::size_t continueCopyOf (const LoudnessTimeline& other, std::size_t count);
    bool hasShapeOf (const LoudnessTimeline& other) const noexcept;

    // Keeps count blocks from block first on. std::length_error for a negative count,
    // std::out_of_range for a range outside the table.
    void keepBlocks (int first, int count);

    // Removes count blocks from block first on. std::out_of_range for a range outside the
    // table (a negative count included).
    void eraseBlocks (int first, int count);

    //==============================================================================
    // Entry access

    // The flat index of (block, type, channel); linked types ignore the channel. Meaningful
    // inside the shape only.
    int indexOf (int block, MeasurementType type, int channel) const noexcept
    {
        return static_cast<int> (flatIndex (block, type, channel));
    }

    // Never grows; std::out_of_range outside the entries. Inline: the block processing finds
    // the entry of every type and channel it touches for each block.
    const LoudnessTimelineEntry& entryAt (int block, MeasurementType type, int channel) const
    {
        const auto index = flatIndex (block, type, channel);

        if (index < 0 || index >= static_cast<std::int64_t> (entries.size()))
            throwOutsideEntries();

        return entries[static_cast<std::size_t> (index)];
    }

    LoudnessTimelineEntry& entryAt (int block, MeasurementType type, int channel)
    {
        return const_cast<LoudnessTimelineEntry&> (static_cast<const LoudnessTimeline&> (*this).entryAt (block, type, channel));
    }

    // The entry of (block, type, channel), or null where the table holds none (a block or
    // channel outside it). Never grows nor throws; inline, for the same reason as entryAt.
    const LoudnessTimelineEntry* findEntry (int block, MeasurementType type, int channel) const noexcept
    {
        // The measurement types by a table (any other value as flatIndex takes it), and a block
        // and a channel compared as unsigned, so that a negative one fails its one test: the block
        // processing finds a dozen entries of each of several tables for every block.
        const auto t = static_cast<unsigned> (type);
        const auto perChannel = t < typeColumns.size() ? typeColumns[t].perChannel : isPerChannel (type);
        const auto kind = t < typeColumns.size() ? typeColumns[t].kind : kindOf (type);

        if (static_cast<unsigned> (block) >= static_cast<unsigned> (blockCount)
            || static_cast<unsigned> (channel) >= static_cast<unsigned> (perChannel ? channelCount : 1))
            return nullptr;

        const auto index = static_cast<std::size_t> (block) * static_cast<std::size_t> (stride)
                           + static_cast<std::size_t> (columnOf (perChannel, kind, channel));
        return index < entries.size() ? &entries[index] : nullptr;
    }

    LoudnessTimelineEntry* findEntry (int block, MeasurementType type, int channel) noexcept
    {
        return const_cast<LoudnessTimelineEntry*> (static_cast<const LoudnessTimeline&> (*this).findEntry (block, type, channel));
    }

    // The entry of (type, channel) in block 0, once block blocks - 1 (blocks at least 1) is
    // found inside the entries: the column's entries then lie getStride() apart, so a walk over
    // it is checked once. Never grows; std::out_of_range outside the entries.
    const LoudnessTimelineEntry* columnOf (MeasurementType type, int channel, int blocks) const
    {
        entryAt (blocks - 1, type, channel);
        return &entryAt (0, type, channel);
    }

    LoudnessTimelineEntry* columnOf (MeasurementType type, int channel, int blocks)
    {
        return const_cast<LoudnessTimelineEntry*> (static_cast<const LoudnessTimeline&> (*this).columnOf (type, channel, blocks));
    }

    // Whether block is held, or blockAt can grow the table to it within the storage it already
    // has (no allocation). False for a negative block.
    bool growsInPlaceTo (int block) const noexcept
    {
        return block >= 0
               && (block < blockCount
                   || (static_cast<std::int64_t> (block) + 1) * stride <= static_cast<std::int64_t> (entries.capacity()));
    }

    // Grows the table to block + 1 blocks of minus infinity when block is beyond its end, then
    // returns the entry. What every write goes through.
    LoudnessTimelineEntry& blockAt (int block, MeasurementType type, int channel);
    // The entry of block 0, growing an empty table to one block.
    LoudnessTimelineEntry& firstBlock (MeasurementType type, int channel);
    // The peak entry of a block, growing as blockAt does.
    LoudnessTimelineEntry& growTo (int block, int channel);
    // Entry number index of the array, growing to index / stride + 1 blocks when needed.
    LoudnessTimelineEntry& entryAtFlatIndex (int index);

    // Sets value valueIndex of the type's entries (every channel of a per-channel type) to minus
    // infinity in every block.
    void clearValue (MeasurementType type, int valueIndex);

    // The largest finite value valueIndex of the type over all blocks and channels; minus
    // infinity when there is none.
    float maxValue (MeasurementType type, int valueIndex) const;

    // On a stream's ring of recent blocks: the entry, or its value 0, at the stream's current
    // ring position, growing the ring to it.
    LoudnessTimelineEntry& currentEntry (const LoudnessBlockState& state, MeasurementType type, int channel);
    float currentValue (const LoudnessBlockState& state, MeasurementType type, int channel);

    //==============================================================================
    // Histogram-tracked writes

    // Stores the four values into the grown entry; each finite new value replaces the old one
    // (when finite) in the histogram of (channel, type, value index). Nothing for block −1.
    void storeAllValues (LoudnessHistograms& histograms, int block, MeasurementType type, int channel,
                         const float values[LoudnessTimelineEntry::valueCount]);

    // One such value into entry, its histogram counts through histograms (anything with
    // LoudnessHistograms' addValue and removeValue; null for none).
    template <typename Histograms>
    static void storeTrackedValue (Histograms* histograms, LoudnessTimelineEntry& entry, MeasurementType type,
                                   int channel, int valueIndex, float value)
    {
        auto& stored = entry.values.at (static_cast<std::size_t> (valueIndex));

        // Storing the value a slot holds already changes no count: a write-back of whole entries
        // mostly repeats what stands.
        if (value == stored && std::signbit (value) == std::signbit (stored))
            return;

        if (histograms != nullptr && std::isfinite (value))
        {
            if (std::isfinite (stored))
                histograms->removeValue (channel, type, valueIndex, stored);

            histograms->addValue (channel, type, valueIndex, value);
        }

        stored = value;
    }

    // storeAllValues for blocks firstBlock to blocks - 1 of (type, channel) with the values of
    // source's entries there; throws std::out_of_range when source has fewer blocks.
    void storeColumn (LoudnessHistograms& histograms, const LoudnessTimeline& source, MeasurementType type, int channel,
                      int blocks, int firstBlock = 0);

    // Stores the target (value 2) or output (value 3) of source into the grown entry; with
    // updateHistograms a finite new value also replaces the old one in its histogram.
    void storeTarget (LoudnessHistograms& histograms, int block, MeasurementType type, int channel,
                      const LoudnessTimelineEntry& source, bool updateHistograms);
    void storeOutput (LoudnessHistograms& histograms, int block, MeasurementType type, int channel,
                      const LoudnessTimelineEntry& source, bool updateHistograms);

    // Adopts a complete timeline: frees this table, makes the histograms record all four value
    // indexes and resets them, grows adopted to adoptedBlockCount blocks while counting its
    // finite values 0 and 1 into the histograms, and swaps it in. adopted receives this table's
    // former (empty) storage.
    void adopt (LoudnessTimeline& adopted, int adoptedBlockCount, LoudnessHistograms& histograms);

    //==============================================================================
    // Debugging

    // Writes the type's entries to file (replacing it), one line per block and channel,
    // "block,value 0,target,value 3,0,0" with six decimals: the target is mapping's target of
    // values 0 and 1 when a mapping is given, else value 2. False when the file cannot be written.
    bool writeCsv (const juce::File& file, MeasurementType type, const LoudnessTargetLevel* mapping) const;

    //==============================================================================
    // Comparison

    // False when the block counts differ. Type 13 compares all twelve types in measurementTypeOrder,
    // stopping at the first difference.
    bool equal (const LoudnessTimeline& other, MeasurementType type, float tolerance, bool gated) const;

    // Every channel of the type (this table's count) in every block of this table.
    bool equalForType (const LoudnessTimeline& other, MeasurementType type, float tolerance, bool gated) const;

    // All four values must match: equal or closer than tolerance, a NaN matching nothing. Gated,
    // any value below −70 or not finite counts as silence; silence matches only silence.
    static bool entriesEqual (const LoudnessTimelineEntry& a, const LoudnessTimelineEntry& b,
                              MeasurementType type, float tolerance, bool gated) noexcept;

    // The entry arrays only: same length and every value equal as a float. The shape fields are
    // not compared.
    bool operator== (const LoudnessTimeline& other) const noexcept;
    bool operator!= (const LoudnessTimeline& other) const noexcept { return ! (*this == other); }

private:
    struct TypeColumn
    {
        bool perChannel;
        int kind;
    };

    // isPerChannel and kindOf of every measurement type, LOUDNESS_TYPE_AUTO included.
    static constexpr std::array<TypeColumn, LOUDNESS_TYPE_AUTO + 1> typeColumns = []
    {
        std::array<TypeColumn, LOUDNESS_TYPE_AUTO + 1> columns {};

        for (int type = 0; type <= LOUDNESS_TYPE_AUTO; ++type)
            columns[static_cast<std::size_t> (type)] = { isUnlinkedMeasurementType (type), baseLoudnessType (type) };

        return columns;
    }();

    // The place of a type's channel within its block: the per-channel kinds first, channel by
    // channel, then one entry for each linked kind.
    int columnOf (bool perChannel, int kind, int channel) const noexcept
    {
        return perChannel ? kind * channelCount + channel : channelCount * LOUDNESS_ALGORITHM_COUNT + kind;
    }

    std::int64_t flatIndex (std::int64_t block, int type, int channel) const noexcept
    {
        return block * stride + columnOf (isPerChannel (type), kindOf (type), channel);
    }

    [[noreturn]] static void throwOutsideEntries();
    void growToBlocks (std::int64_t blocks);
    void storeTracked (LoudnessHistograms* histograms, int block, MeasurementType type, int channel,
                       int valueIndex, float value);

    int stride = LOUDNESS_ALGORITHM_COUNT;
    int channelCount = 0;
    int blockCount = 0;
    std::vector<LoudnessTimelineEntry> entries;
};
