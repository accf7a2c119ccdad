// The read-only query dataset against a real Firebird: field definitions and
// values of every column type, exact decimals, UTF-8 text, empty results,
// duplicate labels, parameters, commands, navigation through a data link,
// blob streams, and opening and closing with the connection component.
#include "kelvo/component/KAbstractRODataset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kelvo/component/KConnection.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/platform/DbFieldTypes.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo {
namespace {

// Opens the protected parts a test looks at.
class TTestDataset : public TKAbstractRODataset {
public:
  using TKAbstractRODataset::RowsRead;
  using TKAbstractRODataset::TKAbstractRODataset;
  // Reads the record at the current position into a scratch buffer without moving. Where there is
  // no such record, doCheck decides between raising an error and returning grError.
  TGetResult CurrentRecord(bool doCheck) {
    std::vector<uint8_t> buffer(static_cast<size_t>(GetRecordSize()));
    return GetRecord(buffer.data(), gmCurrent, doCheck);
  }
};

// A grid's view: a window of records through a data source.
class TWindowLink : public TDataLink {};

// Compares the whole message, not a part of it. An error that is not an Exception is not caught
// here and fails the test through gtest.
template <class Body> void ExpectMessage(const std::string& message, Body body) {
  try {
    body();
    ADD_FAILURE() << "no error, expected: " << message;
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, message);
  }
}

std::string Repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i)
    result += text;
  return result;
}

