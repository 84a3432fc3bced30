#include "dsp/PluginMp3Decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>

namespace
{
mpg123_ssize_t readBytes (void* handle, void* buffer, size_t bytes)
{
    auto* source = static_cast<PluginMp3Decoder::Source*> (handle);
    return source->stream->read (buffer, static_cast<int> (std::min<size_t> (bytes, 1 << 20)));
}

off_t seekBytes (void* handle, off_t offset, int whence)
{
    auto* source = static_cast<PluginMp3Decoder::Source*> (handle);
    auto& stream = *source->stream;
    juce::int64 target = offset;

    if (whence == SEEK_CUR)
        target += stream.getPosition() - source->start;
    else if (whence == SEEK_END)
        target += stream.getTotalLength() - source->start;
    else if (whence != SEEK_SET)
        return -1;

    return target >= 0 && stream.setPosition (source->start + target) ? static_cast<off_t> (target) : -1;
}

// Calls that give no output in a row before the stream counts as broken: libmpg123 gives its
// messages (a new format, a skipped frame) one call at a time.
constexpr int emptyReadsAllowed = 64;
} // namespace

void PluginMp3Decoder::HandleDeleter::operator() (mpg123_handle_struct* h) const noexcept
{
    mpg123_delete (h);
}

PluginMp3Decoder::PluginMp3Decoder (juce::InputStream& s) : stream (s), start (s.getPosition()), source { &s, start }
{
}

PluginMp3Decoder::~PluginMp3Decoder() = default;

std::unique_ptr<PluginStreamDecoder> PluginMp3Decoder::open (juce::InputStream& stream)
{
    std::unique_ptr<PluginMp3Decoder> decoder (new PluginMp3Decoder (stream));

    decoder->handle = decoder->openHandle (false);
    if (decoder->handle == nullptr)
        return {};

    // The frames are counted from their headers, without decoding them; a frame that then fails
    // to decode fails the read that meets it.
    const auto announced = mpg123_length (decoder->handle.get());
    if (mpg123_scan (decoder->handle.get()) != MPG123_OK)
        return {};
    const auto scanned = mpg123_length (decoder->handle.get());

    // What the stream announces (a Xing/Info frame, an ID3 length) is told apart from
    // libmpg123's estimate from the file's size, which a cut-off stream without an announcement
    // meets. Each handle moves the stream: the one read on is opened again after the other.
    const auto estimate = decoder->openHandle (true);
    if (estimate == nullptr)
        return {};
    const auto announces = announced > 0 && mpg123_length (estimate.get()) != announced;
    if (scanned < 0 || (announces && scanned < announced) || ! decoder->rewind())
        return {};

    decoder->frames = static_cast<juce::int64> (scanned);
    return decoder;
}

PluginMp3Decoder::Handle PluginMp3Decoder::openHandle (bool ignoringLength)
{
    static const int initialised = mpg123_init();
    if (initialised != MPG123_OK)
        return {};

    int error = MPG123_OK;
    Handle h (mpg123_new (nullptr, &error));
    if (h == nullptr)
        return {};

    const long flags = MPG123_QUIET | MPG123_FORCE_FLOAT | (ignoringLength ? MPG123_IGNORE_STREAMLENGTH : 0);

    if (mpg123_param (h.get(), MPG123_ADD_FLAGS, flags, 0.0) != MPG123_OK || mpg123_format_none (h.get()) != MPG123_OK
        || mpg123_format2 (h.get(), 0, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK
        || mpg123_replace_reader_handle (h.get(), readBytes, seekBytes, nullptr) != MPG123_OK
        || ! stream.setPosition (start) || mpg123_open_handle (h.get(), &source) != MPG123_OK)
        return {};

    long frameRate = 0;
    int frameChannels = 0;
    int encoding = 0;
    if (mpg123_getformat (h.get(), &frameRate, &frameChannels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32
        || frameChannels < 1 || frameChannels > 2 || frameRate <= 0)
        return {};

    if (channels == 0)
    {
        channels = frameChannels;
        rate = frameRate;
    }

    return frameChannels == channels && frameRate == rate ? std::move (h) : Handle {};
}

bool PluginMp3Decoder::hasLayout (mpg123_handle_struct* h) const
{
    long frameRate = 0;
    int frameChannels = 0;
    int encoding = 0;
    return mpg123_getformat (h, &frameRate, &frameChannels, &encoding) == MPG123_OK && frameRate == rate
           && frameChannels == channels && encoding == MPG123_ENC_FLOAT_32;
}

int PluginMp3Decoder::decode (float* destination, int maxFrames)
{
    if (handle == nullptr || maxFrames <= 0)
        return handle == nullptr ? -1 : 0;

    const auto frameBytes = static_cast<size_t> (channels) * sizeof (float);

    for (int attempt = 0; attempt < emptyReadsAllowed; ++attempt)
    {
        size_t done = 0;
        const auto result = mpg123_read (handle.get(), destination, static_cast<size_t> (maxFrames) * frameBytes, &done);

        if (result == MPG123_NEW_FORMAT)
        {
            if (! hasLayout (handle.get()))
                return -1;
        }
        else if (result != MPG123_OK && result != MPG123_DONE)
        {
            return -1;
        }

        if (done % frameBytes != 0)
            return -1;
        if (done > 0)
            return static_cast<int> (done / frameBytes);
        if (result == MPG123_DONE)
            return 0;
    }

    return -1;
}

bool PluginMp3Decoder::rewind()
{
    handle = openHandle (false);
    return handle != nullptr;
}
