// The Firebird driver and connection against a real Firebird: the embedded
// engine and the local server on 127.0.0.1.
#include "kelvo/dbc/KDbcInterbase6.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcInterbase6Utils.h"
#include "kelvo/dbc/KDbcPasswords.h"
#include "kelvo/plain/KPlainFirebirdDriver.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

// An empty part is found in any text, so the checks that a password is absent need a password that
// is not empty.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Copies every event it receives.
class TRecorder : public TInterfacedObject, public virtual IKLogListener {
public:
  void ReceiveLogEvent(const TKLoggingEvent& event) override { Events.push_back(event); }

  // The messages, each after its category's number.
  std::vector<std::string> Messages() const {
    // Built anew on each call, so a test can read it at several points. A connect message, for
    // example, starts with "0 ".
    std::vector<std::string> messages;
    for (const TKLoggingEvent& event : Events)
      messages.push_back(std::to_string(event.LogCategory) + " " + event.MessageText);
    return messages;
  }

  std::vector<TKLoggingEvent> Events;
};

// Listens to the process-wide registry while it lives.
class TListening {
public:
  // Registration lasts as long as the object, so a test that leaves early through FAIL or an
  // exception still takes its listener out. Only events after this point are heard; the tests
  // create it behind the set-up they want to leave out.
  TListening() : recorder_(MakeK<TRecorder>()) { DriverManager()->AddLogListener(recorder_); }
  ~TListening() { DriverManager()->RemoveLogListener(recorder_); }
  // Const, yet it hands out a changeable recorder, so a test may clear Events between two phases.
  TRecorder& operator*() const { return *recorder_; }
  TRecorder* operator->() const { return recorder_.get(); }

private:
  KPtr<TRecorder> recorder_;
};

// Attachments to the database other than the asking one.
int64_t OtherAttachments(IKConnection& connection) {
  // The system flag leaves out the engine's own attachments. The monitoring tables keep one
  // picture per transaction, so asking again in the same transaction gives the old number.
  return QueryInteger(connection, "SELECT COUNT(*) FROM MON$ATTACHMENTS "
                                  "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                                  "AND MON$SYSTEM_FLAG = 0");
}

// text as an SQL literal in quote, a quote inside written twice.
std::string Literal(const std::string& text, char quote) {
  std::string literal(1, quote);
  for (char c : text) {
    if (c == quote) literal += quote;
    literal += c;
  }
  return literal + quote;
}

// Asserts that no event heard shows part, in its message or its error text.
void ExpectNoEventShows(const TRecorder& recorder, const std::string& part) {
  for (const TKLoggingEvent& event : recorder.Events) {
    EXPECT_FALSE(Contains(event.MessageText, part)) << HidePasswords(event.MessageText);
    EXPECT_FALSE(Contains(event.ErrorText, part)) << HidePasswords(event.ErrorText);
  }
}

// Creates file through the connection parameter "createNewDatabase" with
// create, then tries once more over the file now there. Neither what the
// listeners heard nor the error of the second attempt shows secret.
void ExpectCreationHidesPassword(const TKTestDatabase& database, const fs::path& file,
                                 const std::string& create, const std::string& secret) {
  TStringList info{"createNewDatabase=" + create};
  KPtr<IKConnection> connection =
      DriverManager()->GetConnectionWithSettings(database.UrlFor(file), &info);
  TListening listening;
  connection->Open();
  connection->Close();
  ASSERT_FALSE(listening->Events.empty());
  EXPECT_EQ(listening->Messages()[0],
            "0 " + Format(LogCreateDatabase, HidePasswords(create), "SYSDBA"));
  try {
    connection->Open();
    ADD_FAILURE() << "created a database over an existing file";
  } catch (const EKSQLException& e) {
    EXPECT_TRUE(Contains(e.Message, " The SQL: " + HidePasswords(create) + "; "))
        << HidePasswords(e.Message);
    EXPECT_FALSE(Contains(e.Message, secret)) << HidePasswords(e.Message);
  }
  EXPECT_TRUE(connection->IsClosed());
  ExpectNoEventShows(*listening, secret);
}

// ---- in both modes ----

class KDbcInterbase6FbTest : public ::testing::TestWithParam<TKFbMode> {
protected:
  // A fresh database for each test and mode, so the table T and the attachment counts of one test
  // do not reach another.
  void SetUp() override { database_ = MakeTestDatabase(GetParam()); }

  // Returns a connection that is not open yet, so a test can still change auto-commit, isolation
  // or parameters. The Firebird interface is asked for because the tests look at its handles and
  // dialect.
  KPtr<IKInterbase6Connection> Connect(const TStrings* info = nullptr) {
    return QueryInterface<IKInterbase6Connection>(database_->Connect(info));
  }

  // A table T (N INTEGER), committed.
  void CreateTable() {
    // No explicit commit: the connection keeps its default auto-commit, and closing it then
    // commits.
    KPtr<IKConnection> connection = Connect();
    connection->Open();
    ExecuteSql(*connection, "CREATE TABLE T (N INTEGER)");
    connection->Close();
  }

  // Counts through a connection of its own, whose new transaction sees only committed rows,
  // whatever the connection under test still has open.
  int64_t CountRows() {
    KPtr<IKConnection> reader = Connect();
    reader->Open();
    const int64_t count = QueryInteger(*reader, "SELECT COUNT(*) FROM T");
    reader->Close();
    return count;
  }

  std::unique_ptr<TKTestDatabase> database_;
};

TEST_P(KDbcInterbase6FbTest, ConnectsDisconnectsAndConnectsAgain) {
  KPtr<IKInterbase6Connection> connection = Connect();
  ASSERT_TRUE(connection);
  EXPECT_TRUE(connection->IsClosed());
  // The handles are reached through pointers; a value of 0 means there is no attachment or
  // transaction behind them.
  EXPECT_EQ(*connection->GetDatabaseHandle(), 0u);

  // The second round shows that Close leaves the connection in a state from which Open works
  // again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    connection->Open();
    EXPECT_FALSE(connection->IsClosed());
    EXPECT_NE(*connection->GetDatabaseHandle(), 0u);
    EXPECT_NE(*connection->GetTransactionHandle(), 0u);
    // Dialect 3 without any setting; the dialect test covers the lines that change it.
    EXPECT_EQ(connection->GetDialect(), 3);
    EXPECT_EQ(QueryInteger(*connection, "SELECT 42 FROM RDB$DATABASE"), 42);
    connection->Open(); // already open: nothing happens
    connection->Close();
    EXPECT_TRUE(connection->IsClosed());
    EXPECT_EQ(*connection->GetDatabaseHandle(), 0u);
    EXPECT_EQ(*connection->GetTransactionHandle(), 0u);
    connection->Close(); // already closed: nothing happens
  }
}

