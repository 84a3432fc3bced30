// Mutants of the text files the programs read from outside, each through the product's own
// entry point in a child process of its own, under bounds on its time and memory: the
// global settings file (read, its preset, theme and range lists loaded, then written again), a
// snapshot file (imported into an engine's panel) and the update service's answer.
// None may crash, run past its bound or exhaust its memory. Beside the mutants, the kept hostile
// cases: nesting deeper than the parsers can descend, values of millions of entities, elements of
// 200000 attributes.
// The mutants are the same on every run (fixed seeds); a failure names the mutant's number and
// what was done to its seed, which is enough to make it again.
// The preset and theme files the user imports go through the manager's Import in an editor, so
// only where there is a display (under xvfb-run), seeded by the manager's own Export.

#include "engine/Loudness.h"
#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessPresetStore.h"
#include "engine/LoudnessSnapshotFiles.h"
#include "engine/LoudnessSnapshots.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/presets/LoudnessPresetManagerHolder.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/PluginSettingsDocument.h"
#include "update/LoudnessUpdateFeed.h"

#include "AsStandaloneProgram.h"
#include "MessageDispatch.h"
#include "ProcessMemoryBound.h"
#include "ScopedPresetRules.h"
#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr std::uint32_t firstSeed = 20261229;
// Generous: the largest case reads in well under a second; the old quadratic reads took minutes.
constexpr int hangSeconds = 60;
constexpr std::size_t memoryBound = std::size_t { 8 } << 30;

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// Text damage and hostile writing: bits flipped, bytes set to the characters the formats are
// built of, cuts, spans dropped and repeated, runs of brackets, elements and entities inserted.
class TextMutator
{
public:
    explicit TextMutator (std::uint32_t seed) : random (seed) {}

    juce::MemoryBlock mutate (juce::MemoryBlock file, std::string& description)
    {
        const int count = 1 + static_cast<int> (below (3));
        for (int i = 0; i < count && file.getSize() > 0; ++i)
            mutateOnce (file, description);
        return file;
    }

private:
    void mutateOnce (juce::MemoryBlock& file, std::string& description)
    {
        static const char structural[] = "<>\"'&;{}[],:/\\=#x0";
        static const char* const runs[] = { "[", "{\"a\":", "<a>", "&quot;", "&#x263A;", "&lt;a&gt;", " a0=\"1\"", "&" };
        auto* bytes = static_cast<char*> (file.getData());
        const auto at = below (file.getSize());

        switch (below (7))
        {
            case 0:
                bytes[at] = static_cast<char> (bytes[at] ^ (1 << below (8)));
                description += "bit flip at " + std::to_string (at) + "; ";
                break;
            case 1:
                bytes[at] = structural[below (sizeof (structural) - 1)];
                description += "byte set at " + std::to_string (at) + "; ";
                break;
            case 2:
                file.setSize (at);
                description += "cut at " + std::to_string (at) + "; ";
                break;
            case 3:
            {
                const auto length = below (std::min<size_t> (file.getSize() - at, 4096)) + 1;
                file.removeSection (at, length);
                description += "dropped " + std::to_string (length) + " at " + std::to_string (at) + "; ";
                break;
            }
            case 4:
            {
                const auto length = below (std::min<size_t> (file.getSize() - at, 4096)) + 1;
                const juce::MemoryBlock span (bytes + at, length);
                file.insert (span.getData(), span.getSize(), below (file.getSize()));
                description += "repeated " + std::to_string (length) + " from " + std::to_string (at) + "; ";
                break;
            }
            default:
            {
                const std::string run = runs[below (std::size (runs))];
                const auto times = below (2) == 0 ? below (64) + 1 : below (300000) + 1;
                juce::MemoryOutputStream inserted;
                for (size_t t = 0; t < times; ++t)
                    inserted << run.c_str();
                file.insert (inserted.getData(), inserted.getDataSize(), at);
                description += std::to_string (times) + " x '" + run + "' at " + std::to_string (at) + "; ";
                break;
            }
        }
    }

