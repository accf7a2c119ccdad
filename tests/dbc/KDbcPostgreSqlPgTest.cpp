// The PostgreSQL driver and connection against the local test server:
// connecting, errors, transactions and isolation levels, a lost connection,
// the query and connect timeouts.
#include "kelvo/dbc/KDbcPostgreSql.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcPostgreSqlRegistration.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"
#include "support/KPgTestDatabase.h"
#include "support/KTcpForwarder.h"

namespace kelvo {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The error action raises; fails the test when it raises none.
template <class Action> EKSQLException RaisedError(Action action) {
  try {
    action();
  } catch (const EKSQLException& e) {
    return e;
  }
  ADD_FAILURE() << "no EKSQLException raised";
  return EKSQLException("none");
}

class KDbcPostgreSqlPgTest : public ::testing::Test {
protected:
  KPtr<IKConnection> Open() {
    KPtr<IKConnection> connection = database_.Connect();
    connection->Open();
    return connection;
  }

  // A table of an application: a key, a text with a check, a default.
  void CreateTable() {
    KPtr<IKConnection> connection = Open();
    ExecutePg(*connection, "CREATE TABLE items (id integer PRIMARY KEY, "
                           "name varchar(20) NOT NULL CHECK (name <> ''), "
                           "added timestamp DEFAULT now())");
    connection->Close();
  }

  int64_t CountItems() {
    KPtr<IKConnection> reader = Open();
    const int64_t count = QueryPgInteger(*reader, "SELECT count(*) FROM items");
    reader->Close();
    return count;
  }

  TKPgTestDatabase database_;
};

TEST_F(KDbcPostgreSqlPgTest, ConnectsRunsAndConnectsAgain) {
  KPtr<IKConnection> connection = database_.Connect();
  ASSERT_TRUE(QueryInterface<IKPostgreSqlConnection>(connection));
  EXPECT_TRUE(connection->IsClosed());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    connection->Open();
    EXPECT_FALSE(connection->IsClosed());
    EXPECT_EQ(QueryPgInteger(*connection, "SELECT 6 * 7"), 42);
    EXPECT_EQ(QueryPgText(*connection, "SELECT current_database()"), database_.Name());
    EXPECT_GE(connection->GetServerVersion(), 150000);
    EXPECT_EQ(connection->Ping(), 0);
    connection->Close();
    EXPECT_TRUE(connection->IsClosed());
  }
  EXPECT_EQ(RaisedError([&] { connection->Ping(); }).Message, MsgConnectionNotOpened);
  // Text for a literal: quotes doubled, a backslash plain; no zero byte.
  EXPECT_EQ(connection->EscapeText("it's a \\ back"), "it''s a \\ back");
  EXPECT_EQ(RaisedError([&] { connection->EscapeText(std::string("a\0b", 3)); }).Message,
            MsgPostgreSqlZeroByteInText);
}

