/*
 * Queues the module's test groups one after another in a fixed order, starting with SQLite.
 */
#include "PluginTests/PluginTest.h"

void PluginTest::queueAllTests (PluginTests* tests)
{
    queueSQLiteTests (tests);
    queueParameterTests (tests);
    queueAudioProcessorStateTests (tests);
    queueDSPTests (tests);
    queueUpdateTests (tests);
    queueGlobalsTests (tests);
    queueEditorTests (tests);
}
