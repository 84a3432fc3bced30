/*
 * Renders the clips of one track as a single stream whose sample 0 is the earliest clip's start.
 * The constructor resolves clips into region entries that point at shared source entries;
 * readSamples() clears the output and lets mixRegion() add each region, and fillParts() uses the
 * same mixing to render overlapping clips separately. The buffers of the source entries are reused
 * without a lock, so one reader serves one thread at a time.
 */
#include "ara/ARARegionSequenceReader.h"

#include "ara/ARAHostSourceReader.h"
#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Parts are read in chunks of this many samples.
constexpr int partChunk = 65536;

// Sizes buffer to channels × samples, reallocating only when it must grow.
void shapeBuffer (juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    buffer.setSize (channels, samples, false, false, true);
}
} // namespace

// One audio source, shared by the regions that play it. cache keeps the latest samples as the host
// gave them, while block is the working copy that mixRegion() lays committed renders over. The
// cache is filled before that, so one region's commits do not leak into another region's audio.
struct ARARegionSequenceReader::SourceEntry
{
    explicit SourceEntry (LoudnessARAAudioSource& source) : audioSource (&source), hostSourceReader (source) {}

    // The source samples [start, start + count) of every channel into block, reusing the most
    // recent block's overlap with them; false when the host read fails (the cache then stays).
    bool readSourceBlock (juce::int64 start, int count)
    {
        const auto channels = static_cast<int> (hostSourceReader.numChannels);
        shapeBuffer (block, channels, count);
        if (! block.hasBeenCleared())
            block.clear();

        int reused = 0;
        const auto cacheLength = static_cast<juce::int64> (cache.getNumSamples());
        if (cacheLength > 0 && start >= cacheStart && start < cacheStart + cacheLength)
        {
            // Only an overlap at the head of the request is reused. With 512 samples cached from
            // 1000, a request for 100 from 1500 copies 12 and reads the other 88 from 1512.
            reused = static_cast<int> (std::min<juce::int64> (count, cacheStart + cacheLength - start));
            if (! cache.hasBeenCleared())
                for (int channel = 0; channel < channels; ++channel)
                    block.copyFrom (channel, 0, cache, channel, static_cast<int> (start - cacheStart), reused);
        }

        if (reused < count && ! hostSourceReader.read (&block, reused, count - reused, start + reused, true, true))
            return false;

        shapeBuffer (cache, channels, count);
        if (block.hasBeenCleared())
            cache.clear();
        else
            cache.makeCopyOf (block, true);
        cacheStart = start;
        return true;
    }

    LoudnessARAAudioSource* audioSource;
    ARAHostSourceReader hostSourceReader;
    juce::AudioBuffer<float> cache;
    juce::int64 cacheStart = 0;
    juce::AudioBuffer<float> block;
};

ARARegionSequenceReader::ARARegionSequenceReader (int channelCount, const std::vector<ARAClipPlacement>& clips, double rate)
    : juce::AudioFormatReader (nullptr, "ARARegionSequence")
{
    sampleRate = rate;
    numChannels = static_cast<unsigned int> (std::max (channelCount, 0));
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = 0;

    regionEntries.reserve (clips.size());

    juce::int64 unionStart = 0;
    juce::int64 unionEnd = 0;

    for (const auto& placement : clips)
    {
        // A clip skipped here or below adds neither audio nor length to the stream.
        if (placement.clip == nullptr || placement.isTransformed())
            continue;

        auto* modification = placement.clip->getLoudnessAudioModification();
        auto* source = findOrAddSource (modification != nullptr ? modification->getAudioSource() : nullptr);
        if (source == nullptr)
            continue;

        RegionEntry entry;
        entry.region = placement.getRegion();
        entry.source = source;

        const auto playback = placement.getSampleRange (rate);
        entry.playbackStart = playback.getStart();
        entry.playbackEnd = playback.getEnd();
        entry.modificationStart = placement.startInModificationSamples;
        entry.modificationLength = placement.endInModificationSamples - entry.modificationStart;

        if (entry.playbackEnd <= entry.playbackStart || entry.modificationLength <= 0)
            continue;

        // The renders are laid over the source samples in this order, so the clip's own commit
        // ends on top.
        entry.committedChain = { source->audioSource, modification, placement.clip };

        // The first accepted region sets both ends, so the initial zeros do not count. Regions
        // [48000, 96000) and [72000, 144000) give a start of 48000 and a length of 96000.
        unionStart = regionEntries.empty() ? entry.playbackStart : std::min (unionStart, entry.playbackStart);
        unionEnd = regionEntries.empty() ? entry.playbackEnd : std::max (unionEnd, entry.playbackEnd);
        regionEntries.push_back (entry);
    }

    sequenceStart = unionStart;
    lengthInSamples = unionEnd - unionStart;
}

ARARegionSequenceReader::~ARARegionSequenceReader() = default;

