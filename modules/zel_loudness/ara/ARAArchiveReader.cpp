#include "ara/ARAArchiveReader.h"

#include "ara/ARARegionSequenceRecord.h"
#include "ara/ARATargetParameterStates.h"
#include "ara/LoudnessARAArchiveFormat.h"
#include "processor/LoudnessStateSerialization.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace
{
constexpr int floatsPerChunk = 4096;
constexpr int bytesPerFloat = 4;

// How far a string or block grows ahead of the bytes already read.
constexpr std::int64_t growthStep = std::int64_t { 1 } << 20;

float littleEndianFloat (const char* bytes) noexcept
{
    const auto bits = juce::ByteOrder::littleEndianInt (bytes);
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

template <std::size_t size>
std::uint64_t littleEndian (const std::array<char, size>& bytes) noexcept
{
    std::uint64_t value = 0;

    for (std::size_t i = size; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char> (bytes[i]);

    return value;
}

void resize (std::string& bytes, std::int64_t size) { bytes.resize (static_cast<std::size_t> (size)); }
void resize (juce::MemoryBlock& block, std::int64_t size) { block.setSize (static_cast<std::size_t> (size), false); }
char* dataOf (std::string& bytes) noexcept { return bytes.data(); }
char* dataOf (juce::MemoryBlock& block) noexcept { return static_cast<char*> (block.getData()); }
} // namespace

ARAArchiveReader::ARAArchiveReader (juce::InputStream& source) noexcept
    : stream (source)
{
}

std::int64_t ARAArchiveReader::bytesLeft()
{
    const auto total = static_cast<std::int64_t> (stream.getTotalLength());
    const auto limit = total < 0 ? openBlockEnd : std::min (openBlockEnd, total);
    const auto position = static_cast<std::int64_t> (stream.getPosition());

    if (position < 0 || position > limit)
        return -1;
    return limit - position;
}

std::int64_t ARAArchiveReader::getPosition()
{
    return static_cast<std::int64_t> (stream.getPosition());
}

bool ARAArchiveReader::setPosition (std::int64_t position)
{
    if (! isOk)
        return false;

    if (position < 0 || ! stream.setPosition (position))
        return fail();

    return true;
}

template <std::size_t size>
bool ARAArchiveReader::readFixed (std::array<char, size>& bytes)
{
    if (! isOk)
        return false;

    if (bytesLeft() < static_cast<std::int64_t> (size) || ! readFully (bytes.data(), static_cast<std::int64_t> (size)))
        return fail();

    return true;
}

bool ARAArchiveReader::readInt (std::int32_t& value)
{
    std::array<char, 4> bytes;
    if (! readFixed (bytes))
        return false;

    value = static_cast<std::int32_t> (static_cast<std::uint32_t> (littleEndian (bytes)));
    return true;
}

bool ARAArchiveReader::readUInt32 (std::uint32_t& value)
{
    std::array<char, 4> bytes;
    if (! readFixed (bytes))
        return false;

    value = static_cast<std::uint32_t> (littleEndian (bytes));
    return true;
}

bool ARAArchiveReader::readInt64 (std::int64_t& value)
{
    std::array<char, 8> bytes;
    if (! readFixed (bytes))
        return false;

    value = static_cast<std::int64_t> (littleEndian (bytes));
    return true;
}

bool ARAArchiveReader::readDouble (double& value)
{
    std::array<char, 8> bytes;
    if (! readFixed (bytes))
        return false;

    const auto bits = littleEndian (bytes);
    std::memcpy (&value, &bits, sizeof (value));
    return true;
}

bool ARAArchiveReader::readBytes (void* destination, std::int64_t count)
{
    if (! isOk)
        return false;

    if (count < 0 || (destination == nullptr && count > 0) || bytesLeft() < count || ! readFully (destination, count))
        return fail();

    return true;
}

// The destination grows a step at a time, each step filled before the next is allocated, and is
// handed out only when complete.
template <typename Container>
bool ARAArchiveReader::readGrowing (Container& destination, std::int64_t byteCount)
{
    Container read;

    try
    {
        for (std::int64_t done = 0; done < byteCount;)
        {
            const auto step = std::min (byteCount - done, growthStep);
            resize (read, done + step);

            if (! readFully (dataOf (read) + done, step))
                return fail();

            done += step;
        }
    }
    catch (const std::bad_alloc&)
    {
        return fail();
    }
    catch (const std::length_error&)
    {
        return fail();
    }

    std::swap (destination, read);
    return true;
}

bool ARAArchiveReader::readString (std::string& bytes)
{
    std::int32_t length = 0;
    if (! readInt (length))
        return false;

    if (length < 0 || length > bytesLeft())
        return fail();

    return readGrowing (bytes, length);
}

bool ARAArchiveReader::readString (juce::String& text)
{
    std::string bytes;
    if (! readString (bytes))
        return false;

    try
    {
        text = juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size()));
    }
    catch (const std::bad_alloc&)
    {
        return fail();
    }

    return true;
}

