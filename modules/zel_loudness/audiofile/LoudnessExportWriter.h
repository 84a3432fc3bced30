#pragma once

// Writes an export's rendered samples to its file behind the render, on a thread of its own, so
// that the file is written while the render's last pass still runs instead of in a pass of its
// own after it. The render says how many samples from the start of the buffer are final; the
// writer takes them in pieces, each with its non-finite samples silenced first: the source is read
// without any, but a player reading the file must never meet one, whatever the processing made of
// the audio. The first failed write ends the writing.
//
// The samples are reached through the buffer's channel pointers, taken at construction: the
// writing thread never touches the buffer object, and of its samples only those said to be final,
// which the render no longer writes. The format writer is the writing thread's until the writing
// ends (every sample written, a failure, or abandon()); only then may the caller flush it.
//
// Given the stream the format writer writes to, the writing thread also flushes it after every
// few megabytes, so that the data goes to the disk while the render runs: a file stream's flush
// waits until its data is there, and the caller's flush after the writing then has only the last
// of it left (at the end, that wait was a twentieth of an export's time).

#include <juce_audio_formats/juce_audio_formats.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class LoudnessExportWriter
{
public:
    // Starts the writing thread, which writes samples [0, total) of buffer as they become final,
    // flushing stream (where given: the one writer writes to) as it goes.
    LoudnessExportWriter (juce::AudioFormatWriter& writer, juce::AudioBuffer<float>& buffer, int total,
                          juce::OutputStream* stream = nullptr);

    // Abandons the writing.
    ~LoudnessExportWriter();

    LoudnessExportWriter (const LoudnessExportWriter&) = delete;
    LoudnessExportWriter& operator= (const LoudnessExportWriter&) = delete;

    // Samples [0, count) are final (count below an earlier one changes nothing).
    void publish (int count);

    // Whether every sample was written, or a write failed; either ends the writing.
    bool isDone() const;
    bool hasFailed() const;
    int getWrittenCount() const;

    // Waits until more is written or the writing ends, for at most milliseconds.
    void waitForProgress (int milliseconds) const;

    // Stops the writing after the piece in hand and waits for the thread: the file then holds
    // an unknown part of the samples.
    void abandon();

private:
    void run();

    juce::AudioFormatWriter& writer;
    juce::OutputStream* const stream;
    std::vector<float*> channels;
    const int total;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    int published = 0;
    int written = 0;
    bool failed = false;
    bool abandoned = false;

    std::thread thread;
};
