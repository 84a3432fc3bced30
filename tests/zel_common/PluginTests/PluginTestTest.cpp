/*
 * Covers the two ways in which a suite reports a fault: expect records a full failure text and
 * throws the expression, while check throws its message and records nothing. The recorded text is
 * kept per thread and reached through a reference, so the tests can clear or seed it. failureOf
 * runs a body and hands back both halves, the recorded text and the thrown one.
 */
#include "PluginTests/PluginTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

namespace
{
std::string failureOf (const std::function<void()>& body, std::string& thrownText)
{
    // The text outlives the failure that wrote it, so an old one would be taken for the work of
    // this body.
    PluginTest::failureText().clear();
    try
    {
        body();
    }
    catch (const std::runtime_error& error)
    {
        // Written only when something was thrown; otherwise the caller's own value stays. An
        // exception of another type is not caught here and leaves the function.
        thrownText = error.what();
    }
    return PluginTest::failureText();
}

TEST (PluginTestExpect, FailureTextNamesExpressionFileLineAndFunction)
{
    struct Case
    {
        std::string expression, file;
        int line;
        std::string function, text;
    };

    const Case cases[] = {
        { "count > 0", "a/b", 42, "run", "Test failure: count > 0\n  File: a/b\n  Line: 42\n  Func: run\n" },
        { "x", "f.cpp", -7, "operator()", "Test failure: x\n  File: f.cpp\n  Line: -7\n  Func: operator()\n" },
        { "y", "g.cpp", 0, "f", "Test failure: y\n  File: g.cpp\n  Line: 0\n  Func: f\n" },
        { "", "h.cpp", 1234567, "g", "Test failure: \n  File: h.cpp\n  Line: 1234567\n  Func: g\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expression);
        // If expect fails to throw, this text survives and makes the comparison below fail
        // legibly.
        std::string thrown = "nothing thrown";
        const auto text = failureOf ([&c] { PluginTest::expect (false, c.expression, c.file, c.line, c.function); }, thrown);

        EXPECT_EQ (text, c.text);
        EXPECT_EQ (thrown, c.expression);
    }
}

TEST (PluginTestExpect, HoldingConditionsLeaveTheFailureTextAlone)
{
    // The seeded text shows that a condition that holds neither clears nor overwrites what is
    // there.
    PluginTest::failureText() = "earlier";
    EXPECT_NO_THROW (PluginTest::expect (true, "holds", "a", 1, "f"));
    EXPECT_NO_THROW (PluginTest::check (true, "holds"));
    EXPECT_EQ (PluginTest::failureText(), "earlier");
    // Later tests on this thread would otherwise start with the seeded text.
    PluginTest::failureText().clear();
}

TEST (PluginTestCheck, ThrowsTheMessageAndRecordsNothing)
{
    std::string thrown;
    const auto text = failureOf ([] { PluginTest::check (false, "expected the update product name"); }, thrown);

    EXPECT_EQ (thrown, "expected the update product name");
    EXPECT_EQ (text, "");
}

TEST (PluginTestExpect, FailureTextBelongsToTheThreadThatFailed)
{
    PluginTest::failureText().clear();

    std::string otherThreadText;
    // The join comes before the string is read, so no lock is needed for it.
    std::thread ([&otherThreadText]
                 {
                     try
                     {
                         PluginTest::expect (false, "elsewhere", "a", 1, "f");
                     }
                     catch (const std::runtime_error&)
                     {
                     }
                     // Must be read on the thread that failed, since the main thread sees only its
                     // own text.
                     otherThreadText = PluginTest::failureText();
                 })
        .join();

    EXPECT_EQ (otherThreadText, "Test failure: elsewhere\n  File: a\n  Line: 1\n  Func: f\n");
    EXPECT_EQ (PluginTest::failureText(), "");
}
} // namespace
