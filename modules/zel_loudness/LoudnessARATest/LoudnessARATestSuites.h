#pragma once

// The plug-in module's ARA suites, queued by its self-test entry after the common suites:
// "ARA Audio Source", "ARA Playback Region", "ARA Region Sequence" and "ARA Persistence", in this
// order. Each registration queues the tests of its suite that this build holds.

class PluginTests;

namespace LoudnessARATest
{
void startARATests (PluginTests* tests);

void startARAAudioSourceTests (PluginTests* tests);
void startARAPlaybackRegionTests (PluginTests* tests);
void startARARegionSequenceTests (PluginTests* tests);
void startARAPersistenceTests (PluginTests* tests);
} // namespace LoudnessARATest
