#include "engine/LoudnessTraceWriter.h"

#include "dsp/LoudnessConversions.h"
#include "engine/LoudnessTimeline.h"

#include <limits>

namespace
{
// The optimisation states up to this one have no optimised timeline to trace.
constexpr int lastStateWithoutTrace = 4;

double traceGain (float level)
{
    return static_cast<double> (dbToGainF (false, level));
}
} // namespace

LoudnessTraceWriter::LoudnessTraceWriter (bool traceWanted, const juce::File& traceFile)
    : wanted (traceWanted), file (traceFile)
{
}

LoudnessTraceWriter::~LoudnessTraceWriter()
{
    close();
}

bool LoudnessTraceWriter::reopen()
{
    close();

    if (! wanted)
        return false;

    handle = std::fopen (file.getFullPathName().toRawUTF8(), "wt");
    lineCount = 0;
    return handle != nullptr;
}

bool LoudnessTraceWriter::close()
{
    if (handle == nullptr)
        return true;

    const auto written = std::ferror (handle) == 0;
    const auto closed = std::fclose (handle) == 0;
    handle = nullptr;
    return written && closed;
}

void LoudnessTraceWriter::writeTraceLine (int index, bool sevenValues, float a, float b, float c, float d, float e, float f)
{
    if (handle == nullptr)
        return;

    if (sevenValues)
        std::fprintf (handle, "%d,%f,%f,%f,%f,%f,%f\n", index, traceGain (a), traceGain (b), traceGain (c),
                      traceGain (d), traceGain (e), traceGain (f));
    else
        std::fprintf (handle, "%d,%f,%f,%f,%f,%f\n", index, traceGain (a), traceGain (b), traceGain (c),
                      traceGain (d), traceGain (e));

    ++lineCount;
}

bool LoudnessTraceWriter::writeTimeline (const LoudnessTimeline& timeline, std::shared_mutex& timelineMutex, MeasurementType type,
                                         int optimizationState)
{
    if (! wanted || optimizationState <= lastStateWithoutTrace || ! reopen())
        return false;

    {
        const std::lock_guard<std::shared_mutex> lock (timelineMutex);
        constexpr auto silence = -std::numeric_limits<float>::infinity();

        for (int block = 0; block < timeline.getBlockCount(); ++block)
        {
            const auto& entry = timeline.entryAt (block, type, 0);
            writeTraceLine (block, false, entry.values[LoudnessTimelineEntry::source],
                            entry.values[LoudnessTimelineEntry::target], entry.values[LoudnessTimelineEntry::output],
                            silence, silence, silence);
        }
    }

    return close();
}
