// The header refresh of the settings tab and what the two action buttons do.

#include "gui/pages/LoudnessGuiTab.h"

#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARATarget.h"
#include "audiofile/LoudnessAudioFile.h"
#include "engine/Loudness.h"
#include "engine/LoudnessDistributionType.h"
#include "engine/LoudnessOptimizationJob.h"
#include "engine/LoudnessStateSerializationCommon.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"
#include "processor/LoudnessHeldARATarget.h"
#include "util/PluginHostKind.h"

#include <cmath>
#include <initializer_list>
#include <mutex>

namespace
{
using State = LoudnessOptimizationState;

// An empty tooltip argument leaves the tooltip as it is.
void showAction (juce::TextButton& button, const juce::String& text, const char* tooltip, bool enabled)
{
    // The text is set on each call, so an empty string blanks the button. For the tooltip, nullptr
    // and "" differ: nullptr keeps the old one, "" would clear it.
    button.setButtonText (text);
    if (tooltip != nullptr)
        button.setTooltip (tooltip);
    button.setEnabled (enabled);
}

// ARA_TARGET_TASK_COUNT stands for "no task". A null target counts as idle, so callers need no
// check of their own before asking.
bool taskRunsOn (const LoudnessARATarget* target)
{
    return target != nullptr && target->getTaskStatus().task != ARA_TARGET_TASK_COUNT;
}

// Timing controls that a disabled rate (rateMode 2) takes out of use.
constexpr int timedFloats[] {
    // Float parameters only, because updateRateModeControls looks these up as sliders. The two
    // unit parameters are combo boxes and have their own loop there.
    PLUGIN_PARAM_FLOAT_ATTACK,
    PLUGIN_PARAM_FLOAT_ATTACK_MS,
    PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM,
    PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN,
    PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT,
    PLUGIN_PARAM_FLOAT_RELEASE,
    PLUGIN_PARAM_FLOAT_RELEASE_MS,
    PLUGIN_PARAM_FLOAT_RELEASE_BEATS_NUM,
    PLUGIN_PARAM_FLOAT_RELEASE_BEATS_DEN,
    PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT,
    PLUGIN_PARAM_FLOAT_ATTACK_HOLD,
    PLUGIN_PARAM_FLOAT_ATTACK_HOLD_MS,
    PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT,
    PLUGIN_PARAM_FLOAT_RELEASE_HOLD,
    PLUGIN_PARAM_FLOAT_RELEASE_HOLD_MS,
    PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT,
};
} // namespace

//==================================================================================================
void LoudnessGuiTab::updateHeaderActions()
{
    // Counted ahead of the early returns, so a call that refreshes nothing is counted as well.
    ++headerRefreshes;

    // This check also covers updateActionButtons and refreshHeaderComboBoxes, which use
    // guiStandard without testing it. Calling them from elsewhere needs the same check first.
    if (guiStandard == nullptr || ! guiStandard->isGuiAttached())
        return;

    // As the page refresh (updatePages): nothing of an engine the editor has not yet left.
    const LoudnessHeldARATarget shown (processor);
    if (! shown.shows (engine))
        return;

    // Runs before the buttons are updated, so that isReferenceMissing and the controls below see
    // the engine with its distribution settings applied.
    if (engine != nullptr)
        engine->applyDistributionSettings();

    guiStandard->syncTabStrips();
    updateActionButtons();
    guiStandard->syncChangedControls();
    refreshHeaderComboBoxes();
}

void LoudnessGuiTab::refreshHeaderComboBoxes()
{
    guiStandard->updatePresets (false);
    guiStandard->syncTheme (false);
    for (int kind = 0; kind < LoudnessGuiStandard::rangeKindCount; ++kind)
        guiStandard->rangePresetSelected (kind);
}

bool LoudnessGuiTab::isReferenceMissing() const
{
    // Used both for the label of the primary button and for its click, so that a button reading
    // "Load reference ..." does load one. For other distribution types the result is false even if
    // the engine cannot be optimized, and the button keeps the text "Optimize".
    return engine != nullptr && engine->getInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE) == LOUDNESS_DISTRIBUTION_REFERENCE
           && ! LoudnessOptimizationJob::canOptimize (*engine);
}

