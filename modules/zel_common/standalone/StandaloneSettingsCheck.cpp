#include "standalone/StandaloneSettingsCheck.h"

#include "settings/PluginSettingsFile.h"
#include "util/PluginNestingLimit.h"
#include "util/PluginSafeFile.h"

namespace
{
// The alphabet of MemoryBlock::toBase64Encoding, in its order.
constexpr const char* frameworkBase64Alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// The file's bytes as they stand, beside it; the copy's name, or what went wrong.
juce::String keepCopy (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (PluginSafeFile::read (file, PluginSettingsFile::maxBytes, bytes) != PluginSafeFile::ReadStatus::ok)
        return "it could not be read again to keep a copy";

    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d-%H%M%S");
    const auto copy = file.getSiblingFile (file.getFileName() + ".damaged-" + stamp).getNonexistentSibling (false);
    if (const auto written = PluginSafeFile::write (copy, bytes.getData(), bytes.getSize()); written.failed())
        return "no copy of it could be kept (" + written.getErrorMessage() + ")";

    return "the file as it was is kept as " + copy.getFullPathName();
}
} // namespace

bool StandaloneSettingsCheck::isFrameworkBase64 (const juce::String& text, std::size_t maxBytes)
{
    const auto dot = text.indexOfChar ('.');
    const auto count = text.substring (0, dot);
    if (dot < 1 || dot > 10 || ! count.containsOnly ("0123456789"))
        return false;

    const auto bytes = static_cast<juce::uint64> (count.getLargeIntValue());
    if (bytes > maxBytes)
        return false;

    const auto characters = text.substring (dot + 1);
    return static_cast<juce::uint64> (characters.length()) == (bytes * 8 + 5) / 6
           && characters.containsOnly (frameworkBase64Alphabet);
}

void StandaloneSettingsCheck::dropUnusable (PluginSettingsFile& settings)
{
    juce::StringArray dropped;

    if (const auto state = settings.getValue ("filterState");
        state.isNotEmpty() && ! isFrameworkBase64 (state, PluginSettingsFile::maxBytes))
        dropped.add ("filterState");

    if (const auto setup = settings.getValue ("audioSetup");
        setup.isNotEmpty() && PluginNestingLimit::xmlTooDeep (setup.toRawUTF8(), setup.getNumBytesAsUTF8()))
        dropped.add ("audioSetup");

    if (dropped.isEmpty())
        return;

    const auto copy = keepCopy (settings.getFile());
    juce::Logger::writeToLog ("Settings file " + settings.getFile().getFullPathName() + ": the stored "
                              + dropped.joinIntoString (" and ") + " cannot be used and "
                              + (dropped.size() == 1 ? "is" : "are") + " dropped; " + copy);

    for (const auto& key : dropped)
        settings.removeValue (key);
}
