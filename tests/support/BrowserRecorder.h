#pragma once

// Stands in for the desktop's "xdg-open" while it lives: a script of that name in a folder of its
// own, put first on this process's program search path, that records each call's arguments and
// opens nothing. For tests of what the programs hand to the browser, and of what must never run.

#include "ScopedTempFolder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

class BrowserRecorder
{
public:
    BrowserRecorder()
    {
        // One call a line: the argument count, then each argument, separated by a unit separator.
        const auto script = folder.file ("xdg-open");
        script.replaceWithText ("#!/bin/sh\n"
                                "{ printf '%s' \"$#\"; for a in \"$@\"; do printf '\\037%s' \"$a\"; done; printf '\\n'; } >> \""
                                    + calls().getFullPathName() + "\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);

        if (const char* path = std::getenv ("PATH"))
            previousPath = path;
        setenv ("PATH", (folder.get().getFullPathName() + ":" + juce::String (previousPath)).toRawUTF8(), 1);
    }

    ~BrowserRecorder() { setenv ("PATH", previousPath.c_str(), 1); }

    BrowserRecorder (const BrowserRecorder&) = delete;
    BrowserRecorder& operator= (const BrowserRecorder&) = delete;

    // Each call's arguments, in order of the calls.
    juce::Array<juce::StringArray> recorded() const
    {
        juce::Array<juce::StringArray> result;
        for (const auto& line : juce::StringArray::fromLines (calls().loadFileAsString()))
            if (line.isNotEmpty())
            {
                auto fields = juce::StringArray::fromTokens (line, juce::String::charToString (0x1f), {});
                fields.remove (0);
                result.add (fields);
            }
        return result;
    }

    // Waits for count calls, as the browser is started without waiting for it; false when fewer
    // came within limitMs (generous: the script starts in a few milliseconds).
    bool waitForCalls (int count, int limitMs = 30000) const
    {
        for (int waited = 0; recorded().size() < count; waited += 20)
        {
            if (waited >= limitMs)
                return false;
            juce::Thread::sleep (20);
        }
        return true;
    }

    // A file a hostile link would create if its text ever reached a shell.
    juce::File marker() const { return folder.file ("marker"); }

private:
    juce::File calls() const { return folder.file ("calls"); }

    const ScopedTempFolder folder { "zel-browser-recorder" };
    std::string previousPath;
};
