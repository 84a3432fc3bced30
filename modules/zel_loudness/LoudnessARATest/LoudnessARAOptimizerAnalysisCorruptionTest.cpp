// "Optimizer analysis corruption safe-drop": a source's stored analysis that is damaged anywhere
// is refused whole and leaves the engine's live analysis as it was; one that only carries more
// than this version knows restores the same analysis. One engine, no processor, document or host.
#include "LoudnessARATest/ARAArchiveProbes.h"
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/ARAArchiveReader.h"
#include "ara/LoudnessARAArchiveFormat.h"
#include "dsp/MeasurementType.h"
#include "engine/LoudnessARAAnalysisPersistenceFeature.h"
#include "params/PluginParameterIndex.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// Encodes a known timeline into a state, walks through that state to learn where its fields lie,
// then hands altered copies back to the same engine. Offsets are measured on the untouched state,
// not written down as constants, because the reference holds a name and vectors of variable
// length. Each check encodes the engine again and compares the bytes with the untouched state, so
// every alteration starts from the same analysis. An alteration that changes a length also has to
// correct the sizes around it, or the state would be refused for another reason than the one under
// test.
constexpr double sampleRate = 48000.0;
constexpr std::int64_t sampleCount = 8192;
constexpr int channelCount = 2;
constexpr int blockSize = 1024;
// Has to agree with the two values above: 8192 samples / 1024 per block = 8 blocks.
constexpr int blockCount = 8;

bool isLinkedType (MeasurementType type)
{
    // The integrated linked type lies outside the range and is tested on its own. The range relies
    // on the order of the enum: a type inserted between its two ends would count as linked here.
    return (type >= LOUDNESS_TYPE_MOMENTARY_LINKED && type <= LOUDNESS_TYPE_PEAK_LINKED) || type == LOUDNESS_TYPE_INTEGRATED_LINKED;
}

// Where the fields of the state lie, read from the untouched state.
struct StateOffsets
{
    // Byte positions counted from the start of the state, each at the first byte of its field.
    // They hold for an unaltered copy; inserting bytes shifts all that lies behind the insertion.
    std::size_t version = 0, referenceSize = 0, referenceTypes = 0, firstVector = 0;
    std::size_t timelineSize = 0, timelineMagic = 0, codec = 0, timelineTypes = 0, firstChannelCount = 0;
    std::size_t uncompressedSize = 0, compressedSize = 0, compressedData = 0;
    // Values read from the size fields, not positions. Alterations derive their new sizes from
    // them.
    std::int64_t referenceBytes = 0, timelineBytes = 0, uncompressedTimelineBytes = 0, compressedTimelineBytes = 0;
};

void writeInt32At (juce::MemoryBlock& block, std::size_t offset, std::uint32_t value)
{
    writeARALittleEndian (static_cast<std::uint8_t*> (block.getData()), block.getSize(), offset, value);
}

void writeInt64At (juce::MemoryBlock& block, std::size_t offset, std::int64_t value)
{
    // The cast keeps the bits of a negative value, so -1 is written as eight bytes of 0xFF.
    writeARALittleEndian (static_cast<std::uint8_t*> (block.getData()), block.getSize(), offset, static_cast<std::uint64_t> (value));
}

// Bytes from offset onwards move back by count, so earlier offsets stay valid and later ones do
// not. Several changes to one copy therefore go from the back of the state to the front.
void insertZeros (juce::MemoryBlock& block, std::size_t offset, std::size_t count)
{
    const std::vector<char> zeros (count, 0);
    block.insert (zeros.data(), zeros.size(), offset);
}
} // namespace

