// The descriptors against the real embedded engine: values bound with the
// parameter setters travel through the server and come back through the
// result getters; blobs go through the transfer routines.
#include "kelvo/dbc/KDbcInterbase6Sqlda.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/plain/KPlainFirebirdDriver.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/SysUtils.h"
#include "support/KFbTestDatabase.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

// Passed with each prepare, execute and fetch. In dialect 3 a DATE column holds a date without a
// time of day, which the expectations on DT rely on.
constexpr unsigned short Dialect = 3;

// A date that does not exist fails the running test through the expectation but does not stop it.
// The result is a whole number of days, so a Time can be added to it to form a timestamp.
double Date(int year, int month, int day) {
  double value = 0;
  EXPECT_TRUE(TryEncodeDate(year, month, day, value));
  return value;
}

// Gives a fraction of a day, 0.5 for 12:00:00, so the result can stand alone for a TIME column or
// be added to a Date.
double Time(int hour, int minute, int second, int millisecond = 0) {
  double value = 0;
  EXPECT_TRUE(TryEncodeTime(hour, minute, second, millisecond, value));
  return value;
}

// Byte i is i * 7 modulo 256, so byte 37 is 259 - 256 = 3. As 7 and 256 share no factor, each run
// of 256 bytes holds every byte value once, zero included, so a transfer that stops at a zero byte
// would be noticed.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(i * 7 % 256);
  return bytes;
}

// ID alone is NOT NULL, so a test may insert ID and just the columns it cares about, and the NULL
// row can leave out everything else.
const char* const CreateTable = "CREATE TABLE ALLTYPES (ID INTEGER NOT NULL, SM SMALLINT, "
                                "IN_ INTEGER, BI BIGINT, N92 NUMERIC(9,2), N184 NUMERIC(18,4), "
                                "N186 NUMERIC(18,6), FL FLOAT, DB DOUBLE PRECISION, DT DATE, "
                                "TM TIME, TS TIMESTAMP, CH CHAR(10), VC VARCHAR(20), BO BOOLEAN, "
                                "TB BLOB SUB_TYPE TEXT, BB BLOB SUB_TYPE BINARY)";
// The markers stand in the order of the enum below, because the setters address parameters by
// position and not by name.
const char* const InsertAll = "INSERT INTO ALLTYPES (ID, SM, IN_, BI, N92, N184, N186, FL, DB, DT, "
                              "TM, TS, CH, VC, BO, TB, BB) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// The column list must stay in step with InsertAll and the enum. ORDER BY ID fixes the order in
// which the tests fetch their rows.
const char* const SelectAll = "SELECT ID, SM, IN_, BI, N92, N184, N186, FL, DB, DT, TM, TS, CH, "
                              "VC, BO, TB, BB FROM ALLTYPES ORDER BY ID";
// Column positions in InsertAll and SelectAll.
enum { cID, cSM, cIN, cBI, cN92, cN184, cN186, cFL, cDB, cDT, cTM, cTS, cCH, cVC, cBO, cTB, cBB };
// Derived from the last enumerator: cBB is 16, so there are 17 columns. A column appended after
// cBB has to move this along, since the tables and loops below are sized by it.
constexpr int ColumnCount = cBB + 1;

