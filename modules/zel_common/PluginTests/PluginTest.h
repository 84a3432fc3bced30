#pragma once

// The base of every self-test fixture, and the common module's suites. expect and check end a
// test with an exception when their condition is false; expect also records, for the thread
// that runs the test, a failure text naming the expression and its source location, which the
// harness reports in place of the exception's own text.

#include <string>

class PluginTests;

class PluginTest
{
public:
    static void expect (bool condition, const std::string& expression, const std::string& file, int line,
                        const std::string& function);
    static void check (bool condition, const std::string& message);

    // The calling thread's failure text: empty until expect fails on this thread.
    static std::string& failureText();

    // Queues every common suite below, in this order.
    static void queueAllTests (PluginTests* tests);

    static void queueSQLiteTests (PluginTests* tests);
    static void queueParameterTests (PluginTests* tests);
    static void queueAudioProcessorStateTests (PluginTests* tests);
    static void queueDSPTests (PluginTests* tests);
    static void queueUpdateTests (PluginTests* tests);
    static void queueGlobalsTests (PluginTests* tests);
    static void queueEditorTests (PluginTests* tests);

    // Test bodies of the common suites.
    static void runSQLiteTest();
    void runParameterResetExclusionTest();
    void runParameterResetCoverageTest();
    void runCommonAudioProcessorStateTest();
    void runGlobalsStorageTest();
    void runEditorInstancesTest();
};
