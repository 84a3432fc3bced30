/*
 * Connects the position slider, the time button and the header's play and stop buttons with the
 * processor's audio file. setupPageOptimization has to run first: until it has created the time
 * button, the position sync and the time text do nothing. From then on control runs both ways,
 * since a slider change seeks in the file and the sync moves the slider to the playback position
 * without a notification, so that the sync does not cause a seek. setupAudioFileButtons sets the
 * state of the controls anew and adds to the given row what suits the program or the plug-in.
 */
#include "gui/pages/LoudnessGuiTabOptimizerFeature.h"

#include "audiofile/LoudnessAudioFile.h"
#include "engine/Loudness.h"
#include "gui/PluginIconGlyphs.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessGuiComponentManager.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/pages/LoudnessGuiTab.h"
#include "gui/pages/LoudnessPageLayout.h"
#include "util/PluginHostKind.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"
#include "util/PluginStrings.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace LoudnessPageLayout;
} // namespace

// For example 0.4 s rounds to 0 and is raised to 1, 90.4 s gives 90 and 90.6 s gives 91.
double LoudnessGuiTabOptimizerFeature::positionRangeEnd (double lengthSeconds) noexcept
{
    return std::max (1.0, std::round (lengthSeconds));
}

void LoudnessGuiTabOptimizerFeature::setupPageOptimization()
{
    // The time button doubles as the mark that setup is done. It is set after the check for the
    // main GUI, so a call that came too early can be repeated later.
    if (timeButton != nullptr)
        return;

    auto& tab = owner();
    auto* gui = tab.guiStandard;
    if (gui == nullptr)
        return;

    if (auto* manager = tab.lookAndFeelManager)
        LoudnessGuiComponentManager::applyThemeKey (*manager, positionSlider, 0);

    positionSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    positionSlider.setTooltip ("Playback position");
    positionSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    positionSlider.setValue (0.0, juce::sendNotificationAsync);
    positionSlider.setWantsKeyboardFocus (true);
    positionSlider.onValueChange = [this] { seekToSlider(); };
    // A provisional range, until syncPlaybackPosition knows the length of a file.
    positionSlider.setRange (0.0, 1.0, 0.01);
    positionSlider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    positionSlider.textFromValueFunction = [] (double seconds) { return PluginStrings::formatTime (seconds); };
    positionSlider.valueFromTextFunction = [] (const juce::String& text) { return PluginStrings::parseTime (text); };

    timeButton = &gui->findOrCreateButton ("00:00:00", "playbackTime");
    timeButton->setTooltip ("Show remaining time");
    timeButton->onClick = [this]
    {
        showRemaining = ! showRemaining;
        // Redraws the text at once from the slider's whole seconds; the next sync replaces it with
        // the exact position and length.
        updatePlaybackTimeText (positionSlider.getValue(), positionSlider.getMaximum());
    };
    // Replaces the creation text with the formatted zero position and sets the tooltip that fits
    // the current mode.
    updatePlaybackTimeText (0.0, 0.0);

    // The program's export is no freeze: there the box keeps the parameter's own description.
    if (! pluginRunsStandalone())
        if (auto* compensation = gui->getComponents().getComboBox (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE))
            compensation->setTooltip ("Compensation. Selects whether Freeze applies no compensation, average output "
                                      "compensation, or integrated output compensation.");

    gui->addAndMakeVisible (positionSlider);
}

void LoudnessGuiTabOptimizerFeature::updatePlaybackTimeText (double position, double length)
{
    if (timeButton == nullptr)
        return;

    // A position past the end counts as no time left: 61 s of 60 s would give -1 and is held at 0.
    const auto text = showRemaining ? "-" + PluginStrings::formatTime (std::max (length - position, 0.0))
                                    : PluginStrings::formatTime (position);
    // The text is compared first because this runs on each sync, while the shown second changes
    // far less often.
    if (timeButton->getButtonText() != text)
        timeButton->setButtonText (text);
    // The tooltip names what a click would switch to, not what is shown now.
    timeButton->setTooltip (showRemaining ? "Show elapsed time" : "Show remaining time");
}

void LoudnessGuiTabOptimizerFeature::syncPlaybackPosition()
{
    auto& processor = owner().processor;
    auto* file = processor.getAudioFile();
    // The checks on the file come before any arithmetic; a rate of 0 would otherwise divide by
    // zero below. The slider and the text keep what they showed last.
    if (timeButton == nullptr || file == nullptr || file->isFileClosed() || file->lengthInSamples <= 0 || file->sampleRate <= 0.0)
        return;

    const auto& state = processor.getPlaybackStateDefault();
    // A negative position is no place in the file, so the controls stay as they are.
    const int position = state.getEffectivePosition();
    if (position < 0)
        return;

    // Held as a double so that the divisions keep fractions: 66150 samples at 44100 are 1.5 s, not
    // 1.
    const double rate = file->sampleRate;
    const double lengthSeconds = file->lengthInSamples / rate;
    // A file shorter than half a second would round to a range of nothing.
    const double end = positionRangeEnd (lengthSeconds);
    // The range is set just when the end differs. A file that comes to an end of 1 directly after
    // setup therefore keeps the finer step of 0.01 from there; other ends get whole-second steps.
    if (positionSlider.getMaximum() != end)
        positionSlider.setRange (0.0, end, 1.0);

    // A notification here would run seekToSlider and jump the playback to the slider's rounded
    // value on each sync.
    positionSlider.setValue (position / rate, juce::dontSendNotification);
    // The text gets the unrounded times, because the slider snaps to its step: at 12.7 s with
    // whole-second steps it stands at 13.
    updatePlaybackTimeText (position / rate, lengthSeconds);
}