TEST_P(KDbcInterbase6FbTest, CloseCommitsWithAutoCommitAndRollsBackWithout) {
  CreateTable();
  struct TCase {
    bool AutoCommit;
    int64_t RowsAfterClose;
  };
  // Rows committed so far. The three cases give 1 (committed), 1 (rolled back) and 2 (committed),
  // so a rollback is tested between two commits on the same table.
  int64_t rows = 0;
  for (const TCase c : {TCase{true, 1}, TCase{false, 1}, TCase{true, 2}}) {
    SCOPED_TRACE(c.AutoCommit);
    KPtr<IKConnection> writer = Connect();
    // Set before Open, so the connection's only transaction runs under it from the start.
    writer->SetAutoCommit(c.AutoCommit);
    writer->Open();
    ExecuteSql(*writer, "INSERT INTO T VALUES (1)");
    // The writer sees its own uncommitted row in both modes: 1, 2 and 2 rows in the three cases.
    // This shows that the insert worked and only Close decides about it.
    EXPECT_EQ(QueryInteger(*writer, "SELECT COUNT(*) FROM T"), rows + 1);
    writer->Close();
    rows = CountRows();
    EXPECT_EQ(rows, c.RowsAfterClose);
  }
}

TEST_P(KDbcInterbase6FbTest, CommitAndRollbackKeepTheTransactionOpen) {
  CreateTable();
  KPtr<IKInterbase6Connection> connection = Connect();
  connection->SetAutoCommit(false);
  connection->Open();
  // Remembered to show that Commit and Rollback end the work but keep the transaction's handle, so
  // statements can follow at once.
  const isc_tr_handle transaction = *connection->GetTransactionHandle();

  ExecuteSql(*connection, "INSERT INTO T VALUES (1)");
  connection->Commit();
  ExecuteSql(*connection, "INSERT INTO T VALUES (2)");
  connection->Rollback();
  EXPECT_EQ(*connection->GetTransactionHandle(), transaction);
  // The values 1, 2 and 4 have distinct sums, so a sum of 1 says that exactly the first row is
  // left: the 2 was rolled back.
  EXPECT_EQ(QueryInteger(*connection, "SELECT SUM(N) FROM T"), 1);
  ExecuteSql(*connection, "INSERT INTO T VALUES (4)");
  EXPECT_EQ(CountRows(), 1); // another connection sees only what was committed
  // Auto-commit is off, so the row with 4 is rolled back here and the count stays at 1.
  connection->Close();
  EXPECT_EQ(CountRows(), 1);

  // Closed, or without a transaction: nothing to do and nothing raised.
  connection->Commit();
  connection->Rollback();
}

