#pragma once

// Faults in the pages of a range on a thread of its own, so that whoever fills the range later
// finds them present: a page's first write is costly (on a virtual machine most of a second per
// gigabyte), and taken by a loop that holds a lock it stalls everyone waiting for that lock.
// The pages are populated by the kernel, never written, so other threads may fill the range
// meanwhile; where the system cannot populate a range nothing happens and the first writes take
// the faults as before. The range should stay allocated until finish (or the destructor)
// returns; memory freed meanwhile is not changed either: the kernel refuses pages no longer
// mapped and populates the others without writing them.
//
// The recording-long buffers this serves (samples, render, timeline) take ordinary pages, not
// large ones: a virtual machine that hands freed memory back to its host (free page reporting
// hands back exactly the free blocks a large page is made of) has each fresh large page faulted
// in again on the host, which made a gigabyte cost 2.6 s there against 0.7 s in 4 KiB pages.

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

class PluginPrefault
{
public:
    using Range = std::pair<void*, std::size_t>;

    // Starts populating [data, data + bytes); null data or no bytes starts nothing.
    PluginPrefault (void* data, std::size_t bytes);

    // Starts populating several ranges a slice of each in turn, so that a writer that fills them
    // side by side from their starts (the channels of a buffer read block by block) finds each
    // one's next pages present. Ranges without data or bytes are left out.
    explicit PluginPrefault (const std::vector<Range>& ranges);

    ~PluginPrefault() { finish(); }

    PluginPrefault (const PluginPrefault&) = delete;
    PluginPrefault& operator= (const PluginPrefault&) = delete;

    // Stops populating (after the slice under way) and waits for the thread; the pages populated
    // so far stay. Idempotent.
    void finish() noexcept;

    // Waits until every range is populated (or refused), without stopping early. Idempotent.
    void wait() noexcept;

    // Populates the whole pages inside [data, data + bytes) on the calling thread, in slices,
    // until it has or stop is set. False where the system refuses (or cannot populate) the range.
    static bool populate (void* data, std::size_t bytes, const std::atomic<bool>& stop) noexcept;

    // Writes every page [data, data + bytes) reaches, in place, on the calling thread: for storage
    // that is not full yet but will be written on a thread that must not wait for the system to
    // map a page (the audio thread). Every byte keeps its value, so the range may hold data; no
    // other thread may write it meanwhile. Nothing for null data or no bytes.
    static void touch (void* data, std::size_t bytes) noexcept;

    // [data, data + bytes) cut into parts adjoining ranges of about equal length, each cut on a
    // page boundary, so that no page is left between two ranges (a page only partly inside a
    // range is not populated). Empty for null data, no bytes or no parts.
    static std::vector<Range> split (void* data, std::size_t bytes, int parts);

    // populate over each range a slice at a time in turn; a range the system refuses is left
    // for the others to go on. False when any range was refused.
    static bool populateSideBySide (const std::vector<Range>& ranges, const std::atomic<bool>& stop) noexcept;

    // The one block a buffer's channels lie in, one after another: its start and its bytes, null
    // and 0 without samples.
    template <typename Sample>
    static Range channelBlock (juce::AudioBuffer<Sample>& buffer) noexcept
    {
        if (buffer.getNumChannels() <= 0 || buffer.getNumSamples() <= 0)
            return { nullptr, 0 };

        return { buffer.getWritePointer (0),
                 static_cast<std::size_t> (buffer.getNumChannels()) * static_cast<std::size_t> (buffer.getNumSamples()) * sizeof (Sample) };
    }

private:
    std::atomic<bool> stop { false };
    std::thread thread;
};
