/*
 * Defines the target labels; their order is the array's index order.
 */
#include "LoudnessARATest/LoudnessARATest.h"

const char* const LoudnessARATest::araTargetLabels[3] = { "AudioSource", "PlaybackRegion", "RegionSequence" };