class KDbcInterbase6SqldaFbTest : public ::testing::Test {
protected:
  // GoogleTest runs this before each test on a new fixture, so every test starts with its own
  // database file and an empty ALLTYPES. When the client library or the engine cannot be used, it
  // leaves early with the handles still zero, which TearDown allows for.
  void SetUp() override {
    fb_ = MakeK<TKFirebirdD20PlainDriver>();
    try {
      fb_->Initialize();
    } catch (const Exception& e) {
      return FirebirdUnavailable(e.Message);
    }
    const std::string create =
        "CREATE DATABASE '" + (folder_.Path() / "sqlda.fdb").string() + "' USER 'SYSDBA'";
    // CREATE DATABASE runs outside any transaction, hence a separate zero handle instead of tr_.
    // The call leaves the new attachment in db_.
    isc_tr_handle none = 0;
    if (fb_->DsqlExecuteImmediate(status_, &db_, &none, 0, create.c_str(), Dialect, nullptr))
      return FirebirdUnavailable("cannot create a database with the embedded engine: " +
                                 StatusText());
    // A parameter block of length zero asks the server for its default transaction settings.
    TKTransactionExistenceRecord record{&db_, 0, nullptr};
    Check(fb_->StartMultiple(status_, &tr_, 1, &record));
    ExecuteImmediate(CreateTable);
    // The new table can be used in statements only after its creation is committed. The retaining
    // form keeps tr_ valid, so all later work runs under the same handle.
    Check(fb_->CommitRetaining(status_, &tr_));
  }

  // The transaction has to end before the database can be dropped. Both handles are tested because
  // SetUp may have stopped before either existed.
  void TearDown() override {
    if (tr_) fb_->RollbackTransaction(status_, &tr_);
    if (db_) fb_->DropDatabase(status_, &db_);
  }

  // Each call of Interprete formats one message and moves the pointer to the next, until it
  // returns zero. Every message gets a leading space, so the text can follow a prefix such as
  // "client error:".
  std::string StatusText() {
    std::string text;
    char buffer[1024];
    // A copy of the pointer is handed over because the call advances it; status_ itself stays
    // where it is.
    ISC_STATUS* vector = status_;
    while (fb_->Interprete(buffer, &vector) > 0)
      text += std::string(" ") + buffer;
    return text;
  }

  // Turns a failed client call into an exception that fails the test.
  void Check(ISC_STATUS result) {
    // In a status vector a first element of 1 with a positive second element marks an error. A
    // vector that carries only warnings has zero there, so it does not fail the test.
    if (result != 0 && status_[0] == 1 && status_[1] > 0)
      throw Exception("client error:" + StatusText());
  }

  // For statements without parameters or result rows. It runs inside tr_, so the effect stays
  // uncommitted until someone commits.
  void ExecuteImmediate(const std::string& sql) {
    Check(fb_->DsqlExecuteImmediate(status_, &db_, &tr_, 0, sql.c_str(), Dialect, nullptr));
  }

  // The handles are given at construction because later calls such as StoreBlob and GetString on a
  // blob column reach the server without being passed any.
  KPtr<TKParamsSQLDA> NewParams() { return MakeK<TKParamsSQLDA>(fb_, &db_, &tr_); }
  KPtr<TKResultSQLDA> NewResult() { return MakeK<TKResultSQLDA>(fb_, &db_, &tr_); }

  // A prepared statement, dropped with its object.
  class TStatement {
  public:
    // The handle must be allocated before the text can be prepared, and preparing needs the open
    // transaction that SetUp left in tr_.
    TStatement(KDbcInterbase6SqldaFbTest& test, const std::string& sql) : test_(test) {
      test_.Check(test_.fb_->DsqlAllocStatement2(test_.status_, &test_.db_, &handle_));
      test_.Check(test_.fb_->DsqlPrepare(test_.status_, &test_.tr_, &handle_, 0, sql.c_str(),
                                         Dialect, nullptr));
    }
    // A copy would share the handle, and both destructors would then drop the same statement.
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;
    // Uses a status array of its own and ignores the outcome: a destructor must not throw while a
    // failed test unwinds, and status_ keeps the result of the last checked call.
    ~TStatement() {
      ISC_STATUS_ARRAY ignored{};
      if (handle_) test_.fb_->DsqlFreeStatement(ignored, &handle_, DSQL_drop);
    }

