/*
 * Starts the shared suites without naming an ARA starter.
 */
#include "PluginTests/PluginSelfTestEntry.h"

#include "LoudnessTest/LoudnessTest.h"

void startPluginSelfTests (PluginTests* tests)
{
    LoudnessTest::startAllTests (tests);
}
