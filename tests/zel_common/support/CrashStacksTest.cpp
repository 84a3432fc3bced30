// A test program that crashes or aborts says where: the crashing thread's stack and every
// thread's, the one parked beside it among them, and then it ends by the same signal.
#include "ChildTestRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
constexpr const char* reportVariable = "ZEL_CRASH_STACKS_REPORT";

// The fault goes on to the handler installed before the report's: under AddressSanitizer that is
// the sanitizer's, which reports the fault itself and ends the program with its own exit code.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* faultEnding = "child failed (exit code 1)";
#else
constexpr const char* faultEnding = "child failed (signal 11)";
#endif

std::atomic<bool> parked { false };

__attribute__ ((noinline)) void parkBesideTheCrash()
{
    parked.store (true);
    for (;;)
        std::this_thread::sleep_for (std::chrono::seconds (1));
}

// A write just past null, where nothing is mapped: the undefined-behaviour sanitizer stops a write
// to null itself before it faults.
__attribute__ ((noinline)) void crashWithANullWrite()
{
    volatile std::uintptr_t unmapped = 64;
    *reinterpret_cast<int* volatile> (unmapped) = 1;
}

__attribute__ ((noinline)) void crashWithAnAbort()
{
    std::abort();
}

void crashBesideAParkedThread (void (*crash)())
{
    std::thread (parkBesideTheCrash).detach();
    while (! parked.load())
        std::this_thread::yield();
    crash();
}
} // namespace

TEST (CrashStacksChild, NullWrite)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as the child of the crash stack tests";
    crashBesideAParkedThread (crashWithANullWrite);
}

TEST (CrashStacksChild, Abort)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as the child of the crash stack tests";
    crashBesideAParkedThread (crashWithAnAbort);
}

TEST (CrashStacks, ACrashOrAnAbortPrintsEveryThreadsStackAndEndsTheProgramByItsSignal)
{
    struct Crash
    {
        const char* child;
        const char* ending;
        const char* crashingFunction;
    };
    for (const auto& c : { Crash { "CrashStacksChild.NullWrite", faultEnding, "crashWithANullWrite" },
                           Crash { "CrashStacksChild.Abort", "child failed (signal 6)", "crashWithAnAbort" } })
    {
        SCOPED_TRACE (c.child);
        const auto output = runChildTest (c.child, {}, reportVariable);
        EXPECT_EQ (output.rfind (c.ending, 0), 0u) << output;
        const auto crashing = output.find ("The stack of the thread it came on:");
        const auto every = output.find ("*** Every thread's stack:");
        const auto end = output.find ("*** End of the stacks.");
        ASSERT_NE (crashing, std::string::npos) << output;
        ASSERT_NE (every, std::string::npos) << output;
        ASSERT_NE (end, std::string::npos) << output;
        const auto allThreads = output.substr (every, end - every);
        EXPECT_NE (allThreads.find (c.crashingFunction), std::string::npos) << output;
        EXPECT_NE (allThreads.find ("parkBesideTheCrash"), std::string::npos) << "the other thread's stack too:\n" << output;
    }
}
