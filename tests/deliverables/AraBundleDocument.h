#pragma once

// Host-side pieces the bundle tests build their documents and archives from: an archive
// controller over byte vectors, a cursor that takes an archive apart, a play head the test moves,
// and a document of one clip.

#include "AraBundleHost.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Collects what the plug-in writes into one byte vector, at the positions it names, and serves
// the vector given to restoreFrom to the plug-in's reads, under the plug-in's archive identifier.
class CollectingArchive : public NoArchive
{
public:
    explicit CollectingArchive (std::vector<char>& destination) : bytes (destination) {}

    void restoreFrom (std::vector<char> archive) { readable = std::move (archive); }

    ARA::ARASize getArchiveSize (ARA::ARAArchiveReaderHostRef) noexcept override { return readable.size(); }

    bool readBytesFromArchive (ARA::ARAArchiveReaderHostRef, ARA::ARASize position, ARA::ARASize length,
                               ARA::ARAByte buffer[]) noexcept override
    {
        if (position > readable.size() || length > readable.size() - position)
            return false;
        std::copy (readable.begin() + static_cast<std::ptrdiff_t> (position),
                   readable.begin() + static_cast<std::ptrdiff_t> (position + length), buffer);
        return true;
    }

    ARA::ARAPersistentID getDocumentArchiveID (ARA::ARAArchiveReaderHostRef) noexcept override
    {
        return "com.ZELSoftware.ZELVantorin.aradocumentarchive.1";
    }

    bool writeBytesToArchive (ARA::ARAArchiveWriterHostRef, ARA::ARASize position, ARA::ARASize length,
                              const ARA::ARAByte buffer[]) noexcept override
    {
        if (bytes.size() < position + length)
            bytes.resize (position + length);
        std::copy (buffer, buffer + length, bytes.begin() + static_cast<std::ptrdiff_t> (position));
        return true;
    }

private:
    std::vector<char>& bytes;
    std::vector<char> readable;
};

// Takes an archive apart field by field, little-endian; every read past the end clears ok.
class ArchiveCursor
{
public:
    explicit ArchiveCursor (const std::vector<char>& archive) : bytes (archive) {}

    template <typename Value>
    Value read()
    {
        Value value {};
        if (! take (&value, sizeof (value)))
            return {};
        return value;
    }

    std::string string()
    {
        const auto length = read<std::int32_t>();
        std::string text (static_cast<std::size_t> (std::max (length, 0)), '\0');
        if (length < 0 || ! take (text.data(), text.size()))
            return {};
        return text;
    }

    std::vector<char> block()
    {
        const auto length = read<std::int64_t>();
        if (length < 0 || static_cast<std::uint64_t> (length) > bytes.size() - position)
        {
            ok = false;
            return {};
        }
        std::vector<char> payload (static_cast<std::size_t> (length));
        take (payload.data(), payload.size());
        return payload;
    }

    std::string tag() { return peekTag() ? string4() : std::string(); }
    bool peekTag() const { return position + 4 <= bytes.size(); }
    std::size_t getPosition() const { return position; }
    bool atEnd() const { return position == bytes.size(); }

    bool ok = true;

private:
    std::string string4()
    {
        std::string text (4, '\0');
        take (text.data(), 4);
        return text;
    }

    bool take (void* destination, std::size_t count)
    {
        if (! ok || count > bytes.size() - position)
            return ok = false;
        std::copy (bytes.begin() + static_cast<std::ptrdiff_t> (position),
                   bytes.begin() + static_cast<std::ptrdiff_t> (position + count), static_cast<char*> (destination));
        position += count;
        return true;
    }

    const std::vector<char>& bytes;
    std::size_t position = 0;
};

// Plays from the start (or from where it was moved), advancing one block per call of advance;
// stopped, it reports the transport as not playing.
class PlayingHead : public juce::AudioPlayHead
{
public:
    explicit PlayingHead (double rate = 48000.0) : sampleRate (rate) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (samples);
        info.setTimeInSeconds (static_cast<double> (samples) / sampleRate);
        info.setBpm (120.0);
        return info;
    }

    void advance (int count) { samples += count; }
    void moveTo (juce::int64 position) { samples = position; }
    void setPlaying (bool shouldPlay) { playing = shouldPlay; }

private:
    double sampleRate;
    juce::int64 samples = 0;
    bool playing = true;
};

// A document of one track whose one clip plays an edit of one stereo source. It is made in one
// edit cycle and goes in two: the clip before the instance (the framework's renderer interface
// must hold no clip when it goes), the rest after it.
struct OneClipDocument
{
    using ClipProperties = std::function<ARA::ARAPlaybackRegionProperties (const juce::ARAHostModel::MusicalContext&,
                                                                           const juce::ARAHostModel::RegionSequence&)>;

    void build (ARA::Host::DocumentController& dc, const char* sourceName, const char* sourceID, ARA::ARASampleCount samples,
                const char* editID, const ClipProperties& clipProperties, double sampleRate = 48000.0)
    {
        const juce::ARAEditGuard guard (dc);
        context = makeContext (dc);
        track = makeTrack (dc, 10, "Track", 0, *context);
        source = makeSource (dc, 20, sourceName, sourceID, samples, sampleRate);
        modification = makeModification (dc, 30, *source, editID);
        clip = std::make_unique<juce::ARAHostModel::PlaybackRegion> (hostRef<ARA::ARAPlaybackRegionHostRef> (40), dc,
                                                                      *modification, clipProperties (*context, *track));
    }

    void removeClip (ARA::Host::DocumentController& dc)
    {
        const juce::ARAEditGuard guard (dc);
        clip.reset();
    }

    void removeRest (ARA::Host::DocumentController& dc)
    {
        const juce::ARAEditGuard guard (dc);
        modification.reset();
        source.reset();
        track.reset();
        context.reset();
    }

    std::unique_ptr<juce::ARAHostModel::MusicalContext> context;
    std::unique_ptr<juce::ARAHostModel::RegionSequence> track;
    std::unique_ptr<juce::ARAHostModel::AudioSource> source;
    std::unique_ptr<juce::ARAHostModel::AudioModification> modification;
    std::unique_ptr<juce::ARAHostModel::PlaybackRegion> clip;
};

// Where a source record's fields lie in an archive of one source (whose persistent ID is sourceID):
// the header, then the record.
struct SourceRecordView
{
    std::size_t stageOffset = 0;
    std::optional<std::vector<char>> analysis;
};

inline SourceRecordView viewSourceRecord (const std::vector<char>& archive, const std::string& sourceID)
{
    SourceRecordView view;
    ArchiveCursor cursor (archive);
    EXPECT_EQ (cursor.tag(), "LARA");
    EXPECT_EQ (cursor.read<std::int32_t>(), 1);
    EXPECT_EQ (cursor.read<std::int32_t>(), 1) << "one source";
    cursor.read<std::int32_t>();
    const auto length = cursor.read<std::int64_t>();
    const auto start = cursor.getPosition();
    EXPECT_EQ (cursor.string(), sourceID);
    cursor.read<double>();
    cursor.read<std::int64_t>();
    cursor.read<std::int32_t>();
    view.stageOffset = cursor.getPosition();
    cursor.read<std::int32_t>();
    EXPECT_EQ (cursor.tag(), "APRM");
    cursor.block();
    while (cursor.ok && cursor.getPosition() < start + static_cast<std::size_t> (length))
    {
        const auto tag = cursor.tag();
        auto payload = cursor.block();
        if (tag == "LANA")
            view.analysis = payload;
    }
    EXPECT_TRUE (cursor.ok);
    return view;
}
