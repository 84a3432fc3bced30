// The shipped code carries no test switch: no file under modules/ outside the self-test folders
// (LoudnessARATest/, LoudnessTest/) and the self-test harness (zel_common/PluginTests/) includes
// from those folders or reads a "--test-fault" option, and no file under deliverables/ but the
// self-test wiring of the two self-test entries includes from them or from the harness. A fault of the product's own is shown by
// patching it in and rebuilding (tools/mutation-run), never by a switch a user's program carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

const std::regex selfTestInclude (R"(#\s*include\s*["<]([^">]*/)?(LoudnessARATest|LoudnessTest)/)");

bool inSelfTestFolder (const fs::path& relative)
{
    const auto path = relative.generic_string();
    for (const char* folder : { "zel_loudness/LoudnessARATest/", "zel_loudness/LoudnessTest/", "zel_common/PluginTests/" })
        if (path.rfind (folder, 0) == 0)
            return true;
    return false;
}

struct Seams
{
    int filesRead = 0;
    // "path:line: text" of each line that includes from a self-test folder or reads the fault option.
    std::vector<std::string> lines;
};

// The seams of the files under modules/ in the self-test folders, or of those outside them.
Seams seamsBelowModules (bool selfTestFolders)
{
    const auto modules = fs::path (ZEL_SOURCE_DIR) / "modules";
    Seams seams;
    for (const auto& entry : fs::recursive_directory_iterator (modules))
    {
        const auto relative = fs::relative (entry.path(), modules);
        if (! entry.is_regular_file() || inSelfTestFolder (relative) != selfTestFolders)
            continue;

        ++seams.filesRead;
        std::ifstream file (entry.path());
        std::string line;
        for (int number = 1; std::getline (file, line); ++number)
            if (std::regex_search (line, selfTestInclude) || line.find ("test-fault") != std::string::npos)
                seams.lines.push_back (relative.generic_string() + ":" + std::to_string (number) + ": " + line);
    }
    std::sort (seams.lines.begin(), seams.lines.end());
    return seams;
}

const std::regex harnessInclude (R"(#\s*include\s*["<]([^">]*/)?PluginTests/)");

// The deliverables are product too. Only the self-test wiring of the two entries the program
// offers reaches the harness: the editor's self-test run that "--unit-tests" opens, and the
// plug-in module's self-test entry for a test host.
const std::vector<std::string> deliverableSelfTestWiring { "LoudnessEditorWiring.cpp", "vst3/SelfTestEntry.cpp" };

// "path:line: text" of each line under deliverables/ that includes from the self-test folders or
// the harness, or reads the fault option; with wiring, those of the wiring files alone, else
// those of every other file.
Seams seamsBelowDeliverables (bool wiring)
{
    const auto deliverables = fs::path (ZEL_SOURCE_DIR) / "deliverables";
    Seams seams;
    for (const auto& entry : fs::recursive_directory_iterator (deliverables))
    {
        const auto relative = fs::relative (entry.path(), deliverables).generic_string();
        const bool isWiring = std::find (deliverableSelfTestWiring.begin(), deliverableSelfTestWiring.end(), relative)
                              != deliverableSelfTestWiring.end();
        if (! entry.is_regular_file() || isWiring != wiring)
            continue;

        ++seams.filesRead;
        std::ifstream file (entry.path());
        std::string line;
        for (int number = 1; std::getline (file, line); ++number)
            if (std::regex_search (line, selfTestInclude) || std::regex_search (line, harnessInclude)
                || line.find ("test-fault") != std::string::npos)
                seams.lines.push_back (relative + ":" + std::to_string (number) + ": " + line);
    }
    std::sort (seams.lines.begin(), seams.lines.end());
    return seams;
}

std::string joined (const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

TEST (ProductSource, NoFileOutsideTheSelfTestFoldersIncludesFromThemOrReadsTheFaultOption)
{
    const auto product = seamsBelowModules (false);
    ASSERT_GT (product.filesRead, 100) << "the product's sources were not found below " << ZEL_SOURCE_DIR;
    EXPECT_TRUE (product.lines.empty()) << joined (product.lines);

    // The self-test folders do both, so a pattern that matches nothing cannot pass the check above.
    const auto selfTests = seamsBelowModules (true);
    const auto found = [&] (const std::string& text)
    {
        for (const auto& line : selfTests.lines)
            if (line.find (text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE (found ("#include \"LoudnessARATest/")) << joined (selfTests.lines);
    EXPECT_TRUE (found ("\"--test-fault\"")) << joined (selfTests.lines);
}

TEST (ProductSource, NoDeliverableButTheSelfTestWiringReachesTheSelfTests)
{
    const auto product = seamsBelowDeliverables (false);
    ASSERT_GT (product.filesRead, 4) << "the deliverables were not found below " << ZEL_SOURCE_DIR;
    EXPECT_TRUE (product.lines.empty()) << joined (product.lines);

    // Each wiring file is there and reaches the harness, and only the harness: the pattern that
    // finds them finds any other file doing the same.
    const auto wiring = seamsBelowDeliverables (true);
    EXPECT_EQ (wiring.filesRead, static_cast<int> (deliverableSelfTestWiring.size()));
    for (const auto& name : deliverableSelfTestWiring)
        EXPECT_TRUE (std::any_of (wiring.lines.begin(), wiring.lines.end(),
                                  [&] (const std::string& line) { return line.rfind (name + ":", 0) == 0; }))
            << name << "\n" << joined (wiring.lines);
    for (const auto& line : wiring.lines)
        EXPECT_TRUE (std::regex_search (line, harnessInclude)) << line;
}
} // namespace