// Reads from the start, wherever the stream stands. An empty stream skips ReadBuffer and gives an
// empty string.
std::string ReadAll(TStream& stream) {
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  stream.Seek(0, soBeginning);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

// Each test starts with a table MYTEST of three rows and with a connection component and a dataset
// that are attached to each other but not yet open. The rows are written through a separate
// low-level connection, so the components under test play no part in preparing the data.
class KAbstractRODatasetFbTest : public ::testing::TestWithParam<TKFbMode> {
protected:
  void SetUp() override {
    database_ = MakeTestDatabase(GetParam(), "DEFAULT CHARACTER SET UTF8");
    if (!database_) return;
    KPtr<IKConnection> setup = database_->Connect();
    setup->Open();
    ExecuteSql(*setup, "CREATE TABLE MYTEST (ID INTEGER NOT NULL PRIMARY KEY, "
                       "NAME VARCHAR(20) NOT NULL, N92 NUMERIC(9,2), N184 NUMERIC(18,4), "
                       "D DATE, TS TIMESTAMP, B BOOLEAN, MEMO BLOB SUB_TYPE TEXT, "
                       "BIN BLOB SUB_TYPE BINARY)");
    setup->Commit();
    // Row 1 holds values with many digits and a blob that starts with a zero byte. Row 2 holds
    // small negatives, the zero date, false and empty blobs, which must not be taken for nulls.
    // Row 3 has nulls in all columns but the two required ones.
    ExecuteSql(*setup, "INSERT INTO MYTEST VALUES (1, 'first', 1234567.89, "
                       "12345678901234.5678, '2024-02-29', '2024-02-29 13:45:07.250', TRUE, "
                       "'some text', x'00FF10')");
    ExecuteSql(*setup, "INSERT INTO MYTEST VALUES (2, 'second', -0.01, -0.0001, "
                       "'1899-12-30', '1900-01-01 00:00:00', FALSE, '', x'')");
    ExecuteSql(*setup, "INSERT INTO MYTEST (ID, NAME) VALUES (3, 'nulls')");
    setup->Commit();
    setup->Close();

    connection_ = std::make_unique<TKConnection>(nullptr);
    connection_->SetProtocol("firebird-2.0");
    connection_->SetDatabase(database_->DatabaseName());
    connection_->SetUser("SYSDBA");
    if (GetParam() == TKFbMode::Server) connection_->SetPassword(ServerPassword());
    dataset_ = std::make_unique<TTestDataset>(nullptr);
    // Nothing connects yet: opening the dataset opens the connection when needed.
    dataset_->SetConnection(connection_.get());
  }

  void TearDown() override {
    // The dataset goes before the connection it is attached to, and both go before database_,
    // which lives until the fixture is destroyed.
    dataset_.reset();
    connection_.reset();
  }

  // May be called again while the dataset is open, since a new SQL text closes it first.
  void Open(const std::string& sql) {
    dataset_->SetSQLText(sql);
    dataset_->Open();
  }

  TField& F(const std::string& name) { return *dataset_->FieldByName(name); }

  // Runs a command with the given parameters set by the caller.
  int Exec(const std::string& sql, const std::function<void(TParams&)>& setParams = {},
           bool paramCheck = true) {
    // The command has a dataset of its own, so dataset_ keeps its open result, its record and any
    // edit in progress.
    TTestDataset command(nullptr);
    command.SetConnection(connection_.get());
    command.SetParamCheck(paramCheck);
    command.SetSQLText(sql);
    // Parameters come from the SQL text, so they can be set only after the text, and ParamCheck
    // has to be decided before it.
    if (setParams) setParams(command.Params());
    command.ExecSQL();
    return command.AffectedRowCount();
  }

  std::unique_ptr<TKTestDatabase> database_;
  std::unique_ptr<TKConnection> connection_;
  std::unique_ptr<TTestDataset> dataset_;
};

// Times keep the server's 1/10,000 s in every text a field gives: rounded to
// milliseconds, the last tenth of a day's last millisecond read as the next day.
TEST_P(KAbstractRODatasetFbTest, DateTimeTextsShowEveryFractionTheServerKeeps) {
  if (!database_) return;
  Open("select cast('1850-06-01 23:59:59.9999' as timestamp) as TS, "
       "cast('10:11:12.5678' as time) as T, cast('2024-02-29 13:45:07.250' as timestamp) as MS, "
       "cast('2024-02-29' as date) as D from rdb$database");
  const struct {
    const char* Field;
    const char* Text;
  } cases[] = {{"TS", "1850-06-01 23:59:59.9999"},
               {"T", "10:11:12.5678"},
               {"MS", "2024-02-29 13:45:07.250"},
               {"D", "2024-02-29"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Field);
    EXPECT_EQ(F(c.Field).AsString(), c.Text);
    EXPECT_EQ(F(c.Field).DisplayText(), c.Text);
    EXPECT_EQ(F(c.Field).Text(), c.Text);
  }
}

TEST_P(KAbstractRODatasetFbTest, OpensATableOfEveryColumnTypeWithItsDefinitionsAndValues) {
  // SetUp makes no dataset when it gets no database, so the tests check this before they touch
  // one.
  if (!database_) return;
  Open("select * from mytest");
  EXPECT_EQ(dataset_->RowsRead(), 1) << "only the first record is read at open";
  EXPECT_EQ(dataset_->RecordCount(), 3);
  EXPECT_EQ(dataset_->RowsRead(), 3) << "the record count reads every row";

  struct Def {
    const char* Name;
    TFieldType Type;
    int Size;
    bool Required;
  };
  // NAME is 80 and not 20 because the size counts bytes: 20 characters of up to four bytes each in
  // UTF-8. For the decimals the size is the number of places.
  const Def defs[] = {
      {"ID", ftInteger, 0, true}, {"NAME", ftString, 80, true}, {"N92", ftBCD, 2, false},
      {"N184", ftBCD, 4, false},  {"D", ftDate, 0, false},      {"TS", ftDateTime, 0, false},
      {"B", ftBoolean, 0, false}, {"MEMO", ftMemo, 0, false},   {"BIN", ftBlob, 0, false}};
  ASSERT_EQ(dataset_->FieldCount(), static_cast<int>(std::size(defs)));
  for (const Def& def : defs) {
    SCOPED_TRACE(def.Name);
    TField& field = F(def.Name);
    EXPECT_EQ(field.DataType(), def.Type);
    // Size is compared for texts and decimals only; the 0 in the other entries is not checked.
    if (def.Type == ftString || def.Type == ftBCD) {
      EXPECT_EQ(field.Size(), def.Size);
    }
    EXPECT_EQ(field.Required(), def.Required);
    EXPECT_FALSE(field.ReadOnly());
  }
  EXPECT_NE(dynamic_cast<TStringField*>(&F("NAME")), nullptr);
  EXPECT_NE(dynamic_cast<TBCDField*>(&F("N184")), nullptr);
  EXPECT_NE(dynamic_cast<TMemoField*>(&F("MEMO")), nullptr);

  // Counting has fetched all the rows, so the checks start again from the first record.
  dataset_->First();
  EXPECT_EQ(F("ID").AsInteger(), 1);
  EXPECT_EQ(F("NAME").AsString(), "first");
  EXPECT_EQ(F("N92").AsString(), "1234567.89");
  EXPECT_EQ(F("N184").AsString(), "12345678901234.5678");
  EXPECT_EQ(F("N184").DisplayText(), "12345678901234.5678");
  // Units are ten-thousandths, so 12345678901234.5678 is the whole number 123456789012345678.
  EXPECT_EQ(F("N184").AsCurrency().Units, 123456789012345678LL);
  double date = 0, time = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 2, 29, date));
  ASSERT_TRUE(TryEncodeTime(13, 45, 7, 250, time));
  EXPECT_EQ(F("D").AsDateTime(), date);
  // The time is a binary fraction of a day, so it is compared with a tolerance; 1e-9 of a day is
  // less than a tenth of a millisecond.
  EXPECT_NEAR(F("TS").AsDateTime(), date + time, 1e-9);
  EXPECT_TRUE(F("B").AsBoolean());
  EXPECT_EQ(F("MEMO").AsString(), "some text");
  // The length is given because the first byte is zero, which would otherwise end the literal at
  // once.
  EXPECT_EQ(F("BIN").AsString(), std::string("\x00\xFF\x10", 3));

  dataset_->Next();
  EXPECT_EQ(F("ID").AsInteger(), 2);
  EXPECT_EQ(F("N92").AsString(), "-0.01");
  EXPECT_EQ(F("N184").AsString(), "-0.0001");
  // 1899-12-30 is day 0 of the date count, so 0.0 is a real date here and not a missing one.
  EXPECT_EQ(F("D").AsDateTime(), 0.0);
  EXPECT_FALSE(F("B").AsBoolean());
  EXPECT_FALSE(F("B").IsNull());

  dataset_->Next();
  EXPECT_EQ(F("ID").AsInteger(), 3);
  // The nulls come after a record whose fields were filled, so values left over from that record
  // would show up here.
  for (const char* name : {"N92", "N184", "D", "TS", "B", "MEMO", "BIN"})
    EXPECT_TRUE(F(name).IsNull()) << name;
  EXPECT_EQ(F("N184").AsString(), "");
  dataset_->Next();
  EXPECT_TRUE(dataset_->Eof());
}

