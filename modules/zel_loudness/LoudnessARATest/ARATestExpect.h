#pragma once

// The check the ARA suites and their fixture make: the condition's text, this file and line, and
// the function it stands in go to PluginTest::expect, which throws on a failure.

#include "PluginTests/PluginTest.h"

#define ARA_TEST_EXPECT(condition, text) PluginTest::expect ((condition), text, __FILE__, __LINE__, __func__)
#define ARA_FIXTURE_EXPECT(condition, text) PluginTest::expect ((condition), text, __FILE__, __LINE__, __func__)
