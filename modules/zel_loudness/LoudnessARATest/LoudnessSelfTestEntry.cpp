/*
 * Starts the shared suites and supplies the ARA suites for plug-in runs.
 */
#include "PluginTests/PluginSelfTestEntry.h"

#include "LoudnessARATest/LoudnessARATest.h"
#include "LoudnessTest/LoudnessTest.h"

void startPluginSelfTests (PluginTests* tests)
{
    LoudnessTest::startAllTests (tests, LoudnessARATest::startARATests);
}
