#pragma once

// The values of the stand-alone program's settings file that the framework's plug-in holder
// decodes as it starts, before any of the program's own code runs and could refuse them: the
// remembered processor state ("filterState", the framework's base-64 form, whose declared byte
// count it allocates unchecked) and the device setup ("audioSetup", XML that it parses
// recursively). A value the framework could not decode safely is dropped, with a line in the
// log, and the file as it stood is first kept beside it as "<name>.damaged-<date and time>":
// the program starts, and the user's file is not lost to the next save.

#include <juce_core/juce_core.h>

#include <cstddef>

class PluginSettingsFile;

namespace StandaloneSettingsCheck
{
// Whether text is exactly what MemoryBlock::toBase64Encoding writes for at most maxBytes bytes:
// the decimal byte count, a dot, and as many characters of its alphabet as those bytes take.
bool isFrameworkBase64 (const juce::String& text, std::size_t maxBytes);

// Drops what the holder could not decode safely, keeping the damaged file first.
void dropUnusable (PluginSettingsFile& settings);
} // namespace StandaloneSettingsCheck