// Returns the entry of a source, creating it on first use, or null for another class or a source
// without rate, samples or channels. The negated comparison also rejects a NaN rate. Entries are
// held by pointer, so those already given to regions survive growth of the list.
ARARegionSequenceReader::SourceEntry* ARARegionSequenceReader::findOrAddSource (juce::ARAAudioSource* audioSource)
{
    auto* source = dynamic_cast<LoudnessARAAudioSource*> (audioSource);
    if (source == nullptr || ! (source->getSampleRate() > 0.0) || source->getSampleCount() <= 0
        || source->getChannelCount() <= 0)
        return nullptr;

    for (auto& entry : sourceEntries)
        if (entry->audioSource == source)
            return entry.get();

    sourceEntries.push_back (std::make_unique<SourceEntry> (*source));
    return sourceEntries.back().get();
}

// Adds one region's share of count samples starting at the timeline sample position. True also
// covers a region that has nothing to add; false means an unusable mapping, a failed read or a
// busy commit. It adds to what is in destination, so callers clear that first.
bool ARARegionSequenceReader::mixRegion (const RegionEntry& entry, float* const* destination, int destinationChannels,
                                         int offset, juce::int64 position, int count)
{
    if (entry.source == nullptr || entry.playbackEnd <= entry.playbackStart || entry.modificationLength <= 0)
        return false;

    // If the sum would overflow, the request becomes empty and nothing is mixed.
    const auto requestedEnd = position > std::numeric_limits<juce::int64>::max() - count ? position : position + count;
    const auto g = std::max (position, entry.playbackStart);
    const auto h = std::min (entry.playbackEnd, requestedEnd);
    if (g >= h)
        return true;

    const auto n = h - g;
    auto& source = *entry.source;
    const auto sourceRate = source.audioSource->getSampleRate();
    const auto playbackLength = entry.playbackEnd - entry.playbackStart;

    double step = 1.0;
    double v = 0.0;
    // At equal rates, lengths up to 2 samples apart are taken as rounding of the same length. The
    // samples are then copied one to one, as v is whole and the interpolation fraction stays 0.
    if (sampleRate == sourceRate && std::abs (entry.modificationLength - playbackLength) <= 2)
    {
        v = static_cast<double> (entry.modificationStart + (g - entry.playbackStart));
    }
    else
    {
        // Source samples per timeline sample: 44100 over 48000 gives 0.91875, so 4800 samples into
        // the region v lies 4410 past modificationStart.
        step = static_cast<double> (entry.modificationLength) / static_cast<double> (playbackLength);
        if (! std::isfinite (step) || ! (step > 0.0))
            return false;
        v = static_cast<double> (g - entry.playbackStart) * step + static_cast<double> (entry.modificationStart);
    }

    const double u = v + static_cast<double> (n - 1) * step;
    if (! std::isfinite (v) || ! std::isfinite (u))
        return false;

    const auto available = static_cast<juce::int64> (source.audioSource->getSampleCount());
    // The read must also include the right-hand neighbour of the last position, for interpolation.
    // With v = 99.5, step = 0.5 and n = 4, u is 101 and the span is 99 to 102; a source of 102
    // samples cuts it to 99 to 101.
    const auto floorV = static_cast<juce::int64> (std::floor (v));
    const auto afterU = static_cast<juce::int64> (std::floor (u)) + 1;

    juce::int64 first = 0;
    juce::int64 last = 0;
    if (floorV >= 0)
    {
        first = std::min (available, floorV);
        last = afterU < 0 ? 0 : std::min (afterU, available - 1);
    }
    else
    {
        last = afterU < 0 ? 0 : std::min (afterU, available - 1);
    }

    // The stretch starts past the end of the source, so the region stays silent there, which is no
    // failure.
    if (last < first)
        return true;
    if (last - first + 1 > std::numeric_limits<int>::max())
        return false;

    const auto blockCount = static_cast<int> (last - first + 1);
    if (! source.readSourceBlock (first, blockCount))
        return false;

    // Commits are laid over at the source's rate, before resampling. A busy one fails the whole
    // mix, so raw audio does not stand in for committed audio.
    auto* const* blockChannels = source.block.getArrayOfWritePointers();
    for (auto* target : entry.committedChain)
        if (target != nullptr
            && target->readCommittedRender (blockChannels, source.block.getNumChannels(), first, blockCount)
                   == LoudnessARATarget::COMMITTED_RENDER_BUSY)
            return false;

    const auto sourceChannels = source.block.getNumChannels();
    const auto fed = std::min (sourceChannels, destinationChannels);
    // A mono source feeds the first two output channels. Otherwise output channels beyond those of
    // the source receive nothing.
    const bool monoCopy = sourceChannels == 1 && destinationChannels > 1;
    // A region that starts inside the request is written further in: with position 1000 and a
    // region from 1200, output begins 200 samples past offset.
    const auto outStart = static_cast<juce::int64> (offset) + (g - position);

    for (int channel = 0; channel < destinationChannels; ++channel)
    {
        if (destination[channel] == nullptr || (channel >= fed && ! (monoCopy && channel == 1)))
            continue;

        const auto* x = source.block.getReadPointer (channel < fed ? channel : 0);
        auto* out = destination[channel] + outStart;

        for (juce::int64 j = 0; j < n; ++j)
        {
            // Computed afresh from j instead of by repeated adding, so rounding errors do not
            // build up over a long block.
            const double k = v + static_cast<double> (j) * step;
            const auto index = static_cast<juce::int64> (std::floor (k));
            if (index < 0 || index >= available)
                continue;

            const auto x0 = x[index - first];
            // The last source sample has no right neighbour, so it is held.
            const auto x1 = index + 1 >= available ? x0 : x[index + 1 - first];
            const auto fraction = static_cast<float> (k - static_cast<double> (index));
            out[j] += x0 + fraction * (x1 - x0);
        }
    }

    return true;
}

