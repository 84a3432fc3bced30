#pragma once

// The one analysis payload an audio source keeps for its document archive: the payload last
// encoded for the archive, or the one restored from it, with the shape of the audio it was made
// for. A store writes it as long as it fits the source's audio, so that an unchanged source is
// not encoded anew for every save, and a payload from the archive is written back even before
// the source was analysed again.
//
// Guarded by a mutex of its own, held only while the payload is read or replaced; encoding runs
// outside it.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <mutex>

class ARAArchiveWriter;
class Loudness;

class LoudnessARAAnalysisCache
{
public:
    struct Audio
    {
        double sampleRate = 0.0;
        std::int64_t sampleCount = 0;
        int channelCount = 0;

        // The rate compared exactly: a payload is only ever taken for the audio it describes.
        bool operator== (const Audio& other) const noexcept
        {
            return sampleRate == other.sampleRate && sampleCount == other.sampleCount
                   && channelCount == other.channelCount;
        }
    };

    // Runs encode while the source's loading lock is held, telling it whether the source holds a
    // loaded result, and answers true; answers false at once, running nothing, while a load holds
    // the lock.
    using WhileLoadingIdle = std::function<bool (const std::function<void (bool loaded)>& encode)>;

    // Writes the source's analysis into its archive record: the cached payload while it fits
    // audio and came from the archive or engine is optimised; otherwise a stale cache is emptied
    // and nothing is written. Without a cached payload a loaded, optimised engine is encoded,
    // cached and written, unless a load is running. True whenever nothing had to be written; the
    // write's result otherwise.
    bool storeAnalysis (ARAArchiveWriter& writer, const Audio& audio, Loudness& engine,
                        const WhileLoadingIdle& whileLoadingIdle);

    // Keeps payload as the one made for audio (an empty payload empties the cache).
    void keep (juce::MemoryBlock payload, const Audio& audio, bool fromArchive);
    // A payload read from the archive: kept as from the archive, and marked to be applied again
    // by the reload after the host's next content update (an empty payload empties the cache).
    void keepArchived (juce::MemoryBlock payload, const Audio& audio);
    void clear();

    // A payload from the archive is waiting to be applied.
    bool holdsArchived() const;

    // Hands a payload from the archive to apply, under the cache's mutex. Accepted, it stays as
    // the cache, no longer waiting; refused, the cache is emptied. False when nothing waited.
    bool applyArchived (const std::function<bool (const juce::MemoryBlock&)>& apply);

    // The host updated the source's content: true (once) when the archived payload is to be
    // applied by a reload rather than dropped with the old content. Once the payload was applied
    // the mark goes.
    bool takeReapplyOnContentUpdate();

    // A copy of the cached payload when it was made for audio.
    bool findPayload (const Audio& audio, juce::MemoryBlock& payload) const;

private:
    void emptyLocked() noexcept;

    mutable std::mutex mutex;
    juce::MemoryBlock cached;
    Audio cachedAudio;
    bool cachedFromArchive = false;
    bool reapply = false;
};