bool ARAArchiveReader::readMemoryBlock (juce::MemoryBlock& block, std::int64_t maximum)
{
    std::int64_t size = 0;
    if (! readInt64 (size))
        return false;

    if (size < 0 || size > maximum || size > bytesLeft())
        return fail();

    return readGrowing (block, size);
}

bool ARAArchiveReader::readFloats (float* destination, std::int64_t count)
{
    if (! isOk)
        return false;

    if (count < 0 || (destination == nullptr && count > 0) || count > bytesLeft() / bytesPerFloat)
        return fail();

    return readChunked (destination, count);
}

bool ARAArchiveReader::readChunked (float* destination, std::int64_t count)
{
    if (count < 1)
        return true;

    std::array<char, floatsPerChunk * bytesPerFloat> buffer;

    for (std::int64_t done = 0; done < count;)
    {
        if (! isOk)
            return false;

        const auto chunk = static_cast<int> (std::min<std::int64_t> (count - done, floatsPerChunk));
        const auto chunkBytes = chunk * bytesPerFloat;

        if (bytesLeft() < chunkBytes || ! readFully (buffer.data(), chunkBytes))
            return fail();

        for (int i = 0; i < chunk; ++i)
            destination[done + i] = littleEndianFloat (buffer.data() + i * bytesPerFloat);

        done += chunk;
    }

    return true;
}

bool ARAArchiveReader::beginSizedBlock (std::int64_t& end)
{
    std::int64_t length = 0;
    if (! readInt64 (length))
        return false;

    const auto position = getPosition();

    if (length < 0 || position < 0 || length > bytesLeft())
        return fail();

    openBlockEnd = position + length;
    end = openBlockEnd;
    return true;
}

bool ARAArchiveReader::endSizedBlock (std::int64_t end)
{
    if (! isOk)
        return false;

    const auto position = getPosition();

    if (openBlockEnd == noOpenBlock || end != openBlockEnd || position < 0 || position > end)
        return fail();

    openBlockEnd = noOpenBlock;
    return setPosition (end);
}

bool ARAArchiveReader::readAnalysisState (juce::MemoryBlock& payload)
{
    payload.reset();

    if (! isOk)
        return false;

    if (bytesLeft() < LoudnessARAArchiveFormat::intBytes)
        return true;

    const auto tagPosition = getPosition();
    std::uint32_t tag = 0;

    if (! readUInt32 (tag))
        return false;

    if (tag == LoudnessARAArchiveFormat::analysisMagic)
        return readMemoryBlock (payload);

    return setPosition (tagPosition);
}

bool ARAArchiveReader::readParameterStates (ARATargetParameterStates& states)
{
    std::int32_t stage = 0;
    std::uint32_t tag = 0;
    ARATargetParameterStates read;

    if (! readInt (stage) || stage < 0)
        return false;

    if (stage > ARA_TARGET_STAGE_STARTED)
    {
        newerRecord = true;
        return false;
    }

    read.stage = static_cast<ARATargetStage> (stage);

    if (! readUInt32 (tag) || tag != LoudnessARAArchiveFormat::parameterMagic || ! readParameterState (read.current))
        return false;

    if (bytesLeft() >= LoudnessARAArchiveFormat::intBytes)
    {
        const auto tagPosition = getPosition();

        if (! readUInt32 (tag))
            return false;

        if (tag == LoudnessARAArchiveFormat::committedParameterMagic)
        {
            if (read.stage != ARA_TARGET_STAGE_COMMITTED || ! readParameterState (read.committed))
                return false;
        }
        else if (! setPosition (tagPosition))
        {
            return false;
        }
    }

    states = std::move (read);
    return true;
}

