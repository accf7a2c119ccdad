#include "kelvo/cli/SqlFirebirdDialect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Exceptions.h"

namespace kelvo {
namespace {

// The lines, each with its line end.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + '\n';
  return text;
}

TEST(SqlFirebirdDialectTest, SetTransactionBecomesTransactionLines) {
  struct TCase {
    const char* Sql;
    std::string Lines;
  };
  const std::vector<TCase> cases = {
      {"SET TRANSACTION",
       Lines({"isc_tpb_version3", "isc_tpb_concurrency", "isc_tpb_write", "isc_tpb_wait"})},
      {"set transaction read only no wait isolation level read committed record_version",
       Lines({"isc_tpb_version3", "isc_tpb_read_committed", "isc_tpb_rec_version", "isc_tpb_read",
              "isc_tpb_nowait"})},
      {"SET TRANSACTION ISOLATION LEVEL READ COMMITTED NO RECORD_VERSION WAIT",
       Lines({"isc_tpb_version3", "isc_tpb_read_committed", "isc_tpb_no_rec_version",
              "isc_tpb_write", "isc_tpb_wait"})},
      {"set transaction snapshot table stability read write ignore limbo",
       Lines({"isc_tpb_version3", "isc_tpb_consistency", "isc_tpb_write", "isc_tpb_wait",
              "isc_tpb_ignore_limbo"})},
      {"set transaction serializable",
       Lines({"isc_tpb_version3", "isc_tpb_consistency", "isc_tpb_write", "isc_tpb_wait"})},
  };
  const TSqlFirebirdDialect dialect;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_TRUE(dialect.IsTransactionSetting(c.Sql));
    // The lines that were there before give way; the others stay.
    TStringList parameters;
    parameters.Add("codepage=UTF8");
    parameters.Add("ISC_TPB_READ");
    parameters.Add("isc_tpb_lock_read=T");
    dialect.TransactionSettings(c.Sql, parameters, false);
    EXPECT_EQ(parameters.Text(), "codepage=UTF8\n" + c.Lines);
  }
  EXPECT_FALSE(dialect.IsTransactionSetting("set term ^"));
  EXPECT_FALSE(dialect.IsTransactionSetting("select 1 from transactions"));
}

TEST(SqlFirebirdDialectTest, ReadOnlySessionsAndUnknownOptionsAreRefusedOrForced) {
  const TSqlFirebirdDialect dialect;
  TStringList parameters;
  dialect.MakeReadOnly(parameters);
  EXPECT_EQ(parameters.Text(), "isc_tpb_read\n");
  dialect.TransactionSettings("set transaction snapshot", parameters, true);
  EXPECT_EQ(parameters.Text(),
            Lines({"isc_tpb_version3", "isc_tpb_concurrency", "isc_tpb_read", "isc_tpb_wait"}));
  for (const char* sql : {"set transaction read write", "set transaction lock timeout 5",
                          "set transaction no auto undo", "set transaction reserving t"}) {
    SCOPED_TRACE(sql);
    TStringList untouched;
    untouched.Add("isc_tpb_read");
    EXPECT_THROW(dialect.TransactionSettings(sql, untouched, true), Exception);
    EXPECT_EQ(untouched.Text(), "isc_tpb_read\n");
  }
}

TEST(SqlFirebirdDialectTest, ErrorsReadAsTheServersToolsPrintThem) {
  const TSqlFirebirdDialect dialect;
  EKSQLException server = EKSQLException::CreateWithErrorCode(-803, "SQL Error: ...");
  server.StatusCode = "23000";
  server.ServerText = "violation of PRIMARY or UNIQUE KEY constraint \"PK_T\" on table \"T\"\n"
                      "Problematic key value is (\"ID\" = 1)";
  EXPECT_EQ(dialect.ErrorText(server, false),
            "Statement failed, SQLSTATE = 23000\n"
            "violation of PRIMARY or UNIQUE KEY constraint \"PK_T\" on table \"T\"\n"
            "-Problematic key value is (\"ID\" = 1)");
  EXPECT_EQ(dialect.ErrorText(server, true).substr(0, 34), "Connection failed, SQLSTATE = 2300");
  EXPECT_EQ(dialect.ErrorText(EKSQLException("Statement is not allowed"), false),
            "Statement failed\nStatement is not allowed");
}

TEST(SqlFirebirdDialectTest, DatabasesBecomeUrlsTheClientOpensAsNamed) {
  const TSqlFirebirdDialect dialect;
  EXPECT_EQ(dialect.DatabaseUrl("/data/shop.fdb", "SYSDBA"),
            "kdbc:firebird-2.0:////data/shop.fdb?UID=SYSDBA");
  EXPECT_EQ(dialect.DatabaseUrl("127.0.0.1:/data/shop.fdb", "anna;x"),
            "kdbc:firebird-2.0:///127.0.0.1:/data/shop.fdb?UID=anna%3Bx");
  EXPECT_THROW(dialect.DatabaseUrl("/data/what?.fdb", "SYSDBA"), Exception);
}

} // namespace
} // namespace kelvo
