#include "kelvo/cli/SqlPostgreSqlDialect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcLogging.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"

namespace kelvo {
namespace {

TEST(SqlPostgreSqlDialectTest, PostgreSqlUrisBecomeConnectionUrls) {
  struct TCase {
    const char* Uri;
    const char* Url;
  };
  const std::vector<TCase> cases = {
      {"postgresql://db.example:5433/shop", "kdbc:postgresql://db.example:5433/shop?UID=anna"},
      {"postgres://bob@127.0.0.1/shop", "kdbc:postgresql://127.0.0.1/shop?UID=bob"},
      // Escapes are decoded, then written as the URL's own.
      {"postgresql://m%40x@h/my%20db?sslmode=require&application_name=a%3Bb",
       "kdbc:postgresql://h/my db?UID=m@x;sslmode=require;application_name=a%3Bb"},
      {"postgresql://h/shop?user=carl&connect_timeout=5",
       "kdbc:postgresql://h/shop?UID=carl;connect_timeout=5"},
      // No host: the client's own default (its socket); no database: the user's.
      {"postgresql:///shop", "kdbc:postgresql:///shop?UID=anna"},
      {"postgresql://h", "kdbc:postgresql://h/?UID=anna"},
  };
  const TSqlPostgreSqlDialect dialect;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Uri);
    EXPECT_EQ(dialect.DatabaseUrl(c.Uri, "anna"), c.Url);
  }
  // A password never comes from the command line.
  for (const char* uri :
       {"postgresql://bob:secret@h/shop", "postgresql://h/shop?password=secret"}) {
    SCOPED_TRACE(uri);
    try {
      dialect.DatabaseUrl(uri, "anna");
      ADD_FAILURE() << "taken";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message, MsgSqlUrlHoldsPassword);
      EXPECT_EQ(error.Message.find("secret"), std::string::npos);
    }
  }
  // What the URL's form cannot carry is refused, not guessed at.
  for (const char* name : {"/var/lib/shop.fdb", "postgresql://[::1]/shop", "postgresql://a,b/shop",
                           "postgresql://h:port/shop", "postgresql://h/a%zz",
                           "postgresql://h/shop?what", "postgresql://h/a?b%3Fc=1&x"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(dialect.DatabaseUrl(name, "anna"), Exception);
  }
}

TEST(SqlPostgreSqlDialectTest, ReadOnlySessionsRefuseWhatWouldLetThemWrite) {
  struct TCase {
    const char* Sql;
    const char* Refused; // empty: taken
  };
  const std::vector<TCase> cases = {
      {"set transaction read write", "SET TRANSACTION READ WRITE"},
      {"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE, READ WRITE", "SET TRANSACTION READ WRITE"},
      {"set session characteristics as transaction read write",
       "SET SESSION CHARACTERISTICS READ WRITE"},
      {"begin read write", "BEGIN READ WRITE"},
      {"start transaction isolation level serializable read write", "START TRANSACTION READ WRITE"},
      {"set default_transaction_read_only = off", "SET DEFAULT_TRANSACTION_READ_ONLY"},
      {"set session transaction_read_only to 'false'", "SET TRANSACTION_READ_ONLY"},
      {"SET default_transaction_read_only=0", "SET DEFAULT_TRANSACTION_READ_ONLY"},
      {"reset default_transaction_read_only", "RESET DEFAULT_TRANSACTION_READ_ONLY"},
      {"reset all", "RESET ALL"},
      {"discard all", "DISCARD ALL"},
      {"set transaction read only", ""},
      {"begin isolation level repeatable read", ""},
      {"set default_transaction_read_only to on", ""},
      {"set search_path = shop", ""},
      {"reset search_path", ""},
      {"select 'read write'", ""},
      {"insert into t values (1)", ""}, // the server refuses it
  };
  const TSqlPostgreSqlDialect dialect;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    if (*c.Refused == '\0') {
      EXPECT_NO_THROW(dialect.CheckReadOnly(c.Sql));
      continue;
    }
    try {
      dialect.CheckReadOnly(c.Sql);
      ADD_FAILURE() << "taken";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message, Format(MsgSqlReadOnlySession, c.Refused));
    }
  }
}

TEST(SqlPostgreSqlDialectTest, ErrorsReadAsTheServersClientPrintsThem) {
  const TSqlPostgreSqlDialect dialect;
  EKSQLThrowable error = EKSQLThrowable::CreateWithStatusText("23505", "SQL Error: duplicate");
  error.ServerText = "ERROR:  duplicate key value violates unique constraint \"t_pkey\"\n"
                     "DETAIL:  Key (n)=(1) already exists.";
  EXPECT_EQ(dialect.ErrorText(error, false),
            "ERROR:  23505: duplicate key value violates unique constraint \"t_pkey\"\n"
            "DETAIL:  Key (n)=(1) already exists.");
  // Not the server's: the library's message.
  const EKSQLThrowable own = EKSQLThrowable::CreateWithStatusText("", "Connection is not opened");
  EXPECT_EQ(dialect.ErrorText(own, false), "ERROR:  Connection is not opened");
  EKSQLThrowable connecting = EKSQLThrowable::CreateWithStatusText("08001", "SQL Error: x");
  connecting.ServerText = "connection to server at \"h\" (1.2.3.4), port 5 failed: refused";
  EXPECT_EQ(dialect.ErrorText(connecting, true),
            "error: connection to server at \"h\" (1.2.3.4), port 5 failed: refused");

  // Notices are the client's texts reported as plain messages.
  EXPECT_TRUE(
      dialect.IsServerNotice(TKLoggingEvent(lkOther, "postgresql", "NOTICE:  boxes: 3\n", 0, "")));
  EXPECT_FALSE(dialect.IsServerNotice(TKLoggingEvent(lkOther, "postgresql", "failed", 0, "")));
  EXPECT_FALSE(
      dialect.IsServerNotice(TKLoggingEvent(lkExecute, "postgresql", "select 1\n", 0, "")));
  EXPECT_FALSE(dialect.IsServerNotice(TKLoggingEvent(lkOther, "firebird", "x\n", 0, "")));
}

} // namespace
} // namespace kelvo
