/*
 * Stores, restores and hands out one encoded analysis together with the shape of the audio it
 * belongs to. A payload enters through keep, fresh from storeAnalysis or marked as archived by
 * keepArchived, and leaves through storeAnalysis, applyArchived or findPayload. The mutex is not
 * recursive, so code that holds it empties the cache with emptyLocked, not with keep or clear.
 */
#include "ara/LoudnessARAAnalysisCache.h"

#include "ara/ARAArchiveWriter.h"
#include "engine/Loudness.h"

#include <utility>

bool LoudnessARAAnalysisCache::storeAnalysis (ARAArchiveWriter& writer, const Audio& audio, Loudness& engine,
                                              const WhileLoadingIdle& whileLoadingIdle)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (! cached.isEmpty())
        {
            if (cachedAudio == audio && (cachedFromArchive || engine.isOptimized()))
                return writer.writeAnalysisState (cached);

            emptyLocked();
            return true;
        }
    }

    // The mutex is free from here on: keep, called inside the callback, locks it again and would
    // deadlock otherwise. The result stays true if the callback does not run or returns early.
    auto result = true;

    // A busy loading lock leaves the record without an analysis this time.
    whileLoadingIdle ([&] (bool loaded)
                      {
                          if (! loaded || ! engine.isOptimized())
                              return;

                          juce::MemoryBlock encoded;

                          if (! engine.withARAAnalysisPersistenceFeature().createState (encoded, audio.sampleRate,
                                                                                        audio.sampleCount,
                                                                                        audio.channelCount))
                              return;

                          result = writer.writeAnalysisState (encoded);
                          // Kept whether or not the write succeeded, so the next store for the
                          // same audio can write it without encoding again.
                          keep (std::move (encoded), audio, false);
                      });

    return result;
}

void LoudnessARAAnalysisCache::keep (juce::MemoryBlock payload, const Audio& audio, bool fromArchive)
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (payload.isEmpty())
    {
        emptyLocked();
        return;
    }

    cached = std::move (payload);
    cachedAudio = audio;
    cachedFromArchive = fromArchive;
}

void LoudnessARAAnalysisCache::keepArchived (juce::MemoryBlock payload, const Audio& audio)
{
    keep (std::move (payload), audio, true);

    const std::lock_guard<std::mutex> lock (mutex);
    reapply = ! cached.isEmpty();
}

void LoudnessARAAnalysisCache::emptyLocked() noexcept
{
    cached.reset();
    cachedAudio = {};
    cachedFromArchive = false;
    reapply = false;
}

bool LoudnessARAAnalysisCache::holdsArchived() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return cachedFromArchive && ! cached.isEmpty();
}

bool LoudnessARAAnalysisCache::applyArchived (const std::function<bool (const juce::MemoryBlock&)>& apply)
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (! cachedFromArchive || cached.isEmpty())
        return false;

    // apply runs with the mutex held, so it must not call back into this cache. A null apply
    // counts as a refusal and empties the cache.
    if (apply != nullptr && apply (cached))
    {
        cachedFromArchive = false;
        return true;
    }

    emptyLocked();
    return false;
}

bool LoudnessARAAnalysisCache::takeReapplyOnContentUpdate()
{
    const std::lock_guard<std::mutex> lock (mutex);

    // A successful applyArchived leaves reapply set, and so does keep with a fresh payload. The
    // payload's origin is therefore checked too, and a leftover mark is dropped here.
    if (! cachedFromArchive || ! reapply)
    {
        reapply = false;
        return false;
    }

    reapply = false;
    return ! cached.isEmpty();
}

void LoudnessARAAnalysisCache::clear()
{
    keep ({}, {}, false);
}

bool LoudnessARAAnalysisCache::findPayload (const Audio& audio, juce::MemoryBlock& payload) const
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (cached.isEmpty() || ! (cachedAudio == audio))
        return false;

    payload = cached;
    return true;
}
