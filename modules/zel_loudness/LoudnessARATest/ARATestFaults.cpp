#include "LoudnessARATest/ARATestFaults.h"

#include "standalone/PluginCommandLine.h"

#include <atomic>
#include <cstring>

namespace
{
constexpr int notRead = -1;

std::atomic<int>& chosenSeam()
{
    static std::atomic<int> seam { notRead };
    return seam;
}
} // namespace

ARATestFaults::Seam ARATestFaults::current()
{
    auto& chosen = chosenSeam();
    auto seam = chosen.load();
    if (seam == notRead)
    {
        const auto name = PluginCommandLine::getOptionValue ("--test-fault");
        int expected = notRead;
        chosen.compare_exchange_strong (expected, fromName (name.c_str()));
        seam = chosen.load();
    }
    return static_cast<Seam> (seam);
}

ARATestFaults::Seam ARATestFaults::fromName (const char* name)
{
    if (name == nullptr)
        return NONE;
    if (std::strcmp (name, "silent-host-reads") == 0)
        return SILENT_HOST_READS;
    if (std::strcmp (name, "lost-archive-writes") == 0)
        return LOST_ARCHIVE_WRITES;
    if (std::strcmp (name, "dropped-render-blocks") == 0)
        return DROPPED_RENDER_BLOCKS;
    return NONE;
}

void ARATestFaults::choose (Seam seam)
{
    chosenSeam().store (seam);
}
