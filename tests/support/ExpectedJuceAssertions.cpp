/*
 * Turns logged JUCE assertions into test failures, or into a tally while any scope is alive; two
 * process-wide atomics link the logger to the scopes.
 */
#include "ExpectedJuceAssertions.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace
{
std::atomic<int> expectedScopes { 0 };
std::atomic<int> expectedSeen { 0 };

class FailingOnAssertions : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());
        if (! message.startsWith ("JUCE Assertion failure"))
            return;
        if (expectedScopes.load() == 0)
            ADD_FAILURE() << message;
        else
            ++expectedSeen;
    }
};

FailingOnAssertions logger;
} // namespace

ExpectedJuceAssertions::ExpectedJuceAssertions() : seenBefore (expectedSeen.load()) { ++expectedScopes; }
ExpectedJuceAssertions::~ExpectedJuceAssertions() { --expectedScopes; }

// The tally is never reset, so scopes can nest: one opened at 2 returns 4 - 2 = 2 after two more,
// and an outer scope also counts the inner one's.
int ExpectedJuceAssertions::count() const { return expectedSeen.load() - seenBefore; }

bool ExpectedJuceAssertions::areReported()
{
#if JUCE_LOG_ASSERTIONS || JUCE_DEBUG
    return true;
#else
    return false;
#endif
}

void ExpectedJuceAssertions::installLogger() { juce::Logger::setCurrentLogger (&logger); }
// JUCE does not own the logger, so this must run before the static object is destroyed.
void ExpectedJuceAssertions::removeLogger() { juce::Logger::setCurrentLogger (nullptr); }