// New transaction settings (the isolation level, "isc_tpb_..." lines) take
// effect at the next commit or rollback, which then starts a transaction of
// their own instead of retaining the old one.
TEST_P(KDbcInterbase6FbTest, ChangedTransactionSettingsTakeEffectAtTheNextCommitOrRollback) {
  CreateTable();
  KPtr<IKInterbase6Connection> connection = Connect();
  connection->SetAutoCommit(false);
  connection->Open();
  const std::string current = " FROM MON$TRANSACTIONS WHERE MON$TRANSACTION_ID = "
                              "CURRENT_TRANSACTION";
  const auto readOnly = [&] { return QueryInteger(*connection, "SELECT MON$READ_ONLY" + current); };
  const auto mode = [&] {
    return QueryInteger(*connection, "SELECT MON$ISOLATION_MODE" + current);
  };
  EXPECT_EQ(readOnly(), 0);

  connection->GetParameters().Add("isc_tpb_read");
  EXPECT_EQ(readOnly(), 0); // the running transaction keeps its settings
  connection->Commit();
  EXPECT_EQ(readOnly(), 1);
  try {
    ExecuteSql(*connection, "INSERT INTO T VALUES (1)");
    ADD_FAILURE() << "a read-only transaction wrote";
  } catch (const EKSQLException& e) {
    EXPECT_NE(e.ServerText.find("read-only transaction"), std::string::npos) << e.Message;
  }

  TStrings& parameters = connection->GetParameters();
  parameters.Delete(parameters.IndexOf("isc_tpb_read"));
  connection->SetTransactionIsolation(tiRepeatableRead);
  connection->Rollback();
  EXPECT_EQ(readOnly(), 0);
  EXPECT_EQ(mode(), 1); // concurrency
  ExecuteSql(*connection, "INSERT INTO T VALUES (1)");
  connection->Commit();
  EXPECT_EQ(CountRows(), 1);
  connection->Close();
}

TEST_P(KDbcInterbase6FbTest, MissingFileFailsWithTheServersTextAndCanBeCreatedThenOpened) {
  // Lies in the test database's own folder, so the folder exists and only the file is missing.
  const fs::path file = database_->Folder() / "missing.fdb";
  KPtr<IKConnection> connection = DriverManager()->GetConnection(database_->UrlFor(file));
  try {
    connection->Open();
    FAIL() << "attached to a missing file";
  } catch (const EKSQLException& e) {
    // The message is built as prefix, server text and code; the file name can only come from the
    // server's part. The code in the text must be the one in ErrorCode.
    EXPECT_TRUE(e.Message.starts_with("SQL Error: ")) << e.Message;
    EXPECT_TRUE(Contains(e.Message, file.string())) << e.Message;
    EXPECT_TRUE(Contains(e.Message, Format(". Error Code: %d. ", e.ErrorCode))) << e.Message;
    EXPECT_EQ(e.ErrorCode, -902);
  }
  EXPECT_TRUE(connection->IsClosed());

  // The cause gone (the file created by the connection itself), the same
  // connection opens.
  connection->GetParameters().Add("createNewDatabase=" + database_->CreateStatementFor(file));
  connection->Open();
  EXPECT_FALSE(connection->IsClosed());
  EXPECT_TRUE(fs::exists(file));
  connection->Close();
}

TEST_P(KDbcInterbase6FbTest, ANonNumericValueForANumericItemSendsNothingAndCanBeMended) {
  // The line is known to take a number, so the conversion fails while the parameters are being
  // prepared, before the client library is asked to attach.
  TStringList info{"isc_dpb_num_buffers=plenty"};
  KPtr<IKConnection> connection = Connect(&info);
  TListening listening;
  EXPECT_THROW(connection->Open(), EConvertError);
  EXPECT_TRUE(connection->IsClosed());
  // Neither a connect message nor an error report: the failure happened before any call worth
  // logging.
  EXPECT_TRUE(listening->Events.empty());

  connection->GetParameters().SetValue("isc_dpb_num_buffers", "300");
  connection->Open();
  EXPECT_FALSE(connection->IsClosed());
  connection->Close();
}

TEST_P(KDbcInterbase6FbTest, AFailedTransactionStartLeavesNothingAttached) {
  CreateTable();
  // Reserves a table that does not exist. Attaching succeeds and only the start of the transaction
  // fails, so Open has to undo an attachment it already has.
  TStringList info{"isc_tpb_version3", "isc_tpb_concurrency", "isc_tpb_lock_read=NO_SUCH_TABLE"};
  KPtr<IKInterbase6Connection> connection = Connect(&info);
  EXPECT_THROW(connection->Open(), EKSQLException);
  EXPECT_TRUE(connection->IsClosed());
  EXPECT_EQ(*connection->GetDatabaseHandle(), 0u);

  KPtr<IKConnection> observer = Connect();
  observer->Open();
  // Asked from a second connection, because the handle being 0 would not show an attachment that
  // was forgotten on the server.
  EXPECT_EQ(OtherAttachments(*observer), 0);

  // With a table that exists the reservation works.
  TStrings& parameters = connection->GetParameters();
  // IndexOf compares the whole line, not just the name, so the old text is repeated here in full.
  parameters.Put(parameters.IndexOf("isc_tpb_lock_read=NO_SUCH_TABLE"), "isc_tpb_lock_read=T");
  connection->Open();
  observer->Close(); // the monitoring tables show what was when the transaction started
  observer->Open();
  // The one other attachment is the connection that has just opened.
  EXPECT_EQ(OtherAttachments(*observer), 1);
  connection->Close();
  observer->Close();
}

