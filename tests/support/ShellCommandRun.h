#pragma once

// A program started through /bin/sh -c (so that the command line can set the working folder and
// the environment), its standard output and error read to the end, then waited for within
// limitMs. finished is false when it could not start or did not end in time. The command runs in
// a shell of its own under an outer one, so that a program the command execs and a signal ends
// reads as 128 plus the signal's number: the framework answers 0 for a child a signal ended.

#include <juce_core/juce_core.h>

struct ShellCommandRun
{
    bool finished = false;
    int exitCode = -1;
    juce::String output;
};

inline ShellCommandRun runShellCommand (const juce::String& command, int limitMs)
{
    ShellCommandRun run;
    juce::ChildProcess child;
    if (! child.start (juce::StringArray { "/bin/sh", "-c", "/bin/sh -c \"$1\"; exit $?", "sh", command }))
        return run;

    run.output = child.readAllProcessOutput();
    run.finished = child.waitForProcessToFinish (limitMs);
    run.exitCode = run.finished ? static_cast<int> (child.getExitCode()) : -1;
    return run;
}