TEST_F(KDbcPostgreSqlPgTest, ServerErrorsCarryTheirStateMessageAndDetail) {
  CreateTable();
  KPtr<IKConnection> connection = Open();
  ExecutePg(*connection, "INSERT INTO items (id, name) VALUES (1, 'one')");
  struct Case {
    const char* sql;
    const char* state;
    const char* part;
    const char* serverText; // as the server's own client prints it
  };
  const Case cases[] = {
      {"INSERT INTO items (id, name) VALUES (1, 'again')", "23505",
       "Detail: Key (id)=(1) already exists.",
       "ERROR:  duplicate key value violates unique constraint \"items_pkey\"\n"
       "DETAIL:  Key (id)=(1) already exists."},
      {"INSERT INTO items (id, name) VALUES (2, '')", "23514", "items_name_check",
       "ERROR:  new row for relation \"items\" violates check constraint \"items_name_check\"\n"
       "DETAIL:  Failing row contains (2, , "},
      {"SELECT * FROM no_such_table", "42P01", "\"no_such_table\" does not exist",
       "ERROR:  relation \"no_such_table\" does not exist"},
      {"SELEKT 1", "42601", "syntax error", "ERROR:  syntax error at or near \"SELEKT\""},
      {"SELECT 1 / 0", "22012", "division by zero", "ERROR:  division by zero"},
      {"DO $$ BEGIN RAISE EXCEPTION 'out of stock' USING HINT = 'order more'; END $$", "P0001",
       "Hint: order more",
       "ERROR:  out of stock\nHINT:  order more\nCONTEXT:  PL/pgSQL function inline_code_block "
       "line 1 at RAISE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const EKSQLException error = RaisedError([&] { ExecutePg(*connection, c.sql); });
    EXPECT_EQ(error.StatusCode, c.state);
    EXPECT_TRUE(error.Message.starts_with("SQL Error: ")) << error.Message;
    EXPECT_TRUE(Contains(error.Message, c.part)) << error.Message;
    EXPECT_TRUE(Contains(error.Message, c.sql)) << error.Message;
    EXPECT_TRUE(error.ServerText.starts_with(c.serverText)) << error.ServerText;
  }
  // Each failure ended nothing else: the connection goes on in auto-commit.
  EXPECT_EQ(QueryPgInteger(*connection, "SELECT count(*) FROM items"), 1);
  connection->Close();
}

TEST_F(KDbcPostgreSqlPgTest, AWrongPasswordFailsAndLeavesNothingOpen) {
  KPtr<IKConnection> connection = DriverManager()->GetConnection(
      "kdbc:postgresql://" + database_.Server().Host + ":" +
      std::to_string(database_.Server().Port) + "/" + database_.Name() +
      "?UID=" + database_.Server().User + ";PWD=not-the-password");
  const EKSQLException error = RaisedError([&] { connection->Open(); });
  EXPECT_EQ(error.StatusCode, "08001") << error.Message;
  EXPECT_TRUE(Contains(error.Message, "password authentication failed")) << error.Message;
  // What the client says, with the server's words in it.
  EXPECT_TRUE(
      error.ServerText.starts_with("connection to server at \"" + database_.Server().Host + "\""))
      << error.ServerText;
  EXPECT_TRUE(Contains(error.ServerText, "FATAL:  password authentication failed for user \"" +
                                             database_.Server().User + "\""))
      << error.ServerText;
  EXPECT_TRUE(connection->IsClosed());
}

TEST_F(KDbcPostgreSqlPgTest, AutoCommitCommitsEachStatementAndExplicitTransactionsWait) {
  CreateTable();
  KPtr<IKConnection> connection = Open();
  ExecutePg(*connection, "INSERT INTO items (id, name) VALUES (1, 'auto')");
  EXPECT_EQ(CountItems(), 1);

  connection->SetAutoCommit(false);
  ExecutePg(*connection, "INSERT INTO items (id, name) VALUES (2, 'later')");
  EXPECT_EQ(CountItems(), 1);
  connection->Commit();
  EXPECT_EQ(CountItems(), 2);

  ExecutePg(*connection, "DELETE FROM items");
  connection->Rollback();
  EXPECT_EQ(CountItems(), 2);
  // Nothing open: both do nothing.
  connection->Commit();
  connection->Rollback();

  // Closing ends an open transaction: rolled back with auto-commit off...
  ExecutePg(*connection, "INSERT INTO items (id, name) VALUES (3, 'dropped')");
  connection->Close();
  EXPECT_EQ(CountItems(), 2);
  // ... committed with it on (begun while it was off).
  connection->Open();
  ExecutePg(*connection, "INSERT INTO items (id, name) VALUES (4, 'kept')");
  connection->SetAutoCommit(true);
  connection->Close();
  EXPECT_EQ(CountItems(), 3);
}

TEST_F(KDbcPostgreSqlPgTest, CommitOfATransactionAnErrorEndedRaisesAndRollsBack) {
  CreateTable();
  KPtr<IKConnection> connection = Open();
  connection->SetAutoCommit(false);
  ExecutePg(*connection, "INSERT INTO items (id, name) VALUES (1, 'lost')");
  EXPECT_EQ(
      RaisedError([&] { ExecutePg(*connection, "INSERT INTO items VALUES (1, 'x')"); }).StatusCode,
      "23505");
  // The server refuses everything until the transaction ends...
  EXPECT_EQ(RaisedError([&] { ExecutePg(*connection, "SELECT 1"); }).StatusCode, "25P02");
  // ... and a commit must not pass for one.
  const EKSQLException error = RaisedError([&] { connection->Commit(); });
  EXPECT_EQ(error.StatusCode, "25P02");
  EXPECT_EQ(error.Message, MsgPostgreSqlTransactionAborted);
  EXPECT_EQ(CountItems(), 0);
  ExecutePg(*connection, "INSERT INTO items (id, name) VALUES (2, 'next')");
  connection->Commit();
  EXPECT_EQ(CountItems(), 1);
  connection->Close();
}

TEST_F(KDbcPostgreSqlPgTest, EveryIsolationLevelIsTheServersForTheNextTransactions) {
  struct Case {
    TKTransactIsolationLevel level;
    const char* shown;
  };
  const Case cases[] = {{tiNone, "read committed"},
                        {tiReadUncommitted, "read uncommitted"},
                        {tiReadCommitted, "read committed"},
                        {tiRepeatableRead, "repeatable read"},
                        {tiSerializable, "serializable"}};
  for (bool autoCommit : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.shown) + (autoCommit ? " auto-commit" : " explicit"));
      // Set before opening, and changed while open.
      KPtr<IKConnection> connection = database_.Connect();
      connection->SetTransactionIsolation(c.level);
      connection->SetAutoCommit(autoCommit);
      connection->Open();
      EXPECT_EQ(QueryPgText(*connection, "SHOW transaction_isolation"), c.shown);
      connection->Rollback();
      connection->SetTransactionIsolation(tiSerializable);
      connection->SetTransactionIsolation(c.level);
      EXPECT_EQ(QueryPgText(*connection, "SHOW transaction_isolation"), c.shown);
      connection->Close();
    }
  }
}

