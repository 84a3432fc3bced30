#include "processor/LoudnessProcessorEditor.h"

#include <atomic>

namespace
{
// Installed on the message thread before any editor opens; hosts create editors there too, but a
// processor may be asked whether it has one from any thread.
std::atomic<LoudnessProcessorEditor::Maker> installedMaker { nullptr };
} // namespace

void LoudnessProcessorEditor::installMaker (Maker maker) noexcept
{
    installedMaker.store (maker);
}

LoudnessProcessorEditor::Maker LoudnessProcessorEditor::getMaker() noexcept
{
    return installedMaker.load();
}
