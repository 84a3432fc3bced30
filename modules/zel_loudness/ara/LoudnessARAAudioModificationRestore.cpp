// The modification's side of the archive restore.

#include "ara/LoudnessARAAudioModification.h"

void LoudnessARAAudioModification::applyRestoredRecord (const ARATargetParameterStates& states, juce::int64 rangeStart,
                                                        juce::int64 rangeEnd, juce::MemoryBlock analysis)
{
    PersistentState record;
    record.currentParameters = states.current.isValid() ? states.current.createCopy() : juce::ValueTree();
    record.committedParameters = states.committed.isValid() ? states.committed.createCopy() : juce::ValueTree();
    record.stage = states.stage;
    record.analysis = std::move (analysis);
    record.sourceStart = rangeStart;
    record.sourceEnd = rangeEnd;

    // A load still running would finish with the state the archive replaces.
    cancelLoading();
    setPersistentState (record);
    applyStoredState();
    pushToClips (nullptr);

    if (getBoundProcessor() != nullptr)
        restartLoading();
}
