#pragma once

// State files of the stand-alone program: exactly the bytes of the processor's
// getStateInformation, without any header, so that files saved from the window's menu and from
// the command line ("--savePreset") are interchangeable. Every routine answers with a
// juce::Result whose message says what went wrong and names the full path; nothing throws.
//
// The command-line forms (loadPresetOption, savePresetOption) end their messages with a newline,
// because the program prints them unchanged before it exits.

#include <juce_audio_processors/juce_audio_processors.h>

class PluginStateFile
{
public:
    // A path from the command line: used as it is when it starts with "/" or "~" (the framework
    // reads "~" as the home folder), otherwise taken relative to the current working folder.
    static juce::File resolvePath (const juce::String& path);

    // No saved state comes near this; /dev/zero or a huge file is refused before it is read.
    static constexpr std::size_t maxBytes = 64 * 1024 * 1024;

    // Fills block with the whole file, read once; fails for a missing file (or a folder), a
    // file that is not a regular one (a FIFO, a device), one above maxBytes, an unreadable file
    // and an empty one.
    static juce::Result read (const juce::File& file, juce::MemoryBlock& block);

    // Replaces the file with block. An empty block is refused, a missing folder is never
    // created, and anything but a regular file (or a link to one, written through) is never
    // replaced; a failed write leaves any existing file as it was.
    static juce::Result write (const juce::File& file, const juce::MemoryBlock& block);

    // The processor's current state, written with the checks of write ("--savePreset" and the
    // window's "Save current state...").
    static juce::Result saveProcessorState (juce::AudioProcessor& processor, const juce::File& file);

    // Read with the checks of read, the file must decode as the framework's binary XML (nested
    // no deeper than PluginNestingLimit allows) and, when the processor's own state decodes too,
    // have the same root element (ignoring case) before it is applied. A file the processor
    // refuses fails too. A refused file leaves the processor as it was. ("--loadPreset" and the
    // window's "Load a saved state...")
    static juce::Result loadProcessorState (juce::AudioProcessor& processor, const juce::File& file);

    // "--loadPreset=<path>".
    static juce::Result loadPresetOption (juce::AudioProcessor* processor, const juce::String& path);

    // "--savePreset=<path>".
    static juce::Result savePresetOption (juce::AudioProcessor* processor, const juce::String& path);
};
