#include "processor/LoudnessStateTree.h"

#include "engine/Loudness.h"
#include "engine/LoudnessBase64Text.h"
#include "engine/LoudnessStateSerializationCommon.h"
#include "processor/LoudnessABSlots.h"
#include "processor/LoudnessPresetHints.h"
#include "processor/PluginAudioParameterState.h"
#include "processor/PluginEditorState.h"
#include "util/PluginNestingLimit.h"
#include "util/PluginXmlScan.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <string_view>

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

// The saved tree when the data is a complete state of this processor, else an invalid tree.
juce::ValueTree decode (const void* data, int size, const juce::Identifier& type)
{
    // The framework's parser recurses once per level of nesting.
    if (size <= 0 || PluginNestingLimit::binaryXmlTooDeep (data, static_cast<std::size_t> (size))
        || ! binaryDataIsSafe (data, size))
        return {};

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, size);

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
    auto& tree = state.getStateTree();
    const StateHostParameters host (state);
    LoudnessStateSerializationCommon (&engine, &host).writeParameters (tree, 1, &state, nullptr);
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
    auto saved = decode (data, size, tree.getType());
    const bool accepted = saved.isValid();

    if (accepted)
    {
        // Before anything is applied, and so for the tree that is stored again too.
        LoudnessStateSerializationCommon::clampStoredValues (saved);

        // A copy of the saved content becomes the state's tree (the tree's listeners follow it).
        // Copying property by property would cost a search of the growing set for each one.
        tree = saved.createCopy();
        state.getUndoManager().clearUndoHistory();
    }
    else
    {
        // Refused data replaces nothing; the restore still brings the engine to the state's own
        // tree, as a host that restores expects the processor to hold what that tree holds.
        saved = tree.createCopy();
    }

    slots.readABSlots (tree, state);
    LoudnessPresetHints::readPresetHints (tree, parameterEngine);

    // From the saved content, not the state's tree: the hints write a parameter as an edit, and
    // an edit on the message thread is recorded into the tree, over the value saved for it.
    const StateHostParameters host (state);
    LoudnessStateSerializationCommon (&parameterEngine, &host).readParameters (saved, true);

    if (syncHost)
        syncHost();

    editor.readEditorSize (tree);
    parameterEngine.notifyParametersReloaded();

    if (sampleRate > 0.0)
        parameterEngine.prepareToPlay (parameterEngine.getSrcChannelCount(), parameterEngine.getDstChannelCount(), false,
                                       sampleRate);

    if (const auto snapshots = tree.getChildWithName (snapshotsType); snapshots.isValid())
    {
        const std::lock_guard<std::mutex> lock (currentEngine.getSnapshotMutex());
        currentEngine.getSnapshots().read (snapshots, 0, false);
    }

    LoudnessStateSerializationCommon (&currentEngine, &host).writeParameters (tree, 1, &state, nullptr);
    state.getUndoManager().clearUndoHistory();
    return accepted;
}
