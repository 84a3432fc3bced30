#include "engine/LoudnessSnapshotFiles.h"

#include "engine/Loudness.h"
#include "engine/LoudnessSnapshots.h"
#include "util/PluginNestingLimit.h"
#include "util/PluginSafeFile.h"
#include "util/PluginXmlScan.h"

#include <algorithm>
#include <string_view>

namespace
{
// Far above any real snapshot file (every kind of the largest channel count, as base 64), yet
// small enough that a wrongly chosen file is not read into memory whole.
constexpr std::size_t maxFileBytes = std::size_t { 64 } << 20;

// A snapshot element holds one attribute per channel and a few more, and no value needs an
// entity. Far beyond that, the framework's parser (one exact reallocation per entity) and the
// shape check (an attribute reached by a walk of those before it) take time quadratic in what
// the file holds, so it is refused first, in one pass.
constexpr int maxAttributesPerElement = 1024;
constexpr int maxEntities = 4096;

bool tooCrowded (const juce::MemoryBlock& bytes)
{
    int attributes = 0, entities = 0;
    PluginXmlScan::Visitor visitor;
    visitor.startTag = [&] (int, std::string_view)
    {
        attributes = 0;
        return true;
    };
    visitor.attribute = [&] (int, std::string_view, std::string_view value)
    {
        entities += static_cast<int> (std::count (value.begin(), value.end(), '&'));
        return ++attributes <= maxAttributesPerElement && entities <= maxEntities;
    };
    return ! PluginXmlScan::scan (static_cast<const char*> (bytes.getData()), bytes.getSize(), visitor);
}

void alert (Loudness& engine, const juce::String& title, const juce::String& what, const juce::Result& result)
{
    engine.getUi().showWarning (title, what + ".\n\n" + result.getErrorMessage());
}
} // namespace

juce::Result LoudnessSnapshotFiles::readFile (const juce::File& file, juce::ValueTree& tree)
{
    juce::MemoryBlock bytes;

    switch (PluginSafeFile::read (file, maxFileBytes, bytes))
    {
        case PluginSafeFile::ReadStatus::ok: break;
        case PluginSafeFile::ReadStatus::missing: return juce::Result::fail ("The file does not exist.");
        case PluginSafeFile::ReadStatus::notRegular: return juce::Result::fail ("This is not a regular file.");
        case PluginSafeFile::ReadStatus::tooLarge: return juce::Result::fail ("The file is too large to be a snapshot.");
        case PluginSafeFile::ReadStatus::failed: return juce::Result::fail ("The file could not be read.");
    }

    if (tooCrowded (bytes))
        return juce::Result::fail ("The file holds more attributes or entities than a snapshot has.");

    const auto xml = PluginNestingLimit::parseXml (bytes.toString());

    if (xml == nullptr)
        return juce::Result::fail ("The file is not complete XML.");

    if (const auto check = LoudnessSnapshots::checkXml (*xml); check.failed())
        return check;

    auto parsed = juce::ValueTree::fromXml (*xml);

    // A set without channels runs every check of a read and keeps nothing.
    LoudnessSnapshots probe;
    if (const auto shape = probe.read (parsed, 0, true); shape.failed())
        return shape;

    tree = std::move (parsed);
    return juce::Result::ok();
}

juce::Result LoudnessSnapshotFiles::writeFile (const LoudnessSnapshots& snapshots, int kind, const juce::File& file)
{
    const auto tree = snapshots.writeSnapshots (snapshots.getChannelCount(), kind, true);

    if (tree.getNumChildren() == 0)
        return juce::Result::fail ("The " + juce::String (LoudnessSnapshots::kindName (kind))
                                   + " panel holds no snapshot to export.");

    const auto xml = tree.createXml();

    if (xml == nullptr)
        return juce::Result::fail ("The snapshot could not be turned into XML.");

    return PluginSafeFile::writeText (file, xml->toString());
}

juce::Result LoudnessSnapshotFiles::exportFrom (Loudness& engine, int kind, const juce::File& file)
{
    const std::lock_guard<std::mutex> lock (engine.getSnapshotMutex());
    return writeFile (engine.getSnapshots(), kind, file);
}

void LoudnessSnapshotFiles::importChosen (Loudness& engine, int kind, const juce::File& file)
{
    if (file == juce::File())
        return;

    if (const auto result = engine.importSnapshotFile (kind, file); result.failed())
        alert (engine, "Import snapshot", "The snapshot could not be imported from " + file.getFullPathName(), result);
}

void LoudnessSnapshotFiles::exportChosen (Loudness& engine, int kind, const juce::File& file)
{
    if (file == juce::File())
        return;

    if (const auto result = exportFrom (engine, kind, file); result.failed())
        alert (engine, "Export snapshot", "The snapshot could not be exported to " + file.getFullPathName(), result);
}