TEST_P(KAbstractRODatasetFbTest, ComputedColumnsAreReadOnlyAndDuplicateLabelsGetNumbers) {
  if (!database_) return;
  // A closed dataset describes its columns through a result it drops again.
  dataset_->SetSQLText(
      "select a.id, b.id, a.id + 1 as next_id from mytest a join mytest b on b.id = a.id");
  dataset_->FieldDefs().Update();
  ASSERT_EQ(dataset_->FieldDefs().Count(), 3);
  // The second column labelled ID gets a number added, so both can be found by name.
  EXPECT_EQ(dataset_->FieldDefs()[1]->Name(), "ID_1");
  EXPECT_TRUE(dataset_->FieldDefs()[0]->Required());
  // No table column stands behind a.id + 1, so it cannot be written and is not required either.
  EXPECT_TRUE(dataset_->FieldDefs()[2]->Attributes() & faReadonly);
  EXPECT_FALSE(dataset_->Active());
  EXPECT_FALSE(dataset_->Prepared());
  dataset_->Open();
  ASSERT_EQ(dataset_->FieldCount(), 3);
  EXPECT_EQ(dataset_->Fields()[0]->FieldName(), "ID");
  EXPECT_EQ(dataset_->Fields()[1]->FieldName(), "ID_1");
  EXPECT_TRUE(F("NEXT_ID").ReadOnly());
  EXPECT_FALSE(F("NEXT_ID").Required());
  EXPECT_EQ(dataset_->RecordCount(), 3);
  dataset_->Last();
  EXPECT_EQ(F("ID").AsInteger(), 3);
  EXPECT_EQ(F("ID_1").AsInteger(), 3);
  EXPECT_EQ(F("NEXT_ID").AsInteger(), 4);
}

TEST_P(KAbstractRODatasetFbTest, ExactDecimalsBindAndReadBackEveryDigit) {
  if (!database_) return;
  // The parameter values are in ten-thousandths as well: -99999999900 units are -9999999.99, the
  // largest negative value NUMERIC(9,2) is declared for.
  const int changed = Exec("update mytest set n184 = :V, n92 = :W where id = 3", [](TParams& p) {
    p.ParamByName("V")->SetAsBCD(TCurrency{-987654321098765432LL});
    p.ParamByName("W")->SetAsBCD(TCurrency{-99999999900LL});
  });
  EXPECT_EQ(changed, 1);
  Open("select n184, n92 from mytest where id = 3");
  EXPECT_EQ(F("N184").AsString(), "-98765432109876.5432");
  EXPECT_EQ(F("N92").AsString(), "-9999999.99");
}

