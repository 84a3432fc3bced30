#pragma once

// Test names from a case's description, for tables of cases: every character that a test name
// may not hold becomes '_'.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

struct NameFromDescription
{
    template <typename Case>
    std::string operator() (const testing::TestParamInfo<Case>& param) const
    {
        std::string name = param.param.what;
        for (auto& c : name)
            if (! std::isalnum (static_cast<unsigned char> (c)))
                c = '_';
        return name;
    }
};
