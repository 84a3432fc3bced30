#pragma once

// Image cache of the look-and-feel manager: four image slots that the look-and-feel draws from.
// Each slot keeps a software image, the source text it was last made from and a version raised
// whenever it is made anew, and for every OpenGL context that has drawn it a copy made for that
// context, stamped with the slot version it was copied from. One mutex guards all four slots.
//
// Contexts are identified by address only; the manager never dereferences them. Fills name the
// context that is current on the filling thread (null when none is), so that a context's copies
// can be told apart and released on that context's own render thread.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class PluginLookAndFeelManager
{
public:
    static constexpr int imageSlotCount = 4;

    PluginLookAndFeelManager() = default;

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

private:
    struct ContextCopy
    {
        juce::Image copy;
        std::uint64_t version = 0;
    };

    struct ImageSlot
    {
        juce::Image image;
        std::map<const void*, ContextCopy> contextCopies;
        juce::String sourceText;
        std::uint64_t version = 0;
    };

    mutable std::mutex mutex;
    std::array<ImageSlot, imageSlotCount> slots;

    JUCE_DECLARE_NON_COPYABLE (PluginLookAndFeelManager)
};
