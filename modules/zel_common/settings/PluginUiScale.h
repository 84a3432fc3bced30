#pragma once

// The process-wide scale of the user interface, kept as a text such as "100%" and shared by
// every editor and settings page of the process; plus the parsing rules for scale texts and the
// combo-box binding of the settings pages. The object itself holds nothing: every instance
// reads and writes the same scale, which the message thread and the render thread both use.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginUiScale
{
public:
    // "85%", " 120 % " and "72.4" are percentages; anything outside 70..150 %, and any text that
    // is no number, gives the factor 1.0.
    static float parseScaleFactor (const juce::String& text);

    float getScaleFactor() const;
    juce::String getScaleText() const;

    // Stores the parsed factor as a whole percentage ("72.4%" becomes "72%"); texts that parse to
    // 1.0 store "100%".
    void setScaleText (const juce::String& text);
    void reset();

    // The nine choices 70 % to 150 % in steps of 10, ids 1 to 9.
    static void addScaleItems (juce::ComboBox& box, const juce::String& suffix);
    static juce::String comboScaleText (const juce::ComboBox& box);
    static int comboIdForScaleText (const juce::String& text);

    // Selects the current scale in the box without notification; a later selection by the user
    // sets the scale and then calls the callback, when one is given.
    void bindComboBox (juce::ComboBox& box, std::function<void()> callback);

    // Applies the factor to the whole desktop and makes the window that holds the component
    // re-layout at the new scale, then gives the component its new size.
    static void resizeTopLevel (juce::Component& component, int width, int height, float factor);

private:
    void comboChanged (const juce::ComboBox& box, const std::function<void()>& callback);
};
