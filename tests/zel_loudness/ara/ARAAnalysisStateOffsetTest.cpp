/*
 * Checks that getAnalysisStateDataOffset finds the first payload byte of the analysis in an
 * archive with one source, and answers -1 for the other shapes tried. archiveOf writes a whole
 * record through ARAArchiveWriter from a RecordShape, whose defaults describe the accepted layout.
 * Each case then edits one field of a fresh shape, so a -1 comes from that change alone.
 */
#include "ara/ARAAnalysisStateOffset.h"
#include "ara/ARAArchiveWriter.h"
#include "ara/LoudnessARAArchiveFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace
{
const juce::MemoryBlock analysis ("ANL1 payload", 12);

struct RecordShape
{
    std::uint32_t magic = LoudnessARAArchiveFormat::magic;
    std::int32_t version = 1;
    std::int32_t sources = 1;
    std::int32_t modifications = 0;
    std::uint32_t parameterTag = LoudnessARAArchiveFormat::parameterMagic;
    juce::MemoryBlock payload = analysis;
    std::size_t cut = 0; // bytes taken off the end
};

juce::MemoryBlock archiveOf (const RecordShape& shape)
{
    juce::MemoryOutputStream out;
    ARAArchiveWriter writer (out);
    std::int64_t start = 0;
    const juce::MemoryBlock parameters ("<LoudnessParameterState/>", 25);
    // The counts go into the header only: the body stays a single source record even when the
    // shape claims two sources or a modification.
    EXPECT_TRUE (writer.writeUInt32 (shape.magic) && writer.writeInt (shape.version) && writer.writeInt (shape.sources)
                 && writer.writeInt (shape.modifications) && writer.beginSizedBlock (start)
                 && writer.writeString (juce::String ("source-1")) && writer.writeDouble (48000.0)
                 && writer.writeInt64 (480000) && writer.writeInt (2) && writer.writeInt (0)
                 && writer.writeUInt32 (shape.parameterTag) && writer.writeBlock (parameters)
                 && writer.writeAnalysisState (shape.payload) && writer.endSizedBlock (start));
    auto block = out.getMemoryBlock();
    // The cut comes after endSizedBlock has patched the length, so a shortened archive still
    // declares its full block size.
    block.setSize (block.getSize() - shape.cut);
    return block;
}
} // namespace

TEST (ARAAnalysisStateOffset, FindsThePayloadOfTheOnlySourceOrAnswersMinusOne)
{
    const auto archive = archiveOf ({});
    const auto offset = getAnalysisStateDataOffset (archive);
    // Both bounds are asserted first because the memcmp below reads 12 bytes at this offset.
    ASSERT_GT (offset, 0);
    ASSERT_LE (offset + 12, static_cast<std::int64_t> (archive.getSize()));
    EXPECT_EQ (std::memcmp (static_cast<const char*> (archive.getData()) + offset, analysis.getData(), 12), 0);

    struct Case
    {
        const char* name;
        std::function<void (RecordShape&)> edit;
    };

    // The last case cuts 22 bytes: the 12 of the payload, its 8-byte length and 2 of the 4 tag
    // bytes.
    const Case cases[] = {
        { "another magic", [] (RecordShape& s) { s.magic = LoudnessARAArchiveFormat::analysisMagic; } },
        { "version 2", [] (RecordShape& s) { s.version = 2; } },
        { "two sources", [] (RecordShape& s) { s.sources = 2; } },
        { "a modification", [] (RecordShape& s) { s.modifications = 1; } },
        { "no parameter tag", [] (RecordShape& s) { s.parameterTag = LoudnessARAArchiveFormat::analysisMagic; } },
        { "no analysis", [] (RecordShape& s) { s.payload.reset(); } },
        { "cut inside the analysis tag", [] (RecordShape& s) { s.cut = 12 + 8 + 2; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordShape shape;
        c.edit (shape);
        EXPECT_EQ (getAnalysisStateDataOffset (archiveOf (shape)), -1);
    }

    EXPECT_EQ (getAnalysisStateDataOffset ({}), -1);
}
