#pragma once

#include "PluginTests/PluginTest.h"

#include <exception>
#include <string>

// The failure text a suite body leaves when an expectation throws; empty when it passes.
template <typename Body>
std::string failureOf (Body&& body)
{
    PluginTest::failureText().clear();

    try
    {
        body();
    }
    catch (const std::exception&)
    {
        return PluginTest::failureText().empty() ? std::string ("(no failure text)") : PluginTest::failureText();
    }

    return {};
}
