#pragma once

// One prepared statement on a PluginSQLiteDatabase, finalized with the object. The database must
// outlive the statement. Failures are false results with the connection's message; nothing throws.

#include "PluginTests/PluginSQLiteDatabase.h"

#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

class PluginSQLiteStatement
{
public:
    // Without an open database, or when preparation fails, the statement stays empty and the
    // error says why.
    PluginSQLiteStatement (const PluginSQLiteDatabase& database, const juce::String& sql, juce::String& error);
    ~PluginSQLiteStatement();

    PluginSQLiteStatement (const PluginSQLiteStatement&) = delete;
    PluginSQLiteStatement& operator= (const PluginSQLiteStatement&) = delete;

    bool isPrepared() const noexcept { return statement != nullptr; }

    // One-based parameter indices.
    bool bindNull (int index, juce::String& error);
    bool bindText (int index, const juce::String& text, juce::String& error);
    bool bindInt (int index, int value, juce::String& error);
    bool bindInt64 (int index, int64_t value, juce::String& error);
    bool bindDouble (int index, double value, juce::String& error);

    // One step of a statement that returns no rows: a row counts as a failure.
    bool execute (juce::String& error);
    // One step; the engine's result code (SQLITE_ROW, SQLITE_DONE, ...).
    int step();
    // Resets the statement and clears its bindings; the result of the latter.
    int reset();

    // Zero-based column indices; a NULL column gives "", -1, 0 and 0.0.
    juce::String columnText (int index) const;
    int columnInt (int index) const;
    int64_t columnInt64 (int index) const;
    double columnDouble (int index) const;

private:
    bool succeeded (int resultCode, juce::String& error) const;
    juce::String connectionMessage() const;

    sqlite3* connection = nullptr;
    sqlite3_stmt* statement = nullptr;
};