    // Describes the parameters into a new descriptor ready for the setters.
    KPtr<TKParamsSQLDA> Parameters() {
      KPtr<TKParamsSQLDA> params = test_.NewParams();
      Describe(*params, &IKInterbasePlainDriver::DsqlDescribeBind);
      // The value buffers come into being here, sized by the described types, so this has to
      // follow Describe and come before the first setter.
      params->ResetColumns(true);
      return params;
    }
    KPtr<TKResultSQLDA> Columns() {
      KPtr<TKResultSQLDA> row = test_.NewResult();
      Describe(*row, &IKInterbasePlainDriver::DsqlDescribe);
      row->ResetColumns(false);
      return row;
    }
    // A null argument means the statement has no parameters. For a select this opens the cursor
    // that Fetch then reads.
    void Execute(IKSQLDA* params) {
      test_.Check(test_.fb_->DsqlExecute(test_.status_, &test_.tr_, &handle_, Dialect,
                                         params ? params->AreaPointer() : nullptr));
    }
    bool Fetch(IKResultSQLDA& row) {
      const ISC_STATUS result =
          test_.fb_->DsqlFetch(test_.status_, &handle_, Dialect, row.AreaPointer());
      // 100 is the client's code for the end of the rows and no error. It is tested first because
      // Check would let it pass and the caller would take it for a row.
      if (result == 100) return false;
      test_.Check(result);
      return true;
    }

  private:
    using TDescribe = ISC_STATUS (IKInterbasePlainDriver::*)(ISC_STATUS*, isc_stmt_handle*,
                                                             unsigned short, XSQLDA*);
    // The first call learns the count, the second fills the grown area.
    void Describe(IKSQLDA& area, TDescribe describe) {
      IKInterbasePlainDriver& fb = *test_.fb_;
      test_.Check((fb.*describe)(test_.status_, &handle_, Dialect, area.AreaPointer()));
      // A new descriptor has room for no entries, so for SelectAll the first call just reports
      // sqld = 17 against sqln = 0. A statement without parameters reports zero and needs no
      // second call.
      if (area.AreaPointer()->sqld > area.AreaPointer()->sqln) {
        area.AllocateArea();
        // The area pointer is asked for again, since growing the area may have moved it.
        test_.Check((fb.*describe)(test_.status_, &handle_, Dialect, area.AreaPointer()));
      }
    }

    KDbcInterbase6SqldaFbTest& test_;
    isc_stmt_handle handle_ = 0;
  };

  // Prepares sql, binds its parameters with bind and executes it.
  void Execute(const std::string& sql, const std::function<void(IKParamsSQLDA&)>& bind) {
    // A new statement is prepared for each call. The parameters must be bound before the
    // execution, and positions count from zero in the order of the question marks.
    TStatement statement(*this, sql);
    KPtr<TKParamsSQLDA> params = statement.Parameters();
    bind(*params);
    statement.Execute(params.get());
  }

  // The first column of a one-row select, read as text by the descriptor.
  std::string SelectText(const std::string& sql) {
    // Meant for selects that give exactly one row; further rows would go unread. The statement and
    // its cursor are dropped on return, after the text has been copied out.
    TStatement statement(*this, sql);
    KPtr<TKResultSQLDA> row = statement.Columns();
    statement.Execute(nullptr);
    EXPECT_TRUE(statement.Fetch(*row)) << sql;
    return row->GetString(0);
  }

  // Declared first and therefore destroyed last, once the driver has been released and TearDown
  // has dropped the database file inside it.
  TKTempFolder folder_;
  KPtr<IKInterbasePlainDriver> fb_;
  // Shared by nearly all client calls of the fixture. The next call overwrites it, so an error
  // text must be taken before anything else is run.
  ISC_STATUS_ARRAY status_{};
  isc_db_handle db_ = 0;
  isc_tr_handle tr_ = 0;
};

