#pragma once

// A settings object for the settings-file check: two texts, "first" and "second", both
// "default" until something is loaded or set, bound to a store of the check's own.

#include "settings/PluginGlobals.h"

class PluginTestGlobals : public PluginGlobals
{
public:
    explicit PluginTestGlobals (PluginGlobalsStore& store);

    juce::String first { "default" };
    juce::String second { "default" };

protected:
    void loadSettings (const juce::PropertySet& properties) override;
    void saveSettings (juce::PropertySet& properties) const override;
};
