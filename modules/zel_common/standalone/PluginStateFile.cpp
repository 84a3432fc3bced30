#include "standalone/PluginStateFile.h"

namespace
{
const char* const noProcessor = "Failed to access the standalone processor.\n";

juce::Result withNewline (const juce::Result& result)
{
    return result.wasOk() ? result : juce::Result::fail (result.getErrorMessage() + "\n");
}
} // namespace

juce::File PluginStateFile::resolvePath (const juce::String& path)
{
    if (path.startsWithChar ('/') || path.startsWithChar ('~'))
        return juce::File (path);

    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::Result PluginStateFile::read (const juce::File& file, juce::MemoryBlock& block)
{
    const auto path = file.getFullPathName();
    block.reset();

    if (! file.existsAsFile())
        return juce::Result::fail ("State file does not exist: " + path);

    if (! file.loadFileAsData (block))
        return juce::Result::fail ("Failed to read state file: " + path);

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

    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
        return juce::Result::fail ("State file directory does not exist: " + folder.getFullPathName());

    // Written to a temporary file and moved into place, so a failure keeps the old file. The
    // move would delete an empty folder of that name to make room, so a folder is never a target.
    if (file.isDirectory() || ! file.replaceWithData (block.getData(), block.getSize()))
        return juce::Result::fail ("Failed to write state file: " + path);

    return juce::Result::ok();
}

juce::Result PluginStateFile::saveProcessorState (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return write (file, block);
}

juce::Result PluginStateFile::loadPresetOption (juce::AudioProcessor* processor, const juce::String& path)
{
    if (processor == nullptr)
        return juce::Result::fail (noProcessor);

    const auto file = resolvePath (path);
    juce::MemoryBlock block;
    const auto readResult = read (file, block);
    if (readResult.failed())
        return withNewline (readResult);

    const auto fileState = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (fileState == nullptr)
        return juce::Result::fail ("Preset file is not a valid standalone state file: " + file.getFullPathName() + "\n");

    juce::MemoryBlock current;
    processor->getStateInformation (current);
    const auto currentState = juce::AudioProcessor::getXmlFromBinary (current.getData(), static_cast<int> (current.getSize()));

    if (currentState != nullptr && ! currentState->getTagName().equalsIgnoreCase (fileState->getTagName()))
        return juce::Result::fail ("Preset file is not compatible with this standalone app: " + file.getFullPathName() + "\n");

    // The bytes go to the processor unchanged.
    processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    return juce::Result::ok();
}

juce::Result PluginStateFile::savePresetOption (juce::AudioProcessor* processor, const juce::String& path)
{
    if (processor == nullptr)
        return juce::Result::fail (noProcessor);

    return withNewline (saveProcessorState (*processor, resolvePath (path)));
}
