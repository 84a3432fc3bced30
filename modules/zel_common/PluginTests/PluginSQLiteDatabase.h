#pragma once

// One open SQLite connection, owned and closed with the object. Every operation that can fail
// returns false and leaves a text in its error argument; nothing throws.

#include <juce_core/juce_core.h>

struct sqlite3;

class PluginSQLiteDatabase
{
public:
    PluginSQLiteDatabase() = default;
    ~PluginSQLiteDatabase();

    PluginSQLiteDatabase (const PluginSQLiteDatabase&) = delete;
    PluginSQLiteDatabase& operator= (const PluginSQLiteDatabase&) = delete;

    // Read-write, created when missing, full-mutex mode, with the parent folder created first.
    bool open (const juce::File& file, juce::String& error);
    bool open (const juce::File& file, int flags, bool createParentDirectory, juce::String& error);

    bool exec (const juce::String& sql, juce::String& error);
    juce::String lastError() const;
    // True for SQLITE_OK; otherwise the error becomes the connection's message.
    bool check (int resultCode, juce::String& error) const;

    sqlite3* getHandle() const noexcept { return handle; }

private:
    sqlite3* handle = nullptr;
};
