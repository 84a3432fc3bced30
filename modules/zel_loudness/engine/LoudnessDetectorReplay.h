#pragma once

// The detector meter set's readings of an export's measuring pass, kept so that the applying
// pass reads them back instead of measuring the same input again. Both passes start from freshly
// prepared meters and feed them the file's samples in the same blocks (only the output stage
// differs, by the compensation), so a reading read back is the one the meters would give, as
// long as the meters measure alike: each block's readings are kept with the set's settings
// (types, windows, weighting, integrated and adaptive modes), and a block is read back only under
// the same settings.
//
// Per block, only the readings of the types the set has enabled are kept, in the order the block
// asks for them. A pass kept under more than one set of settings, or with blocks of unequal
// counts, is not replayed. A replay that meets other settings, or runs out of kept blocks, stops
// there and the blocks from then on are measured by the meters, which then miss the blocks before:
// the settings changed during the export, so the passes do not render alike anyway.
//
// For the export's thread alone. keep makes the room for the pass's readings before its first
// block, so that the render calls never allocate; a pass that keeps more than that room is not
// replayed (its applying pass measures, as it would without a replay).

#include "dsp/LoudnessMeterSet.h"

#include <cstddef>
#include <vector>

class LoudnessDetectorReplay
{
public:
    // What the readings of a meter set depend on besides its samples.
    struct Settings
    {
        int enabledTypes = 0;
        int momentaryWindow = 0;
        int shortTermWindow = 0;
        int rmsWindow = 0;
        int weightingKind = 0;
        int integratedMode = 0;
        int adaptiveMode = 0;
        bool adaptiveEdges = false;
        float adaptiveThreshold = 0.0f;
        bool rangeEnabled = false;
        bool linkedFromChannels = false;

        static Settings of (const LoudnessMeterSet& set) noexcept;
        bool operator== (const Settings& other) const noexcept;
        bool operator!= (const Settings& other) const noexcept { return ! (*this == other); }
    };

    // Starts keeping a pass's readings, in place of any kept before, with room for that many.
    void keep (std::size_t room);

    // Starts reading back what the last keeping kept, from its first block: false, and no replay,
    // when it kept no block or blocks that differ in their settings or count.
    bool replay() noexcept;

    // Neither keeps nor replays; what was kept stays.
    void stop() noexcept;

    // At a block's start, with the detector set's settings: whether its readings are read back
    // (the meters are then left unfed). Where they are kept, the block starts here.
    bool replaysBlock (const Settings& settings) noexcept;

    // Where the block keeps its readings: adds one.
    void add (float reading);

    // Where the block is read back: its next reading, in the order they were added. Called no
    // more often than the kept block was added to.
    float next() noexcept;

    bool isReplaying() const noexcept { return mode == Mode::replaying; }

private:
    enum class Mode
    {
        off,
        keeping,
        replaying
    };

    void closeKeptBlock() noexcept;

    Mode mode = Mode::off;
    std::vector<float> readings;
    std::size_t cursor = 0;
    std::size_t blockStart = 0; // where the block being kept starts
    std::size_t perBlock = 0;   // the readings of each kept block
    std::size_t keptBlocks = 0;
    Settings kept;
    bool blockOpen = false;
    bool consistent = true; // one set of settings and one count for every kept block
};
