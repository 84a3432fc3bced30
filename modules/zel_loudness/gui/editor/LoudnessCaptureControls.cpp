/*
 * Routes parameter changes in capture mode to the recorder: directly on the message thread,
 * otherwise through a bitmap of atomic words that handleAsyncUpdate empties there. Repeated
 * changes of one position before that merge into one call. Two static helpers find a slider's area
 * and hand an area to the editor.
 */
#include "gui/editor/LoudnessCaptureControls.h"

#include "gui/PluginLookAndFeel.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "util/PluginCaptureMode.h"

LoudnessCaptureControls::LoudnessCaptureControls (std::function<void (int)> recorderToUse)
    : recorder (std::move (recorderToUse))
{
}

LoudnessCaptureControls::~LoudnessCaptureControls()
{
    // An update still queued must not reach a destroyed object; marks not yet recorded are
    // dropped.
    cancelPendingUpdate();
}

void LoudnessCaptureControls::controlChanged (int position)
{
    if (! PluginCaptureMode::isCaptureMode() || position < 0 || position >= positionCount)
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        recorder (position);
        return;
    }

    // Position 130 is bit 2 of word 2. The bit is set before the trigger, so the update finds it.
    marks[static_cast<size_t> (position / 64)].fetch_or (std::uint64_t { 1 } << (position % 64));
    triggerAsyncUpdate();
}

void LoudnessCaptureControls::handleAsyncUpdate()
{
    for (size_t word = 0; word < marks.size(); ++word)
    {
        // Reading and clearing in one step loses no mark: a bit set after the exchange waits for
        // the next update.
        auto bits = marks[word].exchange (0);
        for (int bit = 0; bits != 0; ++bit, bits >>= 1)
            if ((bits & 1) != 0)
                recorder (static_cast<int> (word) * 64 + bit);
    }
}

juce::Rectangle<int> LoudnessCaptureControls::sliderArea (juce::Slider& slider, PluginLookAndFeel& lookAndFeel)
{
    const auto layout = lookAndFeel.getSliderLayout (slider);
    const auto& area = layout.sliderBounds.getWidth() >= 1 && layout.sliderBounds.getHeight() >= 1 ? layout.sliderBounds
                                                                                                   : layout.textBoxBounds;
    return area + slider.getPosition();
}

void LoudnessCaptureControls::record (LoudnessAudioProcessorEditor* editor, const char* identifier, juce::Rectangle<int> area)
{
    if (editor == nullptr)
        return;

    const auto a = area.toFloat();
    editor->recordFocusBounds (identifier, a.getPosition(), { a.getWidth(), a.getHeight() });
}
