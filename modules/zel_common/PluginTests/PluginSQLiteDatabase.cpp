/*
 * Wraps a SQLite connection whose handle is null until an open succeeds and then stays set until
 * destruction. The short open forwards to the long one with fixed flags, while exec and check turn
 * SQLite result codes into a bool plus a text. That text mostly comes from the connection, so it
 * has to be read before another call on the connection replaces it.
 */
#include "PluginTests/PluginSQLiteDatabase.h"

#include <sqlite3.h>

namespace
{
const char* const noHandle = "database handle is unavailable";
}

PluginSQLiteDatabase::~PluginSQLiteDatabase()
{
    if (handle != nullptr)
        sqlite3_close (handle);
}

bool PluginSQLiteDatabase::open (const juce::File& file, juce::String& error)
{
    return open (file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, true, error);
}

bool PluginSQLiteDatabase::open (const juce::File& file, int flags, bool createParentDirectory, juce::String& error)
{
    if (handle != nullptr)
    {
        error = "SQLite database is already open";
        return false;
    }

    if (createParentDirectory)
        file.getParentDirectory().createDirectory();

    // The new connection stays local until it is known to be good, so a failed open leaves handle
    // null and open can be tried again.
    sqlite3* opened = nullptr;
    const auto result = sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &opened, flags, nullptr);

    if (result != SQLITE_OK)
    {
        error = juce::String ("Failed to open SQLite database: ")
                + (opened != nullptr ? juce::String::fromUTF8 (sqlite3_errmsg (opened)) : juce::String (noHandle));

        // SQLite usually returns a connection even when opening fails, and that one must be closed
        // too.
        if (opened != nullptr)
            sqlite3_close (opened);

        return false;
    }

    handle = opened;
    // A call that meets a lock retries for up to 5000 ms before it reports busy.
    sqlite3_busy_timeout (handle, 5000);
    return true;
}

bool PluginSQLiteDatabase::exec (const juce::String& sql, juce::String& error)
{
    if (handle == nullptr)
    {
        error = noHandle;
        return false;
    }

    char* engineMessage = nullptr;
    const auto result = sqlite3_exec (handle, sql.toRawUTF8(), nullptr, nullptr, &engineMessage);

    // Copied before sqlite3_free releases the engine's buffer; freeing a null message does
    // nothing.
    const auto message = engineMessage != nullptr ? juce::String::fromUTF8 (engineMessage) : lastError();
    sqlite3_free (engineMessage);

    if (result != SQLITE_OK)
    {
        error = message;
        return false;
    }

    return true;
}

juce::String PluginSQLiteDatabase::lastError() const
{
    if (handle == nullptr)
        return noHandle;

    return juce::String::fromUTF8 (sqlite3_errmsg (handle));
}

bool PluginSQLiteDatabase::check (int resultCode, juce::String& error) const
{
    if (resultCode == SQLITE_OK)
        return true;

    error = lastError();
    return false;
}
