#pragma once

// The file check without a window: measures the files named on the command line against one
// profile, writes the JSON report (to a file or standard output) and the optional CSV and HTML
// reports, and ends with an exit code a script can test: 0 within the selected limits (or no
// limits), 1 outside or not evaluated, 2 invalid input, an incomplete measurement or a report
// that could not be written.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>

class LoudnessFileCheckCli
{
public:
    // A list of paths this long holds hundreds of thousands of them; a larger file, or anything
    // but a regular file, is no list.
    static constexpr std::size_t maxInputListBytes = 16 * 1024 * 1024;

    // False, leaving exitCode untouched, when no input option is present.
    static bool handleCommandLine (const juce::ArgumentList& args, int& exitCode);
    // A report option without a path, or one naming an input, the input list or another report
    // of the run, is invalid input. SIGTERM or SIGINT (PluginTerminationSignal) stops the
    // measuring within a block and ends the run with 128 + the signal, writing no report.
    static int run (const juce::ArgumentList& args);

    // The values of every occurrence of the repeated option, then the paths of the JSON file
    // named by jsonOption; each path once.
    static juce::StringArray collectOptionValues (const juce::ArgumentList& args, const juce::String& option,
                                                  const juce::String& jsonOption);
    static void addPathsFromJson (juce::StringArray& paths, const juce::File& jsonFile);

    // An option's value as a file: absolute when it starts with "/" or "~", otherwise relative to
    // the current working folder.
    static juce::File resolveOptionPath (const juce::ArgumentList& args, const juce::String& option);
    static juce::File resolvePath (const juce::String& path);

    // Writes the text to the option's path, or to standard output when the option is absent.
    // Files are written as PluginSafeFile writes them: never over anything but a regular file,
    // and a failed write leaves the old file.
    static bool writeTextFile (const juce::ArgumentList& args, const juce::String& option,
                               const juce::String& description, const juce::String& text);
    // Writes the document only when the option is present.
    static bool writeReportOption (const juce::ArgumentList& args, const juce::String& option,
                                   const std::function<juce::String()>& document);
    static void writeConsole (const juce::String& text, bool toStandardError);
};