TEST_F(KDbcPostgreSqlPgTest, RepeatableReadKeepsItsSnapshotUntilCommit) {
  CreateTable();
  KPtr<IKConnection> reader = database_.Connect();
  reader->SetTransactionIsolation(tiRepeatableRead);
  reader->SetAutoCommit(false);
  reader->Open();
  EXPECT_EQ(QueryPgInteger(*reader, "SELECT count(*) FROM items"), 0);
  KPtr<IKConnection> writer = Open();
  ExecutePg(*writer, "INSERT INTO items (id, name) VALUES (1, 'new')");
  EXPECT_EQ(QueryPgInteger(*reader, "SELECT count(*) FROM items"), 0);
  reader->Commit();
  EXPECT_EQ(QueryPgInteger(*reader, "SELECT count(*) FROM items"), 1);
  reader->Close();
  writer->Close();
}

TEST_F(KDbcPostgreSqlPgTest, ALostConnectionRaisesClass08AndClosesQuietly) {
  TKTcpForwarder forwarder(static_cast<uint16_t>(database_.Server().Port));
  KPtr<IKConnection> connection = database_.ConnectThrough(forwarder.Port());
  connection->Open();
  EXPECT_EQ(QueryPgInteger(*connection, "SELECT 1"), 1);
  forwarder.CloseAll();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const EKSQLException error = RaisedError([&] { QueryPgInteger(*connection, "SELECT 2"); });
    EXPECT_TRUE(error.StatusCode.starts_with("08")) << error.StatusCode << " " << error.Message;
  }
  EXPECT_TRUE(RaisedError([&] { connection->Ping(); }).StatusCode.starts_with("08"));
  EXPECT_NO_THROW(connection->Close());
  EXPECT_TRUE(connection->IsClosed());

  // Cut while rows are still coming: reading on reaches the loss.
  connection->Open();
  KPtr<IKStatement> statement = connection->CreateStatement();
  statement->SetResultSetType(ckForwardOnly);
  KPtr<IKResultSet> rows =
      statement->ExecuteQuery("SELECT repeat('x', 200) FROM generate_series(1, 120000)");
  ASSERT_TRUE(rows->Next());
  forwarder.CloseAll();
  const EKSQLException error = RaisedError([&] {
    while (rows->Next()) {
    }
  });
  EXPECT_TRUE(error.StatusCode.starts_with("08")) << error.StatusCode << " " << error.Message;
  EXPECT_FALSE(rows->Next());
  rows.reset();
  statement.reset();
  EXPECT_NO_THROW(connection->Close());
  EXPECT_TRUE(connection->IsClosed());
  // A new connection through the same path works.
  connection->Open();
  EXPECT_EQ(QueryPgInteger(*connection, "SELECT 3"), 3);
  connection->Close();
}

