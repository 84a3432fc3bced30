// The standard GUI's windows onto the preset store: the preset browser under the presets button,
// the preset and theme manager windows, and the colour selector of the four theme colours.

#include "gui/editor/LoudnessGuiStandard.h"

#include "engine/Loudness.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/presets/LoudnessPresetBrowser.h"
#include "gui/presets/LoudnessPresetManagerHolder.h"
#include "processor/LoudnessAudioProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace
{
// A selector that hands its changes on only while the button it was opened from exists: its
// listener is the GUI that owns the button, and the call-out box may outlive both.
class ThemeColourSelector : public juce::ColourSelector, private juce::ChangeListener
{
public:
    ThemeColourSelector (juce::Component& anchorToUse, juce::ChangeListener* listenerToUse)
        : juce::ColourSelector (juce::ColourSelector::showColourAtTop | juce::ColourSelector::showSliders
                                    | juce::ColourSelector::showColourspace,
                                4, 7),
          anchor (&anchorToUse), listener (listenerToUse)
    {
        addChangeListener (this);
    }

    ~ThemeColourSelector() override { removeChangeListener (this); }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        if (anchor != nullptr && listener != nullptr)
            listener->changeListenerCallback (this);
    }

    juce::Component::SafePointer<juce::Component> anchor;
    juce::ChangeListener* listener;
};

void launchSelector (juce::Button& anchor, int role, const juce::String& name, Loudness& engine, juce::ChangeListener* listener)
{
    auto selector = std::make_unique<ThemeColourSelector> (anchor, listener);
    selector->setName (name);
    selector->setCurrentColour (engine.getLookAndFeelManager().colourFor (role), juce::dontSendNotification);
    selector->setColour (juce::ColourSelector::backgroundColourId, juce::Colours::transparentBlack);
    selector->setSize (300, 400);

    // Inside the window rather than on the desktop, which a plug-in's host may not allow.
    auto* parent = anchor.getTopLevelComponent();
    const auto area = parent != &anchor ? parent->getLocalArea (&anchor, anchor.getLocalBounds()) : anchor.getScreenBounds();
    juce::CallOutBox::launchAsynchronously (std::move (selector), area, parent != &anchor ? parent : nullptr);
}
} // namespace

//==================================================================================================
void LoudnessGuiStandard::createPresetBrowser()
{
    auto next = std::make_unique<LoudnessPresetBrowser> (*this);
    presetBrowser = std::move (next);
    addChildComponent (*presetBrowser);
    if (lookAndFeelManager != nullptr)
        applyThemeKey (*lookAndFeelManager, *presetBrowser, 1);
    placePresetBrowser();
}

void LoudnessGuiStandard::showPresetBrowser()
{
    if (presetBrowser == nullptr)
        return;

    placePresetBrowser();
    presetBrowser->showBrowser();
}

void LoudnessGuiStandard::openPresetManager (PresetType type)
{
    const auto slot = static_cast<size_t> (type == PRESET_TYPE_THEME ? 1 : 0);
    // The old window goes first: its manager leaves the editor before the new one joins.
    presetManagers[slot].reset();
    presetManagers[slot] = std::make_unique<LoudnessPresetManagerHolder> (processor, editor, type);
}

void LoudnessGuiStandard::closePresetManager (LoudnessPresetManagerHolder* holder)
{
    for (auto& window : presetManagers)
        if (window != nullptr && window.get() == holder)
            window.reset();
}

LoudnessPresetManagerHolder* LoudnessGuiStandard::getPresetManager (PresetType type) const noexcept
{
    return presetManagers[static_cast<size_t> (type == PRESET_TYPE_THEME ? 1 : 0)].get();
}

//==================================================================================================
void LoudnessGuiStandard::openColourSelector (juce::Button& roleButton, int role, const juce::String& roleName,
                                              LoudnessAudioProcessor& processor, juce::ChangeListener* listener)
{
    auto* engine = processor.getLoudness();
    if (engine == nullptr)
        return;

    if (! engine->isDarkMode())
    {
        launchSelector (roleButton, role, roleName, *engine, listener);
        return;
    }

    juce::Component::SafePointer<juce::Button> button (&roleButton);
    engine->getLookAndFeelManager().showDialog (
        role, juce::MessageBoxIconType::WarningIcon, "Dark mode warning",
        "Dark mode must be disabled in order to create custom themes. Press OK to disable dark mode (while retaining "
        "the current dark colors), or press Cancel to keep dark mode enabled.",
        "OK", "Cancel", &roleButton,
        [button, role, roleName, &processor, listener]
        {
            // The engine may have changed while the question was open.
            auto* current = processor.getLoudness();
            if (button == nullptr || current == nullptr)
                return;

            current->getLookAndFeelManager().syncColours (*current);
            current->setDarkMode (false);
            launchSelector (*button, role, roleName, *current, listener);
        });
}
