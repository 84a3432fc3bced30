/*
 * Passes a host selection to the base class and delivers it directly if that call never reached
 * doNotifySelection.
 */
#include "ara/LoudnessARAEditorView.h"

void LoudnessARAEditorView::notifySelection (ARA::SizedStructPtr<ARA::ARAViewSelection> selection) noexcept
{
    // Cleared first, so a true value after the base call can only come from this selection.
    selectionTold = false;
    juce::ARAEditorView::notifySelection (selection);

    // With no editor open the SDK only stored it.
    if (! selectionTold)
    {
        const ARA::PlugIn::ViewSelection current (getDocumentController(), selection);
        doNotifySelection (&current);
    }
}

void LoudnessARAEditorView::doNotifySelection (const ARA::PlugIn::ViewSelection* selection) noexcept
{
    selectionTold = true;
    juce::ARAEditorView::doNotifySelection (selection);
}