    size_t below (size_t count) { return count == 0 ? 0 : std::uniform_int_distribution<size_t> (0, count - 1) (random); }

    std::mt19937 random;
};

enum class End
{
    done,
    crashed,
    hung,
    outOfMemory,
};

// The entry point in a child of its own, so that a crash or a runaway allocation is counted,
// not fatal to the test, and a hang is ended.
End runAlone (const std::function<void()>& entry, int& signalNumber)
{
    const pid_t child = fork();
    if (child == 0)
    {
        // The framework's assertions about the damaged text it is handed are no finding here.
        const int quiet = open ("/dev/null", O_WRONLY);
        dup2 (quiet, STDOUT_FILENO);
        dup2 (quiet, STDERR_FILENO);
        if (! boundProcessMemory (memoryBound))
            _exit (1);
        // Processor time bounds the work, not the clock: a loaded machine slows a child without
        // hanging it. The clock ends only a child that waits and never works.
        const rlimit processor { hangSeconds, hangSeconds + 5 };
        setrlimit (RLIMIT_CPU, &processor);
        alarm (hangSeconds * 10);
        entry();
        _exit (0);
    }

    int status = 0;
    if (child < 0 || waitpid (child, &status, 0) != child)
        return End::crashed;

    signalNumber = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    if (signalNumber == SIGALRM || signalNumber == SIGXCPU)
        return End::hung;
    if (WIFEXITED (status) && WEXITSTATUS (status) == memoryBoundExitCode)
        return End::outOfMemory;
    return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? End::done : End::crashed;
}

struct Parser
{
    const char* name;
    int mutants;
    juce::MemoryBlock seed;
    std::vector<std::pair<std::string, juce::MemoryBlock>> hostile;
    std::function<void (const juce::File&)> entry;
};

juce::String deepJson (int levels)
{
    return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels);
}

juce::String manyAttributes (const juce::String& tag, int count)
{
    juce::MemoryOutputStream text;
    text << "<" << tag;
    for (int i = 0; i < count; ++i)
        text << " a" << i << "=\"" << i << "\"";
    text << "/>";
    return text.toString();
}

// A document type whose entity the framework's parser expands anew at each reference, in an
// attribute of the root's child: 80 MB of expansion, minutes.
juce::String declaredEntity (const juce::String& root, const juce::String& child, int references)
{
    return "<!DOCTYPE " + root + " [ <!ENTITY e \"" + juce::String::repeatedString ("x", 80000000 / references) + "\"> ]><"
           + root + "><" + child + "=\"" + juce::String::repeatedString ("&e;", references) + "\"/></" + root + ">";
}

juce::String settingsWith (const juce::String& key, const juce::String& value)
{
    juce::StringPairArray values;
    values.set (key, value);
    return PluginSettingsDocument::toXmlText (values);
}

// The user's preset or theme manager in a real editor, doing what with its list: the window
// the user's Import and Export work in.
void withManager (PresetType type, const std::function<void (LoudnessPresetManager&)>& what)
{
    // A forked child shares the socket of its parent's message queue, which every earlier child
    // left bytes in until a post blocked: a message manager of its own gives it a queue of its own.
    juce::MessageManager::deleteInstance();
    juce::MessageManager::getInstance();

    const AsStandaloneProgram program;
    const ScopedPresetRules rules;
    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
    auto& gui = editor->getGui()->getStandard();
    gui.openPresetManager (type);
    what (gui.getPresetManager (type)->getManager());
    dispatch();
    if (auto* alert = juce::Component::getCurrentlyModalComponent())
        alert->exitModalState (0);
    dispatch();
}

// The user's Import of file into the manager's list, the chooser answering with it.
void importInto (LoudnessPresetManager& manager, const juce::File& file)
{
    manager.launchChooser = [file] (const juce::String&, const juce::String&, bool, std::function<void (const juce::File&)> done)
    { done (file); };
    manager.importFile();
}

