/*
 * Prepares one SQL statement, binds values to it, steps it and reads the columns of the current
 * row. The order is construct, test isPrepared, bind, then execute or step, with reset before the
 * statement is bound and run again. The connection pointer is borrowed from the database and
 * serves the error texts, while the statement is owned here and finalized in the destructor.
 */
#include "PluginTests/PluginSQLiteStatement.h"

#include <sqlite3.h>

PluginSQLiteStatement::PluginSQLiteStatement (const PluginSQLiteDatabase& database, const juce::String& sql,
                                              juce::String& error)
    : connection (database.getHandle())
{
    if (connection == nullptr)
    {
        error = "database handle is unavailable";
        return;
    }

    if (sqlite3_prepare_v2 (connection, sql.toRawUTF8(), -1, &statement, nullptr) != SQLITE_OK)
    {
        error = connectionMessage();
        // A failed prepare leaves the statement null, for which finalize does nothing; null is
        // also what isPrepared tests.
        sqlite3_finalize (statement);
        statement = nullptr;
    }
}

PluginSQLiteStatement::~PluginSQLiteStatement()
{
    if (statement != nullptr)
        sqlite3_finalize (statement);
}

juce::String PluginSQLiteStatement::connectionMessage() const
{
    return connection != nullptr ? juce::String::fromUTF8 (sqlite3_errmsg (connection))
                                 : juce::String ("database handle is unavailable");
}

bool PluginSQLiteStatement::succeeded (int resultCode, juce::String& error) const
{
    if (resultCode == SQLITE_OK)
        return true;

    error = connectionMessage();
    return false;
}

bool PluginSQLiteStatement::bindNull (int index, juce::String& error)
{
    return succeeded (sqlite3_bind_null (statement, index), error);
}

bool PluginSQLiteStatement::bindText (int index, const juce::String& text, juce::String& error)
{
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, because the UTF-8 pointer
    // belongs to the caller's string, which may be gone before the step. The length -1 means up to
    // the terminating zero.
    return succeeded (sqlite3_bind_text (statement, index, text.toRawUTF8(), -1, SQLITE_TRANSIENT), error);
}

bool PluginSQLiteStatement::bindInt (int index, int value, juce::String& error)
{
    return succeeded (sqlite3_bind_int (statement, index, value), error);
}

bool PluginSQLiteStatement::bindInt64 (int index, int64_t value, juce::String& error)
{
    return succeeded (sqlite3_bind_int64 (statement, index, static_cast<sqlite3_int64> (value)), error);
}

bool PluginSQLiteStatement::bindDouble (int index, double value, juce::String& error)
{
    return succeeded (sqlite3_bind_double (statement, index, value), error);
}

bool PluginSQLiteStatement::execute (juce::String& error)
{
    const auto result = sqlite3_step (statement);
    if (result == SQLITE_DONE || result == SQLITE_OK)
        return true;

    error = connectionMessage();
    return false;
}

int PluginSQLiteStatement::step()
{
    return sqlite3_step (statement);
}

int PluginSQLiteStatement::reset()
{
    // Clearing the bindings of a statement that was never prepared would touch a null handle.
    if (statement == nullptr)
        return SQLITE_MISUSE;

    // Resetting keeps the bindings, hence the second call. The reset's own result is dropped
    // because it repeats the error of the last failed step and says nothing about the reset.
    sqlite3_reset (statement);
    return sqlite3_clear_bindings (statement);
}

juce::String PluginSQLiteStatement::columnText (int index) const
{
    // The type is asked before the text is fetched, since a fetch may convert the value and make a
    // later type query meaningless.
    if (sqlite3_column_type (statement, index) == SQLITE_NULL)
        return {};

    const auto* text = sqlite3_column_text (statement, index);
    // The buffer belongs to SQLite and lasts only until the statement moves on, so the text is
    // copied into a string here.
    return text != nullptr ? juce::String::fromUTF8 (reinterpret_cast<const char*> (text)) : juce::String();
}

int PluginSQLiteStatement::columnInt (int index) const
{
    // SQLite would read NULL as 0; returning -1 keeps it apart from a stored 0, but not from a
    // stored -1.
    if (sqlite3_column_type (statement, index) == SQLITE_NULL)
        return -1;

    return sqlite3_column_int (statement, index);
}

int64_t PluginSQLiteStatement::columnInt64 (int index) const
{
    // Unlike in columnInt, NULL and a stored 0 look the same to the caller.
    if (sqlite3_column_type (statement, index) == SQLITE_NULL)
        return 0;

    return static_cast<int64_t> (sqlite3_column_int64 (statement, index));
}

double PluginSQLiteStatement::columnDouble (int index) const
{
    if (sqlite3_column_type (statement, index) == SQLITE_NULL)
        return 0.0;

    return sqlite3_column_double (statement, index);
}
