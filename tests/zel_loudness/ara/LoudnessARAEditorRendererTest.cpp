// The editor renderer binds every target of the document to its owner while it is prepared.
#include "AraRenderRig.h"

#include "ara/LoudnessARAEditorRenderer.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

namespace
{
// Returns one target of each kind and the source that no clip plays. A loop over the result can
// therefore tell what the editor renderer binds on its own from what the playback renderer binds
// as well.
std::vector<LoudnessARATarget*> everyTarget (AraRenderRig& rig, LoudnessARAAudioSource* other)
{
    return { rig.source(), rig.modification(), rig.track(), rig.clip (0), other };
}
} // namespace

TEST (LoudnessARAEditorRenderer, BindsEveryTargetOfTheDocumentOnlyOnceItsOwnerIsKnown)
{
    AraRenderRig rig;
    rig.addClip (0.5, 1.0, 1.0, 1.0);
    // A source no clip plays: only the editor renderer reaches it.
    const auto otherRef = rig.host.createSource ("other", 48000, 48000.0, 2, "other");
    auto* other = AraTestHost::target<LoudnessARAAudioSource> (otherRef);
    rig.bind();

    auto* editor = rig.processor.getLoudnessEditorRenderer();
    ASSERT_NE (editor, nullptr);
    // The renderer is prepared directly and not through the processor, so it has a sample rate but
    // no owner. It counts as prepared, yet it cannot bind a target because playback states are
    // kept per processor.
    editor->prepareToPlay (44100.0, 512, 2, juce::AudioProcessor::singlePrecision,
                           juce::ARARenderer::AlwaysNonRealtime::no);
    EXPECT_TRUE (editor->isPrepared());
    EXPECT_EQ (editor->getPreparedSampleRate(), 44100.0);
    for (auto* target : everyTarget (rig, other))
        EXPECT_EQ (target->findPlaybackState (&rig.processor), nullptr) << "no owner yet";
    editor->releaseResources();
    EXPECT_FALSE (editor->isPrepared());
    EXPECT_EQ (editor->getPreparedSampleRate(), 0.0);

    // Bound, a target is seeded once from the engine the processor drives.
    auto& own = rig.processor.getLoudnessDefault();
    // The gain is set before the processor is prepared, because binding copies it into the
    // target's engine. The later change to -5 followed by another prepare leaves the target at -4:
    // an existing entry is not seeded again and keeps its settings.
    own.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, -4.0f);
    rig.prepare();
    EXPECT_EQ (editor->getOwner(), &rig.processor);
    for (auto* target : everyTarget (rig, other))
        EXPECT_NE (target->findPlaybackState (&rig.processor), nullptr);
    EXPECT_EQ (other->getLoudness().getProcessor(), &rig.processor);
    EXPECT_EQ (other->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2), -4.0f);
    own.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, -5.0f);
    editor->prepareToPlay (48000.0, 512, 2, juce::AudioProcessor::singlePrecision, juce::ARARenderer::AlwaysNonRealtime::no);
    EXPECT_EQ (other->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2), -4.0f);

    // Without the editor renderer, what the playback renderer binds keeps its entry.
    editor->releaseResources();
    // Both sides are booleans: an entry is expected for every target except other. The playback
    // renderer still holds the rest, while other was reached by the editor renderer alone.
    for (auto* target : everyTarget (rig, other))
        EXPECT_EQ (target->findPlaybackState (&rig.processor) != nullptr, target != other);

    rig.processor.releaseResources();
    for (auto* target : everyTarget (rig, other))
        EXPECT_EQ (target->findPlaybackState (&rig.processor), nullptr);
}

TEST (LoudnessARAEditorRenderer, AResetRestartsTheOwnersPositionsAndLeavesTheTargetsLoaded)
{
    AraRenderRig rig;
    rig.addClip (0.5, 1.0, 1.0, 1.0);
    rig.bind();
    rig.prepare();
    ASSERT_TRUE (rig.waitForLoads());
    ASSERT_TRUE (rig.source()->hasReadyMark());

    auto* state = rig.source()->findPlaybackState (&rig.processor);
    ASSERT_NE (state, nullptr);
    // The placement is filled in by hand with values that a reset has to remove, so the -1 found
    // afterwards cannot be left over from before.
    state->placementValid = true;
    state->placementCache = { 1000, 5 };

    rig.processor.getLoudnessEditorRenderer()->reset();
    // The same state object must still be there. The reset rewinds positions inside it and does
    // not bind anew, so the file, its ready mark and the open audio stay as they were.
    EXPECT_EQ (rig.source()->findPlaybackState (&rig.processor), state);
    EXPECT_FALSE (state->placementValid);
    EXPECT_EQ (state->placementCache[0], -1);
    EXPECT_EQ (state->getFile(), &rig.source()->getAudioFile());
    EXPECT_TRUE (rig.source()->hasReadyMark());
    EXPECT_TRUE (rig.source()->getAudioFile().isOpen());
}
