#include "gui/PluginLookAndFeelManager.h"

namespace
{
bool isSlot (int slot) noexcept
{
    return juce::isPositiveAndBelow (slot, PluginLookAndFeelManager::imageSlotCount);
}
} // namespace

bool PluginLookAndFeelManager::fillImage (int slot, const juce::String& sourceText, const juce::Image& picture,
                                          const void* context)
{
    jassert (isSlot (slot));
    if (! isSlot (slot))
        return false;

    const std::lock_guard lock (mutex);
    auto& entry = slots[static_cast<size_t> (slot)];
    bool changed = false;

    if (sourceText != entry.sourceText || ! entry.image.isValid())
    {
        entry.image = picture.createCopy();
        entry.sourceText = sourceText;
        ++entry.version;
        changed = true;
    }

    if (context == nullptr)
        return changed;

    auto& contextCopy = entry.contextCopies[context];

    if (contextCopy.version != entry.version || ! contextCopy.copy.isValid())
    {
        contextCopy.copy = entry.image.createCopy();
        contextCopy.version = entry.version;
        changed = true;
    }

    return changed;
}

juce::Image PluginLookAndFeelManager::contextImage (int slot, const void* context) const
{
    if (! isSlot (slot))
        return {};

    const std::lock_guard lock (mutex);
    const auto& entry = slots[static_cast<size_t> (slot)];
    const auto found = entry.contextCopies.find (context);

    if (found == entry.contextCopies.end() || found->second.version != entry.version
        || ! found->second.copy.isValid())
        return {};

    return found->second.copy;
}

std::vector<juce::Image> PluginLookAndFeelManager::takeContextImages (const void* context)
{
    // Room for every slot up front, so that collecting cannot fail halfway through.
    std::vector<juce::Image> images;
    images.reserve (slots.size());

    const std::lock_guard lock (mutex);

    for (auto& entry : slots)
        if (auto node = entry.contextCopies.extract (context))
            images.push_back (std::move (node.mapped().copy));

    return images;
}
