/*
 * Keeps the address text beside the framework's URL and routes both click overloads to
 * PluginLinkOpener with that text.
 */
#include "gui/PluginLinkButton.h"

#include "util/PluginLinkOpener.h"

PluginLinkButton::PluginLinkButton (const juce::String& buttonText, const juce::String& address)
    : juce::HyperlinkButton (buttonText, juce::URL (address)), linkAddress (address)
{
}

void PluginLinkButton::setAddress (const juce::String& address)
{
    linkAddress = address;
    // Updated together with linkAddress, so getURL doesn't keep the old target.
    setURL (juce::URL (address));
}

void PluginLinkButton::clicked()
{
    PluginLinkOpener::open (linkAddress);
}

void PluginLinkButton::clicked (const juce::ModifierKeys&)
{
    clicked();
}
