// The Firebird driver and connection where no server is involved: protocols,
// settings taken at construction, and the errors found before anything is
// sent. The bindings here sit on loaders that find no library, so any call
// into the client would raise a different error.
#include "kelvo/dbc/KDbcInterbase6.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/plain/KPlainFirebirdDriver.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"
#include "kelvo/sql/KInterbaseAnalyser.h"
#include "kelvo/sql/KInterbaseToken.h"

namespace kelvo {
namespace {

// Copying into a vector lets EXPECT_EQ compare the number, order and text of the lines in one step
// and print both sides when they differ.
std::vector<std::string> LinesOf(const TStrings& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i)
    lines.push_back(list[i]);
  return lines;
}

TEST(KDbcInterbase6Test, TheDriverServesItsSevenProtocols) {
  // Made without arguments, the driver brings its own set of bindings. The fixture further down
  // passes two bindings instead and gets a shorter protocol list.
  KPtr<TKInterbase6Driver> driver = MakeK<TKInterbase6Driver>();
  EXPECT_EQ(driver->ListProtocols(),
            (std::vector<std::string>{"interbase-5", "interbase-6", "firebird-1.0", "firebird-1.5",
                                      "firebird-2.0", "firebirdd-1.5", "firebirdd-2.0"}));
  EXPECT_TRUE(driver->AcceptsURL("kdbc:firebird-2.0:///127.0.0.1:/db.fdb"));
  // Protocol matching is case-sensitive, and the next check shows that a bare protocol with no
  // colon after it is refused too.
  EXPECT_FALSE(driver->AcceptsURL("kdbc:FIREBIRD-2.0://h/db"));
  EXPECT_FALSE(driver->AcceptsURL("kdbc:firebird-2.0"));
  EXPECT_EQ(driver->GetMajorVersion(), 1);
  EXPECT_EQ(driver->GetMinorVersion(), 0);
  EXPECT_EQ(driver->GetClientVersionFor("kdbc:firebird-2.0:db"), 0);

  KPtr<IKTokenizer> tokenizer = driver->GetSqlTokenizer();
  EXPECT_TRUE(Supports<TKInterbaseTokenizer>(tokenizer.get()));
  // The same pointer must come back on the second call: the driver keeps one tokenizer and hands
  // it out again. The analyser below follows the same rule.
  EXPECT_EQ(driver->GetSqlTokenizer(), tokenizer);
  KPtr<IKStatementAnalyser> analyser = driver->GetSqlAnalyser();
  EXPECT_TRUE(Supports<TKInterbaseStatementAnalyser>(analyser.get()));
  EXPECT_EQ(driver->GetSqlAnalyser(), analyser);
}

TEST(KDbcInterbase6Test, RegistrationPutsOneDriverIntoTheRegistryUntilDeregistered) {
  const std::string url = "kdbc:firebird-2.0:///db.fdb";
  // The registry is shared by the whole process, so this test needs a start in which no driver
  // accepts the URL. A registration left over from elsewhere stops it here.
  ASSERT_FALSE(DriverManager()->GetDriver(url));
  RegisterInterbase6Driver();
  KPtr<IKDriver> driver = DriverManager()->GetDriver(url);
  ASSERT_TRUE(driver);
  EXPECT_TRUE(Supports<TKInterbase6Driver>(driver.get()));
  // A repeated registration must leave the first driver object in place. The single deregistration
  // below then empties the registry, which shows that no second entry was added.
  RegisterInterbase6Driver();
  EXPECT_EQ(DriverManager()->GetDriver(url), driver);

  DeregisterInterbase6Driver();
  EXPECT_FALSE(DriverManager()->GetDriver(url));
  // Deregistering when nothing is registered must do no harm.
  DeregisterInterbase6Driver();
  EXPECT_FALSE(DriverManager()->GetDriver(url));
}

// Loaders that find nothing, one per binding, named after their binding.
class KDbcInterbase6OfflineTest : public ::testing::Test {
protected:
  // Members are initialised in declaration order, so the loaders must stay above the bindings that
  // take them, and the bindings above the driver that lists them. Destruction runs in reverse.
  TKInterbaseLibraryLoader serverLoader_{{"libkelvo-missing-server.so"}, avInterbase6};
  TKInterbaseLibraryLoader embeddedLoader_{{"libkelvo-missing-embedded.so"}, avInterbase6};
  KPtr<IKInterbasePlainDriver> server_ = MakeK<TKFirebird20PlainDriver>(serverLoader_);
  KPtr<IKInterbasePlainDriver> embedded_ = MakeK<TKFirebirdD20PlainDriver>(embeddedLoader_);
  KPtr<IKDriver> driver_ =
      MakeK<TKInterbase6Driver>(std::vector<KPtr<IKInterbasePlainDriver>>{server_, embedded_});

