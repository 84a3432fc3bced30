/*
 * Keeps the suites unique by a linear search and starts them in turn on the calling thread.
 */
#include "PluginTests/PluginUnitTestRegistry.h"

#include "PluginTests/PluginTests.h"

#include <algorithm>

void PluginUnitTestRegistry::addSuite (SuiteStart suite)
{
    if (suite == nullptr || std::find (suites.begin(), suites.end(), suite) != suites.end())
        return;

    suites.push_back (suite);
}

void PluginUnitTestRegistry::startAllTests (PluginTests* tests) const
{
    for (const auto suite : suites)
        suite (tests);

    if (suites.empty())
        tests->queueTest ("Vantorin", "No unit test suites registered", [] {}, false);

    // Must come last: with nothing pending it ends the run.
    tests->setTestsQueued();
}
