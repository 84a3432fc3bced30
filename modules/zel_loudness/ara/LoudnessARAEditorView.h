#pragma once

// The editor view the framework makes for a processor bound with the editor-view role. The SDK
// hands a host selection to the view's listeners only while an editor of the plug-in is open;
// a processor follows the host's clip selection also without one, so this view tells its
// listeners of every selection the host sends, open editor or not, and once each.

#include <juce_audio_processors/juce_audio_processors.h>

class LoudnessARAEditorView : public juce::ARAEditorView
{
public:
    using juce::ARAEditorView::ARAEditorView;

    void notifySelection (ARA::SizedStructPtr<ARA::ARAViewSelection> selection) noexcept override;
    void doNotifySelection (const ARA::PlugIn::ViewSelection* selection) noexcept override;

private:
    bool selectionTold = false;
};
