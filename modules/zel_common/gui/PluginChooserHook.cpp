/*
 * Asks the user for files or for the result of a modal window, letting an installed hook step in
 * first. A file hook replaces the chooser, while a modal hook only runs ahead of the window's own
 * loop. Both hooks sit in function-local statics, which Scoped swaps in and puts back.
 */
#include "gui/PluginChooserHook.h"

namespace
{
PluginChooserHook::FileAnswer& fileHook()
{
    static PluginChooserHook::FileAnswer hook;
    return hook;
}

PluginChooserHook::ModalHook& modalHook()
{
    static PluginChooserHook::ModalHook hook;
    return hook;
}
} // namespace

juce::Array<juce::File> PluginChooserHook::chooseFiles (const Request& request)
{
    if (const auto& hook = fileHook())
        return hook (request);

    juce::FileChooser chooser (request.title, request.initial, request.patterns, true);

    if (request.kind == Request::Kind::saveFile)
        return chooser.browseForFileToSave (request.warnAboutOverwriting) ? juce::Array<juce::File> { chooser.getResult() }
                                                                          : juce::Array<juce::File>();

    const bool chosen = request.multiple ? chooser.browseForMultipleFilesToOpen() : chooser.browseForFileToOpen();
    return chosen ? chooser.getResults() : juce::Array<juce::File>();
}

int PluginChooserHook::runModal (juce::Component& window)
{
    // False also counts a window that is modal beneath another one, so it is not entered twice.
    if (! window.isCurrentlyModal (false))
        window.enterModalState (true);

    if (const auto& hook = modalHook())
        hook (window);

    return window.runModalLoop();
}

// Exchange keeps the outer hooks for the destructor, so nested scopes must end in reverse order.
PluginChooserHook::Scoped::Scoped (FileAnswer files, ModalHook modal)
    : savedFiles (std::exchange (fileHook(), std::move (files))),
      savedModal (std::exchange (modalHook(), std::move (modal)))
{
}

PluginChooserHook::Scoped::~Scoped()
{
    fileHook() = std::move (savedFiles);
    modalHook() = std::move (savedModal);
}