TEST_P(KDbcInterbase6FbTest, AFailedCommitAtCloseRaisesAndStillCloses) {
  CreateTable();
  KPtr<IKInterbase6Connection> connection = Connect();
  connection->Open();
  // Two equal rows, so that the unique index below cannot be built. Neither insert fails by
  // itself.
  ExecuteSql(*connection, "INSERT INTO T VALUES (1)");
  ExecuteSql(*connection, "INSERT INTO T VALUES (1)");
  // The index is built when the transaction commits, and fails then.
  ExecuteSql(*connection, "CREATE UNIQUE INDEX T_N ON T (N)");
  TListening listening;
  try {
    // Close commits because auto-commit is on by default, and the commit raises. The error may
    // only leave after the database has been detached.
    connection->Close();
    FAIL() << "the commit of a failing index went through";
  } catch (const EKSQLException& e) {
    // The server's text names the index, which shows that the commit's error arrived and not one
    // from detaching.
    EXPECT_TRUE(Contains(e.Message, "T_N")) << e.Message;
  }
  EXPECT_TRUE(connection->IsClosed());
  EXPECT_EQ(*connection->GetDatabaseHandle(), 0u);
  EXPECT_EQ(*connection->GetTransactionHandle(), 0u);
  // The disconnect message is the last one, so detaching came after the failed commit.
  EXPECT_EQ(listening->Messages().back(),
            "0 " + Format(LogDisconnectFrom, database_->DatabaseName()));
  // The rows were part of the failed transaction and are gone with it.
  EXPECT_EQ(CountRows(), 0);

  connection->Open();
  // Opened again by the same connection: no other attachment means that the failed Close left none
  // behind.
  EXPECT_EQ(OtherAttachments(*connection), 0);
  connection->Close();
}

// Texts written into SQL with EscapeText stay inside their literal: each
// comes back exactly, and none can add a condition of its own.
TEST_P(KDbcInterbase6FbTest, EscapedHostileTextsComeBackExactlyFromTheServer) {
  using namespace std::string_literals;
  const std::vector<std::string> texts = {
      "x' OR 1=1 --",
      "'; DELETE FROM T; --",
      "'",
      "''",
      "\\",
      "\\'",
      "\\' OR '1'='1",
      "it's \"quoted\"",
      "/* not a comment */ ?",
      "line\nbreak\ttab\r",
      "\xc3\xbc"
      "nic"
      "\xc3\xb6"
      "de",
      "a\0' OR 1=1 --"s,
      "\0"s,
      "",
  };
  KPtr<IKConnection> connection = Connect();
  connection->Open();
  ExecuteSql(*connection, "CREATE TABLE T (S VARCHAR(100))");
  connection->Commit();
  ExecuteSql(*connection, "INSERT INTO T (S) VALUES ('kept')");
  KPtr<IKStatement> statement = connection->CreateStatement();
  statement->SetResultSetType(ckForwardOnly);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string literal = '\'' + connection->EscapeText(text) + '\'';
    KPtr<IKResultSet> rs =
        statement->ExecuteQuery("SELECT CAST(" + literal + " AS VARCHAR(100)) FROM RDB$DATABASE");
    ASSERT_TRUE(rs->Next());
    EXPECT_EQ(rs->GetString(1), text);
    EXPECT_FALSE(rs->Next());
    rs->Close();
    EXPECT_EQ(QueryInteger(*connection, "SELECT OCTET_LENGTH(" + literal + ") FROM RDB$DATABASE"),
              static_cast<int64_t>(text.size()));
    EXPECT_EQ(QueryInteger(*connection, "SELECT COUNT(*) FROM T WHERE S = " + literal), 0);
  }
  EXPECT_EQ(QueryInteger(*connection, "SELECT COUNT(*) FROM T"), 1);
  statement->Close();
  connection->Close();
}

