/*
 * Reserving and storing share one find-or-append lookup, so a result can arrive with or without an
 * earlier reservation.
 */
#include "PluginTests/PluginTestResultTable.h"

void PluginTestResultTable::reserve (const std::string& suite, const std::string& name)
{
    placeOf (suite, name);
}

void PluginTestResultTable::store (const std::string& suite, const std::string& name, PluginTestResult result)
{
    placeOf (suite, name).result = std::move (result);
}

PluginTestResultTable::Test& PluginTestResultTable::placeOf (const std::string& suite, const std::string& name)
{
    // The size before the push_back is the index the new entry gets, and indices stay valid when
    // the vectors grow.
    auto [suiteEntry, newSuite] = suiteIndex.try_emplace (suite, suites.size());
    if (newSuite)
        suites.push_back ({ suite, {} });

    auto& tests = suites[suiteEntry->second].tests;
    auto [testEntry, newTest] = testIndex.try_emplace ({ suite, name }, tests.size());
    if (newTest)
        tests.push_back ({ name, std::nullopt });

    return tests[testEntry->second];
}