  // Constructs the connection directly on server_ instead of going through CreateConnection, which
  // would fail on the missing library. The list is a local that is gone on return, so the
  // connection must take what it needs from it during construction.
  KPtr<IKInterbase6Connection> Connection(const std::vector<std::string>& lines,
                                          const std::string& database = "/data/db.fdb") {
    TStringList info;
    for (const std::string& line : lines)
      info.Add(line);
    TKUrlParts parts;
    parts.HostName = "";
    parts.Database = database;
    parts.User = "SYSDBA";
    parts.Password = "secret";
    return MakeK<TKInterbase6Connection>(driver_, parts, &info, server_);
  }
};

TEST_F(KDbcInterbase6OfflineTest, TheProtocolPicksTheBindingAndItsLibrary) {
  EXPECT_EQ(driver_->ListProtocols(), (std::vector<std::string>{"firebird-2.0", "firebirdd-2.0"}));
  struct TCase {
    const char* Url;
    const char* Library;
  };
  // Each loader looks for a different file name, so the name in the error tells which binding the
  // protocol selected.
  for (const TCase c : {TCase{"kdbc:firebird-2.0:///db", "libkelvo-missing-server.so"},
                        TCase{"kdbc:firebirdd-2.0:///db", "libkelvo-missing-embedded.so"}}) {
    try {
      driver_->CreateConnection(c.Url, nullptr);
      // FAIL records the failure and returns from the test body, so reaching it also skips the
      // remaining URLs.
      FAIL() << "connected without a library: " << c.Url;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, Format(MsgLibrariesNotFound, c.Library));
    }
  }
  // The default driver lists this protocol, but this one was given only two bindings and must
  // refuse it.
  EXPECT_THROW(driver_->CreateConnection("kdbc:interbase-6:///db", nullptr), EKSQLException);
}

