/*
 * Queues three self-tests of shared code under one suite name. The lambdas capture nothing and
 * call a static run, so a queued test holds no reference to this function's locals.
 */
#include "PluginTests/PluginTest.h"
#include "PluginTests/PluginTestRampCrossfade.h"
#include "PluginTests/PluginTestRunningStatistics.h"
#include "PluginTests/PluginTestWindowPool.h"
#include "PluginTests/PluginTests.h"

void PluginTest::queueDSPTests (PluginTests* tests)
{
    tests->queueTest ("ZEL Common", "Common running statistics", [] { PluginTestRunningStatistics::run(); }, true);
    tests->queueTest ("ZEL Common", "Common plugin window pool", [] { PluginTestWindowPool::run(); }, true);
    tests->queueTest ("ZEL Common", "Common ramp crossfade", [] { PluginTestRampCrossfade::run(); }, true);
}