// A prepared select is enough to read the column descriptions; nothing is executed and the table
// stays empty.
TEST_F(KDbcInterbase6SqldaFbTest, DescribedColumnsMapToTheFrameworkTypes) {
  TStatement statement(*this, SelectAll);
  KPtr<TKResultSQLDA> row = statement.Columns();
  ASSERT_EQ(row->ColumnTotal(), ColumnCount);
  struct Expected {
    const char* name;
    TKSQLType type;
    int scale;
  } const expected[ColumnCount] = {
      {"ID", stInteger, 0},      {"SM", stShort, 0},        {"IN_", stInteger, 0},
      {"BI", stLong, 0},         {"N92", stBigDecimal, 2},  {"N184", stBigDecimal, 4},
      {"N186", stBigDecimal, 6}, {"FL", stFloat, 0},        {"DB", stDouble, 0},
      {"DT", stDate, 0},         {"TM", stTime, 0},         {"TS", stTimestamp, 0},
      {"CH", stString, 0},       {"VC", stString, 0},       {"BO", stBoolean, 0},
      {"TB", stAsciiStream, 0},  {"BB", stBinaryStream, 0},
  };
  for (int i = 0; i < ColumnCount; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(row->ColumnSqlName(i), expected[i].name);
    EXPECT_EQ(row->ColumnAlias(i), expected[i].name);
    EXPECT_EQ(row->ColumnTableName(i), "ALLTYPES");
    EXPECT_EQ(row->ColumnSqlType(i), expected[i].type);
    // The scale is reported as a count of decimal places, so NUMERIC(9,2) gives 2 although the
    // server describes it as -2.
    EXPECT_EQ(row->ColumnScale(i), expected[i].scale);
    // Only ID was declared NOT NULL, so it is the one column expected to refuse NULL.
    EXPECT_EQ(row->IsNullable(i), i != cID);
    EXPECT_EQ(row->IsBlob(i), i == cTB || i == cBB);
  }
  // The lookup ignores case, as the column is named N186.
  EXPECT_EQ(row->ColumnPosition("n186"), cN186);
  EXPECT_EQ(row->ColumnLength(cVC), 20);
  EXPECT_EQ(row->ServerType(cBO), SQL_BOOLEAN);
}

