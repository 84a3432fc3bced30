#include "LoudnessARATest/LoudnessARATestSuites.h"

void LoudnessARATest::startARATests (PluginTests* tests)
{
    startARAAudioSourceTests (tests);
    startARAPlaybackRegionTests (tests);
    startARARegionSequenceTests (tests);
    startARAPersistenceTests (tests);
}

// The suites' tests arrive with their bodies; until then a registration queues nothing.
void LoudnessARATest::startARAAudioSourceTests (PluginTests*) {}

void LoudnessARATest::startARAPlaybackRegionTests (PluginTests*) {}

void LoudnessARATest::startARARegionSequenceTests (PluginTests*) {}
