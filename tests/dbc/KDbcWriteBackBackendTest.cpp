// On every driver: every common column type written back through an
// updatable cached result set and read by a second connection as the
// server's own text; posts that would change no row or several rows; other
// users' commits; quoted and qualified names.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/core/KSysUtils.h"
#include "kelvo/dbc/KDbcCachedResultSet.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"
#include "support/KTestBackend.h"

namespace kelvo {
namespace {

double Day(int year, int month, int day) {
  double result = 0;
  EXPECT_TRUE(TryEncodeDate(year, month, day, result));
  return result;
}

// A time of day with ten-thousandths of a second, as Firebird keeps it.
double TimeOfDay(int hour, int minute, int second, int tenThousandths) {
  return ((hour * 60.0 + minute) * 60.0 + second + tenThousandths / 10000.0) / 86400.0;
}

// An updatable cached result of sql with the statement settings given.
KPtr<IKResultSet> OpenUpdatable(IKConnection& connection, KPtr<IKStatement>& statement,
                                const std::string& sql, const std::vector<std::string>& settings) {
  TStringList info;
  for (const std::string& line : settings)
    info.Add(line);
  statement = connection.CreateStatementWithSettings(&info);
  statement->SetResultSetType(ckScrollable);
  statement->SetResultSetConcurrency(caUpdatable);
  return statement->ExecuteQuery(sql);
}

// ---- every column type ----

struct TWriteBackCase {
  TKBackend Backend;
  bool CachedBlobs; // Firebird's "cashedblob"; the others read every value at once
  bool WhereAll;
};

std::string CaseName(const ::testing::TestParamInfo<TWriteBackCase>& info) {
  const bool firebird = info.param.Backend != TKBackend::PostgreSql;
  return std::string(BackendName(info.param.Backend)) +
         (firebird ? (info.param.CachedBlobs ? "Cached" : "Lazy") : "") +
         (info.param.WhereAll ? "WhereAll" : "KeyOnly");
}

class KDbcWriteBackBackendTest : public ::testing::TestWithParam<TWriteBackCase> {
protected:
  void SetUp() override {
    database_ = MakeBackendDatabase(GetParam().Backend);
    if (!database_) return;
    const TKBackendSql& sql = database_->Sql();
    database_->Execute({sql.AllTypesTable("ALLTYPES"),
                        "INSERT INTO ALLTYPES (ID, SM, IN_, BI, N92, N182, N184, N186, DB, "
                        "DT, TM, TS, CH, VC, BO, TB, BB) VALUES (1, 1, 2, 3, 4.5, 6.25, "
                        "7.125, 8.0625, 0.1, '2020-01-02', CURRENT_TIME, CURRENT_TIMESTAMP, "
                        "'c', 'v', TRUE, 'text', " +
                            std::string(sql.IsPostgreSql() ? "'bin'::bytea" : "'bin'") + ")"});
    connection_ = database_->Connect();
    connection_->SetAutoCommit(true);
    connection_->Open();
  }

  void TearDown() override {
    if (statement_) statement_->Close();
    if (connection_) connection_->Close();
  }

  KPtr<IKResultSet> OpenAllTypes() {
    const TWriteBackCase& c = GetParam();
    return OpenUpdatable(*connection_, statement_, "select * from alltypes order by id",
                         {std::string("cashedblob=") + (c.CachedBlobs ? "true" : "false"),
                          std::string("where=") + (c.WhereAll ? "all" : "keyonly")});
  }

  std::string Text(const std::string& column, int id) {
    return database_->Value("SELECT CAST(" + column +
                            " AS VARCHAR(60)) FROM ALLTYPES WHERE ID = " + std::to_string(id));
  }
  // The value as the driver reads it, without a cast.
  std::string Raw(const std::string& column, int id) {
    return database_->Value("SELECT " + column + " FROM ALLTYPES WHERE ID = " + std::to_string(id));
  }
  // PostgreSQL writes a boolean's text in lower case.
  std::string Boolean(bool value) const {
    return database_->Sql().Folded(value ? "TRUE" : "FALSE");
  }

