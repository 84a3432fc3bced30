#pragma once

// The suite-start functions of one self-test run, in the order they were added, each once.
// Starting them queues every suite's tests on the harness and then marks queueing complete.

#include <vector>

class PluginTests;

class PluginUnitTestRegistry
{
public:
    using SuiteStart = void (*) (PluginTests*);

    // A null function, or one already added, is ignored.
    void addSuite (SuiteStart suite);

    // Calls every suite with the harness; with none registered, queues one notice test that
    // passes. Ends with PluginTests::setTestsQueued.
    void startAllTests (PluginTests* tests) const;

    const std::vector<SuiteStart>& getSuites() const noexcept { return suites; }

private:
    std::vector<SuiteStart> suites;
};