// The factory entries and two of the user's own, exported as the user's Export writes them and
// imported back, which must add the user's two again (the factory entries are the factory's);
// empty when either failed (a child of its own does it, so the test's process opens no window).
juce::MemoryBlock exported (PresetType type, const juce::File& file)
{
    int signalNumber = 0;
    const auto end = runAlone ([type, file]
                               {
                                   withManager (type, [type, file] (LoudnessPresetManager& manager)
                                                {
                                                    auto list = LoudnessPresetStore::instance().getList (type).clone();
                                                    for (const auto* name : { "Mine & \"quoted\"", "Second \xe2\x98\xba" })
                                                        list.append (manager.entryFromParameters (juce::CharPointer_UTF8 (name), true,
                                                                                                  type == PRESET_TYPE_THEME));
                                                    LoudnessPresetStore::instance().setList (type, list);
                                                    manager.commitList();

                                                    const int rows = manager.getNumRows();
                                                    manager.getList().selectRangeOfRows (0, rows);
                                                    manager.exportTo (file, manager.selectedEntries());
                                                    importInto (manager, file);
                                                    if (manager.getNumRows() != rows + 2)
                                                        _exit (1);
                                                });
                               },
                               signalNumber);
    juce::MemoryBlock bytes;
    if (end == End::done)
        file.loadFileAsData (bytes);
    return bytes;
}