bool ARARegionSequenceReader::readSamples (int* const* destination, int destinationChannels, int destinationOffset,
                                           juce::int64 startSample, int sampleCount)
{
    if (destinationChannels <= 0 || sampleCount <= 0 || destination == nullptr)
        return true;

    // The reader declares floating-point data, so the int pointers JUCE passes really address
    // floats.
    auto* const* channels = reinterpret_cast<float* const*> (destination);
    const auto silence = [&] (int count)
    {
        for (int channel = 0; channel < destinationChannels; ++channel)
            if (channels[channel] != nullptr)
                juce::FloatVectorOperations::clear (channels[channel] + destinationOffset, count);
    };

    auto count = static_cast<juce::int64> (sampleCount);
    if (lengthInSamples - startSample < count)
    {
        // The whole request is cleared before it is shortened, which leaves the tail past the end
        // silent. With length 1000, start 900 and 256 samples asked, 100 are mixed and 156 stay
        // silent.
        silence (sampleCount);
        count = lengthInSamples - startSample;
        if (count < 1)
            return true;
    }

    if (regionEntries.empty())
        return true;

    // Needed for requests that lie wholly inside the stream, since mixRegion() adds to the buffer.
    silence (static_cast<int> (count));

    // Adding sequenceStart turns the stream position into a timeline position. A failing region
    // ends the read with the earlier ones already mixed in.
    for (const auto& entry : regionEntries)
        if (! mixRegion (entry, channels, destinationChannels, destinationOffset, startSample + sequenceStart,
                         static_cast<int> (count)))
            return false;

    return true;
}

// Renders each clip on its own wherever at least two overlap, and lists the span of every region.
// With fewer than two regions, or a length beyond int, parts stays empty and the result is still
// true. After a false result, parts may hold the spans and the segments finished so far.
bool ARARegionSequenceReader::fillParts (LoudnessAudioFileParts& parts)
{
    parts.clear();

    if (regionEntries.size() < 2 || lengthInSamples > std::numeric_limits<int>::max())
        return true;

    // Between neighbouring boundaries the set of sounding regions cannot change. Regions [0, 100)
    // and [60, 160) give 0, 60, 100, 160, and only [60, 100) has two clips and is kept.
    std::vector<juce::int64> boundaries;
    for (const auto& entry : regionEntries)
    {
        parts.spans.push_back ({ entry.region, static_cast<int> (entry.playbackStart - sequenceStart),
                                 static_cast<int> (std::max (entry.playbackEnd, entry.playbackStart) - sequenceStart) });
        boundaries.push_back (entry.playbackStart);
        boundaries.push_back (entry.playbackEnd);
    }

    std::sort (boundaries.begin(), boundaries.end());
    // Without duplicates each stretch is longer than 0.
    boundaries.erase (std::unique (boundaries.begin(), boundaries.end()), boundaries.end());

    const auto channels = static_cast<int> (numChannels);

    for (std::size_t b = 0; b + 1 < boundaries.size(); ++b)
    {
        const auto from = boundaries[b];
        const auto to = boundaries[b + 1];
        const auto length = static_cast<int> (to - from);

        LoudnessAudioFileParts::Segment segment;
        segment.start = static_cast<int> (from - sequenceStart);
        segment.end = static_cast<int> (to - sequenceStart);

        for (const auto& entry : regionEntries)
        {
            // No region starts or ends inside a stretch, so it covers all of it or none.
            if (! (entry.playbackStart <= from && entry.playbackEnd >= to))
                continue;

            LoudnessAudioFileParts::Clip clip;
            clip.region = entry.region;
            clip.source.setSize (channels, length);
            clip.source.clear();

            // Chunks limit how much source audio is held at once. done is both the offset into the
            // clip's buffer and the distance from the start of the stretch.
            for (juce::int64 at = 0; at < length; at += partChunk)
            {
                const auto done = static_cast<int> (at);
                const auto count = std::min (partChunk, length - done);
                if (! mixRegion (entry, clip.source.getArrayOfWritePointers(), channels, done, from + done, count))
                    return false;
            }

            segment.clips.push_back (std::move (clip));
        }

        // A stretch with a single clip has no overlap to take apart, so it is dropped.
        if (segment.clips.size() >= 2)
            parts.segments.push_back (std::move (segment));
    }

    return true;
}
