#pragma once

// Presence and values of the stand-alone program's command-line options, read from the
// process's own arguments (every argument after the program name). An argument matches an
// option when it is the option itself or the option followed by "=" and a value.
//
// The plug-in has no command line of its own: its process belongs to the host, so there every
// option is absent, unless a test host that runs the module's self-tests hands it one.

#include <string>
#include <vector>

class PluginCommandLine
{
public:
    static bool hasOption (const std::string& option);

    // A self-test run: "--test", or "--unit-tests" / "--null-unit-tests" alone, which must run
    // the suites exactly as CI's "--test" run does (no progress windows, full timeline writes).
    static bool isSelfTestRun();

    // The text after "=" of the first argument that matches the option; empty when the option is
    // absent or that argument has no "=". A value in the next argument is not taken.
    static std::string getOptionValue (const std::string& option);

    // Whether one argument matches the option by that rule; value is then the text after "="
    // (empty for the bare option).
    static bool matchOption (const std::string& argument, const std::string& option, std::string& value);

    // Every argument after the program name.
    static std::vector<std::string> getArguments();

    // The plug-in module's command line, from the module's self-test entry; it must come before
    // the first option is read (several are read once per process). The stand-alone program
    // keeps its own.
    static void setPluginArguments (std::vector<std::string> arguments);
};
