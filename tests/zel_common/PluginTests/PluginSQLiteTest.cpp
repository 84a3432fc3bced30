/*
 * Tests the SQLite database and statement wrappers against the engine that is linked in, with real
 * files in temporary folders. A database is opened first, a statement is prepared on it, and then
 * values are bound, the statement is run and columns are read. Failures come back as a return
 * value plus a text in the caller's error string, and the tests pin both.
 */
#include "PluginTests/PluginSQLiteDatabase.h"
#include "PluginTests/PluginSQLiteStatement.h"
#include "PluginTests/PluginTest.h"

#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace
{
TEST (PluginSQLiteCheck, PassesOnTheLinkedEngine)
{
    EXPECT_NO_THROW (PluginTest::runSQLiteTest());
}

TEST (PluginSQLiteDatabase, ClosedDatabaseReportsAMissingHandle)
{
    // Never opened, so there is no connection. Each call must fail with the wrapper's own text and
    // not reach the engine with a null handle.
    PluginSQLiteDatabase database;
    juce::String error;

    EXPECT_FALSE (database.exec ("select 1", error));
    EXPECT_EQ (error, "database handle is unavailable");
    EXPECT_EQ (database.lastError(), "database handle is unavailable");

    // Cleared so that the next comparison proves the statement's constructor wrote the text, not
    // the exec before it.
    error = {};
    PluginSQLiteStatement statement (database, "select 1", error);
    EXPECT_EQ (error, "database handle is unavailable");
    EXPECT_FALSE (statement.isPrepared());
    EXPECT_FALSE (statement.execute (error));
    EXPECT_NE (statement.reset(), SQLITE_OK);
}

TEST (PluginSQLiteDatabase, OpensOnceInACreatedFolderAndKeepsTheFirstConnection)
{
    ScopedTempFolder folder ("zel-sqlite");
    // Neither "nested" nor "deeper" exists yet, so open has to create both folders before SQLite
    // can create the file.
    const auto file = folder.file ("nested/deeper/test.db");
    PluginSQLiteDatabase database;
    juce::String error;

    ASSERT_TRUE (database.open (file, error)) << error;
    EXPECT_TRUE (file.existsAsFile());
    auto* first = database.getHandle();

    EXPECT_FALSE (database.open (file, error));
    EXPECT_EQ (error, "SQLite database is already open");
    // The refused second open must leave the first connection alone, since statements may already
    // be prepared on it.
    EXPECT_EQ (database.getHandle(), first);

    // Success does not touch the error string. A caller that reuses one string must therefore look
    // at the return value, or clear the string between calls.
    error = "untouched";
    EXPECT_TRUE (database.exec ("create table t (id integer primary key, name text, n integer, x real)", error));
    EXPECT_EQ (error, "untouched");

    EXPECT_FALSE (database.exec ("select from nowhere", error));
    EXPECT_TRUE (error.contains ("syntax error")) << error;

    EXPECT_TRUE (database.check (SQLITE_OK, error));
    EXPECT_FALSE (database.check (SQLITE_ERROR, error));
}

TEST (PluginSQLiteDatabase, OpenFailureNamesTheEngineMessage)
{
    ScopedTempFolder folder ("zel-sqlite");
    PluginSQLiteDatabase database;
    juce::String error;

    // The flags lack SQLITE_OPEN_CREATE and the folder "missing" does not exist, so the engine
    // cannot open the file.
    EXPECT_FALSE (database.open (folder.file ("missing/test.db"), SQLITE_OPEN_READWRITE, false, error));
    EXPECT_TRUE (error.startsWith ("Failed to open SQLite database: ")) << error;
    // SQLite can hand out a handle even when opening fails; the wrapper must not keep such a one.
    EXPECT_EQ (database.getHandle(), nullptr);
}

TEST (PluginSQLiteStatement, BindsStepsAndReadsColumnsWithNullDefaults)
{
    ScopedTempFolder folder ("zel-sqlite");
    PluginSQLiteDatabase database;
    juce::String error;
    ASSERT_TRUE (database.open (folder.file ("test.db"), error)) << error;
    ASSERT_TRUE (database.exec ("create table t (name text, n integer, big integer, x real)", error)) << error;

    {
        PluginSQLiteStatement insert (database, "insert into t values (?, ?, ?, ?)", error);
        ASSERT_TRUE (insert.isPrepared()) << error;
        EXPECT_TRUE (insert.bindText (1, juce::String::fromUTF8 ("zel \xc3\xbc"), error));
        EXPECT_TRUE (insert.bindInt (2, -12, error));
        // 1 << 40 does not fit in 32 bits, so a value cut to an int on its way in or out would be
        // noticed.
        EXPECT_TRUE (insert.bindInt64 (3, int64_t (1) << 40, error));
        EXPECT_TRUE (insert.bindDouble (4, 2.5, error));
        EXPECT_TRUE (insert.execute (error)) << error;

        // SQLite refuses new bindings on a statement that has been stepped until it is reset. A
        // reset keeps the old bindings, which is why all four are overwritten with null for the
        // second row.
        EXPECT_EQ (insert.reset(), SQLITE_OK);
        for (int index = 1; index <= 4; ++index)
            EXPECT_TRUE (insert.bindNull (index, error));
        EXPECT_TRUE (insert.execute (error)) << error;

        // The statement has four parameters, so index 9 is out of range.
        EXPECT_FALSE (insert.bindInt (9, 1, error));
        EXPECT_FALSE (error.isEmpty());
    }

    // Parameters were bound from index 1, but columns are read from index 0. Ordering by rowid
    // returns the rows as they were inserted.
    PluginSQLiteStatement select (database, "select name, n, big, x from t order by rowid", error);
    ASSERT_TRUE (select.isPrepared()) << error;

    ASSERT_EQ (select.step(), SQLITE_ROW);
    EXPECT_EQ (select.columnText (0), juce::String::fromUTF8 ("zel \xc3\xbc"));
    EXPECT_EQ (select.columnInt (1), -12);
    EXPECT_EQ (select.columnInt64 (2), int64_t (1) << 40);
    EXPECT_EQ (select.columnDouble (3), 2.5);

    ASSERT_EQ (select.step(), SQLITE_ROW);
    EXPECT_EQ (select.columnText (0), "");
    // The engine itself reads a null integer as 0, so the -1 comes from the wrapper. It tells null
    // from a stored 0, though not from a stored -1; the 64-bit and double readers give 0.
    EXPECT_EQ (select.columnInt (1), -1);
    EXPECT_EQ (select.columnInt64 (2), 0);
    EXPECT_EQ (select.columnDouble (3), 0.0);

    EXPECT_EQ (select.step(), SQLITE_DONE);
}

TEST (PluginSQLiteStatement, ExecuteOfAStatementThatYieldsARowFails)
{
    ScopedTempFolder folder ("zel-sqlite");
    PluginSQLiteDatabase database;
    juce::String error;
    ASSERT_TRUE (database.open (folder.file ("test.db"), error)) << error;

    PluginSQLiteStatement statement (database, "select 1", error);
    ASSERT_TRUE (statement.isPrepared());
    // "select 1" is valid and prepares, but its first step yields a row instead of finishing,
    // which execute counts as a failure.
    EXPECT_FALSE (statement.execute (error));

    error = {};
    PluginSQLiteStatement broken (database, "selec 1", error);
    EXPECT_FALSE (broken.isPrepared());
    EXPECT_TRUE (error.contains ("syntax error")) << error;
}
} // namespace
