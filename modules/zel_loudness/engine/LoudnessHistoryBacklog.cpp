/*
 * Routes one stream's history writes either straight into the LoudnessHistory or into a fixed
 * array that a later call plays back. beginCall picks the route for the writes that follow it, and
 * a call that does not keep first empties the array through replay, so older writes land before
 * newer ones. Successive keeping calls append to the same array. Writes past its end are lost, and
 * only the newest stamp seen is carried on to the replay.
 */
#include "engine/LoudnessHistoryBacklog.h"

void LoudnessHistoryBacklog::beginCall (LoudnessHistory& target, bool keep, bool isLive) noexcept
{
    // Set before replay runs, which writes into this call's history.
    history = &target;
    live = isLive;
    keeping = keep;

    if (keeping)
        keepingCalls.fetch_add (1, std::memory_order_relaxed);
    else if (kept > 0 || dropped)
        replay();
}

void LoudnessHistoryBacklog::keep (const Write& write) noexcept
{
    // Only these three kinds carry a stamp; the others hold 0, which would set newestStamp back.
    // It is taken before the room check, so a write that finds no room still counts.
    if (write.kind == Kind::event || write.kind == Kind::delta || write.kind == Kind::discontinuity)
        newestStamp = write.stamp;

    if (kept < writes.size())
    {
        writes[kept++] = write;
        return;
    }

    // Counts once per overflow, however many writes are lost, until replay clears the flag.
    if (! dropped)
        drops.fetch_add (1, std::memory_order_relaxed);

    dropped = true;
    droppedStamp = newestStamp;
}

void LoudnessHistoryBacklog::replay()
{
    auto& h = *history;

    for (std::size_t i = 0; i < kept; ++i)
    {
        const auto& w = writes[i];
        const auto type = static_cast<MeasurementType> (w.type);

        switch (w.kind)
        {
            // The original stamp goes along, and kept advances are replayed between the events, so
            // the queues space their stamps in the order the blocks were processed.
            case Kind::event: h.pushEvent (w.channel, type, w.first, w.index, w.second, w.stamp, w.playing); break;
            case Kind::delta: h.pushDelta (w.channel, type, w.playing, w.first, w.second, w.stamp); break;
            case Kind::advance: h.advanceDisplayQueues(); break;
            case Kind::discontinuity: h.markDiscontinuity (w.stamp); break;
            case Kind::peak: h.pushPeak (w.channel, w.first); break;
            case Kind::windowPeak:
                // The window set may have been given fewer channels since the peak was kept.
                if (w.channel < h.getWindowSet().getNumChannels())
                    h.getWindowSet().push (w.channel, w.first);
                break;
            case Kind::add: h.getAnalysisSet().addValue (w.channel, type, w.index, w.first); break;
            case Kind::remove: h.getAnalysisSet().removeValue (w.channel, type, w.index, w.first); break;
        }
    }

    // Comes after the loop because it empties both display queues, including events just replayed;
    // peaks and histogram counts from the loop stay.
    if (dropped)
        h.markDiscontinuity (droppedStamp);

    kept = 0;
    dropped = false;
}

//==================================================================================================
void LoudnessHistoryBacklog::pushEvent (int channel, MeasurementType type, float value, int kind, float secondValue,
                                        double stampSamples, bool playing)
{
    if (! keeping)
        history->pushEvent (channel, type, value, kind, secondValue, stampSamples, playing);
    else
        keep ({ Kind::event, playing, static_cast<std::int16_t> (channel), static_cast<std::int16_t> (type),
                static_cast<std::int16_t> (kind), value, secondValue, stampSamples });
}

void LoudnessHistoryBacklog::pushDelta (int channel, MeasurementType type, bool playing, float predicted, float measured,
                                        double stampSamples)
{
    if (! keeping)
        history->pushDelta (channel, type, playing, predicted, measured, stampSamples);
    else
        keep ({ Kind::delta, playing, static_cast<std::int16_t> (channel), static_cast<std::int16_t> (type), 0,
                predicted, measured, stampSamples });
}

void LoudnessHistoryBacklog::advanceDisplayQueues() noexcept
{
    // A kept advance is filtered by live here, since replay no longer knows which call it came
    // from.
    if (! keeping)
        history->advanceDisplayQueues();
    else if (live)
        keep ({ Kind::advance });
}

void LoudnessHistoryBacklog::markDiscontinuity (double stampSamples) noexcept
{
    // Kept in sequence, so on replay it drops the events queued before it and not those after.
    if (! keeping)
        history->markDiscontinuity (stampSamples);
    else
        keep ({ Kind::discontinuity, false, 0, 0, 0, 0.0f, 0.0f, stampSamples });
}

void LoudnessHistoryBacklog::pushPeak (int channel, float peakDb) noexcept
{
    if (! keeping)
        history->pushPeak (channel, peakDb);
    else if (live)
        keep ({ Kind::peak, false, static_cast<std::int16_t> (channel), 0, 0, peakDb });
}

void LoudnessHistoryBacklog::pushWindowPeak (int channel, float peakDb) noexcept
{
    // Keeps without testing keeping, so it must be called only during a keeping call; otherwise
    // the peak would wait for the next replay.
    keep ({ Kind::windowPeak, false, static_cast<std::int16_t> (channel), 0, 0, peakDb });
}

void LoudnessHistoryBacklog::addValue (int channel, MeasurementType type, int valueIndex, float level) noexcept
{
    if (! keeping)
        history->getAnalysisSet().addValue (channel, type, valueIndex, level);
    else
        keep ({ Kind::add, false, static_cast<std::int16_t> (channel), static_cast<std::int16_t> (type),
                static_cast<std::int16_t> (valueIndex), level });
}

void LoudnessHistoryBacklog::removeValue (int channel, MeasurementType type, int valueIndex, float level) noexcept
{
    // Order matters against addValue: a kept removal is replayed after the additions that preceded
    // it.
    if (! keeping)
        history->getAnalysisSet().removeValue (channel, type, valueIndex, level);
    else
        keep ({ Kind::remove, false, static_cast<std::int16_t> (channel), static_cast<std::int16_t> (type),
                static_cast<std::int16_t> (valueIndex), level });
}