std::vector<Parser> parsers (const ScopedTempFolder& scratch)
{
    // The global settings as the product writes them: its factory lists and a default preset.
    const auto settingsSeed = scratch.file ("seed.settings");
    {
        PluginGlobalsStore store (settingsSeed, "ZEL-fuzz-" + scratch.get().getFileName());
        LoudnessGlobals globals (nullptr, store);
        globals.synchroniseMode2();
        globals.setDefaultPreset (juce::JSON::parse (R"({ "name": "Mine & \"quoted\"", "parametersFloat": { "dryWet": 40 } })"));
    }
    juce::MemoryBlock settings;
    settingsSeed.loadFileAsData (settings);

    const auto snapshotSeed = scratch.file ("seed.snapshot");
    {
        LoudnessSnapshots snapshots;
        snapshots.resize (2);
        std::vector<std::int32_t> bins (9002);
        for (size_t b = 0; b < bins.size(); ++b)
            bins[b] = static_cast<std::int32_t> (b * 7919 % 100003);
        snapshots.setChannelBuckets (0, 0, static_cast<int> (bins.size()), bins.data(), true);
        snapshots.setChannelBuckets (0, 1, static_cast<int> (bins.size()), bins.data(), true);
        EXPECT_TRUE (LoudnessSnapshotFiles::writeFile (snapshots, 0, snapshotSeed).wasOk());
    }
    juce::MemoryBlock snapshot;
    snapshotSeed.loadFileAsData (snapshot);

    const auto feed = bytesOf (R"({ "projects": [
        { "name": "Vantorin", "version": "6.2.0", "download": "https://www.zelsoftware.example/vantorin/" },
        { "name": "Brelmar", "version": "2.10.1", "download": "https://www.zelsoftware.example/brelmar/?os=linux#notes" } ] })");

    const auto lockName = "ZEL-fuzz-" + scratch.get().getFileName();

    const auto engine = std::make_shared<Loudness>();
    engine->prepareStereo (48000.0);

    std::vector<Parser> all {
        // A settings mutant loads every list of the product and writes the file: the slowest.
        { "global settings",
          120,
          settings,
          {
              { "deep file", bytesOf ("<PROPERTIES>" + juce::String::repeatedString ("<VALUE name=\"presets\">", 100000)) },
              { "deep preset list", bytesOf (settingsWith ("presets", deepJson (100000))) },
              { "deep theme list", bytesOf (settingsWith ("themes", deepJson (100000))) },
              { "deep default preset", bytesOf (settingsWith ("defaultPreset", "{\"a\":" + deepJson (100000))) },
              { "deep range list", bytesOf (settingsWith ("source", deepJson (100000))) },
              { "deep XML in an unknown key",
                bytesOf ("<PROPERTIES><VALUE name=\"unknownKey\" val=\"" + juce::String::repeatedString ("&lt;a&gt;", 100000)
                         + "\"/></PROPERTIES>") },
              { "deep behind a value cut from a broken tag",
                bytesOf ("<PROPERTIES><VALUE name=\"k\" { val=\"&amp;</X>\"/>" + juce::String::repeatedString ("<a>", 100000)) },
              { "millions of entities", bytesOf (settingsWith ("presets", juce::String::repeatedString ("\"", 2000000))) },
              { "200000 attributes", bytesOf ("<PROPERTIES>" + manyAttributes ("VALUE", 200000) + "</PROPERTIES>") },
              { "a declared entity referenced 8000 times", bytesOf (declaredEntity ("PROPERTIES", "VALUE name=\"k\" val", 8000)) },
          },
          [lockName] (const juce::File& file)
          {
              PluginGlobalsStore store (file, lockName);
              LoudnessGlobals globals (nullptr, store);
              globals.synchroniseMode2();
              globals.setDefaultPreset (juce::JSON::parse (R"({ "name": "after", "parametersFloat": { "dryWet": 41 } })"));
          } },
        // Mutants 28 and 253 nest some hundred thousand elements inside a value made text by an
        // earlier error.
        { "snapshot file",
          300,
          snapshot,
          {
              { "deep", bytesOf ("<Snapshots>" + juce::String::repeatedString ("<Source>", 100000)) },
              { "200000 attributes", bytesOf (manyAttributes ("Snapshots", 200000)) },
              { "millions of entities", bytesOf ("<Snapshots a=\"" + juce::String::repeatedString ("&quot;", 2000000) + "\"/>") },
              { "millions of entities behind a broken reference",
                bytesOf ("<Snapshots a=\"&#x\" " + juce::String::repeatedString ("&quot;", 2000000) + "\"/>") },
              // Fewer references than the bound on a snapshot's entities.
              { "a declared entity referenced 4000 times", bytesOf (declaredEntity ("Snapshots", "Source a", 4000)) },
          },
          // Into the panel without a switch, which posts nothing to the message queue that the
          // children share with this process.
          [engine] (const juce::File& file) { engine->importSnapshotFile (1, file); } },
        { "update feed",
          300,
          feed,
          {
              { "deep", bytesOf (deepJson (100000)) },
              { "deep projects", bytesOf ("{\"projects\":" + deepJson (100000) + "}") },
              { "deep objects", bytesOf (juce::String::repeatedString ("{\"a\":", 100000)) },
          },
          [] (const juce::File& file) { LoudnessUpdateFeed::parseFeed (file.loadFileAsString()); } },
    };

    // The preset and theme files the user imports: each mutant through the manager's Import in
    // an editor of its own, as slow as a start of the editor, so fewer of them.
    if (hasDisplay())
    {
        const auto entries = [] (int count, const juce::String& name)
        {
            juce::MemoryOutputStream text;
            text << "[";
            for (int i = 0; i < count; ++i)
                text << (i > 0 ? "," : "") << "{\"name\":\"" << name << "\",\"parametersFloat\":{\"dryWet\":" << i << "}}";
            text << "]";
            return text.toString();
        };
        const std::vector<std::pair<std::string, juce::MemoryBlock>> importHostile {
            { "deep", bytesOf (deepJson (100000)) },
            { "deep entry", bytesOf ("[{\"name\":\"x\",\"parametersFloat\":" + juce::String::repeatedString ("{\"a\":", 100000) + "}]") },
            { "100000 entries", bytesOf (entries (100000, "e")) },
            { "a name of 4 MB", bytesOf (entries (1, juce::String::repeatedString ("n", 4 << 20))) },
            { "millions of escapes", bytesOf (entries (1, juce::String::repeatedString ("\\u263A", 1000000))) },
        };

        for (const auto& [type, name, seedName] : { std::tuple { PRESET_TYPE_PRESET, "preset import", "seed.preset" },
                                                    std::tuple { PRESET_TYPE_THEME, "theme import", "seed.theme" } })
        {
            const auto seed = exported (type, scratch.file (seedName));
            EXPECT_GT (seed.getSize(), 1000u) << name << ": no exported file to start from";
            all.push_back ({ name, 40, seed, importHostile, [type = type] (const juce::File& file)
                             { withManager (type, [&file] (LoudnessPresetManager& manager) { importInto (manager, file); }); } });
        }
    }

    return all;
}
} // namespace

