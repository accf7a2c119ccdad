#include "kelvo/component/KConnection.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcConnection.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"

namespace kelvo {
namespace {

using TLog = std::vector<std::string>;

// What the fake server side saw and how it should misbehave.
struct TFakeServer {
  // Has to be set before a connection is made, because Call writes through it without a check; the
  // fixture points it at its own log.
  TLog* Log = nullptr;
  int ConnectionsCreated = 0;
  // Goes down only in the destructor of the fake connection, so a count above 0 after a disconnect
  // means that somebody still holds a reference.
  int ConnectionsAlive = 0;
  std::string LastUrl;
  TKUrlParts LastParts;
  std::vector<std::string> LastInfoNames; // names of the parameter lines the driver received
  std::string FailOn;                     // the connection operation that raises
  // 0 makes the component report the server as reachable; the reachability test uses 1 for the
  // opposite.
  int32_t PingAnswer = 0;
};

// A connection that writes every call of interest into the log.
class TFakeConnection : public TKAbstractConnection {
public:
  TFakeConnection(KPtr<IKDriver> driver, const TKUrlParts& parts, const TStrings& info,
                  TFakeServer& server)
      : TKAbstractConnection(std::move(driver), parts.HostName, parts.Port, parts.Database,
                             parts.User, parts.Password, &info),
        server_(server) {
    ++server_.ConnectionsAlive;
  }
  ~TFakeConnection() override { --server_.ConnectionsAlive; }

  // Call comes first and may throw, in which case the base class keeps its old value. The bool is
  // logged as 1 or 0.
  void SetAutoCommit(bool value) override {
    Call("SetAutoCommit(" + std::to_string(value) + ")");
    TKAbstractConnection::SetAutoCommit(value);
  }
  void SetReadOnly(bool value) override {
    Call("SetReadOnly(" + std::to_string(value) + ")");
    TKAbstractConnection::SetReadOnly(value);
  }
  // Logged but not passed on to the base class, so GetCatalog style state is not simulated here.
  void SetCatalog(const std::string& value) override { Call("SetCatalog(" + value + ")"); }
  void SetTransactionIsolation(TKTransactIsolationLevel level) override {
    // The level is logged as its number: tiReadCommitted shows as 2 and tiSerializable as 4 in the
    // expected logs.
    Call("SetTransactionIsolation(" + std::to_string(level) + ")");
    TKAbstractConnection::SetTransactionIsolation(level);
  }
  void Open() override {
    Call("Open");
    TKAbstractConnection::Open();
  }
  // With FailOn set to "Close" the exception leaves before the base class is told to close.
  void Close() override {
    Call("Close");
    TKAbstractConnection::Close();
  }
  // Commit and the operations after it keep no transaction state; the log entry is their whole
  // effect.
  void Commit() override { Call("Commit"); }
  void Rollback() override { Call("Rollback"); }
  void PrepareTwoPhase(const std::string& id) override { Call("PrepareTwoPhase(" + id + ")"); }
  void CommitTwoPhase(const std::string& id) override { TwoPhase("CommitTwoPhase", id); }
  void RollbackTwoPhase(const std::string& id) override { TwoPhase("RollbackTwoPhase", id); }
  int32_t Ping() override { return server_.PingAnswer; }

private:
  void Call(const std::string& what) {
    // Logged before the refusal is decided, so a call that fails still shows up in the expected
    // logs.
    server_.Log->push_back(what);
    // FailOn is matched as a prefix: "SetCatalog" hits "SetCatalog(cat)", and "Commit" would hit
    // "CommitTwoPhase(t1)" too. An empty string is a prefix of everything, so without the second
    // condition each call would be refused.
    if (what.rfind(server_.FailOn, 0) == 0 && !server_.FailOn.empty())
      throw EKSQLException::Create("refused: " + what);
  }
  // Records the isolation level the operation ran under.
  void TwoPhase(const std::string& name, const std::string& id) {
    // Reads the level back from the base class, which works because SetTransactionIsolation passes
    // its value on to it.
    Call(name + "(" + id + ") at level " + std::to_string(GetTransactionIsolation()));
  }

  TFakeServer& server_;
};

// What the registry says when the fake driver does not accept a URL.
const std::string FakeDriverNotFound =
    std::string(MsgDriverNotFound) + "; registered protocols: fake";

class TFakeDriver : public TKAbstractDriver {
public:
  explicit TFakeDriver(TFakeServer& server) : server_(server) {}

