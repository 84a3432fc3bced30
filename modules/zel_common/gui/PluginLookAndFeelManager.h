#pragma once

// The theme of one engine (or, in the stand-alone program, of the whole process): the four role
// colours (0 source, 1 normal, 2 target, 3 output) read from the theme parameters and turned dark
// on request, one lazily made look-and-feel per key 0..3, fonts cached by height, themed alert
// windows, and four background image slots.
//
// Colours may change on any thread (host automation reaches the parameter listeners on the audio
// thread). Off the message thread the hooks only store the new colours, lock-free and without
// allocating; the look-and-feels are re-coloured on the message thread by the manager's timer.
//
// Image slots: each keeps a software image, the source text it was last made from and a version
// raised whenever it is made anew, and for every OpenGL context that has drawn it a copy made for
// that context, stamped with the slot version it was copied from. One mutex guards all four
// slots. Contexts are identified by address only; the manager never dereferences them. Fills
// name the context that is current on the filling thread (null when none is), so that a
// context's copies can be told apart and released on that context's own render thread.

#include "util/PluginMessageThreadPoller.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class PluginParams;
class PluginLookAndFeel;

class PluginLookAndFeelManager
{
public:
    static constexpr int imageSlotCount = 4;
    static constexpr int lookAndFeelCount = 4;
    // A user texture file larger than this is not decoded; the embedded image is used.
    static constexpr juce::int64 maxTextureFileBytes = 64 * 1024 * 1024;

    PluginLookAndFeelManager();
    ~PluginLookAndFeelManager();

    //==============================================================================================
    // Colours

    void loadColoursFromParams (const PluginParams& params);
    void floatParameterChanged (const PluginParams& params, int index);
    void boolParameterChanged (int index, bool newValue);
    void applyDarkMode (bool dark);
    // Makes what is shown the stored theme: base colours and the theme parameters take the
    // effective colours.
    void syncColours (PluginParams& params);
    static void writeColoursToParams (PluginParams& params, std::array<juce::Colour, 4> colours, bool internal);

    juce::Colour colourFor (int role) const noexcept;
    juce::Colour baseColourFor (int role) const noexcept;
    juce::Colour backgroundColour() const noexcept;
    static juce::Colour backgroundFor (juce::Colour normal) noexcept;

    //==============================================================================================
    // Look-and-feels and components (message thread). A key outside 0..3 means key 1.

    PluginLookAndFeel& getLookAndFeel (int key);
    void refreshLookAndFeel (int key);
    void applyLookAndFeel (juce::Component* component, PluginLookAndFeel* lookAndFeel, int key, int changeCounter);
    void refreshComponent (juce::Component* component);
    static void recolourTextEditors (juce::Component* component);
    static void setLookAndFeel (juce::Component* component, juce::LookAndFeel* lookAndFeel);
    // Every component of the tree under root that draws with a look-and-feel of another manager
    // takes this manager's of the same key: components keep a theme until they are themed anew,
    // and the manager whose theme it is may go before then.
    void moveToTheme (juce::Component& root);
    // The same for the windows on the desktop (dialogs, menus), but only where they draw with one
    // of from's: the windows of other editors keep their themes.
    void moveWindowsToTheme (const PluginLookAndFeelManager& from);

    //==============================================================================================
    // Fonts, cached per height to a hundredth; safe from any thread.

    juce::Font getFontA (float height);
    juce::Font getFontB (float height);
    juce::Font getBoldFontB (float height);
    juce::Font getSymbolicFont (float height);

    //==============================================================================================
    // Dialogs (message thread)

    std::unique_ptr<juce::AlertWindow> createAlertWindow (int key, juce::MessageBoxIconType icon,
                                                          const juce::String& title, const juce::String& message,
                                                          const juce::String& button1, const juce::String& button2,
                                                          juce::Component* associated);
    // Shows the dialog asynchronously; action runs when it ends with a non-zero result while
    // component still exists.
    void showDialog (int key, juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                     const juce::String& button1, const juce::String& button2, juce::Component* component,
                     std::function<void()> action);

    //==============================================================================================
    // Image slots: 0 background, 1 panel, 2 meter, 3 slider.