// A commit on a connection known to be lost is no commit: it raises, and
// the cached sets listening hear of a rollback (see KDatasetBackendTest).
TEST_F(KDbcPostgreSqlPgTest, ACommitAfterTheConnectionWasLostRaisesClass08) {
  CreateTable();
  TKTcpForwarder forwarder(static_cast<uint16_t>(database_.Server().Port));
  KPtr<IKConnection> connection = database_.ConnectThrough(forwarder.Port());
  connection->SetAutoCommit(false);
  connection->Open();
  ExecutePg(*connection, "INSERT INTO items (id, name) VALUES (1, 'one')");
  forwarder.CloseAll();
  EXPECT_TRUE(
      RaisedError([&] { QueryPgInteger(*connection, "SELECT 2"); }).StatusCode.starts_with("08"));
  const EKSQLException error = RaisedError([&] { connection->Commit(); });
  EXPECT_TRUE(error.StatusCode.starts_with("08")) << error.StatusCode << " " << error.Message;
  EXPECT_NO_THROW(connection->Close());
  EXPECT_EQ(CountItems(), 0);
}

TEST_F(KDbcPostgreSqlPgTest, AQueryTimeoutCancelsTheQueryAndLeavesTheConnectionUsable) {
  KPtr<IKConnection> connection = Open();
  KPtr<IKStatement> statement = connection->CreateStatement();
  statement->SetQueryTimeout(1);
  const EKSQLException error = RaisedError([&] { statement->ExecuteQuery("SELECT pg_sleep(30)"); });
  EXPECT_EQ(error.StatusCode, "57014");
  EXPECT_TRUE(error.Message.starts_with(Format(MsgQueryTimeoutExpired, 1, ""))) << error.Message;
  EXPECT_EQ(QueryPgInteger(*connection, "SELECT 5"), 5);
  EXPECT_EQ(RaisedError([&] { statement->SetQueryTimeout(-1); }).Message,
            Format(MsgInvalidQueryTimeout, -1));
  statement->Close();
  connection->Close();
}

