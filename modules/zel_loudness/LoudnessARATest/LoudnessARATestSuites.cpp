#include "LoudnessARATest/LoudnessARATestSuites.h"

namespace LoudnessARATest
{
void startARATests (PluginTests* tests)
{
    startARAAudioSourceTests (tests);
    startARAPlaybackRegionTests (tests);
    startARARegionSequenceTests (tests);
    startARAPersistenceTests (tests);
}

// The suites' tests arrive with their bodies; until then a registration queues nothing.
void startARAAudioSourceTests (PluginTests*) {}

void startARAPlaybackRegionTests (PluginTests*) {}

void startARARegionSequenceTests (PluginTests*) {}

void startARAPersistenceTests (PluginTests*) {}
} // namespace LoudnessARATest
