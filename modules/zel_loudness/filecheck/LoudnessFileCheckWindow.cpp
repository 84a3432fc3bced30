/*
 * Builds the window around a dialog it owns, takes its first size and lower resize limit from that
 * content, and on destruction removes tooltips and dialog before letting go of the look-and-feel.
 */
#include "filecheck/LoudnessFileCheckWindow.h"

#include "filecheck/LoudnessFileCheckDialog.h"
#include "gui/PluginLookAndFeelManager.h"

LoudnessFileCheckWindow::LoudnessFileCheckWindow (PluginLookAndFeelManager& manager,
                                                  const std::optional<LoudnessFileCheck::Profile>& leadingProfile)
    : juce::DocumentWindow ("ZEL File Check", manager.backgroundColour(), juce::DocumentWindow::closeButton, true)
{
    tooltips = std::make_unique<juce::TooltipWindow> (this, 1500);
    setUsingNativeTitleBar (false);
    setResizable (true, false);

    dialog = new LoudnessFileCheckDialog (manager, leadingProfile);
    // The window deletes the dialog, so the member is a plain pointer. True sizes the window to
    // its content, which the resize limits below rely on.
    setContentOwned (dialog, true);

    // From here on the window takes its background from the look-and-feel, so a theme change
    // reaches it.
    LoudnessFileCheckDialog::applyTheme (manager, *this);
    removeColour (juce::ResizableWindow::backgroundColourId);

    setResizeLimits (getWidth(), getHeight(), maximumWidth, maximumHeight);
    centreWithSize (getWidth(), getHeight());
}

LoudnessFileCheckWindow::~LoudnessFileCheckWindow()
{
    tooltips.reset();
    clearContentComponent();
    setLookAndFeel (nullptr);
}

void LoudnessFileCheckWindow::closeButtonPressed()
{
    // False also counts the window as modal when another modal component lies above it.
    if (isCurrentlyModal (false))
        exitModalState (0);
    else
        setVisible (false);
}

void LoudnessFileCheckWindow::showAndCheck (const juce::StringArray& paths)
{
    setVisible (true);
    toFront (true);
    dialog->checkFiles (paths);
}
