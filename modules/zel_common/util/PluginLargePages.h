#pragma once

// Advice for the large buffers a whole recording needs (its samples, its render, its timeline):
// filled page by page, they fault once per 4 KiB page, and on a virtual machine each fault is a
// costly trip through the hypervisor. Large pages cut that to one fault per 2 MiB. Only advice:
// where the system offers no large pages for the process nothing changes, and the contents are
// never touched.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace PluginLargePages
{
// Advises the whole large pages inside [data, data + bytes); call it before the range is first
// written. Null data or a range too short for a large page is a no-op.
void advise (void* data, std::size_t bytes) noexcept;

// The one block a buffer's channels lie in: its start and its bytes, null and 0 without samples.
template <typename Sample>
std::pair<void*, std::size_t> channelBlock (juce::AudioBuffer<Sample>& buffer) noexcept
{
    if (buffer.getNumChannels() <= 0 || buffer.getNumSamples() <= 0)
        return { nullptr, 0 };

    return { buffer.getWritePointer (0),
             static_cast<std::size_t> (buffer.getNumChannels()) * static_cast<std::size_t> (buffer.getNumSamples()) * sizeof (Sample) };
}

// Every channel of a buffer just allocated.
template <typename Sample>
void advise (juce::AudioBuffer<Sample>& buffer) noexcept
{
    const auto [data, bytes] = channelBlock (buffer);
    advise (data, bytes);
}

// std::vector::reserve, with storage it has to allocate advised before anything else writes it
// (apart from the values it keeps, which it copies there).
template <typename Value>
void reserve (std::vector<Value>& values, std::size_t count)
{
    if (values.capacity() >= count)
        return;

    values.reserve (count);
    advise (values.data(), values.capacity() * sizeof (Value));
}
} // namespace PluginLargePages
