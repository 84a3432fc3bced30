#pragma once

// The editor size the processor carries in its saved state, as the tree properties
// "editorWidth" and "editorHeight".

#include <juce_data_structures/juce_data_structures.h>

class PluginEditorState
{
public:
    int width = 1024;
    int height = 576;

    // Without undo; listenerToExclude (typically the tree's owner) is not told.
    void writeEditorSize (juce::ValueTree& tree, juce::ValueTree::Listener* listenerToExclude = nullptr) const
    {
        tree.setPropertyExcludingListener (listenerToExclude, "editorWidth", width, nullptr);
        tree.setPropertyExcludingListener (listenerToExclude, "editorHeight", height, nullptr);
    }

    // A value of 0, also a missing property, keeps the current size.
    void readEditorSize (const juce::ValueTree& tree)
    {
        if (const int savedWidth = tree.getProperty ("editorWidth"); savedWidth != 0)
            width = savedWidth;

        if (const int savedHeight = tree.getProperty ("editorHeight"); savedHeight != 0)
            height = savedHeight;
    }
};
