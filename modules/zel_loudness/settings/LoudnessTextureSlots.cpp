#include "settings/LoudnessTextureSlots.h"

#include "engine/LoudnessGlobals.h"
#include "gui/PluginLookAndFeelManager.h"

#include <juce_opengl/juce_opengl.h>

bool LoudnessTextureSlots::apply (PluginLookAndFeelManager& manager)
{
    if (juce::OpenGLContext::getCurrentContext() == nullptr)
        return false;

    // The manager's slots in its order, and the settings that choose their pictures.
    static constexpr int settingOfSlot[] { LoudnessGlobals::textureBackground, LoudnessGlobals::texturePanel,
                                           LoudnessGlobals::textureMeter, LoudnessGlobals::textureSlider };

    bool changed = false;
    for (int slot = 0; slot < 4; ++slot)
    {
        const int texture = settingOfSlot[slot];
        const auto picture = PluginLookAndFeelManager::embeddedTexture (slot);
        const auto path = LoudnessGlobals::isTextureExternal (texture) ? LoudnessGlobals::getTextureFilename (texture) : juce::String();
        changed = manager.cachedImage (slot, path, picture.width, picture.height, picture.data, picture.size) || changed;
    }
    return changed;
}