bool ARAArchiveReader::readParameterState (juce::ValueTree& tree)
{
    // An element with attributes only needs two: the XML declaration and the element itself.
    constexpr int mostOpenings = 3;
    constexpr int binaryHeaderBytes = 8;

    juce::MemoryBlock binary;

    if (! readMemoryBlock (binary, std::numeric_limits<std::int32_t>::max()))
        return false;

    const auto* text = static_cast<const char*> (binary.getData());
    int openings = 0;

    for (std::size_t i = binaryHeaderBytes; i < binary.getSize(); ++i)
        if (text[i] == '<' && ++openings > mostOpenings)
            return false;

    try
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (binary.getData(), static_cast<int> (binary.getSize()));

        if (xml == nullptr || ! xml->hasTagName (LoudnessStateSerialization::parameterStateNodeName)
            || xml->getNumChildElements() > 0)
            return false;

        auto read = juce::ValueTree::fromXml (*xml);

        if (! read.isValid())
            return false;

        for (int i = read.getNumProperties(); --i >= 0;)
        {
            const auto name = read.getPropertyName (i);

            if (std::isnan (static_cast<double> (read.getProperty (name))))
                read.removeProperty (name, nullptr);
        }

        tree = read;
    }
    catch (const std::bad_alloc&)
    {
        return fail();
    }

    return true;
}

bool ARAArchiveReader::readRegionSequenceRecord (ARARegionSequenceRecord& record)
{
    ARARegionSequenceRecord read;
    auto& layout = read.layout;
    std::int32_t count = 0;

    if (! readString (layout.name) || ! readInt (layout.orderIndex) || ! readInt (count))
        return false;

    const auto left = bytesLeft();

    if (count <= 0 || left < 0 || count > left / regionEntryBytes)
        return false;

    // Grown with the entries that arrive: a stream of unknown length bounds neither the block
    // nor the count.
    for (std::int32_t i = 0; i < count; ++i)
    {
        ARARegionLayoutEntry entry;

        if (! readString (entry.modificationID) || ! readDouble (entry.startInModificationTime)
            || ! readDouble (entry.durationInModificationTime) || ! readDouble (entry.startInPlaybackTime)
            || ! readDouble (entry.durationInPlaybackTime) || ! readInt (entry.transformationFlags))
            return false;

        if (entry.transformationFlags != 0)
        {
            newerRecord = true;
            return false;
        }

        if (! entry.isValid())
            return false;

        try
        {
            layout.entries.push_back (std::move (entry));
        }
        catch (const std::bad_alloc&)
        {
            return fail();
        }
    }

    layout.sortCanonically();

    if (! readParameterStates (read.states) || ! readAnalysisState (read.analysis))
        return false;

    if (read.states.stage == ARA_TARGET_STAGE_NONE && read.analysis.isEmpty())
        return false;

    record = std::move (read);
    return true;
}

bool ARAArchiveReader::fail() noexcept
{
    isOk = false;
    return false;
}

// A stream may deliver less than asked per call; only a call that delivers nothing is short.
bool ARAArchiveReader::readFully (void* destination, std::int64_t byteCount)
{
    auto* bytes = static_cast<char*> (destination);

    for (std::int64_t done = 0; done < byteCount;)
    {
        const auto piece = static_cast<int> (std::min<std::int64_t> (byteCount - done, std::numeric_limits<int>::max()));
        const auto got = stream.read (bytes + done, piece);
        if (got <= 0)
            return false;
        done += got;
    }

    return true;
}

//==================================================================================================
ARAArchiveReader::FloatCursor::FloatCursor (ARAArchiveReader& source, std::int64_t declared) noexcept
    : reader (source), total (declared)
{
}

bool ARAArchiveReader::FloatCursor::next (float& value)
{
    if (nextIndex == buffered)
    {
        const auto refill = std::min<std::int64_t> (total - consumed, bufferValues);

        if (refill < 1 || ! reader.readChunked (buffer.data(), refill))
            return false;

        buffered = static_cast<int> (refill);
        nextIndex = 0;
    }

    value = buffer[static_cast<std::size_t> (nextIndex++)];
    ++consumed;
    return true;
}
