// The Theme page's "Textures" group: per texture kind the stored image's file name and one
// button, "Browse ..." to choose an image or "Close" to go back to the built-in picture. The
// choice is a user setting (every editor of the process, and later runs), which the editor's
// frame reads when it loads its texture slots. The chooser runs asynchronously, so nothing
// waits in a modal loop on the message thread and the settings mutex is never held across it.

#include "gui/pages/LoudnessGuiTab.h"

#include "engine/LoudnessGlobals.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/pages/LoudnessPageLayout.h"

namespace
{
using namespace LoudnessPageLayout;

struct TextureRow
{
    int texture;
    const char* browseKey;
    const char* closeKey;
    const char* labelKey;
    const char* caption;
    const char* browseTooltip;
    const char* closeTooltip;
};

const TextureRow& textureRow (int texture)
{
    static const TextureRow rows[] {
        { LoudnessGlobals::texturePanel, "browsePanelFilename", "closePanelTexture", "panelTexture", "Panel texture",
          "Browse for panel texture file, saved with user scope", "Close panel texture file, saved with user scope" },
        { LoudnessGlobals::textureMeter, "browseMeterFilename", "closeMeterTexture", "meterTexture", "Meter texture",
          "Browse for meter texture file, saved with user scope", "Close meter texture file, saved with user scope" },
        { LoudnessGlobals::textureSlider, "browseSliderFilename", "closeSliderTexture", "sliderTexture", "Slider texture",
          "Browse for slider texture file, saved with user scope", "Close slider texture file, saved with user scope" },
        { LoudnessGlobals::textureBackground, "browseBackgroundFilename", "closeBackgroundTexture", "backgroundTexture",
          "Background texture", "Browse for background texture file, saved with user scope",
          "Close background texture file, saved with user scope" },
    };
    for (const auto& row : rows)
        if (row.texture == texture)
            return row;
    return rows[0];
}
} // namespace

juce::FlexBox& LoudnessGuiTab::getRowTextures()
{
    auto& column = rows.addRow (juce::FlexBox::Direction::column);
    for (auto row : { &LoudnessGuiTab::getRowTexturesPanel, &LoudnessGuiTab::getRowTexturesMeter,
                      &LoudnessGuiTab::getRowTexturesSlider, &LoudnessGuiTab::getRowTexturesBackground })
        column.items.add (juce::FlexItem ((this->*row)()).withHeight (rowHeight).withMargin (margins[0]));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getRowTexturesPanel() { return getRowTexture (LoudnessGlobals::texturePanel); }
juce::FlexBox& LoudnessGuiTab::getRowTexturesMeter() { return getRowTexture (LoudnessGlobals::textureMeter); }
juce::FlexBox& LoudnessGuiTab::getRowTexturesSlider() { return getRowTexture (LoudnessGlobals::textureSlider); }
juce::FlexBox& LoudnessGuiTab::getRowTexturesBackground() { return getRowTexture (LoudnessGlobals::textureBackground); }

juce::FlexBox& LoudnessGuiTab::getRowTexture (int texture)
{
    auto& row = rows.addRow (juce::FlexBox::Direction::row);
    if (guiStandard == nullptr)
        return row;

    // Each getter takes the settings mutex for its read alone; nothing below holds it.
    const auto path = LoudnessGlobals::getTextureFilename (texture);
    const bool external = LoudnessGlobals::isTextureExternal (texture);
    const auto& names = textureRow (texture);

    auto& browse = guiStandard->findOrCreateIconButton (names.browseKey, "Browse ...", "");
    browse.setTooltip (names.browseTooltip);
    browse.setButtonText ("Browse ...");
    browse.onClick = [this, texture]
    {
        const juce::Component::SafePointer<juce::Component> self (this);
        const auto chosen = [self, this, texture] (const juce::File& file)
        {
            if (self != nullptr && file != juce::File())
                storeTexture (texture, file.getFullPathName(), true);
        };
        if (imageChooser != nullptr)
            imageChooser (chosen);
        else
            imageChooserHolder.launchFileChooser ("Select an image file...", {}, "*.jpg;*.jpeg;*.png;*.gif;*.bmp",
                                                  juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                                  [chosen] (const juce::FileChooser& chooser) { chosen (chooser.getResult()); },
                                                  true, false, nullptr);
    };

    auto& close = guiStandard->findOrCreateIconButton (names.closeKey, "Close", "");
    close.setTooltip (names.closeTooltip);
    close.setButtonText ("Close");
    close.onClick = [this, texture] { storeTexture (texture, {}, false); };

    // The flag, not the path, decides: a stored path can be switched off.
    auto& label = guiStandard->getLabel (names.labelKey, "");
    label.setText (path.fromLastOccurrenceOf ("/", false, false), juce::dontSendNotification);

    row.items.add (guiStandard->getValueLabel (names.caption, "", 130).withHeight (rowHeight).withMargin (margins[0]));
    row.items.add (juce::FlexItem (label).withFlex (1.0f).withHeight (rowHeight).withMargin (margins[0]));
    row.items.add (juce::FlexItem (external ? close : browse).withWidth (160.0f).withHeight (rowHeight).withMargin (margins[0]));
    return row;
}

void LoudnessGuiTab::storeTexture (int texture, const juce::String& path, bool external)
{
    // The frame reads the flag first, then the path: the flag goes on after the path is in and
    // off before the path goes, so it never meets a path the user did not choose.
    if (external)
    {
        LoudnessGlobals::setTextureFilename (texture, path);
        LoudnessGlobals::setTextureExternal (texture, true);
    }
    else
    {
        LoudnessGlobals::setTextureExternal (texture, false);
        LoudnessGlobals::setTextureFilename (texture, path);
    }

    // Every kind, the background too, shows its new button at once; the editor's frame loads
    // the picture with its next update commands.
    updatePages();
    if (editor != nullptr)
        editor->postUpdateCommands();
}
