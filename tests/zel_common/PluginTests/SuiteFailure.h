#pragma once

// What a common self-test check reports when it fails: the exception's text, and the calling
// thread's failure text that PluginTest::expect records (empty for PluginTest::check).

#include "PluginTests/PluginTest.h"

#include <stdexcept>
#include <string>

struct SuiteFailure
{
    bool failed = false;
    std::string what;
    std::string failureText;
};

template <typename Check>
SuiteFailure runSuiteCheck (Check&& check)
{
    PluginTest::failureText().clear();
    SuiteFailure result;

    try
    {
        check();
    }
    catch (const std::exception& e)
    {
        result.failed = true;
        result.what = e.what();
    }

    result.failureText = PluginTest::failureText();
    PluginTest::failureText().clear();
    return result;
}