void LoudnessGuiTab::updateActionButtons()
{
    auto* primary = guiStandard->getHeaderButton (LoudnessGuiStandard::primaryActionButton);
    auto* secondary = guiStandard->getHeaderButton (LoudnessGuiStandard::secondaryActionButton);
    const LoudnessHeldARATarget held (processor);
    if (engine == nullptr || primary == nullptr || secondary == nullptr || ! held.shows (engine))
        return;

    const bool standalone = pluginRunsStandalone();
    // Chooses between the wording for the standalone program, given first, and the one for the
    // plug-in.
    const auto pick = [standalone] (const char* program, const char* plugIn) { return standalone ? program : plugIn; };
    const char* closeText = pick ("Close file", "Close analysis");
    const char* closeTooltip = pick ("Close audio file", "Close analysis");
    auto* file = processor.getAudioFile();
    auto* target = held.get();

    switch (engine->getOptimizationState())
    {
        case State::OPTIMIZATION_STATE_IDLE:
        {
            showAction (*secondary, {}, nullptr, false);
            showAction (*primary, pick ("Open file(s) ...", "Start analysis"), pick ("Open audio file", "Start analysis"), true);
            if (! standalone && processor.isBoundToARA())
            {
                // An empty hint means nothing stands in the way of the analysis. Otherwise the
                // text "Start analysis" stays, but the button is disabled and its tooltip gives
                // the reason, so this must follow showAction, which enables it.
                const auto hint = araTargetHint (target);
                if (hint.isNotEmpty())
                {
                    primary->setTooltip (hint);
                    primary->setEnabled (false);
                }
            }
            break;
        }

        case State::OPTIMIZATION_STATE_LOADING:
        case State::OPTIMIZATION_STATE_ANALYZING:
            showAction (*secondary, closeText, closeTooltip, true);
            showAction (*primary, {}, nullptr, false);
            break;

        case State::OPTIMIZATION_STATE_ANALYZED:
        case State::OPTIMIZATION_STATE_OPTIMIZING:
            showAction (*secondary, closeText, closeTooltip, true);
            if (isReferenceMissing())
                showAction (*primary, "Load reference ...", "Load reference distribution from audio file", true);
            else
                showAction (*primary, "Optimize", "Start optimization", true);
            break;

        case State::OPTIMIZATION_STATE_OPTIMIZED:
            // onSecondaryActionClicked tests the same condition to choose between leaving the
            // export and undoing. Change both together, or the label and the action will differ.
            if (file != nullptr && file->getState() == AUDIO_FILE_STATE_EXPORTING)
                showAction (*secondary, "Cancel", "Back to playback mode", true);
            else
                showAction (*secondary, "Undo optimization", "Undo optimization", true);

            if (! standalone)
            {
                // A missing target counts as not ready. The tooltip argument below is nullptr
                // because freezeHint supplies the text right after, for the ready and the waiting
                // case alike.
                const bool ready = target != nullptr && target->collectDependencies();
                showAction (*primary, "Freeze", nullptr, ready);
                primary->setTooltip (freezeHint (false, ready));
            }
            else if (file != nullptr && file->files.size() > 1)
                showAction (*primary, "Export files ...", "Export optimized audio files", true);
            else
                showAction (*primary, "Export file ...", "Export optimized audio file", true);
            break;

        default:
            break;
    }

    // Comes after the switch because these rules overwrite what it has set. Run earlier, their
    // text and enabled states would be lost.
    if (! standalone && processor.isBoundToARA())
        applyARAHeaderRules (*primary, *secondary, held);
}

