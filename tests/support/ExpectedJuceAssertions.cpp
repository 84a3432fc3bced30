#include "ExpectedJuceAssertions.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace
{
std::atomic<int> expectedScopes { 0 };

class FailingOnAssertions : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());
        if (message.startsWith ("JUCE Assertion failure") && expectedScopes.load() == 0)
            ADD_FAILURE() << message;
    }
};

FailingOnAssertions logger;
} // namespace

ExpectedJuceAssertions::ExpectedJuceAssertions() { ++expectedScopes; }
ExpectedJuceAssertions::~ExpectedJuceAssertions() { --expectedScopes; }

void ExpectedJuceAssertions::installLogger() { juce::Logger::setCurrentLogger (&logger); }
void ExpectedJuceAssertions::removeLogger() { juce::Logger::setCurrentLogger (nullptr); }
