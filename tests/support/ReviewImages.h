#pragma once

// What the tests that save pictures for review share: the folder the pictures go to (below the
// build tree's artifact folder, which CI keeps) and the product's default theme in a light or a
// dark form, and a component's picture in a themed window of its own.

#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

// Created here: tests run as parallel processes, and one that creates a folder another has just
// created fails, though the folder is there then (a later createDirectory finds it and succeeds).
inline juce::File reviewImageFolder (const char* name)
{
#ifdef ZEL_ARTIFACT_DIR
    const auto folder = juce::File (ZEL_ARTIFACT_DIR).getChildFile (name);
#else
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("artifacts").getChildFile (name);
#endif
    folder.createDirectory();
    return folder;
}

// The light form keeps the role colours on a light normal colour.
inline void setThemeColours (PluginParams& params, bool light)
{
    if (light)
    {
        const juce::Colour normal (236, 236, 231), output (28, 30, 36);
        for (auto [index, c] : { std::pair { PLUGIN_PARAM_FLOAT_NORMAL_R, normal }, { PLUGIN_PARAM_FLOAT_OUTPUT_R, output } })
        {
            params.setFloat (index, true, c.getRed());
            params.setFloat (index + 1, true, c.getGreen());
            params.setFloat (index + 2, true, c.getBlue());
        }
    }
    params.setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, ! light, true);
}

struct WindowSnapshot
{
    juce::Image image;                // invalid when the window never reached the desktop
    juce::Point<int> contentOrigin;   // where the content sits in the image
};

// The look and feel goes on last, as the product themes a finished component tree: the controls
// that copy colours when made (slider text boxes, editor text) take the theme's.
inline WindowSnapshot snapshotInWindow (juce::Component& content, juce::LookAndFeel& laf, const juce::String& title,
                                        juce::Colour background)
{
    juce::DocumentWindow window (title, background, juce::DocumentWindow::closeButton, true);
    window.setUsingNativeTitleBar (false);
    window.setContentNonOwned (&content, true);
    window.setLookAndFeel (&laf);
    PluginLookAndFeelManager::recolourTextEditors (&content);
    window.setVisible (true);

    WindowSnapshot shot;
    if (window.isOnDesktop())
        shot = { window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f), window.getLocalPoint (&content, juce::Point<int>()) };
    window.setVisible (false);
    window.clearContentComponent();
    window.setLookAndFeel (nullptr);
    return shot;
}

inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