TEST_F(KDbcInterbase6SqldaFbTest, BoundValuesReadBackThroughEveryGetter) {
  const double day = Date(2024, 2, 29);
  const std::string binary = std::string("\0\1\2 binary\xff", 11);
  Execute(InsertAll, [&](IKParamsSQLDA& p) {
    p.UpdateInt(cID, 1);
    p.UpdateShort(cSM, -1234);
    p.UpdateInt(cIN, 2000000000);
    p.UpdateLong(cBI, 9000000000000000001LL);
    p.UpdateBigDecimal(cN92, 123.45L);
    p.UpdateBigDecimal(cN184, -98765432109876.5432L);
    p.UpdateBigDecimal(cN186, 123456789012.345678L);
    p.UpdateFloat(cFL, 1.5f);
    p.UpdateDouble(cDB, -2.25e100);
    p.UpdateDate(cDT, day + Time(10, 0, 0));
    p.UpdateTime(cTM, Time(13, 14, 15));
    p.UpdateTimestamp(cTS, day + Time(13, 14, 15, 678));
    p.UpdateString(cCH, "ab");
    p.UpdateString(cVC, "x y  ");
    p.UpdateBoolean(cBO, true);
    p.UpdateString(cTB, "text blob");
    TStringStream stream(binary);
    p.StoreBlob(cBB, stream);
  });
  Execute(InsertAll, [&](IKParamsSQLDA& p) {
    p.UpdateInt(cID, 2);
    for (int i = cSM; i < ColumnCount; ++i)
      p.UpdateNull(i, true);
    // A value set after NULL in the same pass leaves the parameter NULL.
    p.UpdateDouble(cDB, 1.0);
    p.UpdateString(cVC, "lost");
  });

  TStatement statement(*this, SelectAll);
  KPtr<TKResultSQLDA> row = statement.Columns();
  statement.Execute(nullptr);
  ASSERT_TRUE(statement.Fetch(*row));

  struct Numeric {
    int column;
    bool boolean;
    int64_t whole;
    long double value;
    long double tolerance;
    const char* text;
  } const numerics[] = {
      {cSM, true, -1234, -1234, 0, "-1234"},
      {cIN, true, 2000000000, 2000000000, 0, "2000000000"},
      {cBI, true, 9000000000000000001LL, 9000000000000000001.0L, 0, "9000000000000000001"},
      {cN92, true, 123, 123.45L, 1e-12L, "123.45"},
      {cN184, true, -98765432109876LL, -98765432109876.5432L, 1e-4L, "-98765432109876.5432"},
      {cN186, true, 123456789012LL, 123456789012.345678L, 1e-6L, "123456789012.345678"},
      {cFL, true, 1, 1.5L, 0, "1.5"},
  };
  for (const Numeric& n : numerics) {
    SCOPED_TRACE(row->ColumnAlias(n.column));
    EXPECT_FALSE(row->IsNull(n.column));
    EXPECT_EQ(row->GetBoolean(n.column), n.boolean);
    EXPECT_EQ(row->GetLong(n.column), n.whole);
    // A narrower getter gives the value only where it fits.
    if (n.whole >= INT32_MIN && n.whole <= INT32_MAX)
      EXPECT_EQ(row->GetInt(n.column), n.whole);
    else
      EXPECT_THROW(row->GetInt(n.column), EConvertError);
    if (n.whole >= INT16_MIN && n.whole <= INT16_MAX)
      EXPECT_EQ(row->GetShort(n.column), n.whole);
    else
      EXPECT_THROW(row->GetShort(n.column), EConvertError);
    EXPECT_NEAR(static_cast<double>(row->GetBigDecimal(n.column) - n.value), 0.0,
                static_cast<double>(n.tolerance));
    EXPECT_DOUBLE_EQ(row->GetDouble(n.column), static_cast<double>(n.value));
    EXPECT_EQ(row->GetString(n.column), n.text);
  }
  EXPECT_EQ(row->GetValue(cSM), TPlatformVariant::Smallint(-1234));
  EXPECT_EQ(row->GetValue(cIN), TPlatformVariant::Integer(2000000000));
  EXPECT_EQ(row->GetValue(cBI), TPlatformVariant::Int64(9000000000000000001LL));
  EXPECT_EQ(row->GetValue(cN92), TPlatformVariant::Double(123.45));

  EXPECT_DOUBLE_EQ(row->GetDouble(cDB), -2.25e100);
  EXPECT_THROW(row->GetLong(cDB), EConvertError); // no 64-bit integer holds it

  EXPECT_EQ(row->GetDate(cDT), day);
  EXPECT_EQ(row->GetTimestamp(cDT), day);
  EXPECT_EQ(row->GetTime(cDT), 0.0);
  EXPECT_NEAR(row->GetTime(cTM), Time(13, 14, 15), 1e-9);
  EXPECT_EQ(row->GetDate(cTM), 0.0);
  // The fraction of a second is kept.
  EXPECT_NEAR(row->GetTimestamp(cTS), day + Time(13, 14, 15, 678), 1e-9);
  EXPECT_EQ(row->GetDate(cTS), day);
  EXPECT_EQ(row->GetValue(cTS), TPlatformVariant::Date(row->GetTimestamp(cTS)));
  try {
    row->GetString(cTS);
    ADD_FAILURE() << "a timestamp read as text";
  } catch (const EKIBConvertError& e) {
    EXPECT_EQ(e.Message, "Conversion error for field \"TS\" to SQLType \"SQL_TIMESTAMP\"");
  }

  EXPECT_EQ(row->GetString(cCH), "ab");
  EXPECT_STREQ(row->GetCharBuffer(cCH), "ab");
  EXPECT_EQ(row->GetString(cVC), "x y  ");
  EXPECT_EQ(row->GetValue(cVC), TPlatformVariant::String("x y  "));
  EXPECT_THROW(row->GetBoolean(cCH), EConvertError);

  EXPECT_TRUE(row->GetBoolean(cBO));
  EXPECT_EQ(row->GetShort(cBO), 1);
  EXPECT_EQ(row->GetValue(cBO), TPlatformVariant::Boolean(true));
  EXPECT_EQ(row->GetString(cBO), "YES");

  EXPECT_EQ(row->GetString(cTB), "text blob");
  EXPECT_EQ(row->GetBytes(cBB), BytesFromText(binary));
  EXPECT_EQ(row->GetValue(cBB), VariantFromBytes(BytesFromText(binary)));
  EXPECT_THROW(row->GetLong(cTB), EKIBConvertError);

  ASSERT_TRUE(statement.Fetch(*row));
  EXPECT_EQ(row->GetInt(cID), 2);
  for (int i = cSM; i < ColumnCount; ++i) {
    SCOPED_TRACE(row->ColumnAlias(i));
    EXPECT_TRUE(row->IsNull(i));
    EXPECT_EQ(row->GetString(i), "");
    EXPECT_FALSE(row->GetBoolean(i));
    EXPECT_EQ(row->GetLong(i), 0);
    EXPECT_EQ(row->GetDouble(i), 0.0);
    EXPECT_EQ(row->GetTimestamp(i), 0.0);
    EXPECT_TRUE(row->GetBytes(i).empty());
    EXPECT_TRUE(VarIsEmpty(row->GetValue(i)));
  }
  try {
    row->GetBlobId(cTB);
    ADD_FAILURE() << "a NULL blob has no identifier";
  } catch (const EKIBConvertError& e) {
    EXPECT_EQ(e.Message, "Invalid State.");
  }
  EXPECT_FALSE(statement.Fetch(*row));
}