void LoudnessGuiTab::applyARAHeaderRules (juce::TextButton& primary, juce::TextButton& secondary, const LoudnessHeldARATarget& held)
{
    auto* target = held.get();
    const bool frozen = target != nullptr && target->isShownFrozen();
    // Applies whatever the engine state chose for the primary button. If the frozen result is not
    // ready, the button still reads "Unfreeze" but is disabled, and the tooltip comes from
    // freezeHint.
    if (frozen)
    {
        const bool thawable = target->isFrozenResultReady();
        primary.setButtonText ("Unfreeze");
        primary.setTooltip (freezeHint (true, thawable));
        primary.setEnabled (thawable);
    }

    // The running task owns the header: its cancel button is all that acts meanwhile.
    if (const auto status = target != nullptr ? target->getTaskStatus() : ARATargetTaskStatus {};
        target != nullptr && status.task != ARA_TARGET_TASK_COUNT)
    {
        showTaskProgress (status);
        showAction (secondary, {}, nullptr, false);
        // Returns before the document-wide check below, which could otherwise disable the button
        // that cancels this target's own task.
        return;
    }

    // One task per document: another target's task holds this one back, but a frozen target
    // may still be thawed.
    if (auto* document = held.getDocument(); document != nullptr && document->isAnyTargetTaskRunning() && ! frozen)
    {
        primary.setTooltip ("Wait for the task running on another ARA target to finish");
        primary.setEnabled (false);
    }
}

//==================================================================================================
void LoudnessGuiTab::installActionHandlers()
{
    // Needs guiStandard to be set; only the buttons are checked. Assigning onClick replaces the
    // old handler, so a second call still leaves one action per click.
    if (auto* primary = guiStandard->getHeaderButton (LoudnessGuiStandard::primaryActionButton))
        primary->onClick = [this] { onPrimaryActionClicked(); };
    if (auto* secondary = guiStandard->getHeaderButton (LoudnessGuiStandard::secondaryActionButton))
        secondary->onClick = [this] { onSecondaryActionClicked(); };
}

void LoudnessGuiTab::finishAction (const juce::ValueTree& before)
{
    // The engine is tested again because this runs after the action. The tree passed in has to be
    // written before the action, since it is the state that syncHostParameters is given as the
    // earlier one.
    if (engine == nullptr)
        return;

    processor.syncHostParameters (before);
    engine->requestRefresh();
}

void LoudnessGuiTab::onPrimaryActionClicked()
{
    const LoudnessHeldARATarget held (processor);
    auto* target = held.get();
    // Cancelling comes before the engine checks, so a running task can be cancelled even when
    // there is no engine or the editor still shows another one.
    if (taskRunsOn (target))
    {
        target->requestTaskCancel();
        return;
    }

    if (engine == nullptr || ! held.shows (engine))
        return;

    // Written before the switch: taken later, the snapshot would already contain the changes made
    // by the action, and finishAction could not pass on the state from before it.
    const auto before = LoudnessStateSerializationCommon (engine).writeParameterState (0);
    const bool bound = ! pluginRunsStandalone() && processor.isBoundToARA();
    // The export review runs a modal loop, in which the editor may be closed.
    const juce::Component::SafePointer<LoudnessGuiTab> alive (this);

    switch (engine->getOptimizationState())
    {
        case State::OPTIMIZATION_STATE_IDLE:
            if (pluginRunsStandalone())
                processor.openAudioFiles ({});
            else
                processor.beginARATargetTask (target, ARA_TARGET_TASK_ANALYZE);
            break;

        case State::OPTIMIZATION_STATE_ANALYZED:
            // The missing reference is dealt with first, for ARA and files alike, because the
            // label was chosen by the same test. Only then does the way to optimize depend on the
            // binding.
            if (isReferenceMissing())
                engine->loadReferenceDistribution();
            else if (bound)
                processor.beginARATargetTask (target, ARA_TARGET_TASK_OPTIMIZE);
            else if (auto* file = processor.getAudioFile())
            {
                // The lock ends with this branch, so the render mutex is held for the optimize
                // call but no longer when finishAction runs.
                const std::lock_guard<std::recursive_mutex> lock (processor.getRenderMutex());
                file->optimize (processor.getPlaybackStateDefault());
            }
            break;

        case State::OPTIMIZATION_STATE_OPTIMIZED:
            // The same call serves "Freeze" and "Unfreeze"; the button's text is not consulted
            // here.
            if (bound)
                processor.toggleARATargetFreeze (target);
            else
                exportOptimizedAudio();
            // Once the component is gone no member may be touched, and finishAction would read
            // engine and processor. The check has to stay directly after the export.
            if (alive == nullptr)
                return;
            break;

        default:
            break;
    }

    // If the action has started a task on the target, the work is still going on, so the snapshot
    // is dropped and finishAction is not called from here.
    if (taskRunsOn (target))
        return;

    finishAction (before);
}

