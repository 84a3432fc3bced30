/*
 * Queues and runs the settings file check, and supplies its file reader and lock name.
 */
#include "PluginTests/PluginTestGlobalsStorage.h"

#include "PluginTests/PluginTests.h"

juce::String PluginTestGlobalsStorage::readValue (const juce::File& file, const juce::String& key)
{
    juce::PropertiesFile::Options options;
    // A negative delay means no timed save.
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile properties (file, options);
    const auto value = properties.getValue (key, "absent");
    // The destructor of a PropertiesFile saves pending changes, so clearing the flag keeps this
    // read from writing.
    properties.setNeedsToBeSaved (false);
    return value;
}

juce::String PluginTestGlobalsStorage::makeLockName()
{
    // A random 64-bit suffix keeps runs at the same time off one another's lock.
    return "ZEL-test-globals-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
}

//==================================================================================================
void PluginTest::queueGlobalsTests (PluginTests* tests)
{
    tests->queueTest ("ZEL Common", "Common settings file sync", [] { PluginTest().runGlobalsStorageTest(); }, true);
}

void PluginTest::runGlobalsStorageTest()
{
    PluginTestGlobalsStorage::check<PluginTestGlobals>();
}