TEST_P(KAbstractRODatasetFbTest, WideDecimalsKeepEveryDigitThroughFieldsEditsAndParameters) {
  if (!database_) return;
  KPtr<IKConnection> setup = database_->Connect();
  setup->Open();
  ExecuteSql(*setup, "CREATE TABLE WIDE (ID INTEGER NOT NULL PRIMARY KEY, N182 NUMERIC(18,2), "
                     "N184 NUMERIC(18,4), N186 NUMERIC(18,6), C182 NUMERIC(18,2), "
                     "C184 NUMERIC(18,4), C186 NUMERIC(18,6))");
  setup->Commit();
  ExecuteSql(*setup, "INSERT INTO WIDE (ID, N182, N184, N186) VALUES (1, 1234567890123456.78, "
                     "-12345678901234.5678, 123456789012.345678)");
  setup->Commit();
  setup->Close();

  // Name is the column that is read, Copy the one that receives its value, Text the value stored
  // at first and Edited the one typed in later.
  struct Column {
    const char* Name;
    const char* Copy;
    int Places;
    const char* Text;
    const char* Edited;
  };
  // Eighteen digits are more than a double keeps, and the six places of N186 are more than the
  // four of TCurrency, so a detour through either type would change a digit. The edited values are
  // the extremes: all nines, and the smallest step of six places.
  const Column columns[] = {{"N182", "C182", 2, "1234567890123456.78", "-9999999999999999.99"},
                            {"N184", "C184", 4, "-12345678901234.5678", "99999999999999.9999"},
                            {"N186", "C186", 6, "123456789012.345678", "-0.000001"}};
  // The dataset is read-only unless told otherwise, and Edit would then raise an error.
  dataset_->SetReadOnly(false);
  Open("select id, n182, n184, n186 from wide");
  for (const Column& c : columns) {
    SCOPED_TRACE(c.Name);
    auto* field = dynamic_cast<TBCDField*>(&F(c.Name));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->Size(), c.Places);
    EXPECT_EQ(field->Precision(), 18);
    EXPECT_EQ(field->AsString(), c.Text);
    EXPECT_EQ(field->DisplayText(), c.Text);
  }
  // Each value copied to another column through a decimal parameter bound from the field.
  const auto bindFields = [&](TParams& p) {
    // Parameters are named after the fields, so the same function serves both updates. It reads
    // the current record when the command runs, which means stored values the first time and
    // edited ones the second.
    for (const Column& c : columns) {
      p.ParamByName(c.Name)->AssignField(&F(c.Name));
      EXPECT_EQ(p.ParamByName(c.Name)->DataType(), ftBCD);
    }
  };
  EXPECT_EQ(
      Exec("update wide set c182 = :N182, c184 = :N184, c186 = :N186 where id = 1", bindFields), 1);
  // Edited values come out of the record buffer as typed and go back the same way.
  dataset_->Edit();
  for (const Column& c : columns) {
    F(c.Name).SetAsString(c.Edited);
    EXPECT_EQ(F(c.Name).AsString(), c.Edited) << c.Name;
  }
  // The edited values are taken from the record buffer while the edit is still open, and a
  // separate command writes them; the dataset itself never posts.
  EXPECT_EQ(
      Exec("update wide set n182 = :N182, n184 = :N184, n186 = :N186 where id = 1", bindFields), 1);
  dataset_->Cancel();
  // Cancel brings back the values fetched at open, although the table now holds the edited ones.
  EXPECT_EQ(F("N182").AsString(), columns[0].Text);
  dataset_->Close();

  // The server turns the decimals into text here, so the check does not depend on the client's own
  // decimal reading, which could hide a matching error in writing.
  Open("select cast(n182 as varchar(40)) as t182, cast(n184 as varchar(40)) as t184, "
       "cast(n186 as varchar(40)) as t186, cast(c182 as varchar(40)) as u182, "
       "cast(c184 as varchar(40)) as u184, cast(c186 as varchar(40)) as u186 from wide");
  for (const Column& c : columns) {
    SCOPED_TRACE(c.Name);
    // N182 gives the digits 182: T182 is the edited original and U182 the copy made before the
    // edit.
    const std::string digits = std::string(c.Name).substr(1);
    EXPECT_EQ(F("T" + digits).AsString(), c.Edited);
    EXPECT_EQ(F("U" + digits).AsString(), c.Text);
  }
}

TEST_P(KAbstractRODatasetFbTest, Utf8TextKeepsItsCharactersAndTooLongTextIsRefusedWhole) {
  if (!database_) return;
  const std::string twenty = Repeat("\xF0\x9F\x98\x80", 20); // 20 four-byte characters
  Exec("update mytest set name = :N where id = 1",
       [&](TParams& p) { p.ParamByName("N")->SetAsString(twenty); });
  dataset_->SetReadOnly(false);
  Open("select id, name, cast('abc' as varchar(7) character set none) as code from mytest "
       "where id = 1");
  EXPECT_EQ(F("NAME").AsString(), twenty);
  // A UTF8 VARCHAR(20): 80 bytes, 20 characters; a character set of one byte a character.
  EXPECT_EQ(F("NAME").Size(), 80);
  EXPECT_EQ(F("NAME").DisplayWidth(), 20);
  EXPECT_EQ(F("CODE").Size(), 7);
  EXPECT_EQ(F("CODE").DisplayWidth(), 7);

  dataset_->Edit();
  const std::string tooLong =
      "Text of 21 characters is too long for field 'NAME', which holds 20 characters in 80 bytes";
  ExpectMessage(tooLong, [&] { F("NAME").SetAsString(twenty + "\xF0\x9F\x98\x80"); });
  ExpectMessage(tooLong, [&] { F("NAME").SetAsString(std::string(21, 'a')); });
  ExpectMessage(
      "Text of 30 characters is too long for field 'NAME', which holds 20 characters in 80 bytes",
      [&] { F("NAME").SetAsString(Repeat("\xE2\x82\xAC", 30)); });
  ExpectMessage("Field 'NAME' cannot hold a NUL character",
                [&] { F("NAME").SetAsString(std::string("a\0b", 3)); });
  EXPECT_EQ(F("NAME").AsString(), twenty) << "a refused text writes nothing";
  // Raw data that does not fit is refused as well.
  const std::string raw = std::string(21, 'b');
  ExpectMessage(tooLong, [&] { F("NAME").SetData(raw.c_str()); });
  EXPECT_EQ(F("NAME").AsString(), twenty);
  F("NAME").SetAsString(Repeat("\xE2\x82\xAC", 20));
  EXPECT_EQ(F("NAME").AsString(), Repeat("\xE2\x82\xAC", 20));
  EXPECT_THROW(F("ID").SetAsString("abc"), EConvertError);
  dataset_->Cancel();
  EXPECT_EQ(F("NAME").AsString(), twenty);
}