TEST_F(KDbcInterbase6OfflineTest, ConstructionTakesPortDialectAndParameterLines) {
  struct TCase {
    const char* What;
    KPtr<IKInterbasePlainDriver> Binding;
    int32_t Port;
    std::string User;
    std::string Password;
    std::vector<std::string> Lines;
    // Port 0 stands for "not given" and becomes 3050; an explicit 3051 is kept.
    int32_t ExpectedPort;
    uint16_t ExpectedDialect;
    std::vector<std::string> ExpectedLines;
  };
  // Derived lines are appended after the caller's own, and an empty user or password adds none. In
  // the third row " 1 " is trimmed to dialect 1, " win1252" becomes isc_dpb_lc_ctype=WIN1252 and
  // the role is upper-cased, while the caller's isc_dpb_password=old disappears because the
  // password is empty.
  const TCase cases[] = {
      {"defaults",
       server_,
       0,
       "SYSDBA",
       "secret",
       {"UID=SYSDBA", "PWD=secret"},
       3050,
       3,
       {"UID=SYSDBA", "PWD=secret", "isc_dpb_username=SYSDBA", "isc_dpb_password=secret"}},
      {"Interbase 5 speaks dialect 1",
       MakeK<TKInterbase5PlainDriver>(),
       3051,
       "u",
       "",
       {},
       3051,
       1,
       {"isc_dpb_username=u"}},
      {"the dialect line, codepage and role name",
       server_,
       0,
       "",
       "",
       {"dialect= 1 ", "codepage= win1252", "rolename=reader", "isc_dpb_password=old"},
       3050,
       1,
       {"dialect= 1 ", "codepage= win1252", "rolename=reader", "isc_dpb_lc_ctype=WIN1252",
        "isc_dpb_sql_role_name=READER"}},
      {"a dialect that is no number keeps the default",
       server_,
       0,
       "",
       "",
       {"dialect=x"},
       3050,
       3,
       {"dialect=x"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TStringList info;
    for (const std::string& line : c.Lines)
      info.Add(line);
    TKUrlParts parts;
    parts.HostName = "";
    parts.Port = c.Port;
    parts.Database = "db";
    parts.User = c.User;
    parts.Password = c.Password;
    // Built here and not through Connection(), because the rows vary port, user, password and
    // binding.
    KPtr<TKInterbase6Connection> connection =
        MakeK<TKInterbase6Connection>(driver_, parts, &info, c.Binding);
    EXPECT_EQ(connection->GetPort(), c.ExpectedPort);
    EXPECT_EQ(connection->GetDialect(), c.ExpectedDialect);
    EXPECT_EQ(LinesOf(connection->GetParameters()), c.ExpectedLines);
    EXPECT_EQ(connection->GetClientBinding(), c.Binding);
    EXPECT_TRUE(connection->IsClosed());
  }
}

TEST_F(KDbcInterbase6OfflineTest, BadSettingsFailBeforeAnythingIsSent) {
  struct TCase {
    const char* What;
    std::vector<std::string> Lines;
    TKTransactIsolationLevel Level;
    std::string Database;
    const char* MessagePart;
    // Chooses the expected exception type: true for EConvertError, false for EKSQLException.
    bool ConvertError;
  };
  // The name of 513 characters is one past the limit, and its message must contain that count. The
  // 300-byte role value exceeds 255, and its message must name the parameter.
  const TCase cases[] = {
      {"read uncommitted", {}, tiReadUncommitted, "db", "Isolation level do not capable", false},
      {"a numeric item that is no number", {"isc_dpb_num_buffers=ten"}, tiNone, "db", "ten", true},
      {"a value longer than 255 bytes",
       {"isc_dpb_sql_role_name=" + std::string(300, 'r')},
       tiNone,
       "db",
       "isc_dpb_sql_role_name",
       false},
      {"an attach name longer than 512 characters",
       {},
       tiNone,
       std::string(513, 'd'),
       "513",
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    KPtr<IKInterbase6Connection> connection = Connection(c.Lines, c.Database);
    // Set outside the try block, so an unsupported level must be accepted here and rejected only
    // by Open.
    connection->SetTransactionIsolation(c.Level);
    try {
      connection->Open();
      FAIL() << "opened";
    } catch (const EConvertError& e) {
      EXPECT_TRUE(c.ConvertError) << e.Message;
      EXPECT_NE(e.Message.find(c.MessagePart), std::string::npos) << e.Message;
    } catch (const EKSQLException& e) {
      EXPECT_FALSE(c.ConvertError) << e.Message;
      EXPECT_NE(e.Message.find(c.MessagePart), std::string::npos) << e.Message;
    }
    // A failed Open must leave the connection closed with a zero handle.
    EXPECT_TRUE(connection->IsClosed());
    EXPECT_EQ(*connection->GetDatabaseHandle(), 0u);
    // Nothing to commit or roll back: no call is made.
    connection->Commit();
    connection->Rollback();
    connection->Close();
  }
}

TEST_F(KDbcInterbase6OfflineTest, SequencesReadTheirGenerator) {
  KPtr<IKConnection> connection = Connection({});
  // The name holds both a double quote and an apostrophe, to exercise both kinds of quoting. The
  // connection is never opened, since building the query text needs no server.
  KPtr<IKSequence> sequence = connection->MakeSequence("ODD\"NAME's", 10);
  EXPECT_EQ(sequence->GetConnection(), connection);
  // An increment of 0 reads the generator without advancing it, while the next value advances it
  // by the block size, 10. Inside the quoted identifier only the double quote is doubled.
  EXPECT_EQ(sequence->CurrentValueQuery(), " GEN_ID(\"ODD\"\"NAME's\", 0) ");
  EXPECT_EQ(sequence->NextValueQuery(), " GEN_ID(\"ODD\"\"NAME's\", 10) ");
  auto* firebird = dynamic_cast<TKInterbase6Sequence*>(sequence.get());
  ASSERT_NE(firebird, nullptr);
  // The name appears twice under different rules: as an identifier it doubles the double quote, as
  // a string literal in the WHERE clause it doubles the apostrophe. The filter limits the result
  // to the row of this generator.
  EXPECT_EQ(firebird->ValueSelectSql(10),
            "SELECT GEN_ID(\"ODD\"\"NAME's\", 10) FROM rdb$generators "
            "WHERE rdb$generators.rdb$generator_name = 'ODD\"NAME''s'");
}

} // namespace
} // namespace kelvo
