#include "kelvo/dbc/KDbcDriverManager.h"

#include <gtest/gtest.h>

#include "kelvo/core/KCollections.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcConnection.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"

namespace kelvo {
namespace {

// Copying to a vector lets one EXPECT_EQ compare the count, order and text of all lines and print
// both lists when they differ.
std::vector<std::string> Lines(const TStrings& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i)
    lines.push_back(list[i]);
  return lines;
}

// ---- SplitConnectionUrl ----

struct TSplitCase {
  // Url and Info are the input; the remaining fields are the expected result.
  const char* Url;
  // Left empty, it makes the test pass a null pointer rather than an empty list.
  std::vector<std::string> Info;
  // A URL without "//" means "localhost", but "//" with nothing before the next "/" or ":" gives
  // an empty host.
  const char* HostName;
  // Stays 0 when the URL names no port.
  int32_t Port;
  const char* Database;
  const char* User;
  const char* Password;
  // Holds the URL's lines first, then those of Info. Lines that supply the user or password stay
  // in the list, as the "UID=a" and "PWD=b" cases show.
  std::vector<std::string> ResultInfo;
};

// In the first case the third slash ends an empty host, so the rest up to the "?" is the database
// and the colon in "srv:/data/db.fdb" is not taken for the start of a port. The same goes for
// "C:\data\x.fdb" after the host "h": once the host has ended, colons have no special meaning.
const TSplitCase SplitCases[] = {
    // An empty host before a Firebird "host:path" database name.
    {"kdbc:firebird-2.0:///srv:/data/db.fdb?UID=a;PWD=b",
     {},
     "",
     0,
     "srv:/data/db.fdb",
     "a",
     "b",
     {"UID=a", "PWD=b"}},
    {"kdbc:firebird-2.0://server:3051/db", {}, "server", 3051, "db", "", "", {}},
    {"kdbc:firebird-2.0://server:3051/db",
     {"username=u", "password=p"},
     "server",
     3051,
     "db",
     "u",
     "p",
     {"username=u", "password=p"}},
    {"kdbc:firebird-2.0:db", {}, "localhost", 0, "db", "", "", {}},
    {"kdbc:firebird-2.0://:3050/db", {}, "", 3050, "db", "", "", {}},
    {"kdbc:firebird-2.0://h/", {}, "h", 0, "", "", "", {}},
    {"kdbc:firebird-2.0://h/C:\\data\\x.fdb", {}, "h", 0, "C:\\data\\x.fdb", "", "", {}},
    // Empty pieces are dropped, the others are kept untrimmed.
    {"kdbc:firebird-2.0:db?UID=a;;PWD=b;", {}, "localhost", 0, "db", "a", "b", {"UID=a", "PWD=b"}},
    {"kdbc:firebird-2.0:db?uid= a ;pwd=b ",
     {},
     "localhost",
     0,
     "db",
     " a ",
     "b ",
     {"uid= a ", "pwd=b "}},
    // The URL's lines come first, so its UID wins over Info's.
    {"kdbc:firebird-2.0:db?UID=url",
     {"UID=info"},
     "localhost",
     0,
     "db",
     "url",
     "",
     {"UID=url", "UID=info"}},
    // An empty UID falls through to "username", not to a later UID line.
    {"kdbc:firebird-2.0:db?UID=;PWD=",
     {"UID=later", "username=named", "password=secret"},
     "localhost",
     0,
     "db",
     "named",
     "secret",
     {"UID=", "PWD=", "UID=later", "username=named", "password=secret"}},
    // The database runs up to the first "?" only.
    {"kdbc:firebird-2.0://h/db?x=1?y=2", {}, "h", 0, "db", "", "", {"x=1?y=2"}},
};

TEST(KDbcDriverManagerTest, SplitConnectionUrlGivesEveryPart) {
  for (const TSplitCase& c : SplitCases) {
    SCOPED_TRACE(c.Url);
    TStringList info;
    for (const std::string& line : c.Info)
      info.Add(line);
    // The list starts out filled to show that its old contents are replaced, not added to.
    TStringList result{"stale line"};
    const TKUrlParts parts = SplitConnectionUrl(c.Url, c.Info.empty() ? nullptr : &info, result);
    EXPECT_EQ(parts.HostName, c.HostName);
    EXPECT_EQ(parts.Port, c.Port);
    EXPECT_EQ(parts.Database, c.Database);
    EXPECT_EQ(parts.User, c.User);
    EXPECT_EQ(parts.Password, c.Password);
    EXPECT_EQ(Lines(result), c.ResultInfo);
  }
}

// The message shows the URL without its parameters, which may hold a password.
TEST(KDbcDriverManagerTest, MalformedUrlsAreRejected) {
  const struct {
    const char* Url;
    // Everything after the "?" becomes "...", so the password "secret" in the fourth case must not
    // reach the message. A URL without "?" is shown whole.
    const char* Shown;
  } incorrect[] = {
      // no colon after the protocol
      {"kdbc:firebird-2.0", "kdbc:firebird-2.0"},
      // nothing ends the host
      {"kdbc:firebird-2.0://hostonly", "kdbc:firebird-2.0://hostonly"},
      // nothing ends the port
      {"kdbc:firebird-2.0://h:3050", "kdbc:firebird-2.0://h:3050"},
      // no "/" before the database
      {"kdbc:firebird-2.0://h?UID=a;PWD=secret", "kdbc:firebird-2.0://h?..."},
      // nor after the port
      {"kdbc:firebird-2.0://h:3050?x", "kdbc:firebird-2.0://h:3050?..."},
      {"", ""},
  };
  for (const auto& c : incorrect) {
    SCOPED_TRACE(c.Url);
    TStringList result;
    try {
      SplitConnectionUrl(c.Url, nullptr, result);
      // ADD_FAILURE records the failure without leaving the test, so the remaining URLs are still
      // tried.
      ADD_FAILURE() << "accepted";
    } catch (const EKSQLException& e) {
      EXPECT_EQ(e.Message, Format(MsgIncorrectConnectionUrl, c.Shown));
    }
  }
}

TEST(KDbcDriverManagerTest, PortMustBeADecimalInteger) {
  // The port must be digits from end to end: empty text, a leading space, a sign or trailing
  // letters are refused. So are numbers that are too large, starting with 65536, one past the
  // highest TCP port. These URLs are otherwise well formed, and the error is EConvertError instead
  // of the EKSQLException used for a broken URL.
  const char* badPorts[] = {
      "kdbc:firebird-2.0://h:abc/db",         "kdbc:firebird-2.0://h:/db",
      "kdbc:firebird-2.0://h:30x/db",         "kdbc:firebird-2.0://h: 3050/db",
      "kdbc:firebird-2.0://h:99999999999/db", "kdbc:firebird-2.0://h:-1/db",
      "kdbc:firebird-2.0://h:65536/db",
  };
  for (const char* url : badPorts) {
    SCOPED_TRACE(url);
    TStringList result;
    EXPECT_THROW(SplitConnectionUrl(url, nullptr, result), EConvertError);
  }
}

// ---- ExtractUrlProtocol ----

TEST(KDbcDriverManagerTest, ExtractUrlProtocolFindsASupportedProtocol) {
  const std::vector<std::string> supported = {"interbase-6", "firebird-2.0"};
  // The result is the bare protocol, without the "kdbc:" prefix or the colon that ends it.
  EXPECT_EQ(ExtractUrlProtocol("kdbc:firebird-2.0://h/db", supported), "firebird-2.0");
  EXPECT_EQ(ExtractUrlProtocol("kdbc:interbase-6:db", supported), "interbase-6");

  // Two kinds of error are told apart. A URL with no complete, non-empty protocol is incorrect and
  // shown in the message; a readable protocol that is not in the list is unsupported, and just its
  // name is shown. Case counts, so "FIREBIRD-2.0" belongs to the second kind.
  struct TBadCase {
    const char* Url;
    std::string Message;
  } bad[] = {
      {"kdbc:firebird-2.0", Format(MsgIncorrectConnectionUrl, "kdbc:firebird-2.0")},
      {"kdbc::db", Format(MsgIncorrectConnectionUrl, "kdbc::db")},
      {"no-colon-at-all", Format(MsgIncorrectConnectionUrl, "no-colon-at-all")},
      {"kdbc:FIREBIRD-2.0://h/db", Format(MsgUnsupportedProtocol, "FIREBIRD-2.0")},
      {"kdbc:oracle:db", Format(MsgUnsupportedProtocol, "oracle")},
  };
  for (const TBadCase& c : bad) {
    SCOPED_TRACE(c.Url);
    try {
      ExtractUrlProtocol(c.Url, supported);
      ADD_FAILURE() << "accepted";
    } catch (const EKSQLException& e) {
      EXPECT_EQ(e.Message, c.Message);
    }
  }
}

// ---- Escaped parameter values ----

TEST(KDbcDriverManagerTest, EscapedValuesArriveExactlyAsTyped) {
  // Each value would do damage if pasted in raw or decoded wrongly. Unescaped, "a;UID=evil" would
  // break into the lines "UID=a" and "UID=evil", and "%41" would arrive as "A". The zero byte
  // needs the explicit length of 8 to survive.
  const std::string values[] = {
      "a;UID=evil", "50%=half", "%41", "line\r\nUID=x", std::string("nul\0byte", 8),
      "",           "plain",    "é ü", "trailing%",     "%%;;==",
  };
  for (const std::string& user : values) {
    for (const std::string& password : values) {
      SCOPED_TRACE(user + " / " + password);
      // Just the values are escaped; the "=" and ";" around them must stay bare because they
      // separate the lines.
      const std::string url = "kdbc:firebird-2.0://h/db?UID=" + EscapeUrlParamValue(user) +
                              ";PWD=" + EscapeUrlParamValue(password);
      TStringList info{"username=fallback-user", "password=fallback-password", "role=r"};
      TStringList result;
      const TKUrlParts parts = SplitConnectionUrl(url, &info, result);
      // An empty value still leaves its "UID=" line in the result, but the user is then taken from
      // the "username" line. The password works the same way.
      EXPECT_EQ(parts.User, user.empty() ? "fallback-user" : user);
      EXPECT_EQ(parts.Password, password.empty() ? "fallback-password" : password);
      // Nothing added, nothing changed: the two URL lines, then Info's.
      ASSERT_EQ(result.Count(), 5);
      EXPECT_EQ(result[0], "UID=" + user);
      EXPECT_EQ(result[1], "PWD=" + password);
      EXPECT_EQ(result.Values("role"), "r");
      EXPECT_EQ(parts.HostName, "h");
      EXPECT_EQ(parts.Database, "db");
    }
  }
}

TEST(KDbcDriverManagerTest, EscapingCoversOnlyTheSeparatorsAndControlCharacters) {
  // ";" becomes %3B and "=" becomes %3D, with upper-case digits. "%" has to be escaped as well, or
  // a typed "%41" would be decoded on the way back.
  EXPECT_EQ(EscapeUrlParamValue("a;UID=evil"), "a%3BUID%3Devil");
  EXPECT_EQ(EscapeUrlParamValue("50%=half"), "50%25%3Dhalf");
  EXPECT_EQ(EscapeUrlParamValue("a\nb\x7f"), "a%0Ab%7F");
  // "/", ":", "?" and "@" can stay as they are, because the database ends at the first "?" and
  // later ones belong to the parameters.
  EXPECT_EQ(EscapeUrlParamValue("Pass word/:?@é"), "Pass word/:?@é");

  // A "%" that starts no escape stands for itself; both digit cases decode.
  struct {
    // Decoding is a single pass: in "%2541" the "%25" turns into "%", and the "41" after it is not
    // read again, which leaves "%41". "%4" has one digit too few and stays as it is.
    const char* Escaped;
    const char* Plain;
  } unescapes[] = {
      {"50%", "50%"}, {"%4", "%4"}, {"%zz1", "%zz1"}, {"%3b%3B", ";;"}, {"%2541", "%41"},
  };
  for (const auto& c : unescapes) {
    EXPECT_EQ(UnescapeUrlParamValue(c.Escaped), c.Plain) << c.Escaped;
  }
}

// ---- The registry ----

// A connection that remembers what its driver was asked for.
class TFakeConnection : public TKAbstractConnection {
public:
  // The address of info is passed on although CreateConnection's list is gone once it returns;
  // this works because the base connection keeps its own copy of the lines.
  TFakeConnection(KPtr<IKDriver> driver, std::string url, const TKUrlParts& parts,
                  const TStrings& info)
      : TKAbstractConnection(std::move(driver), parts.HostName, parts.Port, parts.Database,
                             parts.User, parts.Password, &info),
        Url(std::move(url)) {}