TEST_P(KAbstractRODatasetFbTest, EmptyResultsOpenWithoutRecords) {
  if (!database_) return;
  Open("select * from mytest where id < 0");
  EXPECT_TRUE(dataset_->Active());
  EXPECT_TRUE(dataset_->IsEmpty());
  EXPECT_EQ(dataset_->RecordCount(), 0);
  EXPECT_TRUE(dataset_->Eof());
  // The same missing record gives grError when unchecked and an error with a message when checked.
  EXPECT_EQ(dataset_->CurrentRecord(false), grError);
  ExpectMessage(MsgNoMoreRecords, [&] { dataset_->CurrentRecord(true); });
  dataset_->Last();
  // Moving to the end of an empty result has nowhere to go, so the dataset still reports its
  // beginning.
  EXPECT_TRUE(dataset_->Bof());
}

TEST_P(KAbstractRODatasetFbTest, AParameterUsedTwiceIsBoundAtBothPlaces) {
  if (!database_) return;
  dataset_->SetSQLText("select id from mytest where id >= :A and id <= :A");
  // Both places in the text share one parameter, so a single value limits the range from both
  // sides and leaves only row 2.
  ASSERT_EQ(dataset_->Params().Count(), 1);
  dataset_->ParamByName("A")->SetAsInteger(2);
  dataset_->Open();
  EXPECT_EQ(dataset_->RecordCount(), 1);
  EXPECT_EQ(F("ID").AsInteger(), 2);

  // A new text keeps the value of a parameter of the same name.
  dataset_->SetSQLText("select id from mytest where id <> :A");
  // Changing the text closes the dataset, so it has to be opened again to show the new result.
  EXPECT_FALSE(dataset_->Active());
  EXPECT_EQ(dataset_->ParamByName("A")->AsInteger(), 2);
  dataset_->Open();
  // Every row but the one with ID 2 remains.
  EXPECT_EQ(dataset_->RecordCount(), 2);
}

TEST_P(KAbstractRODatasetFbTest, LineCommentsHideColonNamesAndApostrophes) {
  if (!database_) return;
  // Before connecting the generic tokenizer reads the text, after it the driver's.
  for (const bool connected : {false, true}) {
    SCOPED_TRACE(connected ? "connected" : "not connected");
    connection_->SetConnected(connected);
    dataset_->Close();
    dataset_->SetSQLText("select id, name from mytest -- :old isn't a parameter\n"
                         "where id = :ID -- it's the key; :KEY too\r\n"
                         "order by id");
    ASSERT_EQ(dataset_->Params().Count(), 1);
    dataset_->ParamByName("ID")->SetAsInteger(2);
    dataset_->Open();
    EXPECT_EQ(dataset_->RecordCount(), 1);
    EXPECT_EQ(F("NAME").AsString(), "second");
  }
  EXPECT_EQ(Exec("update mytest set name = :N -- don't touch :ID\nwhere id = 1",
                 [](TParams& p) { p.ParamByName("N")->SetAsString("it's -- kept"); }),
            1);
  Open("select name from mytest where id = 1");
  EXPECT_EQ(F("NAME").AsString(), "it's -- kept");
}

TEST_P(KAbstractRODatasetFbTest, AFilterWithAnUnclosedQuoteIsRefused) {
  if (!database_) return;
  Open("select id, name from mytest order by id");
  ExpectMessage("Syntax error near \"'first\"", [&] { dataset_->SetFilter("NAME = 'first"); });
  ExpectMessage("Syntax error near \"'first\"", [&] { dataset_->SetFiltered(true); });
  EXPECT_EQ(dataset_->RecordCount(), 3);
  dataset_->SetFilter("NAME = 'first' OR NAME = 'it''s'");
  dataset_->SetFiltered(true);
  EXPECT_EQ(dataset_->RecordCount(), 1);
  EXPECT_EQ(F("ID").AsInteger(), 1);
}

TEST_P(KAbstractRODatasetFbTest, FieldsGiveIntegersThatFitAndRaiseForOthers) {
  if (!database_) return;
  Open("select cast(9223372036854775807 as bigint) as big, cast(-2147483648 as bigint) as low, "
       "cast(32767 as smallint) as small from rdb$database");
  EXPECT_EQ(F("BIG").AsLargeInt(), INT64_MAX);
  EXPECT_THROW(F("BIG").AsInteger(), EDatabaseError);
  EXPECT_EQ(F("LOW").AsInteger(), INT32_MIN);
  EXPECT_EQ(F("SMALL").AsInteger(), 32767);
}

TEST_P(KAbstractRODatasetFbTest, ExecSQLReportsTheAffectedRows) {
  if (!database_) return;
  EXPECT_EQ(Exec("update mytest set name = name || '!' where id <= :L",
                 [](TParams& p) { p.ParamByName("L")->SetAsInteger(2); }),
            2);
  EXPECT_EQ(Exec("delete from mytest where id > 100"), 0);
  Open("select name from mytest where id = 2");
  EXPECT_EQ(F("NAME").AsString(), "second!");
}

