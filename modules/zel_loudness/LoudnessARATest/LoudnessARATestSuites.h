#pragma once

// The plug-in module's ARA suites, queued by its self-test entry after the common suites:
// "ARA Audio Source", "ARA Playback Region", "ARA Region Sequence" and "ARA Persistence", in this
// order, through LoudnessARATest::startARATests. Each registration queues the tests of its suite
// that this build holds.

#include "LoudnessARATest/LoudnessARATest.h"
