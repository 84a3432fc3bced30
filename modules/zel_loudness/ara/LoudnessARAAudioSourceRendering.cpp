// The source level of the render paths: the source target's entry for a clip, its render through
// its own file and engine, and the direct render of its unprocessed samples.

#include "ara/LoudnessARAAudioSource.h"

#include "ara/ARAHostSourceReader.h"
#include "ara/LoudnessARATargetProcessor.h"
#include "dsp/LoudnessRealtimeThread.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// A render without an owner counts as real time, which keeps it off the host's samples.
bool rendersOffline (const LoudnessARATargetProcessor* owner) noexcept
{
    return owner != nullptr && owner->getAudioProcessor().isNonRealtime();
}

// A clip whose playback span differs from its modification span by more than one sample at the
// playback rate is stretched: no engine render of its own or of its source fits it.
bool isStretched (double playbackRate, double fileRate, juce::int64 modificationLength, juce::int64 playbackLength)
{
    // The tolerance is ratio + 1 samples at the playback rate, room for rounding in both lengths.
    // With a 44100 Hz file played at 48000 Hz, 44100 modification samples should span 48000; the
    // limit is about 2.09, so a clip of 48002 counts as unstretched and one of 48003 as stretched.
    const auto ratio = playbackRate / fileRate;
    // Negating >= makes a NaN, for which the comparison fails, count as stretched.
    return ! (ratio + 1.0 >= std::abs (ratio * static_cast<double> (modificationLength) - static_cast<double> (playbackLength)));
}
} // namespace

// Chooses between the engine render and the direct one by readiness and by the locks it gets.
// False means only that the target is no audio source or that there is no region; otherwise the
// block counts as handled, even when it stays silent or untouched.
bool LoudnessARATarget::renderBlock (LoudnessARATargetProcessor* owner, juce::AudioBuffer<float>& output,
                                     const juce::AudioPlayHead::PositionInfo& position, juce::ARAPlaybackRegion* region,
                                     const RenderLoan& loan)
{
    auto* source = dynamic_cast<LoudnessARAAudioSource*> (this);
    if (source == nullptr || region == nullptr)
        return false;

    const auto engine = beginRender (output, position);
    if (! engine.owns_lock())
        return true;

    const auto release = shareRender();
    if (! release.owns_lock())
    {
        if (! output.hasBeenCleared())
            output.clear();
        return true;
    }

    auto loading = tryShareLoadingResources();

    if (m_ready.load())
    {
        if (! loading.owns_lock())
        {
            // A source that only plays its samples may still be read directly offline.
            if (rendersOffline (owner) && ! isARATargetStarted())
                source->renderSourceDirect (owner, output, position, *region, false, loan);
            else if (! output.hasBeenCleared())
                output.clear();
            return true;
        }

        // The loading share is still held, so when the engine render declines the clip, a
        // stretched one for instance, the direct render may read the loaded file.
        if (! source->renderSourceBlock (owner, output, position, *region, loan))
            source->renderSourceDirect (owner, output, position, *region, true, loan);
        return true;
    }

    if (loading.owns_lock())
    {
        if (source->renderSourceBlock (owner, output, position, *region, loan))
            return true;
        // Given up first because the direct render is told false and so leaves the loaded file
        // alone: what it plays then comes from the host.
        loading.unlock();
    }

    source->renderSourceDirect (owner, output, position, *region, false, loan);
    return true;
}

bool LoudnessARAAudioSource::renderSourceBlock (LoudnessARATargetProcessor* owner, juce::AudioBuffer<float>& output,
                                                const juce::AudioPlayHead::PositionInfo& position,
                                                juce::ARAPlaybackRegion& region, const RenderLoan& loan)
{
    const auto window = blockWindow (output, position);
    if (! (window.fileRate > 0.0 && window.playbackRate > 0.0))
        return false;

    auto* state = renderState (owner, &region, loan);
    if (state == nullptr)
        return false;

    // An empty clip counts as rendered; false would only send it on to the direct render.
    const auto playback = region.getSampleRange (window.playbackRate);
    if (playback.isEmpty())
        return true;

    const auto start = static_cast<juce::int64> (region.getStartInAudioModificationSamples());
    const auto end = static_cast<juce::int64> (region.getEndInAudioModificationSamples());
    if (end - start <= 0 || isStretched (window.playbackRate, window.fileRate, end - start, playback.getLength()))
        return false;

    const ARARenderRanges::SampleRange block { window.blockStart, window.blockEnd };
    const auto length = std::max<juce::int64> (getAudioFile().lengthInSamples, 0);
    // A clip may reach outside the file, so the file's bounds go in beside the clip's own. The
    // intersection with the block keeps the offsets handed to renderThroughFile inside the output
    // buffer.
    const auto range = ARARenderRanges::clipRenderRange (block, playback, { start, std::max (start, end), 0, length })
                           .getIntersectionWith (block);
    if (range.isEmpty())
        return true;

    // Counted at the playback rate from the clip's start: a range starting at 1000 in a clip
    // starting at 600 gives 400. The offset beside it counts from the start of the modification.
    auto at = range.getStart() - playback.getStart();
    auto offset = start;
    ARARenderRanges::adjustLeadIn (at, offset, playback.getStart(), playback.getEnd(), start, std::max (start, end));

    return renderThroughFile (output, loan.scratch, *state, range.getStart() - window.blockStart,
                              range.getEnd() - window.blockStart, at, window.playbackRate, window.fileRate, offset);
}

