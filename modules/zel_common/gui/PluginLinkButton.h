#pragma once

// A hyperlink button that opens its address through PluginLinkOpener (no shell, strict grammar)
// in place of the framework's click, which hands the address to a shell.

#include <juce_gui_basics/juce_gui_basics.h>

class PluginLinkButton : public juce::HyperlinkButton
{
public:
    PluginLinkButton() = default;
    PluginLinkButton (const juce::String& buttonText, const juce::String& address);

    // The address as given, opened verbatim; the framework's URL (getURL) follows it.
    void setAddress (const juce::String& address);
    const juce::String& getAddress() const noexcept { return linkAddress; }

protected:
    void clicked() override;
    void clicked (const juce::ModifierKeys&) override;

private:
    juce::String linkAddress;
};
