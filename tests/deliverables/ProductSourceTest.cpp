// The shipped code carries no test switch: no file under modules/ outside the self-test folders
// (LoudnessARATest/, LoudnessTest/) and the self-test harness (zel_common/PluginTests/) includes
// from those folders or reads a "--test-fault" option. A fault of the product's own is shown by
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
} // namespace