    // (Re)builds the slot from the file (stretched to width x height), or from the embedded JPEG
    // when the name is empty or the file gives no image, and the current OpenGL context's copy;
    // answers whether anything was rebuilt. The file is read and decoded as PluginPictureFile
    // does, without holding the slots' mutex; a file that gives no picture is named in the log.
    bool cachedImage (int index, const juce::String& fileName, int width, int height, const void* embeddedData,
                      int embeddedSize);
    // The slot's software image, or with forContext the current OpenGL context's copy.
    juce::Image cacheEntry (int index, bool forContext) const;
    // Whether the current OpenGL context has a usable copy of all four slots.
    bool hasCacheForContext() const;
    // With a current OpenGL context: releases its copies (here, on its own thread). Without one:
    // every slot and every copy is rebuilt on the next cachedImage.
    void purgeCache();

    // The embedded picture of a slot and the size the editor asks for it; a null picture for an
    // index outside 0..3.
    struct EmbeddedTexture
    {
        const void* data = nullptr;
        int size = 0;
        int width = 0;
        int height = 0;
    };
    static EmbeddedTexture embeddedTexture (int index) noexcept;

    // Remakes the slot's image from picture when sourceText differs from what the slot was last
    // made from or the slot holds no valid image; then, for a non-null context whose copy is
    // missing, stale or not valid, makes that context's copy of the slot image. Returns whether
    // anything changed.
    bool fillImage (int slot, const juce::String& sourceText, const juce::Image& picture, const void* context);

    // The context's copy of the slot image when it is current and valid, else a null image.
    juce::Image contextImage (int slot, const void* context) const;

    // Removes the copies that the slots hold for context and hands them over, in slot order
    // (0 to 4 images). Everything else stays as it is, the other contexts' copies included.
    std::vector<juce::Image> takeContextImages (const void* context);

    //==============================================================================================
    // The manager the stand-alone application shares with every engine of its process.

    static void publishShared (PluginLookAndFeelManager* manager) noexcept;
    // Clears the published pointer when it still points to manager.
    static void withdrawShared (PluginLookAndFeelManager* manager) noexcept;
    static PluginLookAndFeelManager* getShared() noexcept;
    // The published manager when this process is the stand-alone application, else own.
    static PluginLookAndFeelManager* sharedOr (PluginLookAndFeelManager& own) noexcept;

private:
    using ImageMaker = std::function<juce::Image()>;

    struct ContextCopy
    {
        juce::Image copy;
        std::uint64_t version = 0;
    };

    struct ImageSlot
    {
        juce::Image image;
        std::map<const void*, ContextCopy> contextCopies;
        juce::String sourceText { "<force>" };
        std::uint64_t version = 0;
    };

    using FontCache = std::map<int, std::shared_ptr<juce::Font>>;

    bool fill (int slot, const juce::String& sourceText, const ImageMaker& makeImage,
               const std::function<juce::Image (const juce::Image&)>& makeCopy, const void* context);
    static bool copyUsable (const ImageSlot& entry, const void* context);
    juce::Font cachedFont (FontCache& cache, float height, juce::Font (*factory) (float));
    void storeBaseColours (const PluginParams& params) noexcept;
    void computeEffectiveColours (bool dark) noexcept;
    void reapplyLookAndFeels();
    // moveToTheme for the components that draw with one of from's, or with null, another's.
    void moveTreeToTheme (juce::Component& root, const PluginLookAndFeelManager* from);
    static bool onMessageThread() noexcept;

    std::array<std::atomic<juce::uint32>, 4> colours {};
    std::array<std::atomic<juce::uint32>, 4> baseColours {};
    std::array<std::unique_ptr<PluginLookAndFeel>, lookAndFeelCount> lookAndFeels;
    std::atomic<bool> reapplyPending { false };
    // Colour changes made on other threads reach the look-and-feels through this check.
    PluginMessageThreadPoller::Registration reapplyCheck;

    mutable std::mutex mutex;
    std::array<ImageSlot, imageSlotCount> slots;

    std::mutex fontMutex;
    FontCache textFonts, fancyFonts, boldFancyFonts, symbolicFonts;

    JUCE_DECLARE_NON_COPYABLE (PluginLookAndFeelManager)
};
