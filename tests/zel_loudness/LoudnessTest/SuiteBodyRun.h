#pragma once

// Running a self-test body as the harness does, outside the harness: its failure text, and the
// working folder where the body finds its recordings under "test/".

#include "LoudnessTest/LoudnessTest.h"
#include "LoudnessTest/LoudnessTestRecordings.h"

#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <string>

// The failure text a body leaves when an expectation throws; empty when it passes.
template <typename Body>
std::string failureOf (Body&& body)
{
    PluginTest::failureText().clear();

    try
    {
        body();
    }
    catch (const std::exception& e)
    {
        return PluginTest::failureText().empty() ? std::string ("(no failure text) ") + e.what()
                                                 : PluginTest::failureText();
    }

    return {};
}

// While it lives, the working folder is one with the recordings below "test/", written once for
// the test program, as the program's own run finds them.
class RecordingsWorkingFolder
{
public:
    RecordingsWorkingFolder() : previous (juce::File::getCurrentWorkingDirectory())
    {
        // The bodies run in the program's self-test mode; this program has no such command line.
        Loudness::forceSelfTestRunForTests();
        EXPECT_TRUE (folder().get().setAsCurrentWorkingDirectory());
    }

    ~RecordingsWorkingFolder() { previous.setAsCurrentWorkingDirectory(); }

    RecordingsWorkingFolder (const RecordingsWorkingFolder&) = delete;
    RecordingsWorkingFolder& operator= (const RecordingsWorkingFolder&) = delete;

private:
    static const ScopedTempFolder& folder()
    {
        static const ScopedTempFolder recordings ("zel-suite-recordings");
        static const bool written = LoudnessTestRecordings::writeAll (recordings.get()).wasOk();
        EXPECT_TRUE (written);
        return recordings;
    }

    juce::File previous;
};