// The provider's statements bind every parameter at its type's own
// precision, as queries do; a type without a binding is refused, not sent
// as NULL.
TEST_P(KAbstractRODatasetFbTest, ProviderStatementsBindEveryTypeExactly) {
  if (!database_) return;
  {
    KPtr<IKConnection> setup = database_->Connect();
    setup->Open();
    ExecuteSql(*setup, "CREATE TABLE PSX (K INTEGER, F DOUBLE PRECISION, C NUMERIC(18,4), "
                       "TS TIMESTAMP, L BIGINT, BC NUMERIC(9,2), S VARCHAR(20), "
                       "M BLOB SUB_TYPE TEXT, B BOOLEAN, D DATE, SM SMALLINT)");
    setup->Commit();
    setup->Close();
  }
  double day = 0;
  double time = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 2, 29, day));
  ASSERT_TRUE(TryEncodeTime(13, 45, 7, 250, time));
  TParams params;
  const auto add = [&](TFieldType type, const TPlatformVariant& value) {
    params.CreateParam(type, 'P' + std::to_string(params.Count() + 1), ptInput)->SetValue(value);
  };
  add(ftInteger, TPlatformVariant::Integer(1));
  add(ftFloat, TPlatformVariant::Double(1234.567));
  add(ftCurrency, TPlatformVariant::Currency(TCurrency{123456789012345678}));
  add(ftTimeStamp, TPlatformVariant::Date(day + time));
  add(ftLargeint, TPlatformVariant::Int64(9007199254740993));
  add(ftBCD, TPlatformVariant::String("9876543.21"));
  add(ftString, TPlatformVariant::String("text"));
  add(ftMemo, TPlatformVariant::String("a memo"));
  add(ftBoolean, TPlatformVariant::Boolean(true));
  add(ftDate, TPlatformVariant::Date(day));
  add(ftSmallint, TPlatformVariant::Integer(-32768));
  EXPECT_EQ(dataset_->PSExecuteStatement("INSERT INTO PSX VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                         params),
            1);

  KPtr<IKConnection> reader = database_->Connect();
  reader->Open();
  KPtr<IKResultSet> row = reader->CreateStatement()->ExecuteQuery(
      "SELECT F, CAST(C AS VARCHAR(30)), CAST(TS AS VARCHAR(30)), CAST(L AS VARCHAR(30)), "
      "CAST(BC AS VARCHAR(30)), S, M, B, CAST(D AS VARCHAR(10)), SM FROM PSX WHERE K = 1");
  ASSERT_TRUE(row->Next());
  EXPECT_EQ(row->GetDouble(1), 1234.567);
  EXPECT_EQ(row->GetString(2), "12345678901234.5678");
  EXPECT_EQ(row->GetString(3), "2024-02-29 13:45:07.2500");
  EXPECT_EQ(row->GetString(4), "9007199254740993");
  EXPECT_EQ(row->GetString(5), "9876543.21");
  EXPECT_EQ(row->GetString(6), "text");
  EXPECT_EQ(row->GetString(7), "a memo");
  EXPECT_TRUE(row->GetBoolean(8));
  EXPECT_EQ(row->GetString(9), "2024-02-29");
  EXPECT_EQ(row->GetInt(10), -32768);
  row->Close();

  // A null of any type is NULL; a value of a type that has no binding raises.
  TParams nulls;
  nulls.CreateParam(ftInteger, "K", ptInput)->SetValue(TPlatformVariant::Integer(2));
  nulls.CreateParam(ftTimeStamp, "TS", ptInput)->SetValue(TPlatformVariant::Null());
  EXPECT_EQ(dataset_->PSExecuteStatement("INSERT INTO PSX (K, TS) VALUES (?, ?)", nulls), 1);
  TParams odd;
  odd.CreateParam(ftInteger, "K", ptInput)->SetValue(TPlatformVariant::Integer(3));
  odd.CreateParam(ftADT, "S", ptInput)->SetValue(TPlatformVariant::String("x"));
  ExpectMessage("Parameter \"S\" of type ADT cannot be bound",
                [&] { dataset_->PSExecuteStatement("INSERT INTO PSX (K, S) VALUES (?, ?)", odd); });
  EXPECT_EQ(QueryInteger(*reader, "SELECT COUNT(*) FROM PSX"), 2);
  reader->Close();
}