void LoudnessGuiTabOptimizerFeature::seekToSlider()
{
    auto& processor = owner().processor;
    if (auto* file = processor.getAudioFile(); file != nullptr && file->sampleRate > 0.0)
    {
        // Seconds become the nearest sample: 2 s at 48000 give sample 96000.
        const auto samples = static_cast<int> (std::lround (positionSlider.getValue() * file->sampleRate));
        file->seek (processor.getPlaybackStateDefault(), samples, true);
    }
    // The text follows the slider straight away, even without a file. The remaining time is
    // measured against the slider's rounded end here.
    updatePlaybackTimeText (positionSlider.getValue(), positionSlider.getMaximum());
}

void LoudnessGuiTabOptimizerFeature::stopPlayback()
{
    auto& tab = owner();
    auto& processor = tab.processor;
    if (auto* file = processor.getAudioFile())
    {
        auto& state = processor.getPlaybackStateDefault();
        file->stopPlayback (state, false);
        // Overwrites a seek that was requested but not yet taken up, after the stop, so that an
        // earlier slider move does not outlast it.
        state.pendingSeek.exchange (0);
    }
    if (auto* gui = tab.guiStandard)
        gui->updatePages();
}

//==================================================================================================
void LoudnessGuiTabOptimizerFeature::setupAudioFileButtons (juce::FlexBox& row)
{
    auto& tab = owner();
    auto* gui = tab.guiStandard;
    if (gui == nullptr)
        return;

    auto* play = gui->getHeaderButton (LoudnessGuiStandard::playButton);
    auto* stop = gui->getHeaderButton (LoudnessGuiStandard::stopButton);
    // The buttons are set up as a pair; if one is missing, the row is left untouched.
    if (play == nullptr || stop == nullptr)
        return;

    auto& processor = tab.processor;
    // Here the processor's non-realtime flag stands for running playback, and it picks the icon
    // and tooltip of the play button.
    const bool playing = processor.isNonRealtime();
    // This method can run again for a new layout; assigning the handlers replaces the former ones,
    // so they do not pile up.
    play->onClick = [&tab] { tab.togglePlayback(); };
    play->setButtonText (getIconGlyph (playing ? "<pause>" : "<play>"));
    play->setTooltip (playing ? "Pause playback" : "Begin playback");
    stop->onClick = [this] { stopPlayback(); };
    stop->setTooltip ("Stop playback");

    bool enabled = false;
    if (pluginRunsStandalone())
    {
        const auto* file = processor.getAudioFile();
        const auto* engine = tab.engine;
        // Playback needs an engine past the optimizing state, which relies on the order of the
        // state values, and a loaded file with at least one sample. The null checks come first in
        // their pairs because the later terms use the pointers.
        enabled = engine != nullptr && engine->getOptimizationState() > LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING
                  && file != nullptr && file->isFileLoaded() && file->lengthInSamples > 0;
    }
    play->setEnabled (enabled);
    stop->setEnabled (enabled);
    // The slider is set up together with the time button, so the button's presence covers both.
    if (timeButton != nullptr)
    {
        positionSlider.setEnabled (enabled);
        timeButton->setEnabled (enabled);
    }

    // In the plug-in the row ends here, after the target chips with a gap on either side; the
    // transport buttons stay disabled and are not added.
    if (! pluginRunsStandalone())
    {
        row.items.add (gap (8.0f));
        tab.addARATargetRow (row);
        row.items.add (gap (8.0f));
        return;
    }

    // An empty flexible item keeps the height and fills the width when there is nothing to play.
    if (! enabled)
    {
        row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (rowHeight));
        return;
    }

    const auto item = [&row] (juce::Component& component, float width)
    { row.items.add (juce::FlexItem (component).withHeight (rowHeight).withWidth (width)); };
    row.items.add (gap (4.0f));
    item (*play, 40.0f);
    row.items.add (gap (4.0f));
    item (*stop, 40.0f);
    row.items.add (gap (4.0f));
    if (timeButton != nullptr)
    {
        item (*timeButton, 110.0f);
        // The buttons have fixed widths, so the slider takes whatever is left of the row.
        row.items.add (juce::FlexItem (positionSlider).withHeight (rowHeight).withFlex (1.0f));
    }
    row.items.add (gap (8.0f));
    auto& components = gui->getComponents();
    // Puts the gap between the toggles and not before the first one found, so a missing toggle
    // leaves no double gap.
    bool first = true;
    for (const int index : { PLUGIN_PARAM_BOOL_PLAYBACK_LOOP, PLUGIN_PARAM_BOOL_VIBE_CHECK })
        if (auto* toggle = components.getButton (index))
        {
            if (! first)
                row.items.add (gap (8.0f));
            first = false;
            item (*toggle, static_cast<float> (PluginLookAndFeel::buttonPreferredWidth (*toggle)));
        }
    row.items.add (gap (4.0f));
}