// The steps depend on each other: step 2 measures the state made in step 1, and step 3 alters
// copies of it by those offsets. The baseline itself must stay untouched to the end, as it is both
// the source of each copy and the expected result.
void LoudnessARATest::runARAOptimizerAnalysisCorruptionTest()
{
    using Format = LoudnessARAArchiveFormat;

    // Step 1: an engine whose analysis is a known timeline.
    Loudness loudness;
    loudness.PluginParams::setSampleRate (static_cast<float> (sampleRate));
    loudness.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    // The block size goes in before the engine is prepared, and equals the one the timeline below
    // is laid out for.
    loudness.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, nullptr, static_cast<float> (blockSize));
    prepareARATestEngine (loudness, juce::AudioChannelSet::stereo(), blockSize, sampleRate);
    {
        // An exclusive lock, since the timeline is written. Its scope closes before the engine is
        // called again: a shared_mutex is not recursive, so this thread must not still hold it if
        // such a call locks it too.
        const std::lock_guard<std::shared_mutex> lock (loudness.getTimelineMutex());
        auto& timeline = loudness.getTimeline();
        ARA_TEST_EXPECT (timeline.initialize (channelCount, blockCount), "timeline.initialize(channelCount, blockCount)");
        for (int b = 0; b < blockCount; ++b)
            for (const auto type : measurementTypeOrder)
                for (int c = 0; c < (isLinkedType (type) ? 1 : channelCount); ++c)
                {
                    // A linked type has one entry per block, the others one per channel, hence the
                    // loop bound of 1 or 2.
                    auto& entry = timeline.blockAt (b, type, c);
                    // Both values are finite and vary with the block. The first runs from 0 + 0 -
                    // 48 = -48 to 7 + 1 - 48 = -40, the second from 0 to 7 / 7 = 1.
                    entry.setMeasurement (0, static_cast<float> (b + c - 48));
                    entry.setMeasurement (1, static_cast<float> (b) / 7.0f);
                }
    }
    loudness.setOptimizationState (Loudness::OPTIMIZATION_STATE_OPTIMIZED);

    auto& persistence = loudness.withARAAnalysisPersistenceFeature();
    juce::MemoryBlock baselineState;
    ARA_TEST_EXPECT (persistence.createState (baselineState, sampleRate, sampleCount, channelCount),
                     "loudness.withARAAnalysisPersistenceFeature().createState(baselineState, sampleRate, sampleCount, channelCount)");
    // The untouched state has to be accepted first, otherwise the refusals in step 3 would prove
    // nothing about the alterations. From here on the engine holds a restored analysis, and later
    // comparisons encode that.
    ARA_TEST_EXPECT (persistence.restoreState (baselineState, sampleRate, sampleCount, channelCount),
                     "loudness.withARAAnalysisPersistenceFeature().restoreState(baselineState, sampleRate, sampleCount, channelCount)");

    // Step 2: the state read field by field.
    StateOffsets offsets;
    {
        // The stream reads the block in place without copying it, so baselineState must not change
        // while this scope is open.
        juce::MemoryInputStream input (baselineState, false);
        ARAArchiveReader baselineReader (input);
        // Called just before a field is read, so that it gives the field's start and not its end.
        const auto here = [&] { return static_cast<std::size_t> (baselineReader.getPosition()); };

        std::uint32_t stateMagic = 0, timelineMagic = 0;
        std::int32_t stateVersion = 0, restoredChannelCount = 0, restoredBlockSize = 0, restoredBlockCount = 0;
        std::int32_t referenceTypeCount = 0, timelineCodec = 0, timelineTypeCount = 0;
        std::int64_t restoredSampleCount = 0;
        double restoredSampleRate = 0.0;
        juce::String referenceName;

        ARA_TEST_EXPECT (baselineReader.readUInt32 (stateMagic), "baselineReader.readUInt32(stateMagic)");
        offsets.version = here();
        ARA_TEST_EXPECT (baselineReader.readInt (stateVersion), "baselineReader.readInt(stateVersion)");
        ARA_TEST_EXPECT (baselineReader.readDouble (restoredSampleRate), "baselineReader.readDouble(restoredSampleRate)");
        ARA_TEST_EXPECT (baselineReader.readInt64 (restoredSampleCount), "baselineReader.readInt64(restoredSampleCount)");
        ARA_TEST_EXPECT (baselineReader.readInt (restoredChannelCount), "baselineReader.readInt(restoredChannelCount)");
        ARA_TEST_EXPECT (baselineReader.readInt (restoredBlockSize), "baselineReader.readInt(restoredBlockSize)");
        ARA_TEST_EXPECT (baselineReader.readInt (restoredBlockCount), "baselineReader.readInt(restoredBlockCount)");

        offsets.referenceSize = here();
        // Counts the bytes behind this field: name, type count and vectors. The check after the
        // vectors proves it.
        ARA_TEST_EXPECT (baselineReader.readInt64 (offsets.referenceBytes), "baselineReader.readInt64(offsets.referenceBytes)");
        ARA_TEST_EXPECT (baselineReader.readString (referenceName), "baselineReader.readString(referenceName)");
        offsets.referenceTypes = here();
        ARA_TEST_EXPECT (baselineReader.readInt (referenceTypeCount), "baselineReader.readInt(referenceTypeCount)");
        // The loops below and the altered counts of 11 and 13 assume this number of types; the two
        // values fit only while LOUDNESS_TYPE_COUNT is 12.
        ARA_TEST_EXPECT (referenceTypeCount == LOUDNESS_TYPE_COUNT, "referenceTypeCount == LOUDNESS_TYPE_COUNT");
        offsets.firstVector = here();
        for (int t = 0; t < LOUDNESS_TYPE_COUNT; ++t)
        {
            std::int32_t valueCount = 0;
            // Each vector is a count followed by that many floats, so firstVector is the position
            // of a count, not of a value.
            ARA_TEST_EXPECT (baselineReader.readInt (valueCount), "baselineReader.readInt(valueCount)");
            ARA_TEST_EXPECT (valueCount >= 0, "valueCount >= 0");
            std::vector<float> values (static_cast<std::size_t> (valueCount), 0.0f);
            ARA_TEST_EXPECT (baselineReader.readFloats (values.data(), valueCount), "baselineReader.readFloats(values.data(), valueCount)");
        }

        offsets.timelineSize = here();
        // Shows that the walk ended exactly where the stored size says. For example, a size field
        // at 36 with 100 bytes of reference puts the timeline size at 36 + 8 + 100 = 144.
        ARA_TEST_EXPECT (static_cast<std::int64_t> (offsets.timelineSize)
                             == static_cast<std::int64_t> (offsets.referenceSize) + Format::int64Bytes + offsets.referenceBytes,
                         "static_cast<int64>(offsets.timelineSize) == static_cast<int64>(offsets.referenceSize) + "
                         "LoudnessARAArchiveFormat::int64Bytes + offsets.referenceBytes");
        ARA_TEST_EXPECT (baselineReader.readInt64 (offsets.timelineBytes), "baselineReader.readInt64(offsets.timelineBytes)");
        offsets.timelineMagic = here();
        ARA_TEST_EXPECT (baselineReader.readUInt32 (timelineMagic), "baselineReader.readUInt32(timelineMagic)");
        offsets.codec = here();
        ARA_TEST_EXPECT (baselineReader.readInt (timelineCodec), "baselineReader.readInt(timelineCodec)");
        offsets.timelineTypes = here();
        ARA_TEST_EXPECT (baselineReader.readInt (timelineTypeCount), "baselineReader.readInt(timelineTypeCount)");
        ARA_TEST_EXPECT (timelineTypeCount == LOUDNESS_TYPE_COUNT, "timelineTypeCount == LOUDNESS_TYPE_COUNT");
        offsets.firstChannelCount = here();
        for (int t = 0; t < LOUDNESS_TYPE_COUNT; ++t)
        {
            std::int32_t typeChannelCount = 0;
            // The values are not needed, only the step over one count per type, which leads to the
            // size fields.
            ARA_TEST_EXPECT (baselineReader.readInt (typeChannelCount), "baselineReader.readInt(typeChannelCount)");
        }

        offsets.uncompressedSize = here();
        ARA_TEST_EXPECT (baselineReader.readInt64 (offsets.uncompressedTimelineBytes), "baselineReader.readInt64(offsets.uncompressedTimelineBytes)");
        offsets.compressedSize = here();
        ARA_TEST_EXPECT (baselineReader.readInt64 (offsets.compressedTimelineBytes), "baselineReader.readInt64(offsets.compressedTimelineBytes)");
        offsets.compressedData = here();
        // Jumps over the compressed bytes, which are the last part of the state. Ending exactly at
        // the block's size is what lets later alterations cut off or append at the end and hit the
        // compressed data or the space behind it.
        ARA_TEST_EXPECT (baselineReader.setPosition (baselineReader.getPosition() + offsets.compressedTimelineBytes),
                         "baselineReader.setPosition(baselineReader.getPosition() + offsets.compressedTimelineBytes)");
        ARA_TEST_EXPECT (baselineReader.getPosition() == static_cast<std::int64_t> (baselineState.getSize()),
                         "baselineReader.getPosition() == static_cast<int64>(baselineState.getSize())");
    }

    // Step 3: the altered copies. Either check ends by encoding the engine's analysis again: a
    // refused state must have changed nothing, a restored one must have restored the same analysis.
    const auto expectUnchangedAnalysis = [&] (const std::string& name, const std::string& lastText)
    {
        // Encoding is the only view of the analysis used here, so the comparison relies on the
        // same analysis giving the same bytes each time.
        juce::MemoryBlock stateAfter;
        ARA_TEST_EXPECT (persistence.createState (stateAfter, sampleRate, sampleCount, channelCount),
                         "loudness.withARAAnalysisPersistenceFeature().createState(stateAfter, sampleRate, sampleCount, channelCount)");
        ARA_TEST_EXPECT (stateAfter == baselineState, name + lastText);
    };
    const auto expectRejected = [&] (const std::string& name, const juce::MemoryBlock& altered)
    {
        ARA_TEST_EXPECT (! persistence.restoreState (altered, sampleRate, sampleCount, channelCount), name + " should be rejected");
        // Run after the refusal as well, since a restore that returns false could already have
        // overwritten part of the analysis.
        expectUnchangedAnalysis (name, " mutated live analysis");
    };
    const auto expectRestored = [&] (const std::string& name, const juce::MemoryBlock& altered)
    {
        ARA_TEST_EXPECT (persistence.restoreState (altered, sampleRate, sampleCount, channelCount), name + " should be restored");
        // Compares with the baseline and not with the altered copy: additions are skipped on
        // restore and do not come back when the analysis is encoded again.
        expectUnchangedAnalysis (name, " restored another analysis");
    };

    struct Alteration
    {
        const char* name;
        // Changes the copy it is given in place. The lambdas refer to the local offsets, so the
        // rows must not outlive this function.
        std::function<void (juce::MemoryBlock&)> alter;
    };
    // The largest size the field can hold. A bound check that adds it to a position would
    // overflow, where one that compares it with the bytes left refuses it.
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // One field is damaged per row and the rest left valid, so a refusal points to that field. The
    // size 4 too large claims one float more than the stream unpacks to; the flipped byte is the
    // first of the zlib header; the last row leaves the compressed size one byte beyond the end of
    // the state.
    const Alteration rejected[] = {
        { "unsupported state version", [&] (auto& s) { writeInt32At (s, offsets.version, 2u); } },
        { "reference without a loudness type this build knows", [&] (auto& s) { writeInt32At (s, offsets.referenceTypes, 11u); } },
        { "reference vector beyond payload", [&] (auto& s) { writeInt32At (s, offsets.firstVector, 2147483647u); } },
        { "reference beyond payload", [&] (auto& s) { writeInt64At (s, offsets.referenceSize, largest); } },
        { "timeline without a loudness type this build knows", [&] (auto& s) { writeInt32At (s, offsets.timelineTypes, 11u); } },
        { "timeline with other channels for a loudness type", [&] (auto& s) { writeInt32At (s, offsets.firstChannelCount, 3u); } },
        { "unknown timeline magic", [&] (auto& s) { writeInt32At (s, offsets.timelineMagic, araArchiveTag ("ULN1")); } },
        { "unknown timeline codec", [&] (auto& s) { writeInt32At (s, offsets.codec, 2u); } },
        { "mismatched timeline size",
          [&] (auto& s) { writeInt64At (s, offsets.uncompressedSize, offsets.uncompressedTimelineBytes + 4); } },
        { "compressed timeline beyond payload", [&] (auto& s) { writeInt64At (s, offsets.compressedSize, largest); } },
        { "negative compressed timeline", [&] (auto& s) { writeInt64At (s, offsets.compressedSize, -1); } },
        { "corrupt compressed timeline",
          [&] (auto& s) { static_cast<std::uint8_t*> (s.getData())[offsets.compressedData] ^= 0xFF; } },
        { "truncated compressed timeline", [&] (auto& s) { s.setSize (s.getSize() - 1); } },
    };
    for (const auto& row : rejected)
    {
        // A fresh copy per row keeps damage from adding up and keeps the offsets right.
        auto altered = baselineState;
        row.alter (altered);
        expectRejected (row.name, altered);
    }

    {
        auto altered = baselineState;
        const char zero = 0;
        // The extra byte lies behind everything the size fields cover, so no size is corrected.
        altered.append (&zero, 1);
        expectRestored ("analysis followed by a byte", altered);
    }
    {
        auto altered = baselineState;
        // Starts with the rearmost change so that the offsets used after it still hold. The four
        // zero bytes end the list of channel counts with a thirteenth count of 0.
        insertZeros (altered, offsets.uncompressedSize, 4);
        writeInt32At (altered, offsets.timelineTypes, 13u);
        // Written before the next insertion, which pushes this field 8 bytes back; afterwards the
        // offset would point at the inserted zeros. The 4 added are the thirteenth channel count.
        writeInt64At (altered, offsets.timelineSize, offsets.timelineBytes + 4);
        // Lands at the end of the reference, just before the timeline size. The first four bytes
        // read as an empty vector for the thirteenth type; the other four are surplus inside the
        // reference, which a reader has to step over by the stored size.
        insertZeros (altered, offsets.timelineSize, 8);
        writeInt32At (altered, offsets.referenceTypes, 13u);
        // Grows by the 8 bytes just inserted, so that the timeline is still found behind the
        // reference.
        writeInt64At (altered, offsets.referenceSize, offsets.referenceBytes + 8);
        expectRestored ("analysis with a further loudness type", altered);
    }
    {
        juce::MemoryBlock timelineValues;
        {
            // The damage has to sit inside valid compressed data: a value altered in the packed
            // bytes would fail at unpacking, before any value is looked at.
            juce::MemoryInputStream compressed (static_cast<const char*> (baselineState.getData()) + offsets.compressedData,
                                                static_cast<std::size_t> (offsets.compressedTimelineBytes), false);
            juce::GZIPDecompressorInputStream zlib (&compressed, false, juce::GZIPDecompressorInputStream::zlibFormat,
                                                    offsets.uncompressedTimelineBytes);
            // The scope matters: the stream trims the block to the length written when it is
            // destroyed, and the size is checked right after.
            juce::MemoryOutputStream output (timelineValues, false);
            output.writeFromInputStream (zlib, -1);
        }
        ARA_TEST_EXPECT (timelineValues.getSize() == static_cast<std::size_t> (offsets.uncompressedTimelineBytes),
                         "timelineValues.getSize() == static_cast<size_t>(offsets.uncompressedTimelineBytes)");
        // Replaces the first four bytes with a float that is not a number. The length stays the
        // same, so the uncompressed size in the state remains right.
        writeInt32At (timelineValues, 0, 0x7FC00000u);

        juce::MemoryBlock recompressed;
        {
            juce::MemoryOutputStream output (recompressed, false);
            juce::GZIPCompressorOutputStream compressor (output, LoudnessARAAnalysisPersistenceFeature::compressionLevel);
            ARA_TEST_EXPECT (compressor.write (timelineValues.getData(), timelineValues.getSize()),
                             "compressor.write(timelineValues.getData(), timelineValues.getSize())");
            // Ends the zlib stream; nothing can be written to the compressor after it.
            compressor.flush();
        }
        ARA_TEST_EXPECT (offsets.compressedData <= static_cast<std::size_t> (std::numeric_limits<int>::max()),
                         "offsets.compressedData <= static_cast<size_t>(std::numeric_limits<int>::max())");

        // Takes everything up to the compressed data from the baseline; only the data behind it is
        // replaced.
        juce::MemoryBlock altered (baselineState.getData(), offsets.compressedData);
        altered.append (recompressed.getData(), recompressed.getSize());
        const auto newLength = static_cast<std::int64_t> (recompressed.getSize());
        writeInt64At (altered, offsets.compressedSize, newLength);
        // The new data may pack to another length, so the outer size follows. With 900 bytes of
        // timeline, 700 of them compressed, and 710 after repacking, it becomes 900 - 700 + 710 =
        // 910. With both sizes right, the value itself is the one thing left to refuse.
        writeInt64At (altered, offsets.timelineSize, offsets.timelineBytes - offsets.compressedTimelineBytes + newLength);
        expectRejected ("non-finite timeline value", altered);
    }
}
