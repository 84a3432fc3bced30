#pragma once

// A program started through /bin/sh -c (so that the command line can set the working folder and
// the environment), its standard output and error read to the end, then waited for within
// limitMs. finished is false when it could not start or did not end in time.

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
    if (! child.start (juce::StringArray { "/bin/sh", "-c", command }))
        return run;

    run.output = child.readAllProcessOutput();
    run.finished = child.waitForProcessToFinish (limitMs);
    run.exitCode = run.finished ? static_cast<int> (child.getExitCode()) : -1;
    return run;
}
