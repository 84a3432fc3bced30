#pragma once

// Points this process's temporary directory (TMPDIR) at a folder of its own while alive. The
// suites name their files and folders in the temporary directory by the first free name, which
// test processes running at the same time could otherwise choose alike; it also lets a test see
// that a suite left nothing behind.

#include "ScopedTempFolder.h"

#include <cstdlib>
#include <string>

class PrivateTempDirectory
{
public:
    PrivateTempDirectory()
    {
        if (const auto* old = std::getenv ("TMPDIR"))
        {
            previous = old;
            hadPrevious = true;
        }

        setenv ("TMPDIR", folder.get().getFullPathName().toRawUTF8(), 1);
    }

    ~PrivateTempDirectory()
    {
        if (hadPrevious)
            setenv ("TMPDIR", previous.c_str(), 1);
        else
            unsetenv ("TMPDIR");
    }

    PrivateTempDirectory (const PrivateTempDirectory&) = delete;
    PrivateTempDirectory& operator= (const PrivateTempDirectory&) = delete;

    bool isEmpty() const { return folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0; }

private:
    ScopedTempFolder folder { "zel-suite-tmp" };
    std::string previous;
    bool hadPrevious = false;
};
