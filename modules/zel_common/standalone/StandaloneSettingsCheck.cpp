/*
 * Tests two stored settings by their form alone, without decoding them, and removes those that
 * fail. The names of failing values are collected first, so that one copy of the file and one log
 * line cover them all; a file whose values pass is neither copied nor logged.
 */
#include "standalone/StandaloneSettingsCheck.h"

#include "settings/PluginSettingsDocument.h"
#include "settings/PluginSettingsFile.h"
#include "util/PluginNestingLimit.h"

namespace
{
// The alphabet of MemoryBlock::toBase64Encoding, in its order.
constexpr const char* frameworkBase64Alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// The file's bytes as they stand, beside it: where they are kept, or what went wrong.
juce::String keepCopy (const juce::File& file)
{
    juce::File copy;
    if (const auto kept = PluginSettingsDocument::keepDamagedCopy (file, copy); kept.failed())
        return kept.getErrorMessage();

    return "the file as it was is kept as " + copy.getFullPathName();
}
} // namespace

bool StandaloneSettingsCheck::isFrameworkBase64 (const juce::String& text, std::size_t maxBytes)
{
    const auto dot = text.indexOfChar ('.');
    const auto count = text.substring (0, dot);
    // Below 1 covers both a missing dot (-1) and an empty count. At most ten digits keep the
    // number far inside 64 bits, also after the multiplication by eight below.
    if (dot < 1 || dot > 10 || ! count.containsOnly ("0123456789"))
        return false;

    const auto bytes = static_cast<juce::uint64> (count.getLargeIntValue());
    if (bytes > maxBytes)
        return false;

    const auto characters = text.substring (dot + 1);
    // Six bits a character, rounded up: 4 bytes are 32 bits, and (32 + 5) / 6 gives 6 characters.
    return static_cast<juce::uint64> (characters.length()) == (bytes * 8 + 5) / 6
           && characters.containsOnly (frameworkBase64Alphabet);
}

void StandaloneSettingsCheck::dropUnusable (PluginSettingsFile& settings)
{
    juce::StringArray dropped;

    // An empty value counts as absent and is left alone.
    if (const auto state = settings.getValue ("filterState");
        state.isNotEmpty() && ! isFrameworkBase64 (state, PluginSettingsFile::maxBytes))
        dropped.add ("filterState");

    if (const auto setup = settings.getValue ("audioSetup");
        setup.isNotEmpty() && PluginNestingLimit::xmlTooDeep (setup.toRawUTF8(), setup.getNumBytesAsUTF8()))
        dropped.add ("audioSetup");

    if (dropped.isEmpty())
        return;

    // Copied before a value is removed, while the file still holds what is dropped. If the copy
    // fails, its error text ends the log line instead of a path.
    const auto copy = keepCopy (settings.getFile());
    juce::Logger::writeToLog ("Settings file " + settings.getFile().getFullPathName() + ": the stored "
                              + dropped.joinIntoString (" and ") + " cannot be used and "
                              + (dropped.size() == 1 ? "is" : "are") + " dropped; " + copy);

    for (const auto& key : dropped)
        settings.removeValue (key);
}
