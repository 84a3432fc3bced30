#pragma once

// The capture driver's trace file: when a trace is wanted, lines of levels printed as gains
// (10^(L/20), 0 for minus infinity), "%d,%f,%f,%f,%f,%f,%f\n" with seven values or
// "%d,%f,%f,%f,%f,%f\n" with six. After an optimisation the whole analysis timeline is written
// out as one trace in place of what the file held.
//
// Used by one thread at a time; the timeline is read under the mutex that guards it.

#include "dsp/MeasurementType.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <mutex>
#include <shared_mutex>

class LoudnessTimeline;

class LoudnessTraceWriter
{
public:
    LoudnessTraceWriter (bool traceWanted, const juce::File& traceFile);
    ~LoudnessTraceWriter();

    LoudnessTraceWriter (const LoudnessTraceWriter&) = delete;
    LoudnessTraceWriter& operator= (const LoudnessTraceWriter&) = delete;

    bool isTraceWanted() const noexcept { return wanted; }
    bool isOpen() const noexcept { return handle != nullptr; }
    const juce::File& getFile() const noexcept { return file; }
    // Lines written since the file was last opened.
    int getLineCount() const noexcept { return lineCount; }

    // Opens the file afresh as text, emptying it; the line count restarts. False when no trace is
    // wanted or the file cannot be opened.
    bool reopen();

    // Closes the file when open; false when anything written since opening was lost.
    bool close();

    // One line for index; the six-value form drops f. Nothing while the file is closed.
    void writeTraceLine (int index, bool sevenValues, float a, float b, float c, float d, float e, float f);

    // After an optimisation (optimizationState above 4): rewrites the file with one six-value
    // line per block of the timeline for channel 0 of type: the block, its values 0, 2 and 3 and
    // two silent columns. True when the file was written completely, also for an empty timeline;
    // false when no trace is wanted, the state is 4 or below, or the file cannot be written.
    bool writeTimeline (const LoudnessTimeline& timeline, std::shared_mutex& timelineMutex, MeasurementType type,
                        int optimizationState);

private:
    bool wanted;
    juce::File file;
    std::FILE* handle = nullptr;
    int lineCount = 0;
};
