// Folders depend downward: every #include "folder/..." under modules/ names a folder that its
// own folder may include. The table below is the whole direction, folder by folder; a folder that
// is not in it fails the test until it is placed.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// "module/folder" -> the folders its files may include besides their own, never one above it:
//   zel_loudness: capture -> gui -> processor -> ara -> audiofile, update -> settings -> engine
//                 -> params -> dsp; filecheck -> dsp; the self-test folders stand on all of them.
//   zel_common:   standalone -> gui -> processor, settings -> params -> util; dsp, update -> util;
//                 the self-test harness stands on all of them.
//   zel_loudness includes zel_common, never the reverse; its engine and dsp see none of the
//   common GUI, processor and program folders. The ARA targets keep parameter stores of their
//   own and give them the common processor's declared ranges.
const std::map<std::string, std::set<std::string>>& allowedIncludes()
{
    static const std::set<std::string> commonBase { "zel_common/params", "zel_common/util" };
    static const std::set<std::string> commonNoGui { "zel_common/dsp", "zel_common/params", "zel_common/settings",
                                                     "zel_common/util" };
    static const std::set<std::string> commonGui { "zel_common/dsp", "zel_common/gui", "zel_common/params",
                                                   "zel_common/settings", "zel_common/util" };
    static const std::set<std::string> commonAll { "zel_common/dsp", "zel_common/gui", "zel_common/params",
                                                   "zel_common/processor", "zel_common/settings",
                                                   "zel_common/standalone", "zel_common/update", "zel_common/util" };

    const auto with = [] (std::set<std::string> folders, const std::set<std::string>& more)
    {
        folders.insert (more.begin(), more.end());
        return folders;
    };

    static const std::map<std::string, std::set<std::string>> table {
        { "zel_common/util", {} },
        { "zel_common/dsp", { "zel_common/util" } },
        { "zel_common/update", { "zel_common/util" } },
        { "zel_common/params", { "zel_common/util" } },
        { "zel_common/settings", commonBase },
        { "zel_common/processor", commonBase },
        { "zel_common/gui", { "zel_common/params", "zel_common/processor", "zel_common/settings", "zel_common/util" } },
        { "zel_common/standalone", { "zel_common/dsp", "zel_common/gui", "zel_common/params", "zel_common/processor",
                                     "zel_common/settings", "zel_common/util" } },
        { "zel_common/PluginTests", commonAll },

        { "zel_loudness/dsp", with ({}, commonBase) },
        { "zel_loudness/params", with ({ "zel_loudness/dsp" }, commonBase) },
        { "zel_loudness/engine", with ({ "zel_loudness/dsp", "zel_loudness/params" }, commonNoGui) },
        { "zel_loudness/filecheck", with ({ "zel_loudness/dsp" }, with ({ "zel_common/standalone" }, commonGui)) },
        { "zel_loudness/settings", with ({ "zel_loudness/dsp", "zel_loudness/engine", "zel_loudness/params" }, commonGui) },
        { "zel_loudness/audiofile", with ({ "zel_loudness/dsp", "zel_loudness/engine", "zel_loudness/params",
                                            "zel_loudness/settings" },
                                          commonGui) },
        { "zel_loudness/update", with ({ "zel_loudness/audiofile", "zel_loudness/dsp", "zel_loudness/engine",
                                         "zel_loudness/params", "zel_loudness/settings", "zel_common/update" },
                                       commonGui) },
        { "zel_loudness/ara", with ({ "zel_loudness/audiofile", "zel_loudness/dsp", "zel_loudness/engine",
                                      "zel_loudness/params", "zel_loudness/settings", "zel_common/processor" },
                                    commonGui) },
        { "zel_loudness/processor", with ({ "zel_loudness/ara", "zel_loudness/audiofile", "zel_loudness/dsp",
                                            "zel_loudness/engine", "zel_loudness/params", "zel_loudness/settings" },
                                          with ({ "zel_common/processor", "zel_common/standalone" }, commonNoGui)) },
        { "zel_loudness/gui", with ({ "zel_loudness/ara", "zel_loudness/audiofile", "zel_loudness/dsp",
                                      "zel_loudness/engine", "zel_loudness/filecheck", "zel_loudness/params",
                                      "zel_loudness/processor", "zel_loudness/settings", "zel_loudness/update" },
                                    commonAll) },
        { "zel_loudness/capture", with ({ "zel_loudness/ara", "zel_loudness/audiofile", "zel_loudness/dsp",
                                          "zel_loudness/engine", "zel_loudness/filecheck", "zel_loudness/gui",
                                          "zel_loudness/params", "zel_loudness/processor", "zel_loudness/settings",
                                          "zel_loudness/update" },
                                        commonAll) },
        { "zel_loudness/LoudnessTest", with ({ "zel_loudness/audiofile", "zel_loudness/capture",
                                               "zel_loudness/dsp", "zel_loudness/engine", "zel_loudness/filecheck",
                                               "zel_loudness/gui", "zel_loudness/params", "zel_loudness/processor",
                                               "zel_loudness/settings", "zel_loudness/update" },
                                             with ({ "zel_common/PluginTests" }, commonAll)) },
        { "zel_loudness/LoudnessARATest", with ({ "zel_loudness/LoudnessTest", "zel_loudness/ara",
                                                  "zel_loudness/audiofile", "zel_loudness/capture", "zel_loudness/dsp",
                                                  "zel_loudness/engine", "zel_loudness/filecheck", "zel_loudness/gui",
                                                  "zel_loudness/params", "zel_loudness/processor",
                                                  "zel_loudness/settings", "zel_loudness/update" },
                                                with ({ "zel_common/PluginTests" }, commonAll)) },
    };
    return table;
}

