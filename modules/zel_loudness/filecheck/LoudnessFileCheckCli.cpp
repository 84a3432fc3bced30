/*
 * Runs the file check from the command line: it gathers input paths from repeated options and a
 * JSON list, picks a profile by id, measures the files, writes the reports and turns the outcome
 * into an exit code. handleCommandLine() is the gate and run() does the work, testing the report
 * options, the list, the target and the report paths before it measures anything. The unnamed
 * namespace holds stateless helpers that search the argument texts afresh on each call. Paths are
 * strings up to the point where resolvePath() turns them into files, and the dialog uses that same
 * function.
 */
#include "filecheck/LoudnessFileCheckCli.h"

#include "filecheck/LoudnessFileCheck.h"
#include "filecheck/LoudnessFileCheckPool.h"
#include "standalone/PluginTerminationSignal.h"
#include "util/PluginNestingLimit.h"
#include "util/PluginSafeFile.h"
#include "util/PluginThreadCount.h"
#include "util/PluginUserPath.h"

#include <cstdio>
#include <unordered_set>

namespace
{
const juce::String fileOption ("--check-file");
const juce::String inputsOption ("--check-inputs");
const juce::String targetOption ("--check-target");
const juce::String jsonOption ("--check-json");
const juce::String csvOption ("--check-csv");
const juce::String htmlOption ("--check-html");

// An argument without "=" comes back whole, so a bare "--check-json" still counts as naming the
// option.
juce::String optionName (const juce::ArgumentList::Argument& argument)
{
    return argument.text.upToFirstOccurrenceOf ("=", false, false);
}

// The text after the "=" of the first argument naming the option exactly.
juce::String optionValue (const juce::ArgumentList& args, const juce::String& option)
{
    // Cutting at the first "=" keeps later ones: "--check-json=a=b.json" gives "a=b.json". An
    // absent option, a bare one and one ending in "=" all give an empty text, so callers that must
    // tell them apart ask hasOption() as well.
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

// One bad entry rejects the whole list: ["a.wav", ""] fails. This is stricter than addPaths(),
// which skips entries that are not strings and also takes an object.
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
    return PluginSafeFile::writeText (file, text, "\r\n").wasOk();
}

// The list file, read once: a regular file within the cap, nested no deeper than the parser
// can safely descend. Anything else reads as no document.
juce::var readInputList (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // The order matters: the bytes exist only after a successful read, and the depth has to be
    // known before the recursive parser sees them. The void value returned on failure is neither
    // array nor object, so addPaths() adds nothing for it.
    if (PluginSafeFile::read (file, LoudnessFileCheckCli::maxInputListBytes, bytes) != PluginSafeFile::ReadStatus::ok
        || PluginNestingLimit::jsonTooDeep (static_cast<const char*> (bytes.getData()), bytes.getSize()))
        return {};

    juce::var document;
    if (juce::JSON::parse (bytes.toString(), document).failed())
        return {};
    return document;
}

// Adds path unless it is there already; seen makes the test constant-time, so a list of
// hundreds of thousands of paths costs no more than reading it.
void addOnce (juce::StringArray& paths, std::unordered_set<juce::String>& seen, const juce::String& path)
{
    // The set compares texts, not files: "a.wav" and "./a.wav" are two entries.
    if (seen.insert (path).second)
        paths.add (path);
}

// Takes an array of path strings or an object whose property names are the paths; the property
// values are ignored. Any other document adds nothing.
void addPaths (juce::StringArray& paths, std::unordered_set<juce::String>& seen, const juce::var& document)
{
    if (const auto* items = document.getArray())
    {
        for (const auto& item : *items)
            if (item.isString())
                addOnce (paths, seen, item.toString());
    }
    else if (auto* object = document.getDynamicObject())
    {
        for (const auto& property : object->getProperties())
            addOnce (paths, seen, property.name.toString());
    }
}

// The values of the repeated option, in order, each once.
void addOptionValues (juce::StringArray& paths, std::unordered_set<juce::String>& seen, const juce::ArgumentList& args,
                      const juce::String& option)
{
    for (const auto& argument : args.arguments)
    {
        if (optionName (argument) != option)
            continue;

        const auto value = argument.text.fromFirstOccurrenceOf ("=", false, false);
        // An empty value is skipped, so "--check-file=" alone gets past handleCommandLine() but
        // ends in run() with the message that no input files were supplied.
        if (value.isNotEmpty())
            addOnce (paths, seen, value);
    }
}

bool stopRequested()
{
    return PluginTerminationSignal::requestedSignal() != 0;
}
} // namespace

bool LoudnessFileCheckCli::handleCommandLine (const juce::ArgumentList& args, int& exitCode)
{
    // Only the two input options start the check; a target or report option by itself does not.
    if (! hasOption (args, fileOption) && ! hasOption (args, inputsOption))
        return false;

    exitCode = run (args);
    return true;
}

