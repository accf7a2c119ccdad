// The dataset utilities' comparisons over a real Firebird result: search
// values against the current row, values read from a row, and master-detail
// matching.
#include "kelvo/component/KDatasetUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo/component/KAbstractRODataset.h"
#include "kelvo/component/KConnection.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo {
namespace {

// Builds a search value through the variant manager, as text even where the column is a number.
TKVariant Str(const std::string& text) {
  TKVariant value;
  DefaultVariantManager().SetAsString(value, text);
  return value;
}

TKVariant Num(long double number) {
  TKVariant value;
  DefaultVariantManager().SetAsFloat(value, number);
  return value;
}

class KDatasetUtilsFbTest : public ::testing::TestWithParam<TKFbMode> {
protected:
  // Fills the table through a low-level connection and opens the dataset over it. Row 1 has a
  // value in each column and row 2 only its ID, for the comparisons with null. Without a database
  // dataset_ stays null and the tests return early.
  void SetUp() override {
    database_ = MakeTestDatabase(GetParam());
    if (!database_) return;
    KPtr<IKConnection> setup = database_->Connect();
    setup->Open();
    ExecuteSql(*setup, "CREATE TABLE S (ID INTEGER NOT NULL, F DOUBLE PRECISION, "
                       "T VARCHAR(10), N NUMERIC(18,4))");
    setup->Commit();
    ExecuteSql(*setup, "INSERT INTO S VALUES (1, 0.1, 'ABC', 12345678901234.5678)");
    ExecuteSql(*setup, "INSERT INTO S VALUES (2, NULL, NULL, NULL)");
    setup->Commit();
    setup->Close();
    connection_ = std::make_unique<TKConnection>(nullptr);
    connection_->SetProtocol("firebird-2.0");
    connection_->SetDatabase(database_->DatabaseName());
    connection_->SetUser("SYSDBA");
    if (GetParam() == TKFbMode::Server) connection_->SetPassword(ServerPassword());
    dataset_ = std::make_unique<TKAbstractRODataset>(nullptr);
    dataset_->SetConnection(connection_.get());
    // The order by ID makes the row number passed to OnRow equal to the row's ID.
    dataset_->SetSQLText("select id, f, t, n from s order by id");
    dataset_->Open();
  }

  // The dataset points to the connection, so it is released before it.
  void TearDown() override {
    dataset_.reset();
    connection_.reset();
  }

  // Moves the result set directly and returns that same object, not a copy of the row. A later
  // call therefore also moves the row that an earlier caller still holds.
  IKResultSet& OnRow(int row) {
    IKResultSet& result = *dataset_->QueryResult();
    dataset_->RecordCount();
    EXPECT_TRUE(result.MoveToRow(row));
    return result;
  }

  // Follows the two steps a search takes: the values are first normalized for the fields and then
  // compared with the row. Both steps must get the same options. The values are taken by copy, so
  // the tables of cases stay as they are.
  bool Matches(const char* fieldNames, std::vector<TKVariant> values, bool caseInsensitive,
               bool partialKey, int row = 1) {
    std::vector<TField*> fields;
    dataset_->GetFieldList(fields, fieldNames);
    IKResultSet& result = OnRow(row);
    NormalizeSearchValues(fields, values, result, caseInsensitive, partialKey);
    return RowMatchesValues(fields, values, result, caseInsensitive, partialKey);
  }

  std::unique_ptr<TKTestDatabase> database_;
  std::unique_ptr<TKConnection> connection_;
  std::unique_ptr<TKAbstractRODataset> dataset_;
};

TEST_P(KDatasetUtilsFbTest, SearchValuesMatchTheRowByTypeCaseAndPrefix) {
  if (!database_) return;
  struct Case {
    const char* Fields;
    std::vector<TKVariant> Values;
    bool CaseInsensitive, Partial, Expected;
  };
  // Numbers in a floating column match within a tolerance: against 0.1, a difference of 0.000001
  // passes and one of 0.0001 does not. Text is converted for numeric columns, so "0.1" and "1"
  // match. With several fields all must match, so ID 2 fails although the text fits. The last
  // value has 18 digits, more than a double can hold exactly.
  const Case cases[] = {
      {"F", {Num(0.100001L)}, false, false, true},
      {"F", {Num(0.1001L)}, false, false, false},
      {"F", {Str("0.1")}, false, false, true},
      {"T", {Str("ab")}, true, true, true},
      {"T", {Str("ab")}, false, true, false},
      {"T", {Str("abc")}, true, false, true},
      {"T", {Str("AB")}, false, false, false},
      {"ID;T", {Str("1"), Str("ABC")}, false, false, true},
      {"ID;T", {Num(2), Str("ABC")}, false, false, false},
      {"T", {NullValue}, false, false, false},
      {"N", {Str("12345678901234.5678")}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Fields);
    EXPECT_EQ(Matches(c.Fields, c.Values, c.CaseInsensitive, c.Partial), c.Expected);
  }
  // A null search value matches a null column only.
  EXPECT_TRUE(Matches("F;T", {NullValue, NullValue}, false, false, 2));
  // Row 2 holds null in T, and a text value does not match it.
  EXPECT_FALSE(Matches("T", {Str("ABC")}, false, false, 2));
}

TEST_P(KDatasetUtilsFbTest, ValuesComeFromTheRowWithTheirKinds) {
  if (!database_) return;
  std::vector<TField*> fields;
  dataset_->GetFieldList(fields, "ID;F;T;N");
  const std::vector<TKVariant> first = ValuesFromResult(fields, OnRow(1));
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0].Kind, vkInteger);
  EXPECT_EQ(first[0].IntegerValue, 1);
  EXPECT_EQ(first[1].Kind, vkFloat);
  EXPECT_EQ(first[2].Kind, vkString);
  EXPECT_EQ(first[2].StringValue, "ABC");
  EXPECT_EQ(first[3].Kind, vkFloat);
  const std::vector<TKVariant> second = ValuesFromResult(fields, OnRow(2));
  for (size_t i = 1; i < second.size(); ++i)
    EXPECT_EQ(second[i].Kind, vkNull) << i;

  // The master is a second dataset over the same table, on row 1.
  TKAbstractRODataset master(nullptr);
  master.SetConnection(connection_.get());
  master.SetSQLText("select id, t, n from s where id = 1");
  master.Open();
  IKResultSet& detailRow = OnRow(1);
  EXPECT_TRUE(
      DetailMatchesMaster(*dataset_->FieldByName("ID"), detailRow, *master.FieldByName("ID")));
  EXPECT_TRUE(
      DetailMatchesMaster(*dataset_->FieldByName("T"), detailRow, *master.FieldByName("T")));
  EXPECT_TRUE(
      DetailMatchesMaster(*dataset_->FieldByName("N"), detailRow, *master.FieldByName("N")));
  EXPECT_FALSE(
      DetailMatchesMaster(*dataset_->FieldByName("ID"), OnRow(2), *master.FieldByName("ID")));
}

INSTANTIATE_TEST_SUITE_P(Modes, KDatasetUtilsFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& paramInfo) {
                           return std::string(ModeName(paramInfo.param));
                         });

} // namespace
} // namespace kelvo
