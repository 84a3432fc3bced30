/*
 * Moves processor state between memory and disk, turning each failure into a result with a
 * message. Loading runs in stages: the file is read with a size limit, screened before XML
 * parsing, compared with the processor's own root element, and only then applied, so an early
 * refusal never touches the processor. Saving takes the state bytes as they are and hands them to
 * the checked write. The command-line forms wrap the same two routines, adding path resolution, a
 * null check and a closing newline.
 */
#include "standalone/PluginStateFile.h"

#include "processor/PluginAudioProcessor.h"
#include "util/PluginNestingLimit.h"
#include "util/PluginXmlDocumentType.h"
#include "util/PluginSafeFile.h"
#include "util/PluginUserPath.h"

namespace
{
// Carries its own newline because it is returned without passing through withNewline.
const char* const noProcessor = "Failed to access the standalone processor.\n";

juce::Result withNewline (const juce::Result& result)
{
    return result.wasOk() ? result : juce::Result::fail (result.getErrorMessage() + "\n");
}
} // namespace

juce::File PluginStateFile::resolvePath (const juce::String& path)
{
    return resolveUserPath (path);
}

juce::Result PluginStateFile::read (const juce::File& file, juce::MemoryBlock& block)
{
    const auto path = file.getFullPathName();
    // Cleared first, so a failure at the next check does not leave the caller's old bytes in
    // place.
    block.reset();

    if (! file.existsAsFile())
        return juce::Result::fail ("State file does not exist: " + path);

    // The file can vanish or change after the check above, so a missing file is handled here
    // again.
    switch (PluginSafeFile::read (file, maxBytes, block))
    {
        case PluginSafeFile::ReadStatus::ok:
            break;
        case PluginSafeFile::ReadStatus::missing:
            return juce::Result::fail ("State file does not exist: " + path);
        case PluginSafeFile::ReadStatus::notRegular:
            return juce::Result::fail ("State file is not a regular file: " + path);
        case PluginSafeFile::ReadStatus::tooLarge:
            return juce::Result::fail ("State file is larger than " + juce::String (maxBytes / (1024 * 1024))
                                       + " MiB: " + path);
        case PluginSafeFile::ReadStatus::failed:
            return juce::Result::fail ("Failed to read state file: " + path);
    }

    // A file of zero bytes reads successfully, so it needs its own refusal.
    if (block.isEmpty())
        return juce::Result::fail ("State file is empty: " + path);

    return juce::Result::ok();
}

juce::Result PluginStateFile::write (const juce::File& file, const juce::MemoryBlock& block)
{
    const auto path = file.getFullPathName();

    // The framework would delete the file for an empty block instead of writing it.
    if (block.isEmpty())
        return juce::Result::fail ("Refusing to write an empty state file: " + path);

    // Checked separately so that a mistyped folder gets its own message instead of a general write
    // failure.
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
        return juce::Result::fail ("State file directory does not exist: " + folder.getFullPathName());

    // Only a complete file replaces the old one, and only a regular file (through a link, too).
    if (PluginSafeFile::write (file, block.getData(), block.getSize()).failed())
        return juce::Result::fail ("Failed to write state file: " + path);

    return juce::Result::ok();
}

juce::Result PluginStateFile::saveProcessorState (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return write (file, block);
}

juce::Result PluginStateFile::loadProcessorState (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    const auto readResult = read (file, block);
    if (readResult.failed())
        return readResult;

    // The framework's parser recurses once per level and expands declared entities at each
    // reference: a hostile file is refused before it.
    const auto fileState = PluginNestingLimit::binaryXmlTooDeep (block.getData(), block.getSize())
                                   || PluginXmlDocumentType::declaredInBinary (block.getData(), block.getSize())
                               ? nullptr
                               : juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    // Excessive nesting, a declared document type and undecodable bytes all end up as null here
    // and share one message.
    if (fileState == nullptr)
        return juce::Result::fail ("Preset file is not a valid standalone state file: " + file.getFullPathName());

    juce::MemoryBlock current;
    processor.getStateInformation (current);
    const auto currentState = juce::AudioProcessor::getXmlFromBinary (current.getData(), static_cast<int> (current.getSize()));

    // A root of "State" matches "STATE" but not "Other". When the processor's own state does not
    // decode there is nothing to compare with, so the check is skipped.
    if (currentState != nullptr && ! currentState->getTagName().equalsIgnoreCase (fileState->getTagName()))
        return juce::Result::fail ("Preset file is not compatible with this standalone app: " + file.getFullPathName());

    // The bytes go to the processor unchanged; a state it refuses is a failed load, never a
    // silent success that would let a following save write the untouched state.
    const auto size = static_cast<int> (block.getSize());
    // restoreState reports a refusal, whereas the framework's setStateInformation returns nothing;
    // for other processor types a refusal cannot be noticed here.
    if (auto* ours = dynamic_cast<PluginAudioProcessor*> (&processor))
    {
        if (! ours->restoreState (block.getData(), size))
            return juce::Result::fail ("Preset file was refused by the processor: " + file.getFullPathName());
    }
    else
    {
        processor.setStateInformation (block.getData(), size);
    }

    return juce::Result::ok();
}

juce::Result PluginStateFile::loadPresetOption (juce::AudioProcessor* processor, const juce::String& path)
{
    // Tested before the dereference below, so a caller may pass whatever processor pointer it has.
    if (processor == nullptr)
        return juce::Result::fail (noProcessor);

    return withNewline (loadProcessorState (*processor, resolvePath (path)));
}

juce::Result PluginStateFile::savePresetOption (juce::AudioProcessor* processor, const juce::String& path)
{
    if (processor == nullptr)
        return juce::Result::fail (noProcessor);

    return withNewline (saveProcessorState (*processor, resolvePath (path)));
}
