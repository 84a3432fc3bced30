#pragma once

#include "LoudnessTest/LoudnessTestRecordings.h"
#include "SelfTestRunChild.h"

#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <string>

// The recordings, written once per test program into a folder of its own; its "test/" holds them.
inline const juce::File& recordingsFolder()
{
    static const ScopedTempFolder folder ("zel-fixture-recordings");
    static const bool written = LoudnessTestRecordings::writeAll (folder.get()).wasOk();
    EXPECT_TRUE (written);
    return folder.get();
}

// The absolute path of a recording.
inline std::string recording (const char* name)
{
    return recordingsFolder().getChildFile ("test").getChildFile (name).getFullPathName().toStdString();
}

// The working directory moved into the recordings folder for the object's length, as the program's
// self-test run is started there (the mode itself is the process's: see SelfTestRunChild.h).
class InRecordingsFolder
{
public:
    InRecordingsFolder() { recordingsFolder().setAsCurrentWorkingDirectory(); }
    ~InRecordingsFolder() { previous.setAsCurrentWorkingDirectory(); }

private:
    juce::File previous = juce::File::getCurrentWorkingDirectory();
};
