#pragma once

// The harness's results for the final reports, by suite and test, both in the order in which the
// run queued them: the order of the display's rows and of the log, which the JUnit file keeps
// too. A suite stands where its first test was queued. A test queued again keeps its first
// place and, once it has finished, its latest result; a result reported for a test that was
// never queued takes its place when it is reported. Not synchronised: the harness mutex guards it.

#include "PluginTests/PluginTestResult.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class PluginTestResultTable
{
public:
    struct Test
    {
        std::string name;
        std::optional<PluginTestResult> result; // empty while the test has not finished
    };

    struct Suite
    {
        std::string name;
        std::vector<Test> tests;
    };

    // Gives the test its place unless it has one.
    void reserve (const std::string& suite, const std::string& name);

    // Stores the result, replacing what an earlier finish of the same suite and name left.
    void store (const std::string& suite, const std::string& name, PluginTestResult result);

    const std::vector<Suite>& getSuites() const noexcept { return suites; }

private:
    Test& placeOf (const std::string& suite, const std::string& name);

    std::vector<Suite> suites;
    std::map<std::string, std::size_t> suiteIndex;
    std::map<std::pair<std::string, std::string>, std::size_t> testIndex;
};