TEST_P(KAbstractRODatasetFbTest, NavigatesAThousandRowsThroughAWindowOfTen) {
  if (!database_) return;
  Exec("create table nav (id integer not null primary key, txt varchar(12))");
  // The names with colons are variables of the block, not parameters. ParamCheck is therefore off,
  // or :i would be taken for a parameter that has no value.
  Exec("execute block as declare i integer = 1; begin while (i <= 1000) do begin "
       "insert into nav values (:i, 'row ' || :i); i = i + 1; end end",
       {}, false);
  TDataSource source;
  source.SetDataSet(dataset_.get());
  TWindowLink link;
  // The window is smaller than the result, so moving about has to scroll the buffered records and
  // not just step through them.
  link.SetBufferCount(10);
  link.SetDataSource(&source);
  Open("select id, txt from nav order by id");

  // The current record and every record of the link's window are consecutive rows.
  auto expectAt = [&](int id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(F("ID").AsInteger(), id);
    EXPECT_EQ(F("TXT").AsString(), "row " + std::to_string(id));
    EXPECT_EQ(dataset_->RecNo(), id);
    // Moving the link's active record makes the fields read another record of the window, without
    // moving the dataset itself. With record 12 active at position 9, position 0 must show 3.
    const int active = link.ActiveRecord();
    for (int i = 0; i < link.RecordCount(); ++i) {
      link.SetActiveRecord(i);
      EXPECT_EQ(F("ID").AsInteger(), id - active + i);
    }
    // Without this, later checks would read the last record of the window instead of the current
    // one.
    link.SetActiveRecord(active);
  };
  expectAt(1);
  EXPECT_EQ(link.RecordCount(), 10);
  // The window holds ten rows, so the steps to 11 and 12 are the first that must scroll it.
  for (int i = 2; i <= 12; ++i) {
    dataset_->Next();
    expectAt(i);
  }
  // MoveBy returns how far it got; here the full 100, from 12 to 112.
  EXPECT_EQ(dataset_->MoveBy(100), 100);
  expectAt(112);
  dataset_->Prior();
  expectAt(111);
  // Remembers row 111, to come back to it after the window has moved far away.
  const TBookmark mark = dataset_->GetBookmark();
  dataset_->Last();
  expectAt(1000);
  EXPECT_EQ(dataset_->RecordCount(), 1000);
  dataset_->SetRecNo(500);
  expectAt(500);
  const TBookmark later = dataset_->GetBookmark();
  // Bookmarks compare by position: row 111 comes before row 500, and swapping them turns the sign
  // around.
  EXPECT_EQ(dataset_->CompareBookmarks(mark, later), -1);
  EXPECT_EQ(dataset_->CompareBookmarks(later, mark), 1);
  EXPECT_TRUE(dataset_->BookmarkValid(mark));
  dataset_->First();
  expectAt(1);
  dataset_->GotoBookmark(mark);
  expectAt(111);
  // From 111 only 110 rows lie before the first, so the move stops there and reports -110 instead
  // of -200.
  EXPECT_EQ(dataset_->MoveBy(-200), -110);
  expectAt(1);
  EXPECT_TRUE(dataset_->Bof());
  // The same holds forward: the move stops on row 1000, which stays current while Eof is set.
  dataset_->MoveBy(2000);
  expectAt(1000);
  EXPECT_TRUE(dataset_->Eof());
  dataset_->Close();
  link.SetDataSource(nullptr);
}

TEST_P(KAbstractRODatasetFbTest, BlobFieldsReadThroughBlobStreams) {
  if (!database_) return;
  Exec("create table blobs (id integer not null, t blob sub_type text, b blob sub_type binary)");
  // Each run of 251 bytes takes all the values from 0 to 250, zero bytes included, so a lost,
  // doubled or shifted piece of the megabyte shows up in the comparison.
  std::string mega(1 << 20, '\0');
  for (size_t i = 0; i < mega.size(); ++i)
    mega[i] = static_cast<char>(i * 7 % 251);
  std::string megaText(1 << 20, 'x');
  // Line breaks are spread through the text as well, since these must come back unchanged too.
  for (size_t i = 0; i < megaText.size(); i += 61)
    megaText[i] = '\n';
  // The pairs go from empty through a single zero byte to a megabyte each, so neither a missing
  // length nor a zero byte may end the data early.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"", ""}, {"a", std::string(1, '\0')}, {megaText, mega}};
  for (size_t i = 0; i < values.size(); ++i)
    Exec("insert into blobs values (:ID, :T, :B)", [&](TParams& p) {
      p.ParamByName("ID")->SetAsInteger(static_cast<int32_t>(i));
      p.ParamByName("T")->SetAsMemo(values[i].first);
      p.ParamByName("B")->SetAsBlob(values[i].second);
    });
  Open("select t, b from blobs order by id");
  // The ids were given in the order of the list and the query sorts by them, so the records and
  // the pairs advance together.
  for (const auto& [text, bytes] : values) {
    SCOPED_TRACE(bytes.size());
    // The streams belong to the current record, so they are made anew after each move. The same
    // bytes must also come out of the field itself.
    std::unique_ptr<TStream> t = dataset_->CreateBlobStream(&F("T"), bmRead);
    std::unique_ptr<TStream> b = dataset_->CreateBlobStream(&F("B"), bmRead);
    EXPECT_EQ(ReadAll(*t), text);
    EXPECT_EQ(ReadAll(*b), bytes);
    EXPECT_EQ(F("B").AsString(), bytes);
    dataset_->Next();
  }
  EXPECT_TRUE(dataset_->Eof());
}

// What the README promises about a TField*: a default field lives from Open
// to Close (Refresh keeps it), a field the program made lives on.
TEST_P(KAbstractRODatasetFbTest, DefaultFieldsLastUntilCloseAndTheProgramsOwnStay) {
  if (!database_) return;
  Open("select id, name from mytest order by id");
  ASSERT_TRUE(dataset_->DefaultFields());
  TField* name = dataset_->FieldByName("NAME");
  EXPECT_EQ(name->Owner(), dataset_.get());
  dataset_->Refresh();
  EXPECT_EQ(dataset_->FieldByName("NAME"), name);
  EXPECT_EQ(name->AsString(), "first");
  dataset_->Close();
  EXPECT_EQ(dataset_->FieldCount(), 0);
  EXPECT_EQ(dataset_->FindField("NAME"), nullptr);
  // Changing the SQL text of an open dataset closes it: its fields go too.
  Open("select id, name from mytest order by id");
  dataset_->SetSQLText("select id from mytest order by id");
  EXPECT_FALSE(dataset_->Active());
  EXPECT_EQ(dataset_->FieldCount(), 0);

  // A field made before Open stays the dataset's field, bound at each Open.
  auto* id = TComponent::Create<TIntegerField>(dataset_.get());
  id->SetFieldName("ID");
  id->SetDataSet(dataset_.get());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Open("select id, name from mytest order by id");
    EXPECT_FALSE(dataset_->DefaultFields());
    EXPECT_EQ(dataset_->FieldCount(), 1);
    EXPECT_EQ(dataset_->FieldByName("ID"), id);
    EXPECT_EQ(id->AsInteger(), 1);
    dataset_->Close();
    EXPECT_EQ(dataset_->FindField("ID"), id);
  }
}

