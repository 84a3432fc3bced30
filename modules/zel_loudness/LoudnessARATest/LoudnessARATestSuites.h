#pragma once

// The plug-in module's ARA suites, queued by its self-test entry after the common suites:
// "ARA Audio Source", "ARA Playback Region", "ARA Region Sequence" and "ARA Persistence", in this
// order, through LoudnessARATest::startARATests. Each registration queues the tests of its suite
// that this build holds.

#include "LoudnessARATest/LoudnessARATest.h"

#include <string>

// A test per timing mode, in the order of the mode list: "Traditional (300ms)", then "Deep (3000ms)".
constexpr int araTestTimingModes[] = { 4, 3 };

// The name of a test's run in one timing mode: prefix + " (timingMode: " + the mode's name + ")".
std::string withTimingMode (const char* prefix, int timingMode);