  std::unique_ptr<TKBackendDatabase> database_;
  KPtr<IKConnection> connection_;
  KPtr<IKStatement> statement_;
};

const std::string Utf8Text = "\xc3\x84\xc3\xb6\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac"; // Äöß 日本
const std::string Binary("\0\1\xff\xfe zero\0\0", 11);

TEST_P(KDbcWriteBackBackendTest, EveryColumnTypeIsWrittenBackExactly) {
  if (!database_) return;
  KPtr<IKResultSet> rows = OpenAllTypes();
  ASSERT_TRUE(rows->Next());
  // Each column is posted on its own, so that with "where" all every later
  // WHERE compares the values written before.
  int step = 0;
  const auto post = [&](const std::function<void()>& edit) {
    SCOPED_TRACE("edit " + std::to_string(++step));
    edit();
    EXPECT_NO_THROW(rows->UpdateRow());
  };
  post([&] { rows->UpdateShortByName("SM", -32768); });
  post([&] { rows->UpdateIntByName("IN_", 2147483647); });
  post([&] { rows->UpdateLongByName("BI", INT64_MIN); });
  post([&] { rows->UpdateBigDecimalByName("N92", 9999999.99L); });
  post([&] { rows->UpdateBigDecimalByName("N182", 1234567890123456.78L); });
  post([&] { rows->UpdateStringByName("N184", "-12345678901234.5678"); });
  post([&] { rows->UpdateBigDecimalByName("N186", 123456789012.345678L); });
  post([&] { rows->UpdateDoubleByName("DB", DBL_MAX); });
  post([&] { rows->UpdateDateByName("DT", Day(9999, 12, 31)); });
  post([&] { rows->UpdateTimeByName("TM", TimeOfDay(23, 59, 59, 9999)); });
  post([&] { rows->UpdateTimestampByName("TS", Day(2024, 2, 29) + TimeOfDay(13, 14, 15, 1234)); });
  post([&] { rows->UpdateStringByName("CH", Utf8Text); });
  post([&] { rows->UpdateStringByName("VC", Utf8Text + Utf8Text); });
  post([&] { rows->UpdateBooleanByName("BO", false); });
  post([&] { rows->UpdateStringByName("TB", Utf8Text + std::string(70000, 'x')); });
  post([&] { rows->UpdateBytesByName("BB", BytesFromText(Binary)); });
  // An edit of another column must not write an older blob back.
  post([&] { rows->UpdateShortByName("SM", 32767); });

  EXPECT_EQ(Text("SM", 1), "32767");
  EXPECT_EQ(Text("IN_", 1), "2147483647");
  EXPECT_EQ(Text("BI", 1), "-9223372036854775808");
  EXPECT_EQ(Text("N92", 1), "9999999.99");
  EXPECT_EQ(Text("N182", 1), "1234567890123456.78");
  EXPECT_EQ(Text("N184", 1), "-12345678901234.5678");
  EXPECT_EQ(Text("N186", 1), "123456789012.345678");
  EXPECT_EQ(database_->Value("SELECT COUNT(*) FROM ALLTYPES WHERE DB = 1.7976931348623157e308"),
            "1");
  EXPECT_EQ(Text("DT", 1), "9999-12-31");
  EXPECT_EQ(Text("TM", 1), "23:59:59.9999");
  EXPECT_EQ(Text("TS", 1), "2024-02-29 13:14:15.1234");
  // CHAR(10) pads to ten characters; PostgreSQL's cast to VARCHAR drops the padding.
  EXPECT_EQ(database_->IsPostgreSql() ? Raw("CH", 1) : Text("CH", 1), Utf8Text + "    ");
  EXPECT_EQ(Text("VC", 1), Utf8Text + Utf8Text);
  EXPECT_EQ(Text("BO", 1), Boolean(false));
  EXPECT_EQ(Raw("TB", 1), Utf8Text + std::string(70000, 'x'));
  EXPECT_EQ(Raw("BB", 1), Binary);
  EXPECT_EQ(Text("CC", 1), "4294967294"); // the server computes it from IN_
  // The cached set shows the exact digits, too.
  EXPECT_EQ(rows->GetStringByName("N182"), "1234567890123456.78");
  EXPECT_EQ(rows->GetStringByName("N186"), "123456789012.345678");

  // An inserted row with the other boundaries, then deleted again. PostgreSQL
  // keeps microseconds, which the date-time carries exactly from 1720-07 on only.
  const std::string earliest = database_->IsPostgreSql() ? "1721" : "0001";
  rows->MoveToInsertRow();
  rows->UpdateIntByName("ID", 2);
  rows->UpdateIntByName("IN_", -2147483647 - 1);
  rows->UpdateBigDecimalByName("N92", -9999999.99L);
  rows->UpdateBigDecimalByName("N182", -999999999999999.99L);
  rows->UpdateTimestampByName("TS", Day(std::stoi(earliest), 1, 1) - TimeOfDay(0, 0, 0, 1));
  rows->UpdateBooleanByName("BO", true);
  rows->UpdateStringByName("TB", "");
  rows->InsertRow();
  EXPECT_EQ(Text("IN_", 2), "-2147483648");
  EXPECT_EQ(Text("N92", 2), "-9999999.99");
  EXPECT_EQ(Text("N182", 2), "-999999999999999.99");
  EXPECT_EQ(Text("TS", 2), earliest + "-01-01 00:00:00.0001");
  EXPECT_EQ(Text("BO", 2), Boolean(true));
  EXPECT_EQ(Text("SM", 2), "<null>");
  EXPECT_EQ(Raw("TB", 2), "") << "an empty text is not NULL";
  rows->DeleteRow();
  EXPECT_EQ(database_->Value("SELECT COUNT(*) FROM ALLTYPES"), "1");
}

TEST_P(KDbcWriteBackBackendTest, TheComputedColumnIsReadOnly) {
  if (!database_) return;
  KPtr<IKResultSet> rows = OpenAllTypes();
  KPtr<IKResultSetMetadata> metadata = rows->GetMetadata();
  const int32_t cc = metadata->GetColumnCount();
  ASSERT_EQ(metadata->GetColumnName(cc), database_->Sql().Folded("CC"));
  EXPECT_FALSE(metadata->IsWritable(cc));
  EXPECT_TRUE(metadata->IsReadOnly(cc));
  EXPECT_TRUE(metadata->IsWritable(2));
  EXPECT_EQ(metadata->GetColumnType(15), stBoolean); // BO
}

INSTANTIATE_TEST_SUITE_P(Backends, KDbcWriteBackBackendTest,
                         ::testing::Values(TWriteBackCase{TKBackend::FirebirdEmbedded, true, false},
                                           TWriteBackCase{TKBackend::FirebirdEmbedded, false, true},
                                           TWriteBackCase{TKBackend::FirebirdServer, false, false},
                                           TWriteBackCase{TKBackend::FirebirdServer, true, true},
                                           TWriteBackCase{TKBackend::PostgreSql, false, false},
                                           TWriteBackCase{TKBackend::PostgreSql, false, true}),
                         CaseName);

// ---- posts that find no row, or several ----

class KDbcWriteBackRowsBackendTest : public ::testing::TestWithParam<TKBackend> {
protected:
  void SetUp() override {
    database_ = MakeBackendDatabase(GetParam());
    if (!database_) return;
    connection_ = database_->Connect();
    connection_->SetAutoCommit(true);
    connection_->Open();
  }
  void TearDown() override {
    if (statement_) statement_->Close();
    if (connection_) connection_->Close();
  }

