#include "filecheck/LoudnessFileCheckCli.h"

#include "filecheck/LoudnessFileCheck.h"
#include "filecheck/LoudnessFileCheckPool.h"
#include "util/PluginThreadCount.h"

#include <cstdio>

namespace
{
const juce::String fileOption ("--check-file");
const juce::String inputsOption ("--check-inputs");
const juce::String targetOption ("--check-target");
const juce::String jsonOption ("--check-json");
const juce::String csvOption ("--check-csv");
const juce::String htmlOption ("--check-html");

juce::String optionName (const juce::ArgumentList::Argument& argument)
{
    return argument.text.upToFirstOccurrenceOf ("=", false, false);
}

// The text after the "=" of the first argument naming the option exactly.
juce::String optionValue (const juce::ArgumentList& args, const juce::String& option)
{
    for (const auto& argument : args.arguments)
        if (optionName (argument) == option)
            return argument.text.fromFirstOccurrenceOf ("=", false, false);
    return {};
}

bool hasOption (const juce::ArgumentList& args, const juce::String& option)
{
    for (const auto& argument : args.arguments)
        if (optionName (argument) == option)
            return true;
    return false;
}

bool isNonEmptyArrayOfPaths (const juce::var& value)
{
    const auto* items = value.getArray();
    if (items == nullptr || items->isEmpty())
        return false;

    for (const auto& item : *items)
        if (! item.isString() || item.toString().trim().isEmpty())
            return false;
    return true;
}

bool writeDocument (const juce::File& file, const juce::String& text)
{
    return file.replaceWithText (text, false, false, "\r\n");
}
} // namespace

bool LoudnessFileCheckCli::handleCommandLine (const juce::ArgumentList& args, int& exitCode)
{
    if (! hasOption (args, fileOption) && ! hasOption (args, inputsOption))
        return false;

    exitCode = run (args);
    return true;
}

int LoudnessFileCheckCli::run (const juce::ArgumentList& args)
{
    using namespace LoudnessFileCheck;

    if (hasOption (args, inputsOption))
    {
        const auto document = juce::JSON::parse (resolveOptionPath (args, inputsOption).loadFileAsString());
        if (! isNonEmptyArrayOfPaths (document))
        {
            writeConsole ("--check-inputs requires a nonempty JSON array of file paths.\n", true);
            return 2;
        }
    }

    const auto profiles = loadProfiles();
    const auto targetId = hasOption (args, targetOption) ? optionValue (args, targetOption) : juce::String ("measure-only");
    const Profile* profile = nullptr;
    for (const auto& candidate : profiles)
    {
        if (candidate.id == targetId)
        {
            profile = &candidate;
            break;
        }
    }

    if (profile == nullptr)
    {
        writeConsole ("Unknown file-check target: " + targetId + "\n", true);
        return 2;
    }

    const auto inputs = collectOptionValues (args, fileOption, inputsOption);
    if (inputs.isEmpty())
    {
        writeConsole ("No input files were supplied.\n", true);
        return 2;
    }

    juce::Array<juce::File> inputFiles;
    for (const auto& input : inputs)
        inputFiles.add (resolvePath (input));

    for (const auto& reportOption : { jsonOption, csvOption, htmlOption })
    {
        if (! hasOption (args, reportOption))
            continue;

        const auto report = resolveOptionPath (args, reportOption);
        for (const auto& input : inputFiles)
        {
            if (isSameFile (report, input))
            {
                writeConsole ("A report cannot overwrite an input audio file.\n", true);
                return 2;
            }
        }
    }

    const auto results = LoudnessFileCheckPool::measureAll (inputFiles, PluginThreadCount::available());
    int code = 0;
    for (const auto& result : results)
    {
        if (result.state != ScanState::Complete)
            code = 2;
        else if (code == 0 && result.summarize (*profile) != Status::WithinRange && ! profile->limits.empty())
            code = 1;
    }

    const auto jsonText = juce::JSON::toString (json (results, *profile), false, 15);
    if (! writeTextFile (args, jsonOption, "file-check JSON", jsonText))
        code = 2;

    if (! writeReportOption (args, csvOption, [&] { return writeCsvReport (results, *profile); }))
        code = 2;

    if (! writeReportOption (args, htmlOption, [&] { return html (results, *profile); }))
        code = 2;

    return code;
}

juce::StringArray LoudnessFileCheckCli::collectOptionValues (const juce::ArgumentList& args, const juce::String& option,
                                                             const juce::String& jsonFileOption)
{
    juce::StringArray paths;
    for (const auto& argument : args.arguments)
    {
        if (optionName (argument) != option)
            continue;

        const auto value = argument.text.fromFirstOccurrenceOf ("=", false, false);
        if (value.isNotEmpty())
            paths.addIfNotAlreadyThere (value);
    }

    if (hasOption (args, jsonFileOption))
        addPathsFromJson (paths, resolveOptionPath (args, jsonFileOption));

    return paths;
}

void LoudnessFileCheckCli::addPathsFromJson (juce::StringArray& paths, const juce::File& jsonFile)
{
    juce::var document;
    if (juce::JSON::parse (jsonFile.loadFileAsString(), document).failed())
        return;

    if (const auto* items = document.getArray())
    {
        for (const auto& item : *items)
            if (item.isString())
                paths.addIfNotAlreadyThere (item.toString());
    }
    else if (auto* object = document.getDynamicObject())
    {
        for (const auto& property : object->getProperties())
            paths.addIfNotAlreadyThere (property.name.toString());
    }
}

juce::File LoudnessFileCheckCli::resolveOptionPath (const juce::ArgumentList& args, const juce::String& option)
{
    return resolvePath (optionValue (args, option));
}

juce::File LoudnessFileCheckCli::resolvePath (const juce::String& path)
{
    if (path.startsWith ("/") || path.startsWith ("~"))
        return juce::File (path);
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool LoudnessFileCheckCli::writeTextFile (const juce::ArgumentList& args, const juce::String& option,
                                          const juce::String& description, const juce::String& text)
{
    if (! hasOption (args, option))
    {
        writeConsole (text, false);
        return true;
    }

    const auto file = resolveOptionPath (args, option);
    file.getParentDirectory().createDirectory();
    if (writeDocument (file, text))
        return true;

    writeConsole ("Failed to write " + description + ": " + file.getFullPathName() + "\n", true);
    return false;
}

bool LoudnessFileCheckCli::writeReportOption (const juce::ArgumentList& args, const juce::String& option,
                                              const std::function<juce::String()>& document)
{
    if (! hasOption (args, option))
        return true;

    const auto file = resolveOptionPath (args, option);
    if (file.getParentDirectory().createDirectory().wasOk() && writeDocument (file, document()))
        return true;

    writeConsole ("Could not write report: " + file.getFullPathName() + "\n", true);
    return false;
}

void LoudnessFileCheckCli::writeConsole (const juce::String& text, bool toStandardError)
{
    auto* stream = toStandardError ? stderr : stdout;
    std::fputs (text.toRawUTF8(), stream);
    std::fflush (stream);
}