// The stored value is checked through the server's own CAST to text, so a mistake shared by setter
// and getter cannot hide itself.
TEST_F(KDbcInterbase6SqldaFbTest, BigDecimalsArriveWithEveryDigitTheColumnHolds) {
  struct Case {
    const char* column;
    long double value;
    const char* stored; // as the server writes the column as text
  } const cases[] = {
      {"N186", 123456789012.345678L, "123456789012.345678"},
      {"N186", 0.000001L, "0.000001"},
      {"N186", -0.1L, "-0.100000"},
      {"N184", 1.23456L, "1.2345"}, // digits beyond the column are cut
      {"N184", -0.00009L, "0.0000"},
      {"N92", 123.45L, "123.45"},
      {"BI", 9000000000000000001.0L, "9000000000000000001"},
      {"DB", 1.5e300L, "1.500000000000000e+300"},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column + std::string(" ") + c.stored);
    // Each case gets its own ID, which lets the select below pick out exactly the row just
    // inserted.
    ++id;
    // The column name is pasted into the text because a parameter can stand for a value but not
    // for an identifier.
    Execute(std::string("INSERT INTO ALLTYPES (ID, ") + c.column + ") VALUES (?, ?)",
            [&](IKParamsSQLDA& p) {
              p.UpdateInt(0, id);
              p.UpdateBigDecimal(1, c.value);
            });
    EXPECT_EQ(SelectText(std::string("SELECT CAST(") + c.column +
                         " AS VARCHAR(40)) FROM ALLTYPES WHERE ID = " + std::to_string(id)),
              c.stored);
  }
}