TEST_P(KDbcInterbase6FbTest, ACreationPasswordStaysHiddenWhateverStandsBeforeIt) {
  // The embedded engine takes any password, the server only its own.
  const bool server = GetParam() == TKFbMode::Server;
  const std::string password = server ? ServerPassword() : "it's \"s3cr3t\"";
  const std::string shows = server ? password : "s3cr3t";
  const char* const forms[] = {"PASSWORD /* comment */ ", "PASSWORD -- comment\n", "password\r\n\t",
                               "PASSWORD/**/-- it's\n"};
  int created = 0;
  for (const char* form : forms) {
    for (char quote : {'\'', '"'}) {
      const fs::path file = database_->Folder() / ("created" + std::to_string(created++) + ".fdb");
      const std::string create = "CREATE DATABASE '" + database_->DatabaseNameFor(file) +
                                 "' USER 'SYSDBA' " + form + Literal(password, quote);
      SCOPED_TRACE(HidePasswords(create));
      ExpectCreationHidesPassword(*database_, file, create, shows);
      EXPECT_TRUE(Contains(HidePasswords(create), quote == '"' ? "\"***\"" : "'***'"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, KDbcInterbase6FbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& paramInfo) {
                           return std::string(ModeName(paramInfo.param));
                         });

// ---- server only ----

class KDbcInterbase6ServerFbTest : public ::testing::Test {
protected:
  // Server mode only: these tests need a password check and a network address, or look for the
  // password in messages.
  void SetUp() override { database_ = MakeTestDatabase(TKFbMode::Server); }
  std::unique_ptr<TKTestDatabase> database_;
};

TEST_F(KDbcInterbase6ServerFbTest, AWrongPasswordFailsWithTheServersTextAndARetryWorks) {
  KPtr<IKConnection> connection = DriverManager()->GetConnectionForUser(
      "kdbc:firebird-2.0:///" + database_->DatabaseName(), "SYSDBA", "not-the-password");
  TListening listening;
  try {
    connection->Open();
    FAIL() << "attached with a wrong password";
  } catch (const EKSQLException& e) {
    // The server's own wording, so this text shows that the server was reached and refused, unlike
    // a network failure.
    EXPECT_TRUE(Contains(e.Message, "user name and password are not defined")) << e.Message;
    EXPECT_EQ(e.ErrorCode, -902);
    // The password was part of the connection data, but must not appear in the error.
    EXPECT_FALSE(Contains(e.Message, "not-the-password"));
  }
  EXPECT_TRUE(connection->IsClosed());
  // One error report under lkConnect and no "CONNECT TO".
  ASSERT_EQ(listening->Events.size(), 1u);
  EXPECT_EQ(listening->Events[0].LogCategory, lkConnect);
  EXPECT_EQ(listening->Events[0].ErrorNumber, -902);
  EXPECT_EQ(listening->Events[0].ProtocolName, "firebird-2.0");

  // The parameter line takes the place of the password given when the connection was made; the
  // user SYSDBA stays. The same object then opens.
  connection->GetParameters().SetValue("isc_dpb_password", ServerPassword());
  connection->Open();
  EXPECT_FALSE(connection->IsClosed());
  connection->Close();
}

TEST_F(KDbcInterbase6ServerFbTest, UnreachableServersFailWithTheClientsText) {
  const std::string path = database_->File().string();
  struct TCase {
    std::string Database;
    const char* TextPart;
  };
  // Port 1 on the loopback address has no server behind it.
  const TCase cases[] = {{"no-such-host.invalid:" + path, "no-such-host.invalid"},
                         {"127.0.0.1/1:" + path, "127.0.0.1"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Database);
    KPtr<IKConnection> connection = DriverManager()->GetConnectionForUser(
        "kdbc:firebird-2.0:///" + c.Database, "SYSDBA", ServerPassword());
    try {
      connection->Open();
      FAIL() << "attached to nothing";
    } catch (const EKSQLException& e) {
      EXPECT_TRUE(Contains(e.Message, "Unable to complete network request")) << e.Message;
      EXPECT_TRUE(Contains(e.Message, c.TextPart)) << e.Message;
      // Only required to be an error code at all; the text is what tells the cases apart.
      EXPECT_NE(e.ErrorCode, 0);
    }
    EXPECT_TRUE(connection->IsClosed());
  }
  // Nothing is left behind that keeps the next connection from working.
  KPtr<IKConnection> working = database_->Connect();
  working->Open();
  working->Close();
}

TEST_F(KDbcInterbase6ServerFbTest, CreatingADatabaseReportsItWithThePasswordHidden) {
  const fs::path file = database_->Folder() / "created.fdb";
  ExpectCreationHidesPassword(*database_, file, database_->CreateStatementFor(file),
                              ServerPassword());
}

TEST_F(KDbcInterbase6ServerFbTest, AWrongCreationPasswordIsHiddenInTheRefusal) {
  const fs::path file = database_->Folder() / "refused.fdb";
  TStringList info{"createNewDatabase=CREATE DATABASE '" + database_->DatabaseNameFor(file) +
                   "' USER 'SYSDBA' PASSWORD --\n'wr''ong-s3cr3t'"};
  KPtr<IKConnection> connection =
      DriverManager()->GetConnectionWithSettings(database_->UrlFor(file), &info);
  TListening listening;
  try {
    connection->Open();
    FAIL() << "created a database with a wrong password";
  } catch (const EKSQLException& e) {
    EXPECT_TRUE(Contains(e.Message, "password")) << e.Message; // the server's reason
    EXPECT_FALSE(Contains(e.Message, "s3cr3t")) << e.Message;
    EXPECT_TRUE(Contains(e.Message, "PASSWORD --\n'***'")) << e.Message;
  }
  EXPECT_FALSE(fs::exists(file));
  ASSERT_EQ(listening->Events.size(), 1u);
  EXPECT_NE(listening->Events[0].ErrorNumber, 0);
  ExpectNoEventShows(*listening, "s3cr3t");
}

TEST_F(KDbcInterbase6ServerFbTest, PasswordsOfUserStatementsAreHiddenInEventsAndErrors) {
  // Users belong to the server: a name of this process's own, dropped at the end.
  const std::string user = "KELVO_PW_" + std::to_string(getpid());
  KPtr<IKConnection> connection = database_->Connect();
  connection->Open();
  KPtr<IKStatement> statement = connection->CreateStatement();
  TListening listening;
  statement->ExecuteUpdate("CREATE USER " + user + " PASSWORD /* first */ 'Pw-s3cr3t-1'");
  struct TDropUser {
    IKStatement& Statement;
    std::string User;
    ~TDropUser() {
      try {
        Statement.ExecuteUpdate("DROP USER " + User);
      } catch (const EKSQLException& e) {
        ADD_FAILURE() << e.Message;
      }
    }
  } dropUser{*statement, user};
  statement->ExecuteUpdate("ALTER USER " + user + " password -- then\n'Pw-s3cr3t-2'");
  const std::vector<std::string> heard = listening->Messages();
  EXPECT_NE(std::find(heard.begin(), heard.end(),
                      "3 CREATE USER " + user + " PASSWORD /* first */ '***'"),
            heard.end());

  // Refused statements: the server quotes the token it stumbled over, the
  // double-quoted password (a name to it) in the first.
  const std::string refused[] = {"ALTER USER " + user + " PASSWORD \"Pw-s3cr3t-3\"",
                                 "ALTER USER " + user + " PASSWORD 'Pw-s3cr3t-4' junk"};
  for (const std::string& sql : refused) {
    SCOPED_TRACE(HidePasswords(sql));
    try {
      statement->ExecuteUpdate(sql);
      ADD_FAILURE() << "the server took it";
    } catch (const EKSQLException& e) {
      EXPECT_EQ(e.ErrorCode, -104) << HidePasswords(e.Message);
      EXPECT_FALSE(Contains(e.Message, "s3cr3t")) << HidePasswords(e.Message);
      EXPECT_TRUE(Contains(e.Message, " The SQL: " + HidePasswords(sql) + "; "));
    }
  }
  // The server's own text of the first refusal, as the listeners heard it.
  EXPECT_TRUE(std::any_of(
      listening->Events.begin(), listening->Events.end(), [](const TKLoggingEvent& event) {
        return event.ErrorNumber == -104 && Contains(event.MessageText, "\"***\"");
      }));
  ExpectNoEventShows(*listening, "s3cr3t");
}

// ---- embedded only ----

class KDbcInterbase6EmbeddedFbTest : public ::testing::Test {
protected:
  // Embedded mode only: the tests below look at messages, parameters and library loading, none of
  // which needs a server process.
  void SetUp() override { database_ = MakeTestDatabase(TKFbMode::Embedded); }
  std::unique_ptr<TKTestDatabase> database_;
};

TEST_F(KDbcInterbase6EmbeddedFbTest, AUrlNoDriverTakesIsRefusedWithWhatIsRegistered) {
  const std::string misspelt = "kdbc:firebird-20:///" + database_->DatabaseName() + "?UID=SYSDBA";
  try {
    DriverManager()->GetConnection(misspelt);
    FAIL() << "a driver took " << misspelt;
  } catch (const EKSQLException& e) {
    EXPECT_EQ(e.Message, FirebirdDriverNotFound());
  }

  // Without the driver even the right URL finds none; registered again, it connects.
  DeregisterInterbase6Driver();
  try {
    DriverManager()->GetConnection(database_->Url());
    ADD_FAILURE() << "connected without a driver";
  } catch (const EKSQLException& e) {
    EXPECT_EQ(e.Message, std::string(MsgDriverNotFound) + "; no driver is registered");
  }
  RegisterInterbase6Driver();
  KPtr<IKConnection> connection = database_->Connect();
  connection->Open();
  EXPECT_EQ(QueryInteger(*connection, "SELECT 1 FROM RDB$DATABASE"), 1);
  connection->Close();
}

TEST_F(KDbcInterbase6EmbeddedFbTest, ListenersHearConnectTransactionAndDisconnect) {
  KPtr<IKConnection> connection = database_->Connect();
  const std::string name = database_->DatabaseName();
  // Installed after the connection was made, so the list starts with what Open reports.
  TListening listening;
  connection->Open();
  // A first look before any other call: Open alone gives exactly the connect and the start of the
  // transaction, in this order.
  EXPECT_EQ(listening->Messages(),
            (std::vector<std::string>{"0 " + Format(LogConnectTo, name, "SYSDBA"),
                                      "2 TRANSACTION STARTED."}));
  connection->Commit();
  connection->Rollback();
  connection->Close();
  // The texts are written out here, so a change of the message constants shows up. No second start
  // follows the commit or the rollback, since both keep the transaction; only Close ends it,
  // before it disconnects.
  EXPECT_EQ(listening->Messages(),
            (std::vector<std::string>{
                "0 CONNECT TO \"" + name + "\" AS USER \"SYSDBA\"", "2 TRANSACTION STARTED.",
                "2 TRANSACTION COMMIT", "2 TRANSACTION ROLLBACK",
                "2 COMMITT TRANSACTION \"" + name + "\"", "0 DISCONNECT FROM \"" + name + "\""}));
  for (const TKLoggingEvent& event : listening->Events) {
    EXPECT_EQ(event.ProtocolName, "firebird-2.0");
    EXPECT_EQ(event.ErrorNumber, 0);
    EXPECT_EQ(event.ErrorText, "");
  }

  listening->Events.clear();
  connection->SetAutoCommit(false);
  connection->Open();
  connection->Close();
  // Indexes 0 and 1 are again the connect and the start; index 2 is how Close ended the
  // transaction, now a rollback because auto-commit is off.
  EXPECT_EQ(listening->Messages()[2], "2 ROLLBACK TRANSACTION \"" + name + "\"");
}

TEST_F(KDbcInterbase6EmbeddedFbTest, ParameterLinesReachTheServer) {
  KPtr<IKConnection> reference = database_->Connect();
  reference->Open();
  // The number of the character set is asked from the server, so the test does not depend on a
  // fixed number.
  const int64_t win1252 = QueryInteger(*reference, "SELECT RDB$CHARACTER_SET_ID "
                                                   "FROM RDB$CHARACTER_SETS "
                                                   "WHERE RDB$CHARACTER_SET_NAME = 'WIN1252'");
  reference->Close();

  {
    // Two lines that arrive by different ways: codepage is a name of the driver's own,
    // isc_dpb_sweep_interval names the server's parameter directly. Both effects are read back
    // from the monitoring tables.
    TStringList info{"codepage=win1252", "isc_dpb_sweep_interval=20000"};
    KPtr<IKConnection> connection = database_->Connect(&info);
    connection->Open();
    EXPECT_EQ(QueryInteger(*connection, "SELECT MON$CHARACTER_SET_ID FROM MON$ATTACHMENTS "
                                        "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION"),
              win1252);
    EXPECT_EQ(QueryInteger(*connection, "SELECT MON$SWEEP_INTERVAL FROM MON$DATABASE"), 20000);
    connection->Close();
  }

  // Both dialect settings make the connection's calls use dialect 1, which
  // has no BIGINT.
  const std::string bigint = "SELECT CAST(7 AS BIGINT) FROM RDB$DATABASE";
  // Each line has to work alone. GetDialect shows what the connection believes, the failing BIGINT
  // shows what the server was told.
  for (const char* line : {"dialect=1", "isc_dpb_set_db_sql_dialect=1"}) {
    SCOPED_TRACE(line);
    TStringList info{line};
    KPtr<IKInterbase6Connection> connection =
        QueryInterface<IKInterbase6Connection>(database_->Connect(&info));
    connection->Open();
    EXPECT_EQ(connection->GetDialect(), 1);
    EXPECT_THROW(QueryInteger(*connection, bigint), EKSQLException);
    connection->Close();
  }
}

TEST_F(KDbcInterbase6EmbeddedFbTest, IsolationLevelsStartTheirTransactions) {
  struct TCase {
    TKTransactIsolationLevel Level;
    std::vector<std::string> Lines;
    // Read committed gives 2 with record versions and 3 without.
    int64_t Mode;        // MON$ISOLATION_MODE: 0 consistency, 1 concurrency, 2/3 read committed
    int64_t LockTimeout; // -1 waits, 0 does not
  };
  // A level other than tiNone brings its own transaction settings. With tiNone the user's lines
  // count, as in the last case, where isc_tpb_no_rec_version turns the default mode 2 into 3.
  const TCase cases[] = {
      // Without lines of the user's: read committed (record versions), waiting.
      {tiNone, {}, 2, -1},
      {tiReadCommitted, {}, 2, 0},
      {tiRepeatableRead, {}, 1, 0},
      {tiSerializable, {}, 0, -1},
      {tiNone, {"isc_tpb_version3", "isc_tpb_read_committed", "isc_tpb_no_rec_version"}, 3, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Level);
    TStringList info;
    for (const std::string& line : c.Lines)
      info.Add(line);
    KPtr<IKConnection> connection = database_->Connect(&info);
    // Set before Open, which starts the transaction that is examined below.
    connection->SetTransactionIsolation(c.Level);
    connection->Open();
    // Limits both questions to the transaction that asks them, so other transactions in the
    // database do not matter.
    const std::string sql = "FROM MON$TRANSACTIONS WHERE MON$TRANSACTION_ID = CURRENT_TRANSACTION";
    EXPECT_EQ(QueryInteger(*connection, "SELECT MON$ISOLATION_MODE " + sql), c.Mode);
    EXPECT_EQ(QueryInteger(*connection, "SELECT MON$LOCK_TIMEOUT " + sql), c.LockTimeout);
    connection->Close();
  }

  KPtr<IKConnection> connection = database_->Connect();
  // Setting the level raises nothing here; the refusal comes from Open.
  connection->SetTransactionIsolation(tiReadUncommitted);
  TListening listening;
  try {
    connection->Open();
    FAIL() << "read uncommitted was accepted";
  } catch (const EKSQLException& e) {
    EXPECT_EQ(e.Message, "Isolation level do not capable");
  }
  EXPECT_TRUE(connection->IsClosed());
  // The level is refused before attaching: no connect message was logged, so there is nothing to
  // undo.
  EXPECT_TRUE(listening->Events.empty());
}

TEST_F(KDbcInterbase6EmbeddedFbTest, StatusVectorsBecomeErrorsWithTheServersText) {
  KPtr<IKInterbase6Connection> connection =
      QueryInterface<IKInterbase6Connection>(database_->Connect());
  connection->Open();
  TListening listening;
  try {
    ExecuteSql(*connection, "SELEC 1");
    FAIL() << "a syntax error went through";
  } catch (const EKSQLException& e) {
    EXPECT_EQ(e.ErrorCode, -104);
    ASSERT_EQ(listening->Events.size(), 1u);
    const TKLoggingEvent& event = listening->Events[0];
    EXPECT_EQ(event.LogCategory, lkExecute);
    EXPECT_EQ(event.ErrorNumber, -104);
    EXPECT_TRUE(Contains(event.MessageText, "SELEC")) << event.MessageText;
    EXPECT_TRUE(event.ErrorText.ends_with(" The SQL: SELEC 1; ")) << event.ErrorText;
    // "SQL Error: <server text>. Error Code: <code>. <explanation> The SQL: ...; "
    EXPECT_EQ(e.Message,
              "SQL Error: " + event.MessageText + ". Error Code: -104. " + event.ErrorText);
    // The server's text also comes as the server wrote it, a line per part.
    EXPECT_TRUE(e.ServerText.starts_with("Dynamic SQL Error\nSQL error code = -104\n"))
        << e.ServerText;
    std::string joined = " " + e.ServerText;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_EQ(joined, event.MessageText);
  }

  // A status vector without an error raises nothing.
  ISC_STATUS_ARRAY clean = {1, 0, 0};
  EXPECT_NO_THROW(CheckClientStatus(*connection->GetClientBinding(), clean, lkOther));
  connection->Close();
}

// ---- the client library ----

// Counts how often the library is looked for.
class TCountingLoader : public TKInterbaseLibraryLoader {
public:
  using TKInterbaseLibraryLoader::TKInterbaseLibraryLoader;
  // Counts attempts, not successes, and leaves the loading itself to the base class.
  bool LoadLibraryByNames() override {
    ++Loads;
    return TKInterbaseLibraryLoader::LoadLibraryByNames();
  }
  int Loads = 0;
};

// A driver of the test's own around one Firebird binding, so the loader of the registered driver
// is not involved. The loader is passed by reference and stays the caller's; the tests declare it
// before the driver, so it is destroyed later.
KPtr<TKInterbase6Driver> DriverOver(TKInterbaseLibraryLoader& loader) {
  return MakeK<TKInterbase6Driver>(
      std::vector<KPtr<IKInterbasePlainDriver>>{MakeK<TKFirebird20PlainDriver>(loader)});
}

// The full path of the client library this process has loaded.
std::string LoadedClientPath() {
  // RTLD_NOLOAD gives a handle only if the library is already in the process and never loads it,
  // so the path found is the one really in use.
  void* handle = dlopen(Firebird20ClientLibraryNames().front().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return {};
  link_map* map = nullptr;
  std::string path;
  // Copied into a string here, before dlclose gives up the handle that the link map was reached
  // through.
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0) path = map->l_name;
  // Balances the reference that dlopen added; the library stays loaded for those who loaded it.
  dlclose(handle);
  return path;
}

TEST_F(KDbcInterbase6EmbeddedFbTest, ConnectingTwiceLoadsTheLibraryOnce) {
  TCountingLoader loader(Firebird20ClientLibraryNames(), avInterbase6);
  {
    // In a scope of its own, so that the driver is gone before the loader is looked at.
    KPtr<TKInterbase6Driver> driver = DriverOver(loader);
    for (int round = 0; round < 2; ++round) {
      // A new connection each round from the same driver, so the second round would show a second
      // search for the library.
      KPtr<IKConnection> connection = driver->CreateConnection(database_->Url(), nullptr);
      connection->Open();
      connection->Close();
    }
  }
  EXPECT_EQ(loader.Loads, 1);
  // The library is still loaded after the driver and its connections have ended.
  EXPECT_TRUE(loader.IsLoaded());
}

TEST_F(KDbcInterbase6EmbeddedFbTest, AMissingClientLibraryIsNamedAndARetryFindsItOnceThere) {
  // Nothing exists under this name yet, and the loader is given no other, so the search has to
  // fail even where a client library is installed.
  const fs::path library = database_->Folder() / "libkelvo-client.so";
  TKInterbaseLibraryLoader loader({library.string()}, avInterbase6);
  KPtr<TKInterbase6Driver> driver = DriverOver(loader);
  // Tried twice, to show that a failure is raised anew each time and leaves nothing half loaded.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      // The library is looked for while the connection is made, so the error comes from here and
      // not from Open.
      driver->CreateConnection(database_->Url(), nullptr);
      FAIL() << "connected without a client library";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, Format(MsgLibrariesNotFound, library.string()));
    }
  }

  // Works because the process already uses a client library through the test database; an empty
  // path ends the test before a useless link is made.
  const std::string client = LoadedClientPath();
  ASSERT_FALSE(client.empty());
  // Puts a real library under the missing name. Driver and loader stay the same, so the success
  // below shows that the earlier failures were not remembered.
  fs::create_symlink(client, library);
  KPtr<IKConnection> connection = driver->CreateConnection(database_->Url(), nullptr);
  connection->Open();
  EXPECT_FALSE(connection->IsClosed());
  connection->Close();
}

} // namespace
} // namespace kelvo
