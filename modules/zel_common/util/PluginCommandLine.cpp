/*
 * Answers option queries from an argument list that is fetched anew for each query: the process's
 * own arguments in the stand-alone program, the list a test host handed over otherwise. The flag
 * behind pluginRunsStandalone picks the source, so it must be set before the first query. The
 * queries share matchOption as their one matching rule.
 */
#include "util/PluginCommandLine.h"

#include "util/PluginHostKind.h"

#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace
{
// What a test host gave the plug-in module as its command line; set once, before anything reads
// an option.
std::vector<std::string>& givenArguments()
{
    static std::vector<std::string> arguments;
    return arguments;
}

std::vector<std::string> programArguments()
{
    std::vector<std::string> arguments;

    if (! pluginRunsStandalone())
        return givenArguments();

    // A file that cannot be opened gives empty text, and so no arguments.
    std::ifstream file ("/proc/self/cmdline", std::ios::binary);
    const std::string text { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };

    // The arguments are separated by NUL characters; the first one is the program name.
    bool isProgramName = true;
    std::string::size_type start = 0;

    // For "app", NUL, "--test", NUL (11 bytes) the first round skips 0 to 2, the second takes 4 to
    // 9, and start = 11 ends the loop. An empty argument between two NULs is kept as an empty
    // string.
    while (start < text.size())
    {
        auto end = text.find ('\0', start);
        if (end == std::string::npos)
            end = text.size();

        if (! isProgramName)
            arguments.push_back (text.substr (start, end - start));

        isProgramName = false;
        start = end + 1;
    }

    return arguments;
}
} // namespace

bool PluginCommandLine::matchOption (const std::string& argument, const std::string& option, std::string& value)
{
    if (argument == option)
    {
        value.clear();
        return true;
    }

    // The size test ensures there is a character after the option's length. That character must be
    // "=", so "--captureName=x" does not match "--capture": an "N" stands there.
    if (argument.size() > option.size() && argument.compare (0, option.size(), option) == 0
        && argument[option.size()] == '=')
    {
        value = argument.substr (option.size() + 1);
        return true;
    }

    return false;
}

bool PluginCommandLine::hasOption (const std::string& option)
{
    std::string value;

    for (const auto& argument : programArguments())
        if (matchOption (argument, option, value))
            return true;

    return false;
}

std::string PluginCommandLine::getOptionValue (const std::string& option)
{
    std::string value;

    // The first match decides even without a value: "--loadPreset --loadPreset=x" gives an empty
    // text.
    for (const auto& argument : programArguments())
        if (matchOption (argument, option, value))
            return value;

    return {};
}

bool PluginCommandLine::isSelfTestRun()
{
    return hasOption ("--test") || hasOption ("--unit-tests") || hasOption ("--null-unit-tests");
}

std::vector<std::string> PluginCommandLine::getArguments()
{
    return programArguments();
}

void PluginCommandLine::setPluginArguments (std::vector<std::string> arguments)
{
    givenArguments() = std::move (arguments);
}
