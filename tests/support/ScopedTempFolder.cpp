/*
 * Creates a folder under a fresh UUID name and deletes it with its contents on destruction.
 */
#include "ScopedTempFolder.h"

ScopedTempFolder::ScopedTempFolder (const juce::String& prefix)
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile (prefix + "-" + juce::Uuid().toString()))
{
    folder.createDirectory();
}

ScopedTempFolder::~ScopedTempFolder()
{
    folder.deleteRecursively();
}
