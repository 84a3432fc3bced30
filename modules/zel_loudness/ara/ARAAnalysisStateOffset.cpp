/*
 * Finds the analysis payload by reading an archive's fields in stored order up to the analysis
 * tag, then stepping over the size that follows it.
 */
#include "ara/ARAAnalysisStateOffset.h"

#include "ara/ARAArchiveReader.h"
#include "ara/LoudnessARAArchiveFormat.h"

#include <string>

std::int64_t getAnalysisStateDataOffset (const juce::MemoryBlock& archive)
{
    using Format = LoudnessARAArchiveFormat;

    juce::MemoryInputStream stream (archive, false);
    ARAArchiveReader reader (stream);

    std::uint32_t magic = 0, parameterTag = 0, analysisTag = 0;
    std::int32_t version = 0, sources = 0, modifications = 0, channels = 0, stage = 0;
    std::int64_t recordEnd = 0, samples = 0;
    double rate = 0.0;
    std::string persistentID;
    juce::MemoryBlock parameters;

    // The chain stops at the first field that fails, so the tags and counts below are compared
    // only once every field has been read.
    const auto read = reader.readMagic (magic) && reader.readVersion (version) && reader.readInt (sources)
                      && reader.readInt (modifications) && reader.beginSizedBlock (recordEnd)
                      && reader.readString (persistentID) && reader.readDouble (rate) && reader.readInt64 (samples)
                      && reader.readInt (channels) && reader.readInt (stage) && reader.readUInt32 (parameterTag)
                      && reader.readMemoryBlock (parameters) && reader.readUInt32 (analysisTag);

    if (! read || magic != Format::magic || version != Format::version || sources != 1 || modifications != 0
        || parameterTag != Format::parameterMagic || analysisTag != Format::analysisMagic)
        return -1;

    // The reader stands just past the tag: if that is position 200, the int64 size fills 200 to
    // 207 and 208 is returned.
    return reader.getPosition() + Format::int64Bytes;
}