// Without the bound a reader that allocates what a damaged length claims passes every case here
// and takes the machine's memory in the next run. Neither block is touched, so that a bound that
// does not hold costs no memory either.
TEST (LoudnessOutsideTextFuzz, TheChildsMemoryBoundEndsOnlyAnAllocationBeyondIt)
{
    static char* volatile kept = nullptr;
    const auto allocate = [] (std::size_t bytes)
    {
        return [bytes]
        {
            kept = new char[bytes];
            delete[] kept;
        };
    };

    int signalNumber = 0;
    EXPECT_EQ (runAlone (allocate (std::size_t { 1 } << 30), signalNumber), End::done);
    EXPECT_NE (runAlone (allocate (memoryBound + (std::size_t { 1 } << 30)), signalNumber), End::done);
}

TEST (LoudnessOutsideTextFuzz, MutantsAndHostileFilesNeverCrashHangOrExhaustMemory)
{
    const ScopedTempFolder scratch ("zel-outside-text-fuzz");
    const auto input = scratch.file ("input");
    std::vector<std::string> failures;

    for (const auto& parser : parsers (scratch))
    {
        std::map<std::string, int> ends;
        const auto tryOne = [&] (const juce::MemoryBlock& bytes, const std::string& what)
        {
            if (! input.replaceWithData (bytes.getData(), bytes.getSize()))
                input.deleteFile();

            int signalNumber = 0;
            const auto end = runAlone ([&] { parser.entry (input); }, signalNumber);
            for (const auto& copy : scratch.get().findChildFiles (juce::File::findFiles, false, "input.damaged-*"))
                copy.deleteFile();
            const char* name = end == End::done          ? "done"
                               : end == End::hung        ? "hung"
                               : end == End::outOfMemory ? "out of memory"
                                                         : "crashed";
            ++ends[name];
            if (end != End::done)
                failures.push_back (std::string (parser.name) + ", " + what + ": " + name
                                    + (signalNumber != 0 ? " (signal " + std::to_string (signalNumber) + ")" : std::string()));
        };

        for (const auto& [what, bytes] : parser.hostile)
            tryOne (bytes, what);

        for (int i = 0; i < parser.mutants; ++i)
        {
            std::string description;
            TextMutator mutator (firstSeed + static_cast<std::uint32_t> (i));
            const auto mutant = mutator.mutate (parser.seed, description);
            tryOne (mutant, "mutant " + std::to_string (i) + " (" + description + ")");
        }

        std::cout << parser.name << ": " << parser.hostile.size() << " hostile cases and " << parser.mutants << " mutants;";
        for (const auto& [end, count] : ends)
            std::cout << " " << end << " " << count;
        std::cout << "\n";
    }

    for (const auto* folder : { "/tmp", "/var/tmp" })
        juce::File (folder).getChildFile ("ZEL-fuzz-" + scratch.get().getFileName()).deleteFile();

    EXPECT_TRUE (failures.empty()) << failures.size() << " cases failed; the first:\n" << (failures.empty() ? "" : failures.front());
    for (size_t i = 1; i < std::min<size_t> (failures.size(), 20); ++i)
        ADD_FAILURE() << failures[i];
}
