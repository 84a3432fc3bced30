#include "gui/PluginFileChooserHolder.h"

void PluginFileChooserHolder::launchFileChooser (const juce::String& title, const juce::File& initial,
                                                 const juce::String& patterns, int flags, Callback newCallback,
                                                 bool useNativeDialog, bool treatPackagesAsFolders,
                                                 juce::Component* parent)
{
    callback = std::move (newCallback);

    // The previous chooser goes only once the new one exists: destroying it closes its dialog.
    auto next = std::make_unique<juce::FileChooser> (title, initial, patterns, useNativeDialog, treatPackagesAsFolders, parent);
    chooser = std::move (next);
    chooser->launchAsync (flags, callback);
}
