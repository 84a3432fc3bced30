#pragma once

// The program's self-test mode belongs to the process: it is read once from the command line
// (Loudness::isSelfTestRun). The tests of what runs in that mode therefore run in a child of this
// test program started as a self-test run is, with "--test"; the child hands its arguments to the
// module as its command line, as the plug-in's self-test entry hands it the harness's, before any
// test reads one. In an ordinary run those tests skip, and a test of the parent starts them.

#include "engine/Loudness.h"

#include <gtest/gtest.h>

#include <string>

// Inside a child that runInSelfTestRun started.
bool inSelfTestRunChild();

// Counts a test that started in the self-test mode of such a child.
void noteSelfTestRunCase();

// Runs the tests that the filter names in a child started with "--test"; "ok" when at least one
// of them ran there in the self-test mode and every one passed, else what went wrong (with the
// child's output when it failed).
std::string runInSelfTestRun (const std::string& filter);

// The fixture of a test that runs in the self-test mode; Fixture's own set-up follows.
template <typename Fixture = testing::Test>
class InSelfTestRun : public Fixture
{
protected:
    void SetUp() override
    {
        if (! inSelfTestRunChild())
            GTEST_SKIP() << "runs only in the self-test run that a test of this program starts";

        ASSERT_TRUE (Loudness::isSelfTestRun()) << "the child's command line makes it a self-test run";
        noteSelfTestRunCase();
        Fixture::SetUp();
    }
};
