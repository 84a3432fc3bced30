/*
 * Builds a window around one LoudnessPresetManager and takes it down again. The constructor gives
 * the content its size, derives the window's limits from the result, and applies the engine's look
 * when there is an engine. The window owns the content, while manager is a plain pointer into it
 * that is valid until the destructor clears the content. A click on the close button only passes
 * the window's pointer to the editor's GUI.
 */
#include "gui/presets/LoudnessPresetManagerHolder.h"

#include "engine/Loudness.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "processor/LoudnessAudioProcessor.h"

LoudnessPresetManagerHolder::LoudnessPresetManagerHolder (LoudnessAudioProcessor& processor,
                                                          LoudnessAudioProcessorEditor* editorToUse, PresetType modeToUse)
    : juce::DocumentWindow ("...", juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton, true),
      editor (editorToUse), mode (modeToUse)
{
    setName (mode == PRESET_TYPE_PRESET ? "Preset Manager" : "Theme Manager");
    setResizable (true, false);
    setResizeLimits (800, 480, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    centreWithSize (800, 480);

    auto content = std::make_unique<LoudnessPresetManager> (processor, editor, mode);
    manager = content.get();
    // The window takes ownership, and the true makes it follow the content's size, so the setSize
    // below also grows the window to 800 by 480 plus its frame.
    setContentOwned (content.release(), true);
    manager->setSize (800, 480);

    // The outer size now includes the title bar and border, so taking it as the minimum keeps the
    // content itself from shrinking below 800 by 480.
    setResizeLimits (getWidth(), getHeight(), std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    if (auto* engine = processor.getLoudness())
    {
        auto& lookAndFeel = engine->getLookAndFeelManager().getLookAndFeel (1);
        engine->getLookAndFeelManager().applyLookAndFeel (this, &lookAndFeel, 1, lookAndFeel.getChangeCounter());
        setBackgroundColour (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId));
    }
    setAlwaysOnTop (true);
    setVisible (true);

    tooltips = std::make_unique<juce::TooltipWindow> (this, 1500);
}

LoudnessPresetManagerHolder::~LoudnessPresetManagerHolder()
{
    tooltips.reset();
    clearContentComponent();
}

void LoudnessPresetManagerHolder::closeButtonPressed()
{
    // The slot owns this window: it goes once the click that asked for it has finished.
    juce::Component::SafePointer<LoudnessPresetManagerHolder> self (this);
    juce::MessageManager::callAsync ([self]
    {
        // The window may be gone when the message runs, so self is tested before its members are
        // read.
        if (self == nullptr || self->editor == nullptr || self->editor->getGui() == nullptr)
            return;
        self->editor->getGui()->getStandard().closePresetManager (self.getComponent());
    });
}