  std::string Url;
};

// A driver of our own with two protocols and a client version.
class TFakeDriver : public TKAbstractDriver {
public:
  // The default of 7 differs from the base driver's 0 and from the 9 given to the other driver, so
  // a version in a test shows which driver answered.
  explicit TFakeDriver(std::vector<std::string> protocols, int32_t clientVersion = 7)
      : protocols_(std::move(protocols)), clientVersion_(clientVersion) {}

  std::vector<std::string> ListProtocols() const override { return protocols_; }
  int32_t GetClientVersionFor(const std::string&) override { return clientVersion_; }
  KPtr<IKConnection> CreateConnection(const std::string& url, const TStrings* info) override {
    TStringList resultInfo;
    const TKUrlParts parts = SplitConnectionUrl(url, info, resultInfo);
    // A new KPtr is made from this, which relies on the reference count living in the driver
    // itself and on the driver already being held by a KPtr, as one from MakeK is.
    return MakeK<TFakeConnection>(KPtr<IKDriver>(this), url, parts, resultInfo);
  }

private:
  std::vector<std::string> protocols_;
  int32_t clientVersion_;
};

// GoogleTest builds a new fixture for each test, so every test starts with an empty registry. The
// two drivers share no protocol.
class KDbcRegistryTest : public ::testing::Test {
protected:
  KPtr<TKDriverManager> registry = MakeK<TKDriverManager>();
  KPtr<IKDriver> fake = MakeK<TFakeDriver>(std::vector<std::string>{"fake-1.0", "fake-2.0"});
  KPtr<IKDriver> other = MakeK<TFakeDriver>(std::vector<std::string>{"other"}, 9);
};

TEST_F(KDbcRegistryTest, PicksTheFirstDriverThatAcceptsTheUrl) {
  // Shares "fake-2.0" with the fake driver but is registered after it, so it is chosen only once
  // that one has been removed.
  KPtr<IKDriver> alsoFake = MakeK<TFakeDriver>(std::vector<std::string>{"fake-2.0"});
  registry->RegisterDriver(other);
  registry->RegisterDriver(fake);
  registry->RegisterDriver(alsoFake);

  EXPECT_EQ(registry->GetDriver("kdbc:fake-2.0://h/db"), fake);
  EXPECT_EQ(registry->GetDriver("kdbc:other:db"), other);
  // GetDriver returns null for a wrong case, a missing colon or an unknown protocol; it does not
  // throw.
  EXPECT_FALSE(registry->GetDriver("kdbc:FAKE-1.0://h/db"));
  EXPECT_FALSE(registry->GetDriver("kdbc:fake-1.0"));
  EXPECT_FALSE(registry->GetDriver("kdbc:unknown:db"));
  EXPECT_EQ(registry->GetClientVersionFor("kdbc:other:db"), 9);

  registry->DeregisterDriver(fake);
  EXPECT_EQ(registry->GetDriver("kdbc:fake-2.0://h/db"), alsoFake);
}

TEST_F(KDbcRegistryTest, ConnectionsComeFromTheAcceptingDriver) {
  registry->RegisterDriver(fake);
  TStringList info{"role=admin"};
  KPtr<IKConnection> connection =
      registry->GetConnectionWithSettings("kdbc:fake-1.0://h:3050/db?UID=u;PWD=p", &info);
  ASSERT_TRUE(connection);
  auto* fakeConnection = dynamic_cast<TFakeConnection*>(connection.get());
  ASSERT_NE(fakeConnection, nullptr);
  // The driver receives the URL whole, parameters included, and splits it itself.
  EXPECT_EQ(fakeConnection->Url, "kdbc:fake-1.0://h:3050/db?UID=u;PWD=p");
  EXPECT_EQ(connection->GetDriver(), fake);
  EXPECT_EQ(fakeConnection->GetHostName(), "h");
  EXPECT_EQ(fakeConnection->GetPort(), 3050);
  EXPECT_EQ(fakeConnection->GetUser(), "u");
  EXPECT_EQ(connection->GetParameters().Values("role"), "admin");

  // The user and password travel as "username" and "password" lines.
  connection = registry->GetConnectionForUser("kdbc:fake-2.0:db", "someone", "a;b=c");
  fakeConnection = dynamic_cast<TFakeConnection*>(connection.get());
  ASSERT_NE(fakeConnection, nullptr);
  EXPECT_EQ(fakeConnection->GetUser(), "someone");
  // The ";" and "=" arrive intact without escaping, because the password is a list line of its own
  // and is never parsed as part of a URL.
  EXPECT_EQ(fakeConnection->GetPassword(), "a;b=c");
  EXPECT_EQ(fakeConnection->GetDatabase(), "db");
}

TEST_F(KDbcRegistryTest, UnknownProtocolMeansNoDriverAndTheMessageSaysWhatIsRegistered) {
  const std::string none = std::string(MsgDriverNotFound) + "; no driver is registered";
  const std::string fakeOnly =
      std::string(MsgDriverNotFound) + "; registered protocols: fake-1.0, fake-2.0";
  // A protocol two drivers serve is named once, in registration order.
  const std::string all = std::string(MsgDriverNotFound) +
                          "; registered protocols: fake-1.0, fake-2.0, other, FAKE-2.0";
  struct Case {
    std::vector<KPtr<IKDriver>> drivers;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, none},
      {{fake}, fakeOnly},
      {{fake, other, MakeK<TFakeDriver>(std::vector<std::string>{"fake-2.0", "FAKE-2.0"})}, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    KPtr<IKDriverRegistry> local = MakeK<TKDriverManager>();
    for (const KPtr<IKDriver>& driver : c.drivers)
      local->RegisterDriver(driver);
    for (const char* url : {"kdbc:unknown://h/db", "kdbc:FAKE-1.0:db", "fake-1.0:db"}) {
      SCOPED_TRACE(url);
      try {
        local->GetConnection(url);
        ADD_FAILURE() << "connected";
      } catch (const EKSQLException& e) {
        EXPECT_EQ(e.Message, c.message);
      }
      try {
        local->GetClientVersionFor(url);
        ADD_FAILURE() << "found a client version";
      } catch (const EKSQLException& e) {
        EXPECT_EQ(e.Message, c.message);
      }
    }
  }
}

TEST_F(KDbcRegistryTest, DriversAreRegisteredOnceAndShownReadOnly) {
  KPtr<IKCollection> before = registry->GetDrivers();
  registry->RegisterDriver(fake);
  // Registering the same driver again has no effect, which is why the count below is 2 and not 3.
  registry->RegisterDriver(fake);
  registry->RegisterDriver(other);
  // A view shows the drivers of its moment, so that another thread
  // registering cannot upset a walk over it.
  EXPECT_EQ(before->GetCount(), 0);
  KPtr<IKCollection> drivers = registry->GetDrivers();
  ASSERT_EQ(drivers->GetCount(), 2);
  // QueryInterface turns the collection's general element into an IKDriver, so that like pointers
  // are compared.
  EXPECT_EQ(QueryInterface<IKDriver>(drivers->Get(0)), fake);
  EXPECT_EQ(QueryInterface<IKDriver>(drivers->Get(1)), other);
  EXPECT_THROW(drivers->Add(fake), EInvalidOperation);

  registry->DeregisterDriver(fake);
  // The view taken earlier still lists the removed driver; a caller has to ask for a new one to
  // see the change.
  EXPECT_EQ(drivers->GetCount(), 2);
  drivers = registry->GetDrivers();
  ASSERT_EQ(drivers->GetCount(), 1);
  EXPECT_EQ(QueryInterface<IKDriver>(drivers->Get(0)), other);
  registry->DeregisterDriver(fake); // not registered: nothing happens
  EXPECT_EQ(registry->GetDrivers()->GetCount(), 1);
}

TEST_F(KDbcRegistryTest, ReservedSettingIsStored) {
  EXPECT_EQ(registry->GetReservedSetting(), 0);
  // A negative number must come back unchanged, so the setting is neither clamped nor made
  // unsigned.
  registry->SetReservedSetting(-42);
  EXPECT_EQ(registry->GetReservedSetting(), -42);
}

TEST(KDbcDriverManagerTest, ThereIsOneProcessWideRegistry) {
  // This registry is shared by the whole process, so a driver registered here would still be there
  // for later tests; the test therefore only looks at it.
  const KPtr<IKDriverRegistry>& registry = DriverManager();
  ASSERT_TRUE(registry);
  EXPECT_EQ(registry, DriverManager());
  EXPECT_TRUE(Supports<TKDriverManager>(registry.get()));
}

} // namespace
} // namespace kelvo
