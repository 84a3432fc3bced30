#pragma once

// The look-and-feel manager's four texture slots (0 background, 1 panel, 2 meter, 3 slider) and
// the user settings that choose their pictures: each slot shows the file its use-file setting
// turns on, else its built-in picture (the settings number the textures meter, panel, slider,
// background, the slots otherwise).

class PluginLookAndFeelManager;

namespace LoudnessTextureSlots
{
// Offers every slot its picture on every call; true when any slot changed. False at once,
// changing nothing, on a thread without a current OpenGL context. Each setting is read under the
// settings mutex.
bool apply (PluginLookAndFeelManager& manager);
} // namespace LoudnessTextureSlots
