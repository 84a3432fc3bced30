#pragma once

// The engine test fixture of the loudness self-tests, and the loudness module's self-test entry.
// A fixture is a fresh engine with the defaults the suites start from; each test builds its own
// on the thread that runs it.

#include "PluginTests/PluginTest.h"
#include "engine/Loudness.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

class PluginTests;

class LoudnessTest : public PluginTest
{
public:
    // Suite numbers 0 to 37.
    explicit LoudnessTest (int suiteNumber);
    ~LoudnessTest();

    LoudnessTest (const LoudnessTest&) = delete;
    LoudnessTest& operator= (const LoudnessTest&) = delete;

    // The suite's display name, also its JUnit testsuite name.
    static const char* suiteName (int suiteNumber);

    // The entry that the editor registers: the Null suite, then, unless "--null-unit-tests" is
    // given, the common suites.
    static void startAllTests (PluginTests* tests);
    // Suite 0: one test that builds and destroys a fixture.
    static void startNullTests (PluginTests* tests);
    static void runFixtureLifetimeTest (int suiteNumber);

    // Whether "--null-unit-tests" is on the process command line; read on first use.
    static bool nullTestsOnly();

    Loudness& getLoudness() noexcept { return *engine; }
    int getSuiteNumber() const noexcept { return suiteNumber; }
    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

private:
    std::unique_ptr<Loudness> engine;
    int suiteNumber;
    juce::AudioFormatManager formatManager;
};