struct Crossing
{
    std::string file, header, fromFolder, toFolder;
};

// Above this source file (its name may be relative to the build folder) or above the working
// folder (the build tree lies inside the checkout).
juce::File modulesFolder()
{
    const auto working = juce::File::getCurrentWorkingDirectory();

    for (const auto& start : { working.getChildFile (__FILE__).getParentDirectory(), working })
        for (auto folder = start; ! folder.isRoot(); folder = folder.getParentDirectory())
            if (folder.getChildFile ("modules/zel_loudness/CMakeLists.txt").existsAsFile())
                return folder.getChildFile ("modules");

    return {};
}

// The quoted includes of a source file that name a folder ("folder/File.h").
std::vector<std::string> folderIncludes (const juce::File& file)
{
    std::vector<std::string> includes;
    juce::StringArray lines;
    file.readLines (lines);

    for (auto line : lines)
    {
        line = line.trimStart();
        if (! line.startsWith ("#"))
            continue;

        line = line.substring (1).trimStart();
        if (! line.startsWith ("include"))
            continue;

        const auto quoted = line.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        if (quoted.containsChar ('/') && ! quoted.startsWith ("."))
            includes.push_back (quoted.toStdString());
    }

    return includes;
}

// Where the compiler finds an include: the module's own folder first, then, for zel_loudness,
// zel_common's. Empty for a header of neither (the framework's, generated data).
std::string resolveModule (const juce::File& modules, const std::string& module, const std::string& header)
{
    for (const auto* candidate : { "zel_loudness", "zel_common" })
    {
        if (module == "zel_common" && std::string (candidate) == "zel_loudness")
        {
            // zel_common cannot see zel_loudness; a zel_loudness header it names is a crossing.
            if (! modules.getChildFile ("zel_common").getChildFile (header).existsAsFile()
                && modules.getChildFile (candidate).getChildFile (header).existsAsFile())
                return candidate;
            continue;
        }

        if (modules.getChildFile (candidate).getChildFile (header).existsAsFile())
            return candidate;
    }

    return {};
}

struct Scan
{
    std::vector<Crossing> crossings;
    std::set<std::string> unplacedFolders;
    int filesRead = 0;
};

Scan scanModules (const juce::File& modules)
{
    Scan scan;
    const auto& table = allowedIncludes();

    for (const auto& entry : juce::RangedDirectoryIterator (modules, true, "*.h;*.cpp", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto relative = file.getRelativePathFrom (modules).replaceCharacter ('\\', '/');
        const auto parts = juce::StringArray::fromTokens (relative, "/", "");
        if (parts.size() < 3)
            continue;

        const auto module = parts[0].toStdString();
        const auto folder = module + "/" + parts[1].toStdString();
        ++scan.filesRead;

        const auto allowed = table.find (folder);
        if (allowed == table.end())
        {
            scan.unplacedFolders.insert (folder);
            continue;
        }

        for (const auto& header : folderIncludes (file))
        {
            const auto target = resolveModule (modules, module, header);
            if (target.empty())
                continue;

            const auto toFolder = target + "/" + header.substr (0, header.find ('/'));
            if (toFolder != folder && allowed->second.count (toFolder) == 0)
                scan.crossings.push_back ({ relative.toStdString(), header, folder, toFolder });
        }
    }

    return scan;
}
} // namespace

TEST (ModuleIncludeDirection, EveryFolderIncludesOnlyDownward)
{
    const auto modules = modulesFolder();
    ASSERT_TRUE (modules.isDirectory()) << "no modules folder above " << __FILE__;

    const auto scan = scanModules (modules);
    ASSERT_GT (scan.filesRead, 100);

    for (const auto& folder : scan.unplacedFolders)
        ADD_FAILURE() << folder << " is not in the include-direction table";

    for (const auto& crossing : scan.crossings)
        ADD_FAILURE() << crossing.file << " includes \"" << crossing.header << "\": " << crossing.fromFolder
                      << " may not include from " << crossing.toFolder;
}

TEST (ModuleIncludeDirection, TableIsADirection)
{
    // No folder reaches itself through the table, and zel_common never reaches zel_loudness.
    const auto& table = allowedIncludes();

    for (const auto& [start, direct] : table)
    {
        SCOPED_TRACE (start);
        std::set<std::string> reached;
        std::vector<std::string> open (direct.begin(), direct.end());

        while (! open.empty())
        {
            const auto folder = open.back();
            open.pop_back();
            if (! reached.insert (folder).second)
                continue;

            const auto next = table.find (folder);
            ASSERT_NE (next, table.end()) << folder << " is named but not placed";
            open.insert (open.end(), next->second.begin(), next->second.end());
        }

        EXPECT_EQ (reached.count (start), 0u);
        if (start.rfind ("zel_common/", 0) == 0)
        {
            for (const auto& folder : reached)
                EXPECT_NE (folder.rfind ("zel_loudness/", 0), 0u) << folder;
        }
    }
}