  std::vector<std::string> ListProtocols() const override { return {"fake"}; }
  KPtr<IKConnection> CreateConnection(const std::string& url, const TStrings* info) override {
    // Recorded before anything can fail, so a LastUrl that stays empty proves that the driver was
    // never asked.
    server_.LastUrl = url;
    TStringList resultInfo;
    server_.LastParts = SplitConnectionUrl(url, info, resultInfo);
    // Only the names are kept: a password that broke out of its place in the URL would show up
    // here as an additional name.
    server_.LastInfoNames.clear();
    for (int i = 0; i < resultInfo.Count(); ++i)
      server_.LastInfoNames.push_back(resultInfo.Names(i));
    ++server_.ConnectionsCreated;
    return MakeK<TFakeConnection>(KPtr<IKDriver>(this), server_.LastParts, resultInfo, server_);
  }

private:
  TFakeServer& server_;
};

// A dataset component that logs what its connection asks of it.
class TFakeDataSet : public TComponent, public TKConnectedDataSet {
public:
  TFakeDataSet(TComponent* owner, std::string name, TLog* log, bool failClose = false)
      : TComponent(owner), log_(log), failClose_(failClose) {
    SetName(std::move(name));
  }
  // The log entry is written before the throw, so the tests can see that the close was attempted.
  void CloseDataSet() override {
    log_->push_back("close " + Name());
    if (failClose_) throw EDatabaseError("close failed");
  }
  // An ordinary disconnect calls CloseDataSet and not this one. Destroying the connection
  // component calls both, with the driver's Close in between.
  void DropConnection() override { log_->push_back("drop " + Name()); }

private:
  TLog* log_;
  bool failClose_;
};

// Its drop fails each time, so every disconnect with such a sequence attached also checks that the
// error is swallowed.
class TFakeSequence : public TComponent, public TKConnectedSequence {
public:
  TFakeSequence(TComponent* owner, TLog* log) : TComponent(owner), log_(log) {}
  void DropSequence() override {
    log_->push_back("drop sequence");
    throw EKSQLException::Create("sequence failed");
  }

private:
  TLog* log_;
};

// A screen whose cursor changes are logged.
class TFakeScreen final : public TDBScreen {
public:
  explicit TFakeScreen(TDBScreenCursor cursor) : cursor_(cursor) {}
  TDBScreenCursor Cursor() const override { return cursor_; }
  // Changes holds only what was set from outside; the cursor given to the constructor does not
  // appear in it.
  void SetCursor(TDBScreenCursor value) override {
    cursor_ = value;
    Changes.push_back(value);
  }
  std::vector<TDBScreenCursor> Changes;

private:
  TDBScreenCursor cursor_;
};

class KConnectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    server_.Log = &log_;
    driver_ = MakeK<TFakeDriver>(server_);
    DriverManager()->RegisterDriver(driver_);
    // The form owns the component and deletes it, so connection_ is a plain pointer that no test
    // may delete.
    connection_ = TComponent::Create<TKConnection>(&form_);
    connection_->SetProtocol("fake");
    connection_->SetDatabase("127.0.0.1:/data/test.fdb");
    connection_->SetUser("SYSDBA");
    connection_->SetPassword("secret");
    for (auto [event, name] : {std::pair{&TKConnection::BeforeConnect, "BeforeConnect"},
                               {&TKConnection::AfterConnect, "AfterConnect"},
                               {&TKConnection::BeforeDisconnect, "BeforeDisconnect"},
                               {&TKConnection::AfterDisconnect, "AfterDisconnect"},
                               {&TKConnection::OnCommit, "OnCommit"},
                               {&TKConnection::OnRollback, "OnRollback"},
                               {&TKConnection::OnStartTransaction, "OnStartTransaction"}}) {
      // The name is copied into the handler, which outlives the loop. Only the fixture's component
      // gets these handlers; components that tests create themselves leave no event names in the
      // log.
      connection_->*event = [this, name = std::string(name)](TComponent* sender) {
        EXPECT_EQ(sender, connection_);
        log_.push_back(name);
      };
    }
  }
  void TearDown() override {
    // Each test registers a driver of its own for the same protocol. One left behind would be
    // found by the next test and would write into a server record that no longer exists.
    DriverManager()->DeregisterDriver(driver_);
    // Screens and dialog procedures belong to the test body, which has ended by now, while the
    // component may still disconnect when form_ is destroyed.
    SetDBScreen(nullptr);
    SetLoginDialogProc(nullptr);
  }

  TLog TakeLog() { return std::exchange(log_, {}); }

  // The order of the members matters. They are destroyed from the last to the first, so form_ goes
  // early and its connection can still log a Close through server_ into log_.
  TLog log_;
  TFakeServer server_;
  KPtr<IKDriver> driver_;
  TComponent form_;
  TKConnection* connection_ = nullptr;
};

