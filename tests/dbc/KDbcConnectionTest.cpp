#include "kelvo/dbc/KDbcConnection.h"

#include <functional>

#include <gtest/gtest.h>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcMetadata.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/sql/KGenericSqlToken.h"

namespace kelvo {
namespace {

// The protocol list is all this driver supplies, so the outcome of AcceptsURL follows from what
// ListProtocols returns.
class TFakeDriver : public TKAbstractDriver {
public:
  explicit TFakeDriver(std::vector<std::string> protocols) : protocols_(std::move(protocols)) {}
  std::vector<std::string> ListProtocols() const override { return protocols_; }

private:
  std::vector<std::string> protocols_;
};

// Database metadata that lives inside its connection.
class TFakeMetadata : public TKAbstractDatabaseMetadata {
public:
  TFakeMetadata(IKConnection* connection, bool* destroyed)
      : TKAbstractDatabaseMetadata(connection, "", nullptr), destroyed_(destroyed) {}
  ~TFakeMetadata() override { *destroyed_ = true; }

private:
  // Written through in the destructor, so the caller's flag has to outlive the metadata object.
  bool* destroyed_;
};

class TFakeConnection : public TKAbstractConnection {
public:
  using TKAbstractConnection::TKAbstractConnection;

  // Hands the metadata over in a unique_ptr, so the connection becomes its owner while the
  // metadata gets a plain pointer back to the connection.
  void GiveMetadata(bool* destroyed) {
    AdoptMetadata(std::make_unique<TFakeMetadata>(static_cast<IKConnection*>(this), destroyed));
  }
};

class TFakeSequence : public TKAbstractSequence {
public:
  using TKAbstractSequence::TKAbstractSequence;
  // Both queries read the name when called, so a later SetName shows up in them.
  std::string CurrentValueQuery() const override { return "current of " + GetName(); }
  std::string NextValueQuery() const override { return "next of " + GetName(); }
};

// The driver is created as a temporary, so the connection has to hold its own reference for
// GetDriver to work later. A null info means there are no parameter lines.
KPtr<TFakeConnection> NewConnection(const std::string& user = "", const std::string& password = "",
                                    const TStrings* info = nullptr) {
  return MakeK<TFakeConnection>(MakeK<TFakeDriver>(std::vector<std::string>{"fake"}), "host", 3050,
                                "db", user, password, info);
}

// ---- TKAbstractDriver ----

TEST(KDbcConnectionTest, DriverAcceptsUrlsOfItsProtocolsOnly) {
  // The protocol has to match whole, in the same case, and be followed by a colon. Against
  // "firebird-2.0", "firebird-2" is too short and "firebird-2.01" too long, so both fail. What
  // follows the colon is not judged: "kdbc:ib:" passes with nothing there.
  KPtr<IKDriver> driver = MakeK<TFakeDriver>(std::vector<std::string>{"firebird-2.0", "ib"});
  struct {
    const char* Url;
    bool Accepted;
  } cases[] = {
      {"kdbc:firebird-2.0://h/db", true},
      {"kdbc:firebird-2.0:db", true},
      {"kdbc:ib:", true},
      {"kdbc:firebird-2.0", false}, // no colon after the protocol
      {"kdbc:FIREBIRD-2.0:db", false},
      {"KDBC:firebird-2.0:db", false},
      {"kdbc:firebird-2:db", false},
      {"kdbc:firebird-2.01:db", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(driver->AcceptsURL(c.Url), c.Accepted) << c.Url;
  }
  // With no protocols listed nothing may match, not even a URL whose protocol is empty.
  EXPECT_FALSE(MakeK<TFakeDriver>(std::vector<std::string>{})->AcceptsURL("kdbc::db"));
}

TEST(KDbcConnectionTest, DriverDefaults) {
  KPtr<IKDriver> driver = MakeK<TFakeDriver>(std::vector<std::string>{"fake"});
  // The base answers with a null connection rather than an exception, so a caller has to test the
  // result.
  EXPECT_FALSE(driver->CreateConnection("kdbc:fake:db", nullptr));
  EXPECT_EQ(driver->GetClientVersionFor("kdbc:fake:db"), 0);
  EXPECT_TRUE(driver->DescribeProperties("kdbc:fake:db", nullptr).empty());
  EXPECT_EQ(driver->GetMajorVersion(), 1);
  EXPECT_EQ(driver->GetMinorVersion(), 0);
  EXPECT_EQ(driver->GetPatchVersion(), 0);
}

TEST(KDbcConnectionTest, DriverKeepsOneGenericTokenizerAndAnalyser) {
  KPtr<IKDriver> driver = MakeK<TFakeDriver>(std::vector<std::string>{"fake"});
  KPtr<IKTokenizer> tokenizer = driver->GetSqlTokenizer();
  KPtr<IKStatementAnalyser> analyser = driver->GetSqlAnalyser();
  EXPECT_TRUE(Supports<TKGenericSQLTokenizer>(tokenizer.get()));
  EXPECT_TRUE(Supports<TKGenericStatementAnalyser>(analyser.get()));
  EXPECT_EQ(driver->GetSqlTokenizer(), tokenizer);
  EXPECT_EQ(driver->GetSqlAnalyser(), analyser);
  // The first tokenizer is still held here, so its address cannot have been reused and the
  // inequality really shows two objects.
  EXPECT_NE(MakeK<TFakeDriver>(std::vector<std::string>{"fake"})->GetSqlTokenizer(), tokenizer);
}

// ---- TKAbstractConnection ----

TEST(KDbcConnectionTest, NewConnectionIsClosedWithDefaultSettings) {
  KPtr<TFakeConnection> connection = NewConnection("u", "p");
  EXPECT_TRUE(connection->IsClosed());
  EXPECT_TRUE(connection->GetAutoCommit());
  EXPECT_TRUE(connection->IsReadOnly());
  EXPECT_EQ(connection->GetTransactionIsolation(), tiNone);
  EXPECT_EQ(connection->GetHostName(), "host");
  EXPECT_EQ(connection->GetPort(), 3050);
  EXPECT_EQ(connection->GetDatabase(), "db");
  EXPECT_TRUE(connection->GetDriver()->AcceptsURL("kdbc:fake:db"));
  EXPECT_FALSE(connection->GetMetadata());
  EXPECT_FALSE(connection->GetWarnings());

  // The setters are called while the connection is closed and take effect at once. SetCatalog is
  // the exception: it accepts the name and drops it, so GetCatalog stays empty.
  connection->SetAutoCommit(false);
  connection->SetReadOnly(false);
  connection->SetTransactionIsolation(tiSerializable);
  connection->SetCatalog("ignored");
  EXPECT_FALSE(connection->GetAutoCommit());
  EXPECT_FALSE(connection->IsReadOnly());
  EXPECT_EQ(connection->GetTransactionIsolation(), tiSerializable);
  EXPECT_EQ(connection->GetCatalog(), "");

  connection->Open();
  EXPECT_FALSE(connection->IsClosed());
  connection->Close();
  EXPECT_TRUE(connection->IsClosed());
  connection->Open(); // a closed connection may be opened again
  EXPECT_FALSE(connection->IsClosed());
}

TEST(KDbcConnectionTest, UserAndPasswordFallBackToTheParameterLines) {
  // The mixed case of the keys matters: "Username" and "PASSWORD" must be found all the same. User
  // and password are settled separately, so the arguments "given" and "" yield the user "given"
  // with the password "secret" from the lines.
  TStringList info{"Username=x", "PASSWORD=secret", "other=1"};
  struct {
    const char* User;
    const char* Password;
    const char* ExpectedUser;
    const char* ExpectedPassword;
  } cases[] = {
      {"", "", "x", "secret"},
      {"given", "", "given", "secret"},
      {"", "given", "x", "given"},
      {"u", "p", "u", "p"},
  };
  for (const auto& c : cases) {
    KPtr<TFakeConnection> connection = NewConnection(c.User, c.Password, &info);
    EXPECT_EQ(connection->GetUser(), c.ExpectedUser);
    EXPECT_EQ(connection->GetPassword(), c.ExpectedPassword);
  }
}

TEST(KDbcConnectionTest, ParametersAreTheConnectionsOwnCopy) {
  TStringList info{"a=1", "b=2"};
  KPtr<IKConnection> connection = NewConnection("", "", &info);
  // Emptying the caller's list after construction would empty the parameters too if the connection
  // had kept the pointer.
  info.Clear();
  TStrings& parameters = connection->GetParameters();
  ASSERT_EQ(parameters.Count(), 2);
  EXPECT_EQ(parameters.Values("b"), "2");
  // GetParameters gives access to the live list, so a line added through the reference is seen by
  // the next call.
  parameters.Add("c=3");
  EXPECT_EQ(connection->GetParameters().Values("c"), "3");
}

TEST(KDbcConnectionTest, DriverOperationsAreUnsupportedInTheBase) {
  KPtr<IKConnection> connection = NewConnection();
  // Each call sits in its own function so that the exception from one does not keep the others
  // from running.
  const std::function<void()> operations[] = {
      [&] { connection->CreateStatement(); },
      [&] { connection->PrepareStatement("select 1"); },
      [&] { connection->PrepareCallableStatement("execute procedure p"); },
      [&] { connection->CreateStatementWithSettings(nullptr); },
      [&] { connection->PrepareStatementWithSettings("select 1", nullptr); },
      [&] { connection->PrepareCallableStatementWithSettings("execute procedure p", nullptr); },
      [&] { connection->CreateEventNotifier("event"); },
      [&] { connection->MakeSequence("gen", 1); },
      [&] { connection->Commit(); },
      [&] { connection->Rollback(); },
      [&] { connection->PrepareTwoPhase("t"); },
      [&] { connection->CommitTwoPhase("t"); },
      [&] { connection->RollbackTwoPhase("t"); },
      [&] { connection->Ping(); },
  };
  for (size_t i = 0; i < std::size(operations); ++i) {
    // The functions have no names, so the index is what identifies a failing one.
    SCOPED_TRACE(i);
    try {
      operations[i]();
      ADD_FAILURE() << "succeeded";
    } catch (const EKSQLException& e) {
      EXPECT_EQ(e.Message, MsgUnsupportedOperation);
    }
  }
  // A rejected operation must not leave the connection open as a side effect.
  EXPECT_TRUE(connection->IsClosed());
}

TEST(KDbcConnectionTest, OtherOperationsHaveHarmlessDefaults) {
  KPtr<IKConnection> connection = NewConnection();
  EXPECT_EQ(connection->ToNativeSql("select ? from t"), "select ? from t");
  EXPECT_EQ(connection->GetClientVersion(), 0);
  EXPECT_EQ(connection->GetServerVersion(), 0);
  EXPECT_NO_THROW(connection->ClearWarnings());
}

TEST(KDbcConnectionTest, EscapeTextBackslashesQuotesAndZeroBytes) {
  KPtr<IKConnection> connection = NewConnection();
  struct {
    // A std::string with an explicit length is needed for the first case, because a plain C string
    // would end at the zero byte. Its three bytes become six characters: "a", a backslash, "000"
    // and "b". Line breaks and non-ASCII text pass unchanged.
    std::string Text;
    std::string Escaped;
  } cases[] = {
      {std::string("a\0b", 3), "a\\000b"},
      {"it's \"x\" \\ y", "it\\'s \\\"x\\\" \\\\ y"},
      {"plain é\n", "plain é\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connection->EscapeText(c.Text), c.Escaped);
  }
}

TEST(KDbcConnectionTest, MetadataSharesTheConnectionsLifetime) {
  // Declared before both pointers, so it is destroyed after them and the destructor can still
  // write to it if the ASSERT leaves early.
  bool destroyed = false;
  KPtr<TFakeConnection> connection = NewConnection();
  connection->GiveMetadata(&destroyed);
  KPtr<IKDatabaseMetadata> metadata = connection->GetMetadata();
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata, connection->GetMetadata());

  // The metadata keeps the connection alive and goes with it.
  connection.reset();
  // The metadata pointer is now the sole outside reference, yet it keeps both objects alive. If
  // the metadata held a counted reference to its owner instead, the two would form a cycle and the
  // flag would never be set.
  EXPECT_FALSE(destroyed);
  metadata.reset();
  EXPECT_TRUE(destroyed);
}

// ---- TKAbstractSequence ----

TEST(KDbcConnectionTest, SequenceKeepsItsNameBlockSizeAndConnection) {
  KPtr<IKConnection> connection = NewConnection();
  KPtr<IKSequence> sequence = MakeK<TFakeSequence>(connection, "GEN_ID", 10);
  EXPECT_EQ(sequence->GetName(), "GEN_ID");
  EXPECT_EQ(sequence->GetBlockSize(), 10);
  EXPECT_EQ(sequence->GetConnection(), connection);
  // Both values stay 0 although the fake supplies queries, so the base does not run them.
  EXPECT_EQ(sequence->GetCurrentValue(), 0);
  EXPECT_EQ(sequence->GetNextValue(), 0);

  sequence->SetName("GEN_OTHER");
  sequence->SetBlockSize(2);
  EXPECT_EQ(sequence->GetBlockSize(), 2);
  EXPECT_EQ(sequence->NextValueQuery(), "next of GEN_OTHER");
  EXPECT_EQ(sequence->CurrentValueQuery(), "current of GEN_OTHER");
}

} // namespace
} // namespace kelvo
