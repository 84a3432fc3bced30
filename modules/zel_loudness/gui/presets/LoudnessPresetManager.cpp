#include "gui/presets/LoudnessPresetManager.h"

#include "engine/Loudness.h"
#include "gui/PluginLookAndFeelManager.h"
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

void openSelector (juce::Button& anchor, int role, const juce::String& selectorName, Loudness& engine,
                   juce::ChangeListener* listener)
{
    auto selector = std::make_unique<ThemeColourSelector> (anchor, listener);
    selector->setName (selectorName);
    selector->setCurrentColour (engine.getLookAndFeelManager().baseColourFor (role), juce::dontSendNotification);
    selector->setColour (juce::ColourSelector::backgroundColourId, juce::Colours::transparentBlack);
    selector->setSize (300, 400);

    // Inside the window rather than on the desktop, which a plug-in's host may not allow.
    auto* parent = anchor.getTopLevelComponent();
    const auto area = parent != &anchor ? parent->getLocalArea (&anchor, anchor.getLocalBounds()) : anchor.getScreenBounds();
    juce::CallOutBox::launchAsynchronously (std::move (selector), area, parent != &anchor ? parent : nullptr);
}
} // namespace

void LoudnessPresetManager::darkModeCheck (juce::Button& anchor, int role, const juce::String& selectorName,
                                           LoudnessAudioProcessor& processor, juce::ChangeListener* listener)
{
    auto* engine = processor.getLoudness();
    if (engine == nullptr)
        return;

    if (! engine->isDarkMode())
    {
        openSelector (anchor, role, selectorName, *engine, listener);
        return;
    }

    juce::Component::SafePointer<juce::Button> button (&anchor);
    engine->getLookAndFeelManager().showDialog (
        role, juce::MessageBoxIconType::WarningIcon, "Dark mode warning",
        "Dark mode must be disabled in order to create custom themes. Press OK to disable dark mode (while retaining "
        "the current dark colors), or press Cancel to keep dark mode enabled.",
        "OK", "Cancel", &anchor,
        [button, role, selectorName, &processor, listener]
        {
            // The engine may have changed while the question was open.
            auto* current = processor.getLoudness();
            if (button == nullptr || current == nullptr)
                return;

            current->getLookAndFeelManager().syncColours (*current);
            current->setDarkMode (false);
            openSelector (*button, role, selectorName, *current, listener);
        });
}