TEST_F(KConnectionTest, ConnectAppliesTheSettingsAndDisconnectClosesOnce) {
  connection_->SetCatalog("cat");
  connection_->SetReadOnly(true);
  connection_->SetTransactIsolationLevel(tiReadCommitted);
  connection_->SetConnected(true);
  // Neither this nor Connect may do anything on an open connection: one connection is created and
  // each event is logged once.
  connection_->SetConnected(true);
  connection_->Connect();
  EXPECT_TRUE(connection_->Connected());
  EXPECT_EQ(server_.ConnectionsCreated, 1);
  // Every setting reaches the driver connection before Open, and AfterConnect comes only once Open
  // has succeeded.
  EXPECT_EQ(TakeLog(),
            (TLog{"BeforeConnect", "SetAutoCommit(1)", "SetReadOnly(1)", "SetCatalog(cat)",
                  "SetTransactionIsolation(2)", "Open", "AfterConnect"}));
  EXPECT_EQ(server_.LastParts.Database, "127.0.0.1:/data/test.fdb");
  EXPECT_EQ(server_.LastParts.User, "SYSDBA");
  EXPECT_EQ(server_.LastParts.Password, "secret");

  // Changed while connected: only the next connect sees it.
  connection_->SetReadOnly(false);
  EXPECT_TRUE(TakeLog().empty());

  connection_->SetConnected(false);
  connection_->SetConnected(false);
  connection_->Disconnect();
  EXPECT_FALSE(connection_->Connected());
  EXPECT_EQ(connection_->DbcConnection(), nullptr);
  // The count falls to 0 only if the component gave up its reference, not merely closed the
  // connection.
  EXPECT_EQ(server_.ConnectionsAlive, 0);
  EXPECT_EQ(TakeLog(), (TLog{"BeforeDisconnect", "Close", "AfterDisconnect"}));
}

TEST_F(KConnectionTest, FailedConnectLeavesNothingHeldAndCanBeRetried) {
  struct Case {
    const char* what;
    std::function<void(TKConnection&, TFakeServer&)> spoil;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unknown protocol", [](TKConnection& c, TFakeServer&) { c.SetProtocol("nosuch"); },
       FakeDriverNotFound},
      {"protocol differs in case", [](TKConnection& c, TFakeServer&) { c.SetProtocol("FAKE"); },
       FakeDriverNotFound},
      {"host that would end its part of the URL",
       [](TKConnection& c, TFakeServer&) { c.SetHostName("server?x"); },
       Format(MsgNotInConnectionUrl, "host name", "server?x", "?")},
      {"port out of range", [](TKConnection& c, TFakeServer&) { c.SetPort(70000); },
       "'70000' is not a port number"},
      {"open refused", [](TKConnection&, TFakeServer& s) { s.FailOn = "Open"; }, "refused: Open"},
      {"setting refused", [](TKConnection&, TFakeServer& s) { s.FailOn = "SetCatalog"; },
       "refused: SetCatalog()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TKConnection connection(nullptr);
    connection.SetProtocol("fake");
    connection.SetDatabase("127.0.0.1:/data/test.fdb");
    connection.SetUser("SYSDBA");
    connection.SetPassword("secret");
    int afterConnect = 0;
    connection.AfterConnect = [&](TComponent*) { ++afterConnect; };
    c.spoil(connection, server_);
    try {
      connection.SetConnected(true);
      ADD_FAILURE() << "connect did not fail";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message, c.message);
    }
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(connection.DbcConnection(), nullptr);
    EXPECT_EQ(server_.ConnectionsAlive, 0);
    EXPECT_EQ(afterConnect, 0);

    // Put right, the next press connects from the start.
    connection.SetProtocol("fake");
    connection.SetHostName("");
    connection.SetPort(0);
    server_.FailOn.clear();
    connection.SetConnected(true);
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(afterConnect, 1);
  }
}

