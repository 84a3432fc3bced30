/*
 * Ends a test by throwing std::runtime_error on a false condition; expect first stores a located
 * report in thread-local text.
 */
#include "PluginTests/PluginTest.h"

#include <sstream>
#include <stdexcept>

std::string& PluginTest::failureText()
{
    thread_local std::string text;
    return text;
}

void PluginTest::expect (bool condition, const std::string& expression, const std::string& file, int line,
                         const std::string& function)
{
    if (condition)
        return;

    std::ostringstream text;
    text << "Test failure: " << expression << "\n"
         << "  File: " << file << "\n"
         << "  Line: " << line << "\n"
         << "  Func: " << function << "\n";

    // Stored before the throw, as the exception carries only the expression; the next failing
    // expect on this thread replaces it.
    failureText() = text.str();
    throw std::runtime_error (expression);
}

void PluginTest::check (bool condition, const std::string& message)
{
    if (! condition)
        throw std::runtime_error (message);
}
