/*
 * Builds the output path by string and path work alone and creates nothing on disk. Each test
 * returns its own failure before target is assigned.
 */
#include "audiofile/LoudnessExportTarget.h"

juce::Result LoudnessExportTarget::resolve (const juce::String& directory, const juce::String& pattern,
                                            const juce::String& inputName, juce::File& target)
{
    if (directory.isEmpty() || ! juce::File::isAbsolutePath (directory))
        return juce::Result::fail ("The export directory must be an absolute path: \"" + directory + "\"");

    if (pattern.startsWithChar ('/') || pattern.startsWithChar ('~'))
        return juce::Result::fail ("The filename pattern must not be an absolute path: \"" + pattern + "\"");

    // The name goes in before the split, so its own separators and dots are tested too: pattern
    // "%filename%/mix" with input "song" gives "song/mix.wav".
    const auto relative = pattern.replace (placeholder, inputName) + ".wav";
    const auto components = juce::StringArray::fromTokens (relative, "/", {});

    // Whole components are compared: "a..b" passes, while "sub/../mix" is refused although it
    // would stay inside.
    for (const auto& component : components)
        if (component == "..")
            return juce::Result::fail ("The exported file \"" + relative + "\" would leave the export directory");

    const juce::File folder (directory);
    const auto file = folder.getChildFile (relative);

    // getChildFile folds "." and repeated separators; what it gives must still lie inside.
    if (! file.isAChildOf (folder))
        return juce::Result::fail ("The exported file \"" + relative + "\" would leave the export directory");

    target = file;
    return juce::Result::ok();
}