int LoudnessFileCheckCli::run (const juce::ArgumentList& args)
{
    using namespace LoudnessFileCheck;

    // A report option without a path would resolve to the working folder itself.
    for (const auto& reportOption : { jsonOption, csvOption, htmlOption })
    {
        // Both tests are needed, since optionValue() alone cannot tell a missing option, which is
        // fine, from one without a path.
        if (hasOption (args, reportOption) && optionValue (args, reportOption).isEmpty())
        {
            writeConsole (reportOption + " requires a path: " + reportOption + "=<path>\n", true);
            return 2;
        }
    }

    // Stays void when the option is absent, and addPaths() further down then has nothing to add.
    juce::var inputList;
    if (hasOption (args, inputsOption))
    {
        inputList = readInputList (resolveOptionPath (args, inputsOption));
        if (! isNonEmptyArrayOfPaths (inputList))
        {
            writeConsole ("--check-inputs requires a nonempty JSON array of file paths.\n", true);
            return 2;
        }
    }

    const auto profiles = loadProfiles();
    const auto targetId = hasOption (args, targetOption) ? optionValue (args, targetOption) : juce::String ("measure-only");
    // Points into profiles, which therefore has to stay alive and unchanged until the reports are
    // written.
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

    juce::StringArray inputs;
    {
        // One set spans both sources, so a path given by option and again in the list is taken
        // once, at its first place.
        std::unordered_set<juce::String> seen;
        addOptionValues (inputs, seen, args, fileOption);
        addPaths (inputs, seen, inputList);
    }

    if (inputs.isEmpty())
    {
        writeConsole ("No input files were supplied.\n", true);
        return 2;
    }

    // Duplicates were removed by text before this step, so two spellings of one file still make
    // two entries.
    juce::Array<juce::File> inputFiles;
    for (const auto& input : inputs)
        inputFiles.add (resolvePath (input));

    // Collects the report files accepted so far. Each new one is compared with those before it,
    // which covers each pair once: CSV against JSON, then HTML against both.
    juce::Array<juce::File> reports;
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

        if (hasOption (args, inputsOption) && isSameFile (report, resolveOptionPath (args, inputsOption)))
        {
            writeConsole ("A report cannot overwrite the --check-inputs list.\n", true);
            return 2;
        }

        for (const auto& other : reports)
        {
            if (isSameFile (report, other))
            {
                writeConsole ("Two reports cannot be written to the same file.\n", true);
                return 2;
            }
        }

        reports.add (report);
    }

    // A signal stops the run between blocks: no report, since none would be complete.
    const ProgressCallback keepGoing = [] (double) { return ! stopRequested(); };
    const auto results = LoudnessFileCheckPool::measureAll (inputFiles, PluginThreadCount::available(), keepGoing);

    // Tested before the results are judged; otherwise the files cut short by the signal would turn
    // the exit code into 2.
    if (stopRequested())
        return PluginTerminationSignal::exitCodeFor (PluginTerminationSignal::requestedSignal());

    // The code only rises. Results that are outside, failed, outside give 1, then 2, then still 2.
    // Without limits in the profile a complete file leaves it at 0, whatever summarize() returns.
    int code = 0;
    for (const auto& result : results)
    {
        if (result.state != ScanState::Complete)
            code = 2;
        else if (code == 0 && result.summarize (*profile) != Status::WithinRange && ! profile->limits.empty())
            code = 1;
    }

    // Reports are also written for failed or outside files. A report that cannot be written sets 2
    // but does not keep the next ones from being tried.
    const auto jsonText = juce::JSON::toString (json (results, *profile), false, 15);
    if (! writeTextFile (args, jsonOption, "file-check JSON", jsonText))
        code = 2;

    if (! writeReportOption (args, csvOption, [&] { return writeCsvReport (results, *profile); }))
        code = 2;

    if (! writeReportOption (args, htmlOption, [&] { return html (results, *profile); }))
        code = 2;

    return code;
}

// Follows the same steps as the input gathering in run(), for option names the caller chooses. A
// list that cannot be read adds nothing and is not reported here.
juce::StringArray LoudnessFileCheckCli::collectOptionValues (const juce::ArgumentList& args, const juce::String& option,
                                                             const juce::String& jsonFileOption)
{
    juce::StringArray paths;
    std::unordered_set<juce::String> seen;
    addOptionValues (paths, seen, args, option);

    if (hasOption (args, jsonFileOption))
        addPaths (paths, seen, readInputList (resolveOptionPath (args, jsonFileOption)));

    return paths;
}

void LoudnessFileCheckCli::addPathsFromJson (juce::StringArray& paths, const juce::File& jsonFile)
{
    // Seeded with the paths already present, so that the file adds none of them a second time.
    std::unordered_set<juce::String> seen (paths.begin(), paths.end());
    addPaths (paths, seen, readInputList (jsonFile));
}

// An empty value resolves to the working folder, so callers check for the option, and where needed
// its value, first.
juce::File LoudnessFileCheckCli::resolveOptionPath (const juce::ArgumentList& args, const juce::String& option)
{
    return resolvePath (optionValue (args, option));
}

juce::File LoudnessFileCheckCli::resolvePath (const juce::String& path)
{
    return resolveUserPath (path);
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
    // The result is not tested here; the write that follows decides whether the call succeeded.
    file.getParentDirectory().createDirectory();
    if (writeDocument (file, text))
        return true;

    writeConsole ("Failed to write " + description + ": " + file.getFullPathName() + "\n", true);
    return false;
}

// The document arrives as a function so that the report is built only once the option is present
// and its folder exists.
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
    // Flushed at once, so the text has left the C buffer before the caller goes on or the process
    // ends.
    std::fflush (stream);
}
