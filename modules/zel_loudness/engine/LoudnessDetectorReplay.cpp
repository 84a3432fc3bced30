/*
 * Records one pass's readings block by block and plays them back in a later pass. Kept blocks lie
 * end to end in one vector without separators, so playback relies on each having the same count
 * and settings; consistent goes false at the first breach, and replay then refuses. A block has no
 * closing call of its own: the next replaysBlock, replay or stop closes it.
 */
#include "engine/LoudnessDetectorReplay.h"

#include <cstring>

LoudnessDetectorReplay::Settings LoudnessDetectorReplay::Settings::of (const LoudnessMeterSet& set) noexcept
{
    Settings s;
    s.enabledTypes = set.getEnabledTypes();
    s.momentaryWindow = set.getMomentaryWindow();
    s.shortTermWindow = set.getShortTermWindow();
    s.rmsWindow = set.getRmsWindow();
    s.weightingKind = set.getWeightingKind();
    s.integratedMode = set.getIntegratedMode();
    s.adaptiveMode = set.adaptiveMode;
    s.adaptiveEdges = set.adaptiveEdges;
    s.adaptiveThreshold = set.adaptiveThreshold;
    s.rangeEnabled = set.isLRAEnabled();
    s.linkedFromChannels = set.isLinkedFromChannels();
    return s;
}

bool LoudnessDetectorReplay::Settings::operator== (const Settings& other) const noexcept
{
    // The threshold by its bits: an unset one is minus infinity, and NaN must match itself.
    return enabledTypes == other.enabledTypes && momentaryWindow == other.momentaryWindow
           && shortTermWindow == other.shortTermWindow && rmsWindow == other.rmsWindow
           && weightingKind == other.weightingKind && integratedMode == other.integratedMode
           && adaptiveMode == other.adaptiveMode && adaptiveEdges == other.adaptiveEdges
           && std::memcmp (&adaptiveThreshold, &other.adaptiveThreshold, sizeof (float)) == 0
           && rangeEnabled == other.rangeEnabled && linkedFromChannels == other.linkedFromChannels;
}

void LoudnessDetectorReplay::keep (std::size_t room)
{
    readings.clear();
    readings.reserve (room);
    cursor = 0;
    blockStart = 0;
    perBlock = 0;
    keptBlocks = 0;
    kept = {};
    blockOpen = false;
    consistent = true;
    mode = Mode::keeping;
}

bool LoudnessDetectorReplay::replay() noexcept
{
    // The pass's last block is still open here. Left unclosed it would be missing from keptBlocks,
    // and a pass of a single block would seem to have kept nothing.
    if (mode == Mode::keeping)
        closeKeptBlock();

    cursor = 0;
    mode = keptBlocks > 0 && consistent ? Mode::replaying : Mode::off;
    return mode == Mode::replaying;
}

void LoudnessDetectorReplay::stop() noexcept
{
    if (mode == Mode::keeping)
        closeKeptBlock();

    mode = Mode::off;
}

bool LoudnessDetectorReplay::replaysBlock (const Settings& settings) noexcept
{
    if (mode == Mode::keeping)
    {
        closeKeptBlock();
        // The first block has nothing to match. Overwriting kept afterwards loses nothing, since a
        // mismatch leaves consistent false until the next keep.
        consistent = consistent && (keptBlocks == 0 || settings == kept);
        kept = settings;
        blockStart = readings.size();
        blockOpen = true;
        return false;
    }

    // With 24 readings kept at 6 per block, the fifth block finds 0 left and ends the replay. The
    // end is lasting: later blocks are not read back even if the old settings return, because the
    // cursor would no longer match their position.
    if (mode == Mode::replaying && (settings != kept || readings.size() - cursor < perBlock))
        mode = Mode::off;

    return mode == Mode::replaying;
}

void LoudnessDetectorReplay::add (float reading)
{
    if (mode != Mode::keeping || ! blockOpen)
        return;

    // Growing the vector would allocate inside a render call, so a reading that finds it full is
    // dropped and the whole pass becomes unfit for replay.
    if (readings.size() == readings.capacity())
    {
        consistent = false;
        return;
    }

    readings.push_back (reading);
}

float LoudnessDetectorReplay::next() noexcept
{
    // replaysBlock saw that the block's readings are all there.
    return readings[cursor++];
}

void LoudnessDetectorReplay::closeKeptBlock() noexcept
{
    if (! blockOpen)
        return;

    const auto count = readings.size() - blockStart;
    // Counts of 6, 6 and 5 fail at the third block; the first block only sets the count to compare
    // with.
    consistent = consistent && (keptBlocks == 0 || count == perBlock);
    perBlock = count;
    ++keptBlocks;
    blockOpen = false;
}
