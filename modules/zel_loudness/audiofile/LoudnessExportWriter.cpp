/*
 * Passes finished samples from a rendering thread to a writing thread through two counters,
 * published and written, with 0 <= written <= published <= total. One mutex guards both counters
 * and the two end flags. One condition variable serves both directions: publish and abandon wake
 * the writing loop, and the loop wakes whoever waits for progress.
 */
#include "audiofile/LoudnessExportWriter.h"

#include "audiofile/PluginAudioFileData.h"

#include <algorithm>
#include <chrono>

namespace
{
// The format writer converts each call through a block of its own this size: pieces bound it.
constexpr int pieceSamples = 65536;

// How many bytes of samples the writing thread writes between the stream's flushes.
constexpr std::int64_t flushBytes = std::int64_t { 8 } << 20;
} // namespace

// A total beyond the buffer is cut to its length, and a negative one becomes 0: the thread then
// ends at once and isDone is true from the start.
LoudnessExportWriter::LoudnessExportWriter (juce::AudioFormatWriter& writerToUse, juce::AudioBuffer<float>& buffer,
                                            int totalSamples, juce::OutputStream* streamToFlush)
    : writer (writerToUse),
      stream (streamToFlush),
      channels (buffer.getArrayOfWritePointers(), buffer.getArrayOfWritePointers() + buffer.getNumChannels()),
      total (std::clamp (totalSamples, 0, buffer.getNumSamples()))
{
    // Started in the body, when every field that run reads has been initialised.
    thread = std::thread ([this] { run(); });
}

LoudnessExportWriter::~LoudnessExportWriter()
{
    abandon();
}

void LoudnessExportWriter::publish (int count)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (count <= published)
            return;

        published = std::min (count, total);
    }

    changed.notify_all();
}

// Abandoning alone does not make this true, so a loop that waits on it must not go on after
// abandon.
bool LoudnessExportWriter::isDone() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return failed || written == total;
}

bool LoudnessExportWriter::hasFailed() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return failed;
}

int LoudnessExportWriter::getWrittenCount() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return written;
}

void LoudnessExportWriter::waitForProgress (int milliseconds) const
{
    std::unique_lock<std::mutex> lock (mutex);
    // Taken under the lock, so only progress made after this call counts; a timeout returns just
    // as quietly.
    const auto before = written;
    changed.wait_for (lock, std::chrono::milliseconds (milliseconds),
                      [this, before] { return failed || written != before || written == total; });
}

void LoudnessExportWriter::abandon()
{
    {
        // Setting the flag under the lock keeps run from missing it between testing its condition
        // and going to sleep.
        const std::lock_guard<std::mutex> lock (mutex);
        abandoned = true;
    }

    changed.notify_all();

    // The destructor calls this again after an explicit abandon; the thread is then no longer
    // joinable and nothing happens.
    if (thread.joinable())
        thread.join();
}

void LoudnessExportWriter::run()
{
    std::unique_lock<std::mutex> lock (mutex);
    const auto frameBytes = static_cast<std::int64_t> (channels.size()) * static_cast<std::int64_t> (sizeof (float));
    std::int64_t unflushed = 0;

    while (written < total)
    {
        changed.wait (lock, [this] { return abandoned || published > written; });

        if (abandoned)
            return;

        const auto start = written;
        // With 100000 samples published and none written, the first piece takes 65536 and the next
        // 34464.
        const auto count = std::min (published - start, pieceSamples);
        // Writing without the lock lets publish and the getters go on while the disk is busy.
        lock.unlock();

        // A view of its own over the final samples: the render keeps using the buffer object.
        juce::AudioBuffer<float> piece (channels.data(), static_cast<int> (channels.size()), start, count);
        auto ok = false;

        try
        {
            PluginAudioFileData::silenceNonFinite (piece, 0, count);
            ok = writer.writeFromAudioSampleBuffer (piece, 0, count);
            // Counted as floats, whatever the file's sample format: a full stereo piece adds
            // 524288 bytes, so a flush follows every 16 of them.
            unflushed += count * frameBytes;

            if (ok && stream != nullptr && unflushed >= flushBytes)
            {
                stream->flush();
                unflushed = 0;
            }
        }
        catch (...)
        {
            // The format writer's conversion block could not be had: a failed write like any other.
        }

        lock.lock();

        // Only this thread changes written, so start still equals it here.
        if (ok)
            written = start + count;
        else
            failed = true;

        changed.notify_all();

        if (failed)
            return;
    }
}
