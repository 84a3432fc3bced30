#include "LoudnessTest/LoudnessTest.h"

#include "PluginTests/PluginTests.h"
#include "standalone/PluginCommandLine.h"

#include <iterator>

namespace
{
constexpr int fixtureSampleRate = 44100;

const char* const suiteNames[] = {
    "Null test",
    "EBUR128 Library",
    "LoudnessMeter",
    "RampProcessor",
    "Contour frequency response",
    "Equalizer contour",
    "Compression curve test",
    "Atmos test",
    "Attack test (instant)",
    "Attack test (traditional)",
    "Attack test (beats)",
    "Attack test (lookahead)",
    "Release test (instant)",
    "Release test (traditional)",
    "Release test (beats)",
    "Release test (lookahead)",
    "Leveler gate ballistics",
    "Look-ahead (ms)",
    "Rate test",
    "Blocksize test",
    "Blocksize test (ms)",
    "Blocksize test (beats)",
    "Look-ahead budget test",
    "Look-ahead budget test (ms)",
    "Look-ahead budget test (beats)",
    "Distribution LUFS",
    "Fast analyze",
    "Pass-through",
    "LoudnessTimeline",
    "Latency",
    "Discontinuity",
    "Soft Limiting",
    "Export",
    "Optimization",
    "OptimizationStress",
    "AudioProcessorState",
    "Guard mode",
    "True Peak Limiting",
};
} // namespace

LoudnessTest::LoudnessTest (int number) : engine (std::make_unique<Loudness>()), suiteNumber (number)
{
    formatManager.registerBasicFormats();
    engine->setSampleRate (static_cast<float> (fixtureSampleRate));
}

LoudnessTest::~LoudnessTest() = default;

const char* LoudnessTest::suiteName (int number)
{
    if (number < 0 || number >= static_cast<int> (std::size (suiteNames)))
        return "";

    return suiteNames[number];
}

bool LoudnessTest::nullTestsOnly()
{
    static const bool only = PluginCommandLine::hasOption ("--null-unit-tests");
    return only;
}

void LoudnessTest::startAllTests (PluginTests* tests)
{
    startNullTests (tests);

    if (nullTestsOnly())
        return;

    PluginTest::queueAllTests (tests);
}

void LoudnessTest::startNullTests (PluginTests* tests)
{
    tests->queueTest (suiteName (0), "Null", [] { runFixtureLifetimeTest (0); }, true);
}

void LoudnessTest::runFixtureLifetimeTest (int number)
{
    // Passes when the fixture can be built and destroyed.
    LoudnessTest fixture (number);
}