TEST_F(KConnectionTest, UserAndPasswordReachTheDriverExactlyAndAddNoParameter) {
  struct Case {
    std::string user;
    std::string password;
  };
  // The values are full of characters that mean something in the URL: ";" separates parameters,
  // "=" follows a name and "%" starts an escape. They have to come back unchanged after being
  // written into the URL and split again.
  const std::vector<Case> cases = {
      {"SYSDBA", "masterkey"},
      {"SYSDBA", "pa;ss"},
      {"SYSDBA", "x;UID=intruder;lc_ctype=NONE"},
      {"a=b", "=%41%;;%"},
      {"line\nbreak", "percent%25and%zz"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    connection_->SetUser(c.user);
    connection_->SetPassword(c.password);
    connection_->SetConnected(true);
    EXPECT_EQ(server_.LastParts.User, c.user);
    EXPECT_EQ(server_.LastParts.Password, c.password);
    // Without escaping, the third password would end at its first ";" and lc_ctype would appear as
    // a name of its own. Empty values still send both names.
    EXPECT_EQ(server_.LastInfoNames, (std::vector<std::string>{"UID", "PWD"}));
    connection_->SetConnected(false);
  }
}

TEST_F(KConnectionTest, BuildUrlKeepsTheGrammarForEverythingButUserAndPassword) {
  // The port is still 0 here, and the URL then has no port part at all; 3051 below adds ":3051"
  // after the host.
  connection_->SetHostName("server");
  EXPECT_EQ(connection_->BuildUrl("u", "p"),
            "kdbc:fake://server/127.0.0.1:/data/test.fdb?UID=u;PWD=p");
  connection_->SetPort(3051);
  EXPECT_EQ(connection_->BuildUrl("u", "p"),
            "kdbc:fake://server:3051/127.0.0.1:/data/test.fdb?UID=u;PWD=p");
  // The ";" in the password becomes %3B, its character code in hexadecimal, while the colon and
  // slashes of the database stay as they are.
  EXPECT_EQ(connection_->BuildUrl("u", "a;b"),
            "kdbc:fake://server:3051/127.0.0.1:/data/test.fdb?UID=u;PWD=a%3Bb");
  EXPECT_EQ(connection_->FindDriver(), driver_);
}

// A host or database name that would end its part of the URL early is
// refused before any driver sees it: it would reach another host, database
// or parameter.
TEST_F(KConnectionTest, NamesThatWouldChangeTheUrlAreRefused) {
  // The host may not contain "/", ":" or "?". The database may contain the first two, since it
  // runs up to the "?", and only that character is refused in it.
  const struct {
    const char* HostName;
    const char* Database;
    const char* Part;
    const char* Value;
    const char* Character;
  } cases[] = {
      {"server/3051", "db", "host name", "server/3051", "/"},
      {"::1", "db", "host name", "::1", ":"},
      {"h?UID=SYSDBA", "db", "host name", "h?UID=SYSDBA", "?"},
      {"", "/data/a?UID=SYSDBA;PWD=x", "database name", "/data/a?UID=SYSDBA;PWD=x", "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    connection_->SetHostName(c.HostName);
    connection_->SetDatabase(c.Database);
    // Emptied for every row, so that the check after the refusal cannot be misled by an earlier
    // connect.
    server_.LastUrl.clear();
    try {
      connection_->SetConnected(true);
      ADD_FAILURE() << "connected";
    } catch (const EKSQLException& error) {
      EXPECT_EQ(error.Message, Format(MsgNotInConnectionUrl, c.Part, c.Value, c.Character));
    }
    EXPECT_FALSE(connection_->Connected());
    EXPECT_TRUE(server_.LastUrl.empty());
  }
  // Characters of their own elsewhere are kept as given.
  connection_->SetHostName("");
  // With no host given, the slash, colons and semicolon belong to the database name and must
  // arrive untouched.
  connection_->SetDatabase("127.0.0.1/3051:/data/x;y.fdb");
  connection_->SetConnected(true);
  EXPECT_EQ(server_.LastParts.Database, "127.0.0.1/3051:/data/x;y.fdb");
  connection_->SetConnected(false);
}

TEST_F(KConnectionTest, PropertiesAndLoginPromptChooseUserAndPassword) {
  struct Case {
    const char* what;
    bool loginPrompt;
    std::string user, password, properties;
    std::string expectedUser, expectedPassword;
  };
  // Without a prompt the URL carries an empty UID, so "username" of the
  // properties counts and a "UID" line there does not.
  const std::vector<Case> cases = {
      {"no prompt", false, "", "", "UID=uid\nusername=name\npassword=pa;ss\n", "name", "pa;ss"},
      {"prompt takes UID first", true, "", "", "UID=uid\nusername=name\nPWD=pwd\n", "uid", "pwd"},
      {"prompt falls back to username", true, "", "", "username=name\npassword=pw\n", "name", "pw"},
      {"prompt keeps given values", true, "given", "gp", "UID=uid\nPWD=pwd\n", "given", "gp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    connection_->SetLoginPrompt(c.loginPrompt);
    connection_->SetUser(c.user);
    connection_->SetPassword(c.password);
    TStringList properties;
    properties.SetText(c.properties);
    connection_->SetProperties(&properties);
    std::vector<std::string> seen;
    // The dialog changes nothing here; it only shows what it was handed.
    SetLoginDialogProc([&](const std::string& database, std::string& user, std::string& password) {
      seen = {database, user, password};
      return true;
    });
    connection_->SetConnected(true);
    EXPECT_EQ(server_.LastParts.User, c.expectedUser);
    EXPECT_EQ(server_.LastParts.Password, c.expectedPassword);
    if (c.loginPrompt)
      EXPECT_EQ(seen, (std::vector<std::string>{"127.0.0.1:/data/test.fdb", c.expectedUser,
                                                c.expectedPassword}));
    else
      EXPECT_TRUE(seen.empty());
    connection_->SetConnected(false);
  }
  // A null list clears the properties instead of leaving those of the last row.
  connection_->SetProperties(nullptr);
  EXPECT_EQ(connection_->Properties().Count(), 0);
}

TEST_F(KConnectionTest, LoginDialogEditsCancelsOrIsMissing) {
  connection_->SetLoginPrompt(true);

  SetLoginDialogProc([](const std::string&, std::string& user, std::string& password) {
    user = "typed";
    password = "typed;pw";
    return true;
  });
  connection_->SetConnected(true);
  EXPECT_EQ(server_.LastParts.User, "typed");
  EXPECT_EQ(server_.LastParts.Password, "typed;pw");
  connection_->SetConnected(false);
  TakeLog();

  SetLoginDialogProc([](const std::string&, std::string&, std::string&) { return false; });
  connection_->SetConnected(true);
  EXPECT_FALSE(connection_->Connected());
  EXPECT_EQ(TakeLog(), TLog{"BeforeConnect"});

  SetLoginDialogProc(nullptr);
  try {
    connection_->SetConnected(true);
    ADD_FAILURE() << "connect without a login dialog did not fail";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message, MsgLoginPromptNotFound);
  }
  EXPECT_FALSE(connection_->Connected());

  // OnLogin replaces the dialog; it gets copies, so what it changes stays there.
  std::vector<std::string> seen;
  connection_->OnLogin = [&](TComponent* sender, std::string user, std::string password) {
    EXPECT_EQ(sender, connection_);
    seen = {user, std::move(password)};
    user = "changed";
  };
  connection_->SetConnected(true);
  EXPECT_EQ(seen, (std::vector<std::string>{"SYSDBA", "secret"}));
  EXPECT_EQ(server_.LastParts.User, "SYSDBA");
  EXPECT_TRUE(connection_->Connected());
}

TEST_F(KConnectionTest, ExplicitTransactionsNestAndEndAtTheOutermostLevel) {
  struct Case {
    void (TKConnection::*end)();
    const char* driverCall;
    const char* event;
  };
  // Both ways of ending run through the same steps, differing only in the driver call and the
  // event expected.
  for (const Case& c : {Case{&TKConnection::Commit, "Commit", "OnCommit"},
                        Case{&TKConnection::Rollback, "Rollback", "OnRollback"}}) {
    SCOPED_TRACE(c.driverCall);
    connection_->SetConnected(true);
    TakeLog();
    // Only the outer start switches the driver out of auto-commit, but each start fires its event.
    // Ending once takes the count from 2 to 1 and sends nothing to the driver.
    connection_->StartTransaction();
    connection_->StartTransaction();
    EXPECT_EQ(connection_->ExplicitTransactionCount(), 2);
    EXPECT_FALSE(connection_->AutoCommit());
    (connection_->*c.end)();
    EXPECT_EQ(connection_->ExplicitTransactionCount(), 1);
    EXPECT_EQ(TakeLog(), (TLog{"SetAutoCommit(0)", "OnStartTransaction", "OnStartTransaction"}));

    try {
      connection_->SetAutoCommit(true);
      ADD_FAILURE() << "AutoCommit changed inside an explicit transaction";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message, MsgExplicitTransactionMode);
    }

    (connection_->*c.end)();
    EXPECT_EQ(connection_->ExplicitTransactionCount(), 0);
    EXPECT_TRUE(connection_->AutoCommit());
    // At the outermost level the driver ends the transaction first, then auto-commit comes back,
    // and the event fires last, when the component is in its normal mode again.
    EXPECT_EQ(TakeLog(), (TLog{c.driverCall, "SetAutoCommit(1)", c.event}));
    connection_->SetConnected(false);
  }
}

TEST_F(KConnectionTest, TransactionChecksRefuseWithTheirMessages) {
  // Catches only EKDatabaseError, so an error raised by the driver instead of the component's own
  // check escapes and fails the test.
  auto expectRefused = [](const std::function<void()>& call, const char* message) {
    try {
      call();
      ADD_FAILURE() << "not refused: " << message;
    } catch (const EKDatabaseError& error) {
      EXPECT_EQ(error.Message, message);
    }
  };
  expectRefused([&] { connection_->Commit(); }, MsgConnectionNotOpened);
  expectRefused([&] { connection_->Rollback(); }, MsgConnectionNotOpened);
  expectRefused([&] { connection_->CommitTwoPhase("t"); }, MsgConnectionNotOpened);
  connection_->SetConnected(true);
  expectRefused([&] { connection_->Commit(); }, MsgInvalidOpInAutoCommit);
  expectRefused([&] { connection_->PrepareTwoPhase("t"); }, MsgInvalidOpInAutoCommit);
  // In manual mode the rules turn round: starting an explicit transaction and CommitTwoPhase both
  // want auto-commit, and preparing wants an explicit transaction to be open.
  connection_->SetAutoCommit(false);
  expectRefused([&] { connection_->StartTransaction(); }, MsgInvalidOpInNonAutoCommit);
  expectRefused([&] { connection_->CommitTwoPhase("t"); }, MsgInvalidOpInNonAutoCommit);
  expectRefused([&] { connection_->PrepareTwoPhase("t"); }, MsgPrepareTransactionMismatch);

  // Manual mode: a commit reaches the driver and leaves manual mode on.
  TakeLog();
  connection_->Commit();
  EXPECT_FALSE(connection_->AutoCommit());
  EXPECT_EQ(TakeLog(), (TLog{"Commit", "OnCommit"}));
}

TEST_F(KConnectionTest, FailedEndOfTransactionStillLeavesExplicitMode) {
  connection_->SetConnected(true);
  connection_->StartTransaction();
  server_.FailOn = "Commit";
  TakeLog();
  EXPECT_THROW(connection_->Commit(), EKSQLException);
  EXPECT_EQ(connection_->ExplicitTransactionCount(), 0);
  EXPECT_TRUE(connection_->AutoCommit());
  // Auto-commit is restored although the driver refused the commit, but OnCommit is missing
  // because nothing was committed.
  EXPECT_EQ(TakeLog(), (TLog{"Commit", "SetAutoCommit(1)"}));
}

TEST_F(KConnectionTest, TwoPhaseOperations) {
  connection_->SetTransactIsolationLevel(tiSerializable);
  connection_->SetConnected(true);
  connection_->StartTransaction();
  connection_->StartTransaction();
  // Preparing is refused at depth 2. The Commit below only lowers the count to 1, and from there
  // it is accepted and ends the explicit transaction.
  EXPECT_THROW(connection_->PrepareTwoPhase("t1"), EKDatabaseError);
  connection_->Commit();
  TakeLog();
  connection_->PrepareTwoPhase("t1");
  EXPECT_EQ(connection_->ExplicitTransactionCount(), 0);
  EXPECT_TRUE(connection_->AutoCommit());
  EXPECT_EQ(TakeLog(), (TLog{"PrepareTwoPhase(t1)", "SetAutoCommit(1)"}));

  // The operation runs at tiNone; the level comes back even when it fails.
  connection_->CommitTwoPhase("t1");
  server_.FailOn = "RollbackTwoPhase";
  EXPECT_THROW(connection_->RollbackTwoPhase("t2"), EKSQLException);
  EXPECT_EQ(connection_->TransactIsolationLevel(), tiSerializable);
  // Both operations show the same trace of 4 to 0 and back to 4; the second throws in the middle,
  // and its level is restored all the same.
  EXPECT_EQ(TakeLog(), (TLog{"SetTransactionIsolation(0)", "CommitTwoPhase(t1) at level 0",
                             "SetTransactionIsolation(4)", "SetTransactionIsolation(0)",
                             "RollbackTwoPhase(t2) at level 0", "SetTransactionIsolation(4)"}));
}

TEST_F(KConnectionTest, ServerReachability) {
  // Without a connection both answer false instead of raising an error.
  EXPECT_FALSE(connection_->IsServerReachable());
  EXPECT_FALSE(connection_->IsConnectionAlive());
  connection_->SetConnected(true);
  EXPECT_TRUE(connection_->IsServerReachable());
  EXPECT_TRUE(connection_->IsConnectionAlive());
  server_.PingAnswer = 1;
  EXPECT_FALSE(connection_->IsServerReachable());
  EXPECT_EQ(connection_->FindDriver(), driver_);
}

TEST_F(KConnectionTest, DisconnectClosesEveryDataSetAndSwallowsTheirErrors) {
  // The first dataset fails to close and the sequence fails to drop, yet the second dataset and
  // the driver connection must still be closed.
  auto* first = TComponent::Create<TFakeDataSet>(&form_, "first", &log_, true);
  auto* second = TComponent::Create<TFakeDataSet>(&form_, "second", &log_);
  auto* sequence = TComponent::Create<TFakeSequence>(&form_, &log_);
  connection_->AttachDataSet(first);
  connection_->AttachDataSet(second);
  connection_->AttachSequence(sequence);
  // The second round shows that datasets and sequences stay attached across a disconnect.
  for (int round = 0; round < 2; ++round) {
    connection_->SetConnected(true);
    TakeLog();
    connection_->SetConnected(false);
    EXPECT_EQ(TakeLog(), (TLog{"BeforeDisconnect", "close first", "close second", "drop sequence",
                               "Close", "AfterDisconnect"}));
  }

  // Detached or destroyed ones are not asked again.
  connection_->DetachDataSet(first);
  // Deleted while still attached, so the connection has to drop its entry by itself, before the
  // next disconnect walks the list.
  delete second;
  connection_->SetConnected(true);
  TakeLog();
  connection_->SetConnected(false);
  EXPECT_EQ(TakeLog(), (TLog{"BeforeDisconnect", "drop sequence", "Close", "AfterDisconnect"}));
}

// A close that fails (after marking the connection closed, as drivers do)
// still ends disconnected, and the next connect starts from the beginning.
TEST_F(KConnectionTest, AFailingCloseEndsDisconnectedAndCanConnectAgain) {
  connection_->SetConnected(true);
  server_.FailOn = "Close";
  TakeLog();
  // Unlike errors from datasets, one from the driver's Close reaches the caller. AfterDisconnect
  // is then not fired, but the driver connection is released.
  EXPECT_THROW(connection_->SetConnected(false), EKSQLException);
  EXPECT_EQ(connection_->DbcConnection(), nullptr);
  EXPECT_FALSE(connection_->Connected());
  EXPECT_EQ(TakeLog(), (TLog{"BeforeDisconnect", "Close"}));
  EXPECT_EQ(server_.ConnectionsAlive, 0);
  server_.FailOn.clear();

  connection_->SetConnected(true);
  EXPECT_TRUE(connection_->Connected());
  EXPECT_EQ(server_.ConnectionsCreated, 2);

  // A driver connection closed behind the component's back is replaced too.
  connection_->DbcConnection()->Close();
  // Connected follows the state of the driver connection, not a flag of the component's own.
  EXPECT_FALSE(connection_->Connected());
  connection_->SetConnected(true);
  EXPECT_TRUE(connection_->Connected());
  EXPECT_EQ(server_.ConnectionsCreated, 3);
  // Three were created in all; a single one alive means that the one closed from outside was
  // released when it was replaced.
  EXPECT_EQ(server_.ConnectionsAlive, 1);
}

// Datasets and sequences that are destroyed without detaching, outside any
// common owner, are never called again.
TEST_F(KConnectionTest, ComponentsDestroyedWithoutDetachingAreForgotten) {
  // With no owner, these are freed by the test alone, so the connection cannot learn of their end
  // through the form.
  auto dataSet = std::make_unique<TFakeDataSet>(nullptr, "gone", &log_);
  auto kept = std::make_unique<TFakeDataSet>(nullptr, "kept", &log_);
  auto sequence = std::make_unique<TFakeSequence>(nullptr, &log_);
  connection_->AttachDataSet(dataSet.get());
  connection_->AttachDataSet(kept.get());
  connection_->AttachSequence(sequence.get());
  dataSet.reset();
  sequence.reset();
  connection_->SetConnected(true);
  TakeLog();
  connection_->SetConnected(false);
  EXPECT_EQ(TakeLog(), (TLog{"BeforeDisconnect", "close kept", "Close", "AfterDisconnect"}));

  // Detached, it is not called either, and its destruction is harmless.
  connection_->DetachDataSet(kept.get());
  kept.reset();
  connection_->SetConnected(true);
  TakeLog();
  connection_->SetConnected(false);
  EXPECT_EQ(TakeLog(), (TLog{"BeforeDisconnect", "Close", "AfterDisconnect"}));
}

TEST_F(KConnectionTest, DestroyingTheOwnerDisconnectsAndTellsTheDataSets) {
  auto form = std::make_unique<TComponent>();
  auto* connection = TComponent::Create<TKConnection>(form.get());
  connection->SetProtocol("fake");
  auto* dataSet = TComponent::Create<TFakeDataSet>(nullptr, "outside", &log_);
  std::unique_ptr<TFakeDataSet> ownedHere(dataSet);
  // Attached twice and then destroyed: neither entry may be used afterwards.
  auto* twice = TComponent::Create<TFakeDataSet>(form.get(), "twice", &log_);
  // A list that removed only the first match would keep a dangling entry after the delete below.
  connection->AttachDataSet(twice);
  connection->AttachDataSet(twice);
  connection->AttachDataSet(dataSet);
  delete twice;
  connection->SetConnected(true);
  TakeLog();
  form.reset();
  // The dataset outside the form is closed before the driver connection and dropped after it. The
  // one attached twice does not appear.
  EXPECT_EQ(TakeLog(), (TLog{"close outside", "Close", "drop outside"}));
  EXPECT_EQ(server_.ConnectionsAlive, 0);
}

TEST_F(KConnectionTest, StoredConnectedTakesEffectWhenLoaded) {
  struct Case {
    bool designing;
    bool designConnection;
    bool connects;
  };
  // The flags are designing, designConnection and the expected result. A design connection stays
  // closed at run time (the second row) but opens in the designer (the third).
  for (const Case& c :
       {Case{false, false, true}, Case{false, true, false}, Case{true, true, true}}) {
    SCOPED_TRACE(testing::Message() << c.designing << c.designConnection);
    TComponent form;
    form.SetDesigning(c.designing);
    form.BeginLoading();
    auto* connection = TComponent::Create<TKConnection>(&form);
    connection->SetProtocol("fake");
    connection->SetDesignConnection(c.designConnection);
    // While the form is loading this is only remembered, so properties set later in the stored
    // form can still take effect before the connect.
    connection->SetConnected(true);
    EXPECT_FALSE(connection->Connected());
    form.EndLoading();
    EXPECT_EQ(connection->Connected(), c.connects);
  }
}

TEST_F(KConnectionTest, ConnectFailingWhileLoadedPropagatesOnlyAtRunTime) {
  for (bool designing : {false, true}) {
    SCOPED_TRACE(designing);
    std::vector<std::string> shown;
    SetApplicationExceptionHandler([&](const std::exception& e) { shown.emplace_back(e.what()); });
    TComponent form;
    form.SetDesigning(designing);
    form.BeginLoading();
    auto* connection = TComponent::Create<TKConnection>(&form);
    connection->SetProtocol("nosuch");
    connection->SetConnected(true);
    if (designing) {
      form.EndLoading();
      EXPECT_EQ(shown, std::vector<std::string>{FakeDriverNotFound});
    } else {
      EXPECT_THROW(form.EndLoading(), EKSQLException);
      EXPECT_TRUE(shown.empty());
    }
    SetApplicationExceptionHandler(nullptr);
  }
}

TEST_F(KConnectionTest, WaitCursorIsSharedAndRestored) {
  TFakeScreen screen(dcrDefault);
  SetDBScreen(&screen);
  connection_->SetSQLHourGlass(true);
  connection_->SetConnected(true);
  EXPECT_EQ(screen.Changes, (std::vector<TDBScreenCursor>{dcrSQLWait, dcrDefault}));

  // Two components in one bracket switch the cursor once.
  screen.Changes.clear();
  TKConnection other(nullptr);
  other.SetSQLHourGlass(true);
  // The brackets overlap across components: the first begin sets the wait cursor, and only the
  // last end, from the component that began first, restores it.
  other.BeginWaitCursor();
  connection_->BeginWaitCursor();
  connection_->EndWaitCursor();
  other.EndWaitCursor();
  EXPECT_EQ(screen.Changes, (std::vector<TDBScreenCursor>{dcrSQLWait, dcrDefault}));

  // Restored after a failure too; a component without SQLHourGlass leaves it alone.
  screen.Changes.clear();
  // Gives the first pair of changes; the failing connect gives the second. The bracket of the
  // other component adds none.
  connection_->SetConnected(false);
  connection_->SetProtocol("nosuch");
  EXPECT_THROW(connection_->SetConnected(true), EKSQLException);
  other.SetSQLHourGlass(false);
  other.BeginWaitCursor();
  other.EndWaitCursor();
  EXPECT_EQ(screen.Changes,
            (std::vector<TDBScreenCursor>{dcrSQLWait, dcrDefault, dcrSQLWait, dcrDefault}));

  // SQLHourGlass changed inside a bracket: the bracket ends what it began.
  SetDBScreen(&screen);
  connection_->SetProtocol("fake");
  screen.Changes.clear();
  other.SetSQLHourGlass(true);
  // The first pair of changes comes from this bracket, which ends properly although the setting
  // was turned off inside it. The bracket begun with the setting off adds nothing, and the final
  // one gives the second pair.
  other.BeginWaitCursor();
  other.SetSQLHourGlass(false);
  other.EndWaitCursor();
  other.SetSQLHourGlass(true);
  other.EndWaitCursor(); // nothing left to end
  connection_->SetSQLHourGlass(false);
  connection_->BeginWaitCursor();
  connection_->SetSQLHourGlass(true);
  connection_->EndWaitCursor(); // it began nothing
  connection_->BeginWaitCursor();
  connection_->EndWaitCursor();
  EXPECT_EQ(screen.Changes,
            (std::vector<TDBScreenCursor>{dcrSQLWait, dcrDefault, dcrSQLWait, dcrDefault}));

  // A cursor of the kind "other" belongs to somebody else: never touched.
  TFakeScreen busy(dcrOther);
  SetDBScreen(&busy);
  // The setting is on and the connect succeeds, so only the kind of cursor found on the screen
  // keeps it from being changed.
  connection_->SetConnected(true);
  EXPECT_TRUE(busy.Changes.empty());
}

} // namespace
} // namespace kelvo