TEST_F(KDbcInterbase6SqldaFbTest, TextBoundToADateParameterIsReadByTheServer) {
  Execute("INSERT INTO ALLTYPES (ID, DT) VALUES (?, ?)", [&](IKParamsSQLDA& p) {
    p.UpdateInt(0, 1);
    // The text is sent as it is and the server turns it into a date, which is why the impossible
    // date below fails at execution.
    p.UpdateString(1, "2024-02-29");
  });
  TStatement select(*this, "SELECT DT FROM ALLTYPES");
  KPtr<TKResultSQLDA> row = select.Columns();
  select.Execute(nullptr);
  ASSERT_TRUE(select.Fetch(*row));
  EXPECT_EQ(row->GetDate(0), Date(2024, 2, 29));

  try {
    Execute("INSERT INTO ALLTYPES (ID, DT) VALUES (?, ?)", [&](IKParamsSQLDA& p) {
      p.UpdateInt(0, 2);
      p.UpdateString(1, "2024-02-30");
    });
    ADD_FAILURE() << "an impossible date was stored";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message.find("conversion error"), std::string::npos) << e.Message;
  }
}

TEST_F(KDbcInterbase6SqldaFbTest, BlobsOfAnySizeRoundTrip) {
  // The empty blob, the smallest one, and one that needs several segments. The order must stay
  // ascending, because the size serves as ID and the rows are read back in ID order.
  const size_t sizes[] = {0, 1, 100000};
  for (size_t size : sizes) {
    const std::string content = Pattern(size);
    Execute("INSERT INTO ALLTYPES (ID, TB, BB) VALUES (?, ?, ?)", [&](IKParamsSQLDA& p) {
      p.UpdateInt(0, static_cast<int32_t>(size));
      p.UpdateString(1, content);
      TStringStream stream(content);
      p.StoreBlob(2, stream);
      // The stream was read to its end for the transfer, so a position of zero shows that it was
      // wound back for the caller.
      EXPECT_EQ(stream.Position(), 0);
      // Once the blob is written the parameter carries its identifier, and its type changes from
      // the described SQL_BLOB to SQL_QUAD.
      EXPECT_EQ(p.ServerType(2), SQL_QUAD);
    });
  }

  TStatement statement(*this, "SELECT ID, TB, BB FROM ALLTYPES ORDER BY ID");
  KPtr<TKResultSQLDA> row = statement.Columns();
  statement.Execute(nullptr);
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(statement.Fetch(*row));
    ASSERT_EQ(row->GetInt(0), static_cast<int32_t>(size));
    const std::string content = Pattern(size);

    // Starts with other content so that the empty blob shows whether the text is replaced and not
    // merely left alone.
    std::string text = "stale";
    row->SetBlobFromText(1, text);
    EXPECT_EQ(text, content);
    EXPECT_EQ(row->GetString(1), content);

    TMemoryStream stream;
    row->SetBlobFromStream(2, stream);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(TextFromBytes(stream.Bytes()), content);
    TPlatformVariant value;
    row->SetBlobFromValue(2, value);
    EXPECT_EQ(value, VariantFromBytes(BytesFromText(content)));
    EXPECT_EQ(ReadWholeBlob(*fb_, &db_, &tr_, row->GetBlobId(2)), content);

    isc_blob_handle blob = 0;
    // The client call takes a pointer to the identifier, so a local copy is needed.
    ISC_QUAD blobId = row->GetBlobId(2);
    Check(fb_->OpenBlob2(status_, &db_, &tr_, &blob, &blobId, 0, nullptr));
    // The information is asked of an open blob, so this must come before CloseBlob.
    const TKBlobInfo info = QueryBlobInfo(*fb_, &blob);
    Check(fb_->CloseBlob(status_, &blob));
    EXPECT_EQ(info.TotalSize, static_cast<int32_t>(size));
    // Type 0 is a segmented blob, as opposed to a stream blob.
    EXPECT_EQ(info.BlobType, 0);
    // Six segments of 16384 bytes make 98304, which leaves 1696 bytes for a seventh.
    if (size == 100000) { // 6 full segments and the rest
      EXPECT_EQ(info.SegmentCount, 7);
      EXPECT_EQ(info.LargestSegment, 16384);
    }
  }
  EXPECT_FALSE(statement.Fetch(*row));
}