// A persistent field binds to a column of its compatibility class: an
// integer of another width, a blob of either kind on either blob column. One
// of another class, or a decimal of other places, is refused by name.
TEST_P(KAbstractRODatasetFbTest, PersistentFieldsBindToColumnsOfTheirClass) {
  if (!database_) return;
  struct TCase {
    const char* Column;
    TField* (*Make)(TComponent* owner);
    const char* Error; // the start of the message; "" for none
  };
  const TCase cases[] = {
      {"ID", [](TComponent* o) -> TField* { return TComponent::Create<TSmallintField>(o); }, ""},
      {"MEMO", [](TComponent* o) -> TField* { return TComponent::Create<TBlobField>(o); }, ""},
      {"BIN", [](TComponent* o) -> TField* { return TComponent::Create<TMemoField>(o); }, ""},
      {"ID", [](TComponent* o) -> TField* { return TComponent::Create<TStringField>(o); },
       "Type mismatch for field 'ID'"},
      {"MEMO", [](TComponent* o) -> TField* { return TComponent::Create<TStringField>(o); },
       "Type mismatch for field 'MEMO'"},
      {"N92",
       [](TComponent* o) -> TField* {
         TField* decimal = TComponent::Create<TBCDField>(o);
         decimal->SetSize(4);
         return decimal;
       },
       "Size mismatch for field 'N92'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Column) + " " + c.Error);
    TTestDataset dataset(nullptr);
    dataset.SetConnection(connection_.get());
    TField* field = c.Make(&dataset);
    field->SetFieldName(c.Column);
    field->SetDataSet(&dataset);
    dataset.SetSQLText(std::string("select ") + c.Column + " from mytest");
    std::string error;
    try {
      dataset.Open();
    } catch (const Exception& e) {
      error = e.Message;
    }
    EXPECT_EQ(error.substr(0, std::strlen(c.Error)), c.Error) << error;
    EXPECT_EQ(dataset.Active(), *c.Error == '\0');
  }
}

TEST_P(KAbstractRODatasetFbTest, BadInputFailsClearlyAndLeavesTheDatasetReopenable) {
  if (!database_) return;
  ExpectMessage(MsgSqlQueryEmpty, [&] { Open(""); });
  EXPECT_FALSE(connection_->Connected()) << "the empty text fails before connecting";
  // Only with splitting on does the text count as two statements, which one dataset cannot open
  // together.
  dataset_->SQL().SetSplitAtSemicolons(true);
  ExpectMessage(MsgMoreThanOneQuery,
                [&] { Open("select 1 from rdb$database; select 2 from rdb$database"); });
  dataset_->SQL().SetSplitAtSemicolons(false);

  // This dataset never gets a connection, so opening it must fail with its own message.
  TTestDataset orphan(nullptr);
  orphan.SetSQLText("select * from mytest");
  ExpectMessage(MsgConnectionNotAssigned, [&] { orphan.Open(); });

  try {
    Open("select * from no_such_table");
    ADD_FAILURE() << "opened a missing table";
  } catch (const EKSQLException& e) {
    EXPECT_NE(e.Message.find("NO_SUCH_TABLE"), std::string::npos) << e.Message;
  }
  // A failed open must leave the dataset closed, and the next open with a good text has to work
  // without any further cleaning up.
  EXPECT_FALSE(dataset_->Active());
  Open("select id from mytest");
  EXPECT_EQ(dataset_->RecordCount(), 3);

  // A read-only dataset refuses edits of its data.
  EXPECT_THROW(dataset_->Edit(), EDatabaseError);

  // Closing the connection closes the dataset; it opens again afterwards.
  connection_->SetConnected(false);
  EXPECT_FALSE(dataset_->Active());
  dataset_->Open();
  // Opening the dataset has connected again by itself; the test does not reopen the connection.
  EXPECT_TRUE(connection_->Connected());
  EXPECT_EQ(dataset_->RecordCount(), 3);
  // A connection component going away leaves the dataset closed and unattached.
  connection_.reset();
  EXPECT_FALSE(dataset_->Active());
  // The dataset must forget the destroyed connection, or it would hold a pointer to freed memory.
  // TearDown later resets the empty connection_ again, which does nothing.
  EXPECT_EQ(dataset_->Connection(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, KAbstractRODatasetFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& paramInfo) {
                           return std::string(ModeName(paramInfo.param));
                         });

} // namespace
} // namespace kelvo