void LoudnessARAAudioSource::renderSourceDirect (LoudnessARATargetProcessor* owner, juce::AudioBuffer<float>& output,
                                                 const juce::AudioPlayHead::PositionInfo& position,
                                                 juce::ARAPlaybackRegion& region, bool loadingLockHeld,
                                                 const RenderLoan& loan)
{
    const auto sourceRate = getSampleRate();
    const auto rate = getPlaybackRate() > 0.0 ? getPlaybackRate() : sourceRate;
    const auto sourceLength = static_cast<juce::int64> (getSampleCount());

    // Samples access is required even when the loaded file could be read. This exit silences the
    // output, while the later ones leave it as it is.
    if (! (rate > 0.0) || ! hasHostSamplesAccess() || ! (sourceRate > 0.0) || sourceLength <= 0)
    {
        if (! output.hasBeenCleared())
            output.clear();
        return;
    }

    const auto playback = region.getSampleRange (rate);
    const auto m = static_cast<juce::int64> (region.getStartInAudioModificationSamples());
    const auto o = static_cast<juce::int64> (region.getEndInAudioModificationSamples());
    if (o - m < 1)
        return;

    const auto blockStart = position.getTimeInSamples().orFallback (0);
    const ARARenderRanges::SampleRange block { blockStart, blockStart + output.getNumSamples() };
    const auto range = ARARenderRanges::clipRenderRange (block, playback, { m, std::max (m, o), 0, sourceLength });
    if (range.isEmpty())
        return;

    // Source samples per output sample.
    double step = 1.0;
    // Equal rates without a stretch keep the step at exactly 1, so a length difference within the
    // tolerance causes no interpolation. Otherwise the clip's samples are spread over its playback
    // span: 44100 over 48000 gives 0.91875.
    if (! (sourceRate == rate) || isStretched (rate, sourceRate, o - m, playback.getLength()))
    {
        step = static_cast<double> (o - m) / static_cast<double> (playback.getLength());
        if (! std::isfinite (step) || ! (step > 0.0))
            return;
    }

    const auto last = static_cast<double> (std::max (std::min (std::max (m, o), sourceLength), std::max<juce::int64> (m, 0)));
    // The source position of the first output sample: 480 samples into a clip that starts at
    // modification sample 1000, a step of 0.5 gives 1240.
    const auto first = static_cast<double> (range.getStart() - playback.getStart()) * step + static_cast<double> (m);
    if (! (last - first > 0.0))
        return;

    // Rounding up still keeps the last position below the exclusive end: with 10 source samples
    // left and a step of 0.91875, 10.88 becomes 11, and the eleventh position lies 9.19 samples
    // in.
    const auto count = std::min<juce::int64> (static_cast<juce::int64> (std::ceil ((last - first) / step)), range.getLength());
    if (count < 1)
        return;

    const auto fetchStart = std::max<juce::int64> (0, static_cast<juce::int64> (std::floor (first)));
    // The + 2 covers the neighbour that interpolation reads and makes the end exclusive. From
    // 100.5 with a step of 0.5 and a count of 4, the last position is 102, so samples 100 to 103
    // are fetched if the source reaches that far.
    const auto fetchEnd = std::min<juce::int64> (static_cast<juce::int64> (last),
                                                 static_cast<juce::int64> (std::floor (static_cast<double> (count - 1) * step + first)) + 2);
    const auto fetchCount = fetchEnd - fetchStart;
    if (fetchCount < 1 || fetchCount > std::numeric_limits<int>::max())
        return;

    const auto q = static_cast<int> (fetchCount);
    std::unique_lock<std::mutex> ownScratch;
    auto* scratch = borrowScratch (loan, ownScratch);
    if (scratch == nullptr)
        return;

    // In real time the fetch never grows beyond what the renderer prepared.
    if (LoudnessRealtimeThread::isCurrent() && ! scratch->fits (output.getNumChannels(), 0, q))
    {
        noteRenderFallback();
        return;
    }

    auto& fetch = scratch->fetch;
    // Keeps the existing allocation when it is large enough; the clear after it removes what an
    // earlier render left there.
    fetch.setSize (output.getNumChannels(), q, false, false, true);
    fetch.clear();

    // Without the loading lock the file is not touched at all. A failed read of it falls through
    // to the host's samples, which real time may not use.
    bool fetched = loadingLockHeld && getAudioFile().readIntoBuffer (fetch, static_cast<int> (fetchStart), q);
    if (! fetched)
    {
        // Building a host reader allocates: only an offline render may.
        if (! rendersOffline (owner))
            return;

        ARAHostSourceReader reader (*this);
        fetched = reader.read (fetch.getArrayOfWritePointers(), fetch.getNumChannels(), fetchStart, q);
        if (! fetched)
            return;
    }

    const auto outputStart = static_cast<int> (range.getStart() - blockStart);
    const auto n = static_cast<int> (count);

    for (int c = 0; c < output.getNumChannels(); ++c)
    {
        const auto* y = fetch.getReadPointer (c);
        auto* out = output.getWritePointer (c, outputStart);

        for (int j = 0; j < n; ++j)
        {
            const auto x = static_cast<double> (j) * step + first - static_cast<double> (fetchStart);
            const auto i = static_cast<juce::int64> (std::floor (x));
            double value;
            if (i >= 0)
            {
                // At the end of the fetch both indices stop at its last sample, which is then
                // held. Elsewhere the value lies between neighbours: at 2.25, samples of 0.4 and
                // 0.8 give 0.5.
                const auto at = static_cast<int> (std::min<juce::int64> (i, q - 1));
                const auto next = std::min (at + 1, q - 1);
                value = y[at] + (x - static_cast<double> (i)) * (y[next] - y[at]);
            }
            else
            {
                value = q == 1 ? y[0] : y[0] + (x - static_cast<double> (i)) * (y[1] - y[0]);
            }
            out[j] = static_cast<float> (value);
        }
    }
}