TEST_F(KDbcInterbase6SqldaFbTest, BlobTextIsNeverTakenFromAnotherRow) {
  for (const char* text : {"first", "second"})
    Execute("INSERT INTO ALLTYPES (ID, TB) VALUES (?, ?)", [&](IKParamsSQLDA& p) {
      p.UpdateInt(0, text[0] == 'f' ? 1 : 2);
      p.UpdateString(1, text);
    });
  TStatement statement(*this, "SELECT TB FROM ALLTYPES ORDER BY ID");
  KPtr<TKResultSQLDA> row = statement.Columns();
  statement.Execute(nullptr);
  ASSERT_TRUE(statement.Fetch(*row));
  EXPECT_EQ(row->GetString(0), "first");
  // Reading the same row twice must give the same text, and the fetch that follows must make the
  // next read go to the new blob.
  EXPECT_EQ(row->GetString(0), "first");
  ASSERT_TRUE(statement.Fetch(*row));
  EXPECT_EQ(row->GetString(0), "second");
  EXPECT_EQ(row->GetValue(0), VariantFromBytes(BytesFromText("second")));
}

TEST_F(KDbcInterbase6SqldaFbTest, FailedBlobTransfersRaiseTheServerError) {
  const ISC_QUAD missing{0x7fff, 0x7fffffff};
  try {
    ReadWholeBlob(*fb_, &db_, &tr_, missing);
    ADD_FAILURE() << "a blob that does not exist was read";
  } catch (const EKSQLException& e) {
    // Searching backward from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(e.Message.rfind("SQL Error: ", 0), 0u) << e.Message;
    EXPECT_NE(e.ErrorCode, 0);
  }

  // Without a transaction no blob can be created; the parameter keeps its
  // described type.
  TStatement statement(*this, "INSERT INTO ALLTYPES (ID, BB) VALUES (1, ?)");
  KPtr<TKParamsSQLDA> params = statement.Parameters();
  isc_tr_handle noTransaction = 0;
  KPtr<TKParamsSQLDA> detached = MakeK<TKParamsSQLDA>(fb_, &db_, &noTransaction);
  // AllocateArea takes the number of entries from sqld, so the count has to be set first.
  detached->AreaPointer()->sqld = 1;
  detached->AllocateArea();
  detached->AreaPointer()->sqlvar[0] = params->AreaPointer()->sqlvar[0];
  detached->ResetColumns(true);
  TStringStream stream("content");
  // The server refuses to create the blob, and the error comes before the parameter is changed to
  // SQL_QUAD.
  EXPECT_THROW(detached->StoreBlob(0, stream), EKSQLException);
  EXPECT_EQ(detached->ServerType(0), SQL_BLOB);
}

TEST_F(KDbcInterbase6SqldaFbTest, ParametersOfTypesWithoutConversionStillBind) {
  // The server describes the parameter of "? IS NULL" with a type of its own.
  TStatement statement(*this, "SELECT COUNT(*) FROM RDB$DATABASE WHERE ? IS NULL");
  KPtr<TKResultSQLDA> row = statement.Columns();
  KPtr<TKParamsSQLDA> params = statement.Parameters();
  ASSERT_EQ(params->ColumnTotal(), 1);
  EXPECT_EQ(params->ColumnSqlType(0), stUnknown);
  // A type unknown to the framework still gets a buffer, so the entry can be handed to the server.
  EXPECT_NE(params->AreaPointer()->sqlvar[0].sqldata, nullptr);

  params->UpdateNull(0, true);
  statement.Execute(params.get());
  ASSERT_TRUE(statement.Fetch(*row));
  // RDB$DATABASE holds exactly one row, and the condition is true for a NULL parameter, so the
  // count is 1.
  EXPECT_EQ(row->GetLong(0), 1);
}

} // namespace
} // namespace kelvo
