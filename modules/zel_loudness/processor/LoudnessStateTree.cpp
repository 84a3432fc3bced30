#include "processor/LoudnessStateTree.h"

#include "engine/Loudness.h"
#include "processor/LoudnessABSlots.h"
#include "processor/LoudnessPresetHints.h"
#include "processor/LoudnessStateSerializationCommon.h"
#include "processor/PluginAudioParameterState.h"
#include "processor/PluginEditorState.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
const juce::Identifier snapshotsType ("Snapshots");

// The framework turns every "base64:" attribute into a block of the size the text claims. The
// snapshots are the only binary data of a state and are checked by their own rules; binary
// attributes anywhere else are refused.
bool binaryDataIsSafe (const juce::XmlElement& element, const juce::XmlElement* snapshots)
{
    if (&element == snapshots)
        return LoudnessSnapshots::checkXml (element).wasOk();

    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeName (i).startsWith ("base64:"))
            return false;

    for (const auto* child : element.getChildIterator())
        if (! binaryDataIsSafe (*child, snapshots))
            return false;

    return true;
}

// The saved tree when the data is a complete state of this processor, else an invalid tree.
juce::ValueTree decode (const void* data, int size, const juce::Identifier& type)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, size);

    if (xml == nullptr || ! xml->hasTagName (type.toString())
        || ! binaryDataIsSafe (*xml, xml->getChildByName (snapshotsType)))
        return {};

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
    LoudnessStateSerializationCommon (&engine, &state).writeParameters (tree, 1, &state, nullptr);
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

    if (const auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

bool LoudnessStateTree::restore (PluginAudioParameterState& state, PluginEditorState& editor, Loudness& parameterEngine,
                                 Loudness& currentEngine, LoudnessABSlots& slots, const void* data, int size,
                                 double sampleRate, const std::function<void()>& syncHost)
{
    auto& tree = state.getStateTree();
    const auto saved = decode (data, size, tree.getType());

    if (! saved.isValid())
        return false;

    // The state's tree object stays (its type too); it takes the saved content.
    tree.copyPropertiesAndChildrenFrom (saved, nullptr);
    state.getUndoManager().clearUndoHistory();

    slots.readABSlots (tree, state);
    LoudnessPresetHints::readPresetHints (tree, parameterEngine);

    // From the saved content, not the state's tree: the hints write a parameter as an edit, and
    // an edit on the message thread is recorded into the tree, over the value saved for it.
    LoudnessStateSerializationCommon (&parameterEngine, &state).readParameters (saved, true);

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

    LoudnessStateSerializationCommon (&currentEngine, &state).writeParameters (tree, 1, &state, nullptr);
    state.getUndoManager().clearUndoHistory();
    return true;
}
