#include "processor/LoudnessStateTree.h"

#include "engine/Loudness.h"
#include "engine/LoudnessBase64Text.h"
#include "engine/LoudnessStateSerializationCommon.h"
#include "processor/LoudnessABSlots.h"
#include "processor/LoudnessPresetHints.h"
#include "processor/PluginAudioParameterState.h"
#include "processor/PluginEditorState.h"
#include "util/PluginNestingLimit.h"
#include "util/PluginXmlDocumentType.h"
#include "util/PluginXmlScan.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace
{
const juce::Identifier snapshotsType ("Snapshots");

// The host's parameter objects of a state, as the parameter serialisation asks for them.
class StateHostParameters final : public LoudnessStateSerializationCommon::HostParameters
{
public:
    explicit StateHostParameters (const PluginAudioParameterState& stateToRead) noexcept : state (stateToRead) {}

    const juce::AudioParameterFloat* floatParameter (int index) const noexcept override
    {
        return state.getHostFloatParameter (index);
    }

    const juce::AudioParameterInt* intParameter (int index) const noexcept override
    {
        return state.getHostIntParameter (index);
    }

    const juce::AudioParameterBool* boolParameter (int index) const noexcept override
    {
        return state.getHostBoolParameter (index);
    }

private:
    const PluginAudioParameterState& state;
};

// The framework turns every "base64:" attribute into a block of the size the text claims. The
// snapshots are the only binary data of a state and must be intact; binary attributes anywhere
// else are refused. Checked on the saved text in one pass: the framework's attributes are
// reached by index, one list walk per attribute, and a state with 200000 of them took minutes.
bool binaryDataIsSafe (const void* data, int size)
{
    const auto* bytes = static_cast<const char*> (data);
    if (size <= 8)
        return true;

    // The text as the framework's binary reader takes it.
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0)
        return true;

    bool inSnapshots = false, snapshotsSeen = false;
    PluginXmlScan::Visitor visitor;

    visitor.startTag = [&] (int depth, std::string_view name)
    {
        // The first "Snapshots" child of the root is the one the restore reads.
        if (depth == 2)
        {
            inSnapshots = ! snapshotsSeen
                          && juce::String::fromUTF8 (name.data(), static_cast<int> (name.size()))
                                 .equalsIgnoreCase (snapshotsType.toString());
            snapshotsSeen = snapshotsSeen || inSnapshots;
        }
        return true;
    };

    visitor.attribute = [&] (int depth, std::string_view name, std::string_view value)
    {
        if (name.substr (0, 7) != "base64:")
            return true;

        return depth >= 2 && inSnapshots
               && LoudnessBase64Text::isIntact (juce::String::fromUTF8 (value.data(), static_cast<int> (value.size())));
    };

    return PluginXmlScan::scan (bytes + 8, static_cast<std::size_t> (std::min (length, size - 8)), visitor);
}

// Root attributes that the state's tree does not hold (a later version's, or junk) are kept and
// saved again, but the framework writes each one by a search of those before it: at 200000 a
// save took minutes. Far more than any later version adds.
constexpr int maxUnknownAttributes = 4096;

// The data in the framework's binary XML form without the unknown root attributes beyond the
// bound, with a line in the log for those; empty when nothing is dropped. Cut from the text in
// one pass: the framework's trees remove or look up a property by a search of all of them.
juce::MemoryBlock withUnknownAttributesBounded (const void* data, int size, const juce::ValueTree& known)
{
    const auto* bytes = static_cast<const char*> (data);
    if (size <= 8)
        return {};

    const auto length = std::min (static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4)), size - 8);
    const auto* text = bytes + 8;
    if (length <= 0)
        return {};

    std::set<std::string, std::less<>> knownNames;
    for (int i = 0; i < known.getNumProperties(); ++i)
        knownNames.insert (known.getPropertyName (i).toString().toStdString());

    int unknown = 0;
    std::vector<std::pair<const char*, const char*>> cuts;
    PluginXmlScan::Visitor visitor;
    visitor.attribute = [&] (int depth, std::string_view name, std::string_view value)
    {
        if (depth == 1 && value.data() != nullptr && knownNames.find (name) == knownNames.end()
            && ++unknown > maxUnknownAttributes)
            cuts.emplace_back (name.data(), value.data() + value.size() + 1);
        return true;
    };
    PluginXmlScan::scan (text, static_cast<std::size_t> (length), visitor);

    if (cuts.empty())
        return {};

    juce::MemoryOutputStream out;
    out.write (bytes, 8);
    const char* copied = text;
    for (const auto& [from, to] : cuts)
    {
        out.write (copied, static_cast<std::size_t> (from - copied));
        copied = std::min (to, text + length);
    }
    out.write (copied, static_cast<std::size_t> (text + length - copied));
    out.writeByte (0);

    auto bounded = out.getMemoryBlock();
    static_cast<juce::uint32*> (bounded.getData())[1] = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (bounded.getSize() - 9));

    juce::Logger::writeToLog ("Plug-in state: " + juce::String (static_cast<int> (cuts.size())) + " of its " + juce::String (unknown)
                              + " attributes this version does not know were dropped (at most "
                              + juce::String (maxUnknownAttributes) + " are kept).");
    return bounded;
}

