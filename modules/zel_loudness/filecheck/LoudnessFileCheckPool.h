#pragma once

// Measures a list of files on a pool of worker threads, one file per worker at a time, and gives
// the results back in the order of the list: exactly what measuring them one after another
// gives, whatever order the workers finish in. With one worker, or one file, everything runs on
// the calling thread.

#include "filecheck/LoudnessFileCheck.h"

#include <vector>

class LoudnessFileCheckPool
{
public:
    // workers is clamped to 1 .. the number of files. An exception thrown while measuring a file
    // is passed on once every worker has stopped: the one of the earliest such file in the list,
    // as measuring in order would have thrown it. progress is handed to every measurement, on the
    // worker's thread: one answering false cancels the files still being measured or to come.
    static std::vector<LoudnessFileCheck::Result> measureAll (const juce::Array<juce::File>& files, int workers,
                                                              const LoudnessFileCheck::ProgressCallback& progress = {});
};
