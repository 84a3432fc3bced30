#pragma once

// Starts this test program again as a child that runs only the chosen tests, for behaviour that
// depends on the process itself (its command line, answers fixed once per process). The child
// sees exactly "--gtest_filter=<filter>" followed by the extra arguments after its program name,
// and writes its findings to the file named in the report variable.

#include <string>
#include <vector>

// Runs the child and waits for it; returns what it wrote to its report, or a text saying why
// there is none (with how it ended and its own output when it failed: "child failed (signal 11)").
std::string runChildTest (const std::string& childTestFilter,
                          const std::vector<std::string>& extraArguments,
                          const char* reportVariable);

// Inside a child: the file to report to. Null when the test runs in an ordinary run, which a
// child test takes as its cue to skip.
const char* childReportPath (const char* reportVariable);
