#include "SelfTestRunChild.h"

#include "util/PluginCommandLine.h"
#include "util/PluginHostKind.h"

#include "ChildTestRun.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace
{
const char* const reportVariable = "ZEL_SELF_TEST_RUN_REPORT";

std::atomic<int> casesRun { 0 };

// The process's own arguments after the program name, as the stand-alone program reads its own.
std::vector<std::string> ownArguments()
{
    setPluginRunsStandalone (true);
    auto arguments = PluginCommandLine::getArguments();
    setPluginRunsStandalone (false);
    return arguments;
}

// Before the child's first test its arguments become the module's command line; after its last
// the report says how many tests ran in the self-test mode.
class SelfTestRunEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        if (inSelfTestRunChild())
            PluginCommandLine::setPluginArguments (ownArguments());
    }

    void TearDown() override
    {
        if (inSelfTestRunChild())
            std::ofstream (childReportPath (reportVariable)) << casesRun.load();
    }
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment (new SelfTestRunEnvironment);
} // namespace

bool inSelfTestRunChild()
{
    return childReportPath (reportVariable) != nullptr;
}

void noteSelfTestRunCase()
{
    ++casesRun;
}

std::string runInSelfTestRun (const std::string& filter)
{
    const auto report = runChildTest (filter, { "--test" }, reportVariable);
    const auto ran = std::atoi (report.c_str());

    if (ran > 0 && report == std::to_string (ran))
        return "ok";

    return report == "0" ? "no test ran in the self-test mode" : report;
}
