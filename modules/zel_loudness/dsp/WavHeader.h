#pragma once

// What an audio file's header declares, read before the framework's readers are let near the
// file, and the reader to open on it.
//
// The framework's WAV reader trusts the lengths a file declares: it allocates whatever a metadata
// chunk claims, spins for ever in a list chunk cut off by the end of the file, loops without
// progress on frames wider than its read buffer, reads sample sizes it has no converter for as
// silence and takes a speaker mask with its top bit set for a one-channel layout. Its FLAC reader
// retries for ever on a folder, and opening a FIFO blocks. So the header of a WAV file (RIFF or
// RF64) is walked chunk by chunk the way the framework will walk it, every length checked
// against the file's real size, and anything the framework would choke on is refused here. The
// walk reads a fixed number of bytes per chunk and moves forward by at least eight bytes a chunk.
//
// Nothing of the product reads a file's text metadata, and the framework's decoder of it asserts
// on text that is not UTF-8, so the framework is shown the text chunks (LIST, bext, axml, iXML,
// Trkn) under an id it skips. A speaker mask with its top bit set, which the framework negates
// as a signed number, reaches it without that bit; the layout is the header's own either way.
// The samples of a file are measured only when its format chunk comes before its data chunk.
//
// Files that are not WAV files are only checked for being regular files; their own reader judges
// the rest.

#include "dsp/PatchedInputStream.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

class WavHeader
{
public:
    enum class Verdict
    {
        readable, // a WAV file whose samples can be read
        other, // a regular file that is not a WAV file: its own reader decides
        unreadable, // not a regular file, or a WAV header that is damaged or cut off
        unsupportedFormat, // a sample format that is not read (anything but 8/16/24/32-bit PCM, 32/64-bit float)
        tooManyChannels, // more channels than maxChannels
    };

    // The most channels a file may have: the channel-linked measurement of the meter set sums at
    // most this many.
    static constexpr int maxChannels = 64;

    // Never blocks on a special file and never allocates from a declared length.
    static WavHeader read (const juce::File& file);

    // The reader for the file this header was read from, on stream (a stream on that file, at
    // its start): the framework's reader through formats, with the speaker layout of the header
    // for a WAV file, or a reader of its own for 64-bit float samples. Null when the verdict is
    // neither readable nor other, or no format reads the stream.
    std::unique_ptr<juce::AudioFormatReader> createReader (juce::AudioFormatManager& formats,
                                                           std::unique_ptr<juce::InputStream> stream) const;

    // The channel layout of a WAVE_FORMAT_EXTENSIBLE speaker mask: channel k sits at the k-th
    // lowest bit set in the mask; channels beyond the mask's bits, and those at the mask's
    // reserved bits, have no position (discrete). A mask of 0 on one or two channels is mono or
    // stereo, as older writers left it.
    static juce::AudioChannelSet layoutForMask (juce::uint32 mask, int channels);

    // Whether any channel of the layout has no speaker position (is discrete).
    static bool hasUnassignedChannels (const juce::AudioChannelSet& layout);

    Verdict verdict = Verdict::unreadable;
    int channels = 0; // as declared, 0 to 65535
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    bool extensible = false;
    juce::uint32 channelMask = 0; // extensible files only
    juce::int64 dataStart = -1; // byte offset of the first sample frame
    juce::int64 dataLength = 0; // bytes, as declared

    // What the framework's reader is shown in place of the file's own bytes.
    std::vector<PatchedInputStream::Patch> frameworkPatches;

private:
    enum class SampleKind
    {
        none,
        pcm,
        floating,
        unsupported,
        damaged,
    };

    void walkChunks (juce::InputStream& input, juce::int64 fileSize);
    void readFormat (juce::InputStream& input, juce::int64 body, juce::uint32 length);
    void hide (juce::int64 position);
    SampleKind sampleKind (juce::uint32 formatLength) const;
    void judge (SampleKind kind);

    bool formatSeen = false;
    bool formatAfterData = false;
    int formatCode = 0;
    bool subFormatIsPcm = false;
    bool subFormatIsFloat = false;
};