void LoudnessGuiTab::exportOptimizedAudio()
{
    auto* file = processor.getAudioFile();
    if (file == nullptr)
        return;

    // The mark goes on every way out, also when the export throws.
    struct ExportMark
    {
        // The mark lives to the end of exportOptimizedAudio, so exportPending stays true while
        // openExportReview runs as well. The destructor writes to the file, which therefore has to
        // outlive the review.
        explicit ExportMark (LoudnessAudioFile& f) : file (f) { file.exportPending = true; }
        ~ExportMark() { file.exportPending = false; }
        LoudnessAudioFile& file;
    } mark (*file);

    // The export runs whether or not there is a GUI. The review opens only if exportFile returns
    // true and guiStandard is set.
    if (file->exportFile (processor.getPlaybackStateDefault(), {}, true) && guiStandard != nullptr)
        guiStandard->openExportReview (file->getExportedFiles());
}

void LoudnessGuiTab::onSecondaryActionClicked()
{
    const LoudnessHeldARATarget held (processor);
    auto* target = held.get();
    // Unlike the primary button, this one does nothing while a task runs; applyARAHeaderRules
    // blanks it for that time and leaves cancelling to the other.
    if (taskRunsOn (target) || engine == nullptr || ! held.shows (engine))
        return;

    const auto before = LoudnessStateSerializationCommon (engine).writeParameterState (0);
    auto* file = processor.getAudioFile();

    switch (engine->getOptimizationState())
    {
        case State::OPTIMIZATION_STATE_LOADING:
        case State::OPTIMIZATION_STATE_ANALYZING:
            engine->endAnalysis();
            engine->resetMeters();
            break;

        case State::OPTIMIZATION_STATE_ANALYZED:
            if (! pluginRunsStandalone() && processor.isBoundToARA())
                processor.applySettingsToARATarget (target);
            else
                processor.closeCurrentAudioFile();
            break;

        case State::OPTIMIZATION_STATE_OPTIMIZED:
            // Leaving the export does not undo the optimization: only markLoaded is called, and
            // the engine is left alone. Undoing takes a click made when the file is not exporting.
            if (file != nullptr && file->getState() == AUDIO_FILE_STATE_EXPORTING)
                file->markLoaded();
            else
                undoOptimization (target);
            break;

        default:
            break;
    }

    finishAction (before);
}

void LoudnessGuiTab::undoOptimization (LoudnessARATarget* target)
{
    // Playback is stopped and a waiting seek dropped before the optimization is undone, so that
    // neither carries over into the restored state. The old value of pendingSeek is not needed.
    auto& playback = processor.getPlaybackStateDefault();
    if (auto* file = processor.getAudioFile())
        file->stopPlayback (playback, false);
    playback.pendingSeek.exchange (0);

    // Without a target the engine is dereferenced unchecked, so the caller has to make sure there
    // is one, as onSecondaryActionClicked does.
    if (target != nullptr)
        processor.undoARAOptimization (target);
    else
        LoudnessAudioProcessor::undoEngineOptimization (*engine);
}

//==================================================================================================
void LoudnessGuiTab::updateRateModeControls (int rateMode)
{
    if (guiStandard == nullptr)
        return;

    auto& controls = guiStandard->getComponents();
    // Mode 0 enables the timing controls and disables the two rate sliders, mode 1 enables both
    // sets, and mode 2 leaves only the rate sliders. Controls that the lookup does not find are
    // skipped.
    const bool timed = rateMode != 2;

    for (const int index : timedFloats)
        if (auto* slider = controls.getSlider (index))
            slider->setEnabled (timed);
    for (const int index : { PLUGIN_PARAM_INT_ATTACK_UNITS, PLUGIN_PARAM_INT_RELEASE_UNITS })
        if (auto* box = controls.getComboBox (index))
            box->setEnabled (timed);
    for (const int index : { PLUGIN_PARAM_FLOAT_ATTACK_RATE, PLUGIN_PARAM_FLOAT_RELEASE_RATE })
        if (auto* slider = controls.getSlider (index))
            slider->setEnabled (rateMode != 0);

    if (engine != nullptr)
        engine->requestRefresh();
}
