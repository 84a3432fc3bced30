#pragma once

// The state behind every PluginGlobals object bound to one settings file: the file's key/value
// set, the recursive lock that serialises its use inside the process, the inter-process lock
// that serialises it between processes, and the values as they were at the last
// synchronisation. Several processes (hosts, the stand-alone program) share the same file;
// they meet only through the file, merged key by key by PluginGlobals.
//
// The file is read as PluginSettingsDocument reads (a regular file within its size cap and
// nesting limit, never blocking) and written as PluginSafeFile writes (never over what is not a
// regular file, through a link, the old file kept when any step fails).
//
// A store built on the empty file (juce::File()) lives in memory: it never reads, writes or
// locks a file. Destroying a store never writes the file.

#include <juce_data_structures/juce_data_structures.h>

#include <mutex>

class PluginGlobalsStore
{
public:
    // Outcome of re-reading the settings file, in the numbering the synchronisation relies on.
    enum ReloadResult
    {
        fileMissing = 0,     // no file: the properties were cleared
        fileLoaded = 1,      // properties replaced by the file's (or in memory: unchanged)
        notSettingsFile = 2, // the file reads but does not parse: last good properties kept
        fileUnreadable = 3   // the file cannot be read (not a regular file, too large): last good
                             // properties kept
    };

    PluginGlobalsStore (const juce::File& file, const juce::String& lockName);
    ~PluginGlobalsStore();

    PluginGlobalsStore (const PluginGlobalsStore&) = delete;
    PluginGlobalsStore& operator= (const PluginGlobalsStore&) = delete;

    // Re-reads the file into the properties, retrying briefly while another process may be
    // replacing it. A file that cannot be used is reported to the log.
    ReloadResult reloadFile();

    // Writes the properties to the file; false, reported to the log, when it failed. A file last
    // read as damaged is first kept beside it (PluginSettingsDocument::keepDamagedCopy), and not
    // written over when that fails.
    bool saveFile();

    // The fields are used directly by the synchronisations of PluginGlobals, always under lock.
    std::recursive_mutex lock;
    const juce::File file;
    juce::PropertySet properties;
    juce::StringPairArray snapshot { true };
    bool loaded = false;
    const bool inMemory;
    // The last read found a file that is not a settings document.
    bool fileDamaged = false;
    juce::InterProcessLock processLock;
};
