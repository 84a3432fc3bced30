#pragma once

// The log lines of a scope, kept in place of being printed; the framework's assertions still
// fail the test.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <mutex>

class TestLogLines : public juce::Logger
{
public:
    TestLogLines() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~TestLogLines() override { juce::Logger::setCurrentLogger (previous); }

    TestLogLines (const TestLogLines&) = delete;
    TestLogLines& operator= (const TestLogLines&) = delete;

    // The lines since the scope began, or since the last clear, that contain text.
    int naming (const juce::String& text) const
    {
        const std::lock_guard lock (mutex);
        int count = 0;
        for (const auto& line : lines)
            count += line.contains (text) ? 1 : 0;
        return count;
    }

    void clear()
    {
        const std::lock_guard lock (mutex);
        lines.clear();
    }

private:
    void logMessage (const juce::String& message) override
    {
        if (message.startsWith ("JUCE Assertion failure"))
            ADD_FAILURE() << message;
        const std::lock_guard lock (mutex);
        lines.add (message);
    }

    juce::Logger* const previous;
    mutable std::mutex mutex;
    juce::StringArray lines;
};
