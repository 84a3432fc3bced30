#include "util/PluginUserPath.h"

#include <cstdlib>

namespace
{
// The nearest existing ancestor resolved by the system, with the rest of the path appended.
juce::String canonicalPath (const juce::File& file)
{
    juce::File existing = file;
    juce::String rest;
    while (! existing.exists() && existing != existing.getParentDirectory())
    {
        rest = "/" + existing.getFileName() + rest;
        existing = existing.getParentDirectory();
    }

    char* resolved = ::realpath (existing.getFullPathName().toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return file.getFullPathName();

    juce::String path = juce::String::fromUTF8 (resolved);
    std::free (resolved);
    if (path == "/" && rest.isNotEmpty())
        path.clear();
    return path + rest;
}
} // namespace

juce::File resolveUserPath (const juce::String& path)
{
    if (juce::File::isAbsolutePath (path))
        return juce::File (path);

    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    return a == b || canonicalPath (a) == canonicalPath (b);
}