  std::unique_ptr<TKBackendDatabase> database_;
  KPtr<IKConnection> connection_;
  KPtr<IKStatement> statement_;
};

TEST_P(KDbcWriteBackRowsBackendTest, ATableWithoutKeyChangesExactlyTheEditedRow) {
  if (!database_) return;
  database_->Execute({"CREATE TABLE NOPK (TS TIMESTAMP, NAME VARCHAR(10))"});
  // Three rows told apart by their time, each made in a transaction of its own.
  for (const char* name : {"a", "b", "c"})
    database_->Execute(
        {std::string("INSERT INTO NOPK VALUES (CURRENT_TIMESTAMP, '") + name + "')"});
  // Two rows that nothing tells apart.
  database_->Execute({"INSERT INTO NOPK VALUES ('2024-01-01 10:00:00.1234', 'dup')",
                      "INSERT INTO NOPK VALUES ('2024-01-01 10:00:00.1234', 'dup')"});

  KPtr<IKResultSet> rows =
      OpenUpdatable(*connection_, statement_, "select * from nopk order by name", {});
  ASSERT_TRUE(rows->MoveToRow(1));
  rows->UpdateStringByName("NAME", "a2");
  rows->UpdateRow();
  ASSERT_TRUE(rows->MoveToRow(2));
  rows->DeleteRow();
  EXPECT_EQ(database_->Column("SELECT NAME FROM NOPK ORDER BY NAME"), "a2,c,dup,dup");

  // Several rows would change: nothing is written, the row is restored.
  ASSERT_TRUE(rows->MoveToRow(4));
  rows->UpdateStringByName("NAME", "one");
  try {
    rows->UpdateRow();
    ADD_FAILURE() << "no error";
  } catch (const EKSQLException& e) {
    EXPECT_EQ(e.Message, Format(MsgRowNotUnique, 2));
  }
  EXPECT_EQ(rows->GetStringByName("NAME"), "dup");
  EXPECT_EQ(database_->Value("SELECT COUNT(*) FROM NOPK WHERE NAME = 'dup'"), "2");
  EXPECT_EQ(database_->Value("SELECT COUNT(*) FROM NOPK"), "4");

  // A row another connection deleted first.
  database_->Execute({"DELETE FROM NOPK WHERE NAME = 'c'"});
  ASSERT_TRUE(rows->MoveToRow(3));
  ASSERT_EQ(rows->GetStringByName("NAME"), "c");
  rows->UpdateStringByName("NAME", "c2");
  try {
    rows->UpdateRow();
    ADD_FAILURE() << "no error";
  } catch (const EKSQLException& e) {
    EXPECT_EQ(e.Message, MsgRowChangedByAnotherUser);
  }
  EXPECT_EQ(rows->GetStringByName("NAME"), "c");
  EXPECT_THROW(rows->DeleteRow(), EKSQLException);
  EXPECT_FALSE(rows->RowDeleted());
}

TEST_P(KDbcWriteBackRowsBackendTest, AnotherUsersCommitIsSeenAfterTheNextCommitAndCanBeEdited) {
  if (!database_) return;
  database_->Execute({"CREATE TABLE SHARED (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER)",
                      "INSERT INTO SHARED VALUES (1, 10)"});
  // The defaults: auto-commit, no isolation level.
  KPtr<IKConnection> other = database_->Connect();
  other->Open();
  KPtr<IKResultSet> rows = OpenUpdatable(*connection_, statement_, "select * from shared", {});
  ASSERT_TRUE(rows->Next());

  ExecuteStatement(*other, "UPDATE SHARED SET N = 11 WHERE ID = 1");
  ExecuteStatement(*other, "INSERT INTO SHARED VALUES (2, 20)");
  other->Commit();
  connection_->Commit();
  EXPECT_EQ(QueryNumber(*connection_, "SELECT N FROM SHARED WHERE ID = 2"), 20);

  // The row the other connection changed can be edited (no update conflict).
  rows->UpdateIntByName("N", 12);
  rows->UpdateRow();
  EXPECT_EQ(database_->Value("SELECT N FROM SHARED WHERE ID = 1"), "12");
  KPtr<IKStatement> statement;
  KPtr<IKResultSet> second =
      OpenUpdatable(*connection_, statement, "select * from shared where id = 2", {});
  ASSERT_TRUE(second->Next());
  second->UpdateIntByName("N", 21);
  second->UpdateRow();
  statement->Close();
  EXPECT_EQ(QueryNumber(*other, "SELECT N FROM SHARED WHERE ID = 2"), 21);
  other->Close();
}

TEST_P(KDbcWriteBackRowsBackendTest, ReservedWordsAndQualifiedNamesLikeExponentsAreEdited) {
  if (!database_) return;
  database_->Execute(
      {"CREATE TABLE RW (ID INTEGER NOT NULL PRIMARY KEY, \"VALUE\" INTEGER, E1 INTEGER)",
       "INSERT INTO RW VALUES (1, 2, 3)"});
  KPtr<IKResultSet> rows =
      OpenUpdatable(*connection_, statement_, "select t.id, t.e1, t.\"VALUE\" from rw t", {});
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetMetadata()->GetTableName(2), database_->Sql().Folded("RW"));
  rows->UpdateIntByName("E1", 30);
  rows->UpdateIntByName("VALUE", 20);
  rows->UpdateRow();
  rows->MoveToInsertRow();
  rows->UpdateIntByName("ID", 2);
  rows->UpdateIntByName("VALUE", 5);
  rows->InsertRow();
  EXPECT_EQ(database_->Value("SELECT E1 || '/' || \"VALUE\" FROM RW WHERE ID = 1"), "30/20");
  EXPECT_EQ(database_->Value("SELECT \"VALUE\" FROM RW WHERE ID = 2"), "5");
}

INSTANTIATE_TEST_SUITE_P(Backends, KDbcWriteBackRowsBackendTest, ::testing::ValuesIn(AllBackends()),
                         BackendParamName);

} // namespace
} // namespace kelvo
