#pragma once

#include "LoudnessTest/LoudnessTestRecordings.h"
#include "engine/Loudness.h"

#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <string>

// The program's self-test mode, in which the suites run, for the object's length: this program has
// no such command line, and the tests after this one must see the mode as it was.
class InSelfTestRun
{
public:
    InSelfTestRun() = default;
    ~InSelfTestRun() { Loudness::forceSelfTestRunForTests (previous); }

    InSelfTestRun (const InSelfTestRun&) = delete;
    InSelfTestRun& operator= (const InSelfTestRun&) = delete;

private:
    bool previous = Loudness::forceSelfTestRunForTests (true);
};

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
// self-test run is started there, in the self-test mode.
class InRecordingsFolder
{
public:
    InRecordingsFolder() { recordingsFolder().setAsCurrentWorkingDirectory(); }
    ~InRecordingsFolder() { previous.setAsCurrentWorkingDirectory(); }

private:
    const InSelfTestRun selfTestRun;
    juce::File previous = juce::File::getCurrentWorkingDirectory();
};
