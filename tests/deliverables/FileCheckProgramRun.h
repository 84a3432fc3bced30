#pragma once

// The built program's file check on one file (or the program with any arguments), under a bound that counts the program's own work:
// the processor time it has used. A loaded machine slows the program but does not use up its
// bound; a program that spins is ended once it has used the whole bound, and one that waits on
// something that never comes once its processor time has stood still for the stall limit. The
// address space is limited as well (under AddressSanitizer: the largest single allocation).

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace FileCheckProgramRun
{
struct Run
{
    enum class End
    {
        exited,
        signalled,
        pastBound, // used its whole processor time
        stalled, // used none for the stall limit
        notStarted,
    };

    End end = End::notStarted;
    int code = -1; // the exit code, or the signal
    std::string output; // standard output and error together
    juce::var report; // the JSON report, void when none was written

    // Whether the output holds a sanitizer's report or a framework assertion.
    bool sanitizerReport() const;
    bool frameworkAssertion() const;

    // The one file's entry of the report; void without one.
    juce::var entry() const;

    std::string describe() const;
};

// Far above what one small file takes, also instrumented by the sanitizers. Under
// AddressSanitizer the leak check at the program's exit stops its threads and scans its memory;
// on a machine loaded far beyond its cores programs were found inside that check at 10 to 12 s
// of processor time, for files they check in under half a second on their own.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double processorSeconds = 120.0;
#else
inline constexpr double processorSeconds = 20.0;
#endif

Run checkFile (const juce::File& input, const juce::File& json, double processorBound = processorSeconds);

// The built program with arguments under the same bounds; its report is void.
Run runProgram (const std::vector<std::string>& programArguments, double processorBound = processorSeconds);
} // namespace FileCheckProgramRun
