// The common module's SQLite check: a write and read-back in a private in-memory database, to
// show that the engine linked into the process works.
#include "PluginTests/PluginTest.h"
#include "PluginTests/PluginTests.h"

#include <sqlite3.h>

#include <memory>

namespace
{
struct ConnectionCloser
{
    // SQLite refuses to close a connection that still has an unfinalized statement, so this has to
    // run after StatementFinalizer.
    void operator() (sqlite3* connection) const { sqlite3_close (connection); }
};

struct StatementFinalizer
{
    void operator() (sqlite3_stmt* statement) const { sqlite3_finalize (statement); }
};

void executeStatement (sqlite3* connection, const char* sql)
{
    char* engineMessage = nullptr;
    const auto result = sqlite3_exec (connection, sql, nullptr, nullptr, &engineMessage);
    // Copied before the engine's buffer is freed, because the check may throw and needs the text;
    // no message gives an empty string.
    const std::string message = engineMessage != nullptr ? engineMessage : "";
    sqlite3_free (engineMessage);

    PluginTest::check (result == SQLITE_OK, "expected SQLite statement to execute: " + message);
}
} // namespace

void PluginTest::runSQLiteTest()
{
    sqlite3* opened = nullptr;
    const auto openResult = sqlite3_open (":memory:", &opened);
    // Declared before the statement, so the statement is finalized first on every way out.
    std::unique_ptr<sqlite3, ConnectionCloser> connection (opened);

    // A failed open can still hand back a handle that must be closed, so it already has its owner
    // when the result is checked.
    check (openResult == SQLITE_OK, "expected SQLite in-memory database to open");
    check (connection != nullptr, "expected SQLite database handle to be populated");

    executeStatement (connection.get(), "create table plugin_test (id integer primary key, name text not null)");
    executeStatement (connection.get(), "insert into plugin_test (name) values ('zel')");

    sqlite3_stmt* prepared = nullptr;
    // The first row inserted into the new table gets id 1.
    const auto prepareResult = sqlite3_prepare_v2 (connection.get(), "select name from plugin_test where id = 1", -1,
                                                   &prepared, nullptr);
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement (prepared);

    check (prepareResult == SQLITE_OK, "expected SQLite select statement to prepare");
    check (sqlite3_step (statement.get()) == SQLITE_ROW, "expected SQLite row to be returned");

    // The text belongs to the statement and is valid only until the next step, so it is compared
    // before the last one.
    const auto* text = sqlite3_column_text (statement.get(), 0);
    check (text != nullptr, "expected SQLite text column to be populated");
    check (std::string (reinterpret_cast<const char*> (text)) == "zel", "expected SQLite text column to round-trip");

    // The id is the primary key, so at most one row can match and a second step must find the end.
    check (sqlite3_step (statement.get()) == SQLITE_DONE, "expected SQLite result set to be exhausted");
}

void PluginTest::queueSQLiteTests (PluginTests* tests)
{
    tests->queueTest ("SQLite test", "SQLite", [] { runSQLiteTest(); }, false);
}
