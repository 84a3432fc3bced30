#pragma once

// Hooks through which a caller (typically a self-test or a headless tool) watches a long job
// instead of a progress window. The first three must be set; the caller keeps the receiver alive
// for the whole job.

#include <juce_core/juce_core.h>

#include <functional>

struct PluginProgressReceiver
{
    std::function<bool()> threadShouldExit;
    std::function<void (double)> setProgress;
    std::function<void (const juce::String&)> setStatusMessage;
    // Optional: answers a question the job would ask in a dialog (title, message), true for
    // its confirm button, so that no dialog is built. Without it the dialog is shown.
    std::function<bool (const juce::String&, const juce::String&)> answerQuestion;
};