// Cancel comes from another thread while the statement runs, or streams its
// rows; one that finds nothing running stops the next execution unsent.
TEST_F(KDbcPostgreSqlPgTest, CancelFromAnotherThreadStopsTheStatementAndTheConnectionGoesOn) {
  KPtr<IKConnection> connection = Open();
  const int64_t pid = QueryPgInteger(*connection, "SELECT pg_backend_pid()");
  KPtr<IKConnection> monitor = Open();
  // Waits until the server runs a statement of the connection.
  const auto awaitRunning = [&](const std::string& text) {
    const std::string sql = "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND "
                            "pid = " +
                            std::to_string(pid) + " AND query LIKE '" + text + "%'";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (QueryPgInteger(*monitor, sql) == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the statement never ran";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared" : "plain");
    KPtr<IKStatement> statement =
        prepared ? KPtr<IKStatement>(connection->PrepareStatement("SELECT pg_sleep(30)"))
                 : connection->CreateStatement();
    statement->SetResultSetType(ckForwardOnly);
    std::thread canceller([&] {
      awaitRunning("SELECT pg_sleep");
      statement->Cancel();
    });
    const EKSQLException error = RaisedError([&] {
      if (prepared)
        QueryInterface<IKPreparedStatement>(statement.get())->RunPreparedQuery();
      else
        statement->ExecuteQuery("SELECT pg_sleep(30)");
    });
    canceller.join();
    EXPECT_EQ(error.StatusCode, "57014") << error.Message;
    EXPECT_EQ(error.ServerText, "ERROR:  canceling statement due to user request");
    statement->Close();
    EXPECT_EQ(QueryPgInteger(*connection, "SELECT 4"), 4);
  }

  // The rows of a result still coming in.
  KPtr<IKStatement> streaming = connection->CreateStatement();
  streaming->SetResultSetType(ckForwardOnly);
  KPtr<IKResultSet> rows = streaming->ExecuteQuery(
      "SELECT n, CASE WHEN n = 1000 THEN pg_sleep(30) END FROM generate_series(1, 2000) n");
  ASSERT_TRUE(rows->Next());
  std::thread canceller([&] {
    awaitRunning("SELECT n, CASE");
    streaming->Cancel();
  });
  const EKSQLException error = RaisedError([&] {
    while (rows->Next()) {
    }
  });
  canceller.join();
  EXPECT_EQ(error.StatusCode, "57014") << error.Message;
  rows->Close();
  streaming->Close();

  // Nothing ran: the next execution is not sent, the one after it runs.
  KPtr<IKStatement> idle = connection->CreateStatement();
  idle->Cancel();
  EXPECT_EQ(RaisedError([&] { idle->ExecuteUpdate("CREATE TABLE never (a integer)"); }).StatusCode,
            "57014");
  EXPECT_EQ(QueryPgInteger(*connection, "SELECT count(*) FROM pg_class WHERE relname = 'never'"),
            0);
  EXPECT_EQ(idle->ExecuteUpdate("CREATE TABLE later (a integer)"), -1);
  idle->Close();
  monitor->Close();
  connection->Close();
}

TEST_F(KDbcPostgreSqlPgTest, AQueryTimeoutOnAStalledNetworkEndsTheConnection) {
  TKTcpForwarder forwarder(static_cast<uint16_t>(database_.Server().Port));
  KPtr<IKConnection> connection = database_.ConnectThrough(forwarder.Port());
  connection->Open();
  KPtr<IKStatement> statement = connection->CreateStatement();
  statement->SetQueryTimeout(1);
  forwarder.Stall();
  // Neither the command's answer nor the cancel's comes: after the grace
  // period the network path is closed, and the connection is lost.
  const EKSQLException error = RaisedError([&] { statement->ExecuteUpdate("SELECT 1"); });
  EXPECT_TRUE(error.StatusCode.starts_with("08")) << error.StatusCode << " " << error.Message;
  EXPECT_TRUE(error.Message.starts_with(Format(MsgQueryTimeoutExpired, 1, ""))) << error.Message;
  statement.reset();
  EXPECT_NO_THROW(connection->Close());
  forwarder.Resume();
}

TEST_F(KDbcPostgreSqlPgTest, AConnectTimeoutEndsAWaitForAServerThatDoesNotAnswer) {
  TKTcpForwarder forwarder(static_cast<uint16_t>(database_.Server().Port));
  forwarder.Stall();
  KPtr<IKConnection> connection = database_.ConnectThrough(forwarder.Port(), "timeout=1");
  const EKSQLException error = RaisedError([&] { connection->Open(); });
  EXPECT_TRUE(error.StatusCode.starts_with("08")) << error.Message;
  EXPECT_TRUE(Contains(error.Message, "timeout")) << error.Message;
  EXPECT_TRUE(connection->IsClosed());
  forwarder.Resume();
}

} // namespace
} // namespace kelvo