// The saved tree when the data is a complete state of this processor, else an invalid tree.
juce::ValueTree decode (const void* data, int size, const juce::ValueTree& known)
{
    // Before the depth scan, which refuses a declaration too, so that the log names it.
    if (size > 0 && PluginXmlDocumentType::declaredInBinary (data, static_cast<std::size_t> (size)))
    {
        juce::Logger::writeToLog ("Plug-in state: declares a document type, which this version never writes; the state was refused.");
        return {};
    }

    // The framework's parser recurses once per level of nesting.
    if (size <= 0 || PluginNestingLimit::binaryXmlTooDeep (data, static_cast<std::size_t> (size))
        || ! binaryDataIsSafe (data, size))
        return {};

    const auto& type = known.getType();
    const auto bounded = withUnknownAttributesBounded (data, size, known);
    const auto xml = bounded.isEmpty() ? juce::AudioProcessor::getXmlFromBinary (data, size)
                                       : juce::AudioProcessor::getXmlFromBinary (bounded.getData(), static_cast<int> (bounded.getSize()));

    if (xml == nullptr || ! xml->hasTagName (type.toString()))
        return {};

    // The tag matched ignoring case; the tree keeps its own type.
    xml->setTagName (type.toString());

    auto tree = juce::ValueTree::fromXml (*xml);

    // The snapshots are tried on a scratch set first, so that a shape the engine refuses is
    // known before anything has changed.
    if (const auto snapshots = tree.getChildWithName (snapshotsType); snapshots.isValid())
        if (LoudnessSnapshots scratch; scratch.read (snapshots, 0, false).failed())
            return {};

    return tree;
}
} // namespace

void LoudnessStateTree::write (PluginAudioParameterState& state, const PluginEditorState& editor, Loudness& engine,
                               LoudnessABSlots& slots, juce::MemoryBlock& destination)
{
    // Only reads the host parameters: the message thread's recording of an edit waits meanwhile.
    const auto treeLock = state.lockStateTree();
    auto& tree = state.getStateTree();
    const StateHostParameters host (state);
    {
        const PluginAudioParameterState::ScopedParameterSave save (state);
        LoudnessStateSerializationCommon (&engine, &host).writeParameters (tree, 1, &state, nullptr);
    }
    editor.writeEditorSize (tree, &state);

    if (auto existing = tree.getChildWithName (snapshotsType); existing.isValid())
        tree.removeChild (existing, nullptr);

    {
        const std::lock_guard<std::mutex> lock (engine.getSnapshotMutex());
        const auto& snapshots = engine.getSnapshots();

        if (auto written = snapshots.writeSnapshots (snapshots.getChannelCount(), 0, false); written.getNumChildren() > 0)
            tree.appendChild (written, nullptr);
    }

    slots.writeABSlots (tree, engine, state);
    LoudnessPresetHints::writePresetHints (tree, engine, &state);

    if (const auto xml = state.copyStateTree().createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

bool LoudnessStateTree::restore (PluginAudioParameterState& state, PluginEditorState& editor, Loudness& parameterEngine,
                                 Loudness& currentEngine, LoudnessABSlots& slots, const void* data, int size,
                                 double sampleRate, const std::function<void()>& syncHost)
{
    auto& tree = state.getStateTree();
    juce::ValueTree saved;
    {
        const auto treeLock = state.lockStateTree();
        saved = decode (data, size, tree);
    }
    const bool accepted = saved.isValid();

    if (accepted)
    {
        // Before anything is applied, and so for the tree that is stored again too.
        LoudnessStateSerializationCommon::clampStoredValues (saved);
    }
    else
    {
        // Refused data replaces nothing; the restore still brings the engine to the state's own
        // tree, as a host that restores expects the processor to hold what that tree holds.
        const auto treeLock = state.lockStateTree();
        saved = tree.createCopy();
    }

    // Everything is read from the saved content, which no other thread sees, and the state's
    // tree is written under the tree lock only where no parameter takes a value: the hints
    // write a parameter as an edit, and an edit on the message thread is recorded into the tree
    // under that lock, over the value saved for it. The hints drop the legacy keys from the
    // saved content before it becomes the state's tree.
    slots.readABSlots (saved, state);
    LoudnessPresetHints::readPresetHints (saved, parameterEngine);

    if (accepted)
    {
        // A copy of the saved content becomes the state's tree (the tree's listeners follow it).
        // Copying property by property would cost a search of the growing set for each one.
        const auto treeLock = state.lockStateTree();
        tree = saved.createCopy();
        state.getUndoManager().clearUndoHistory();
    }

    const StateHostParameters host (state);
    LoudnessStateSerializationCommon (&parameterEngine, &host).readParameters (saved, true);

    if (syncHost)
        syncHost();

    editor.readEditorSize (saved);
    parameterEngine.notifyParametersReloaded();

    if (sampleRate > 0.0)
        parameterEngine.prepareToPlay (parameterEngine.getSrcChannelCount(), parameterEngine.getDstChannelCount(), false,
                                       sampleRate);

    if (const auto snapshots = saved.getChildWithName (snapshotsType); snapshots.isValid())
    {
        const std::lock_guard<std::mutex> lock (currentEngine.getSnapshotMutex());
        currentEngine.getSnapshots().read (snapshots, 0, false);
    }

    const auto treeLock = state.lockStateTree();
    LoudnessStateSerializationCommon (&currentEngine, &host).writeParameters (tree, 1, &state, nullptr);
    state.getUndoManager().clearUndoHistory();
    return accepted;
}
