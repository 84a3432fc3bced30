#include "settings/PluginUiScale.h"

#include <mutex>

namespace
{
constexpr double minimumPercent = 70.0;
constexpr double maximumPercent = 150.0;
constexpr int defaultComboId = 4;
constexpr int comboItemCount = 9;
constexpr int windowNudge = 50;

struct ScaleState
{
    std::mutex mutex;
    juce::String text { "100%" };
};

ScaleState& scaleState()
{
    static ScaleState state;
    return state;
}

double readPercent (const juce::String& text)
{
    return text.removeCharacters ("%").trim().getDoubleValue();
}

// Written as a range test rather than as two out-of-range tests, so that "nan", which the
// framework's number reader accepts, is no scale either.
bool isScalePercent (double percent)
{
    return percent >= minimumPercent && percent <= maximumPercent;
}
} // namespace

float PluginUiScale::parseScaleFactor (const juce::String& text)
{
    const auto percent = readPercent (text);
    return isScalePercent (percent) ? static_cast<float> (percent / 100.0) : 1.0f;
}

float PluginUiScale::getScaleFactor() const
{
    return parseScaleFactor (getScaleText());
}

juce::String PluginUiScale::getScaleText() const
{
    auto& state = scaleState();
    const std::lock_guard<std::mutex> guard (state.mutex);
    return state.text;
}

void PluginUiScale::setScaleText (const juce::String& text)
{
    const auto stored = juce::String (juce::roundToInt (parseScaleFactor (text) * 100.0f)) + "%";

    auto& state = scaleState();
    const std::lock_guard<std::mutex> guard (state.mutex);
    state.text = stored;
}

void PluginUiScale::reset()
{
    setScaleText ("100%");
}

void PluginUiScale::addScaleItems (juce::ComboBox& box, const juce::String& suffix)
{
    box.clear (juce::dontSendNotification);

    for (int i = 0; i < comboItemCount; ++i)
        box.addItem (juce::String (70 + 10 * i) + "% " + suffix, i + 1);
}

juce::String PluginUiScale::comboScaleText (const juce::ComboBox& box)
{
    const auto id = box.getSelectedId();

    if (id < 1 || id > comboItemCount)
        return "100%";

    return juce::String (10 * id + 60) + "%";
}

int PluginUiScale::comboIdForScaleText (const juce::String& text)
{
    const auto percent = readPercent (text);

    if (! isScalePercent (percent))
        return defaultComboId;

    const auto steps = juce::roundToInt (percent) - 70;

    if (steps >= 0 && steps <= 80 && steps % 10 == 0)
        return steps / 10 + 1;

    return defaultComboId;
}

void PluginUiScale::bindComboBox (juce::ComboBox& box, std::function<void()> callback)
{
    // The scale object holds no state, so the handler keeps a copy instead of a pointer that
    // could outlive it.
    box.onChange = [scale = *this, &box, callback = std::move (callback)]() mutable
    {
        scale.comboChanged (box, callback);
    };

    box.setSelectedId (comboIdForScaleText (getScaleText()), juce::dontSendNotification);
}

void PluginUiScale::comboChanged (const juce::ComboBox& box, const std::function<void()>& callback)
{
    setScaleText (comboScaleText (box));

    if (callback != nullptr)
        callback();
}

void PluginUiScale::resizeTopLevel (juce::Component& component, int width, int height, float factor)
{
    juce::Desktop::getInstance().setGlobalScaleFactor (factor);

    // Growing and shrinking the window back is what makes the native window take on the new
    // scale; setting the same bounds again would be ignored.
    if (auto* window = component.findParentComponentOfClass<juce::ResizableWindow>())
    {
        const auto bounds = window->getBounds();
        window->setBounds (bounds.getX() - windowNudge,
                           bounds.getY() - windowNudge,
                           juce::jmax (0, bounds.getWidth() + 2 * windowNudge),
                           juce::jmax (0, bounds.getHeight() + 2 * windowNudge));
        window->setBounds (bounds);
    }

    component.setBounds (component.getX(), component.getY(), width, height);
}
