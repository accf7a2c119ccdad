// The query dataset against a schema like a real application's (see
// support/KFbTestSchema.h): every table, view and selectable procedure opens;
// edits of its tables are written exactly, as a second connection reads them;
// ARRAY columns show their elements as read-only text and stay as they were when another
// column of their row is written, through the driver, its cached result set
// and the query.
#include "kelvo/component/KDataset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelvo/component/KConnection.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcCachedResultSet.h"
#include "support/KFbTestComponents.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSchema.h"

namespace kelvo {
namespace {

const std::vector<int32_t> Sizes = {36, 38, 40, 42};

class KShopSchemaFbTest : public ::testing::TestWithParam<TKFbMode> {
protected:
  void SetUp() override {
    database_ = MakeTestDatabase(GetParam(), "DEFAULT CHARACTER SET UTF8");
    if (!database_) return;
    CreateShopSchema(*database_);
    connection_ = MakeConnectionComponent(*database_);
  }

  std::unique_ptr<TKQuery> Query(const std::string& sql) {
    auto query = std::make_unique<TKQuery>(nullptr);
    query->SetConnection(connection_.get());
    query->SetSQLText(sql);
    query->Open();
    return query;
  }

  // What a second connection reads: the columns of each row as text,
  // "|" between columns and "; " between rows, NULL as "<null>".
  std::string Read(const std::string& sql) const {
    KPtr<IKConnection> other = database_->Connect();
    other->Open();
    KPtr<IKResultSet> rows = other->CreateStatement()->ExecuteQuery(sql);
    const int32_t count = rows->GetMetadata()->GetColumnCount();
    std::string text;
    while (rows->Next()) {
      if (!text.empty()) text += "; ";
      for (int32_t c = 1; c <= count; ++c) {
        const std::string value = rows->GetString(c);
        text += (c > 1 ? "|" : "") + (rows->WasNull() ? std::string("<null>") : value);
      }
    }
    rows->Close();
    other->Close();
    return text;
  }

  std::vector<int32_t> ReadSizes(int64_t product) const {
    KPtr<IKConnection> other = database_->Connect();
    other->Open();
    std::vector<int32_t> values = LoadIntegerArray(*other, "PRODUCT", "SIZES", "ID", product);
    other->Close();
    return values;
  }

  std::unique_ptr<TKTestDatabase> database_;
  std::unique_ptr<TKConnection> connection_;
};

TEST_P(KShopSchemaFbTest, EveryTableViewAndSelectableProcedureOpensThroughAQuery) {
  if (!database_) return;
  std::vector<std::string> sources = ShopTables();
  sources.insert(sources.end(), ShopViews().begin(), ShopViews().end());
  sources.emplace_back("CUSTOMER_ORDERS(1)");
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    std::unique_ptr<TKQuery> query = Query("select * from " + source);
    EXPECT_GT(query->RecordCount(), 0);
    EXPECT_EQ(query->FieldCount(), query->FieldDefs().Count()) << "every column has its field";
    for (query->First(); !query->Eof(); query->Next())
      for (TField* field : query->Fields())
        EXPECT_NO_THROW(field->DisplayText()) << field->FieldName();
  }

  std::unique_ptr<TKQuery> products = Query("select * from product order by id");
  TField& sizes = *products->FieldByName("SIZES");
  EXPECT_EQ(sizes.DataType(), ftString);
  EXPECT_TRUE(sizes.ReadOnly());
  EXPECT_FALSE(sizes.CanModify());
  EXPECT_EQ(sizes.AsString(), "{36, 38, 40, 42}");
  EXPECT_TRUE(products->FieldByName("TAGS")->IsNull());
  EXPECT_TRUE(products->FieldByName("TAGS")->ReadOnly());
  EXPECT_TRUE(products->FieldByName("SHELF")->IsNull());
  products->Next();
  EXPECT_TRUE(sizes.IsNull());
  // Two dimensions, [0:1] and [1:3], the last one running fastest.
  EXPECT_EQ(products->FieldByName("SHELF")->AsString(), "{{1, 2, 3}, {4, 5, 6}}");
  EXPECT_TRUE(products->FieldByName("SHELF")->ReadOnly());

  std::unique_ptr<TKQuery> summary = Query("select * from order_summary");
  EXPECT_EQ(summary->FieldByName("CUSTOMER_NAME")->AsString(), "Ana M\xC3\xBCller");
  EXPECT_EQ(summary->FieldByName("LINES")->AsInteger(), 2);
  EXPECT_EQ(summary->FieldByName("TOTAL")->AsString(), "57.9800");
}

TEST_P(KShopSchemaFbTest, EditsOfItsTablesAreWrittenExactly) {
  if (!database_) return;
  const std::string customers =
      "select id, name, email, cast(active as varchar(5)), cast(created as varchar(30)), "
      "cast(notes as varchar(100)), cast(balance as varchar(30)), label from customer order by id";
  {
    std::unique_ptr<TKQuery> query = Query("select * from customer order by id");
    query->Edit();
    query->FieldByName("NAME")->SetAsString("Ana \xF0\x9F\x98\x80 \xC3\x91");
    query->FieldByName("BALANCE")->SetAsString("98765432109876.5432");
    query->FieldByName("ACTIVE")->SetAsBoolean(false);
    query->FieldByName("NOTES")->SetAsString("line 1\nline 2 \xE2\x82\xAC");
    query->Post();
    query->Append();
    query->FieldByName("ID")->SetAsInteger(3);
    query->FieldByName("NAME")->SetAsString("Zo\xC3\xAB");
    query->FieldByName("EMAIL")->SetAsString("zoe@example.com");
    query->FieldByName("ACTIVE")->SetAsBoolean(true);
    query->FieldByName("CREATED")->SetAsString("2025-06-30 08:00:00");
    query->FieldByName("BALANCE")->SetAsString("0.0001");
    query->Post();
    ASSERT_TRUE(query->Locate("ID", TPlatformVariant::Integer(2), 0));
    query->Delete();
  }
  EXPECT_EQ(Read(customers),
            "1|Ana \xF0\x9F\x98\x80 \xC3\x91|ana@example.com|FALSE|2024-01-15 09:30:00.1234|"
            "line 1\nline 2 \xE2\x82\xAC|98765432109876.5432|"
            "Ana \xF0\x9F\x98\x80 \xC3\x91 <ana@example.com>; "
            "3|Zo\xC3\xAB|zoe@example.com|TRUE|2025-06-30 08:00:00.0000|<null>|0.0001|"
            "Zo\xC3\xAB <zoe@example.com>");

  {
    std::unique_ptr<TKQuery> query = Query("select * from product order by id");
    query->Edit();
    query->FieldByName("PRICE")->SetAsString("0.0001");
    query->FieldByName("STOCK")->SetAsInteger(7);
    query->Post();
    query->Append();
    query->FieldByName("ID")->SetAsInteger(3);
    query->FieldByName("CODE")->SetAsString("P-003");
    query->FieldByName("TITLE")->SetAsString("Saucer \xE2\x9C\x93");
    query->FieldByName("PRICE")->SetAsString("1.25");
    query->FieldByName("STOCK")->SetAsInteger(5);
    query->Post();
  }
  EXPECT_EQ(Read("select id, code, title, cast(price as varchar(30)), stock from product "
                 "order by id"),
            "1|P-001|Teapot \xE2\x98\x95|0.0001|7; 2|P-002|Cup|4.5000|96; "
            "3|P-003|Saucer \xE2\x9C\x93|1.2500|5");
  EXPECT_EQ(ReadSizes(1), Sizes) << "the array stays as it was";
  // The product trigger wrote the log: two inserts, two updates from the
  // order lines, two storing the arrays, and the two edits above.
  EXPECT_EQ(Read("select action, key_value from audit_log order by id"),
            "I|1; I|2; U|1; U|2; U|1; U|2; U|1; I|3");

  {
    std::unique_ptr<TKQuery> query = Query("select * from order_line order by order_id, line_no");
    ASSERT_TRUE(query->Locate("LINE_NO", TPlatformVariant::Integer(2), 0));
    query->Edit();
    query->FieldByName("QUANTITY")->SetAsInteger(3);
    query->Post();
    query->Append();
    query->FieldByName("ORDER_ID")->SetAsInteger(1);
    query->FieldByName("LINE_NO")->SetAsInteger(3);
    query->FieldByName("PRODUCT_ID")->SetAsInteger(3);
    query->FieldByName("QUANTITY")->SetAsInteger(5);
    query->FieldByName("UNIT_PRICE")->SetAsString("1.2345");
    query->Post();
    ASSERT_TRUE(query->Locate("LINE_NO", TPlatformVariant::Integer(1), 0));
    query->Delete();
    // The trigger refuses a line beyond the stock; nothing is written.
    query->Append();
    query->FieldByName("ORDER_ID")->SetAsInteger(1);
    query->FieldByName("LINE_NO")->SetAsInteger(4);
    query->FieldByName("PRODUCT_ID")->SetAsInteger(3);
    query->FieldByName("QUANTITY")->SetAsInteger(1);
    query->FieldByName("UNIT_PRICE")->SetAsString("1");
    EXPECT_THROW(query->Post(), Exception);
    query->Cancel();
  }
  EXPECT_EQ(Read("select order_id, line_no, product_id, quantity, cast(unit_price as "
                 "varchar(30)), cast(amount as varchar(30)) from order_line order by line_no"),
            "1|2|2|3|4.5000|13.5000; 1|3|3|5|1.2345|6.1725");
  EXPECT_EQ(Read("select id, stock from product order by id"), "1|7; 2|96; 3|0");
  EXPECT_EQ(Read("select cast(total as varchar(30)) from orders"), "64.1525");

  {
    std::unique_ptr<TKQuery> query = Query("select * from orders order by id");
    query->Edit();
    query->FieldByName("STATUS")->SetAsInteger(3);
    query->Post();
    query->Append();
    query->FieldByName("ID")->SetAsInteger(2);
    query->FieldByName("CUSTOMER_ID")->SetAsInteger(3);
    query->FieldByName("ORDERED_AT")->SetAsString("2025-07-01 12:00:00");
    query->FieldByName("STATUS")->SetAsInteger(0);
    query->FieldByName("TOTAL")->SetAsString("0");
    query->Post();
    query->First();
    query->Delete(); // its lines go with it
  }
  EXPECT_EQ(Read("select id, customer_id, cast(ordered_at as varchar(30)), status from orders"),
            "2|3|2025-07-01 12:00:00.0000|0");
  EXPECT_EQ(Read("select count(*) from order_line"), "0");
}

TEST_P(KShopSchemaFbTest, ArrayColumnsAreReadOnlyTextAndStayAsTheyWereWhenTheirRowIsWritten) {
  if (!database_) return;
  connection_->Connect();
  const KPtr<IKConnection>& dbc = connection_->DbcConnection();

  // The driver's own result set: the elements as text, a read-only column.
  KPtr<IKResultSet> native =
      dbc->CreateStatement()->ExecuteQuery("select id, sizes, tags from product order by id");
  ASSERT_TRUE(native->Next());
  EXPECT_EQ(native->GetString(2), "{36, 38, 40, 42}");
  EXPECT_FALSE(native->WasNull());
  EXPECT_TRUE(native->IsNull(3));
  EXPECT_EQ(native->GetMetadata()->GetColumnType(2), stString);
  EXPECT_TRUE(native->GetMetadata()->IsReadOnly(2));
  EXPECT_FALSE(native->GetMetadata()->IsWritable(2));
  native->Close();

  // Its cached, updatable result set, writing every column and finding the
  // row by every column: the arrays are in neither list.
  auto settings = std::make_unique<TStringList>();
  settings->SetValue("update", "all");
  settings->SetValue("where", "all");
  KPtr<IKPreparedStatement> statement =
      dbc->PrepareStatementWithSettings("select * from product where id = 1", settings.get());
  statement->SetResultSetType(ckScrollable);
  statement->SetResultSetConcurrency(caUpdatable);
  KPtr<IKResultSet> cached = statement->RunPreparedQuery();
  ASSERT_TRUE(dynamic_cast<TKCachedResultSet*>(cached.get()));
  ASSERT_TRUE(cached->Next());
  EXPECT_EQ(cached->GetStringByName("SIZES"), "{36, 38, 40, 42}");
  cached->UpdateIntByName("STOCK", 9);
  cached->UpdateRow();
  cached->Close();
  EXPECT_EQ(Read("select stock from product where id = 1"), "9");
  EXPECT_EQ(ReadSizes(1), Sizes);

  // The query, in the same modes: an edit of another column, an insert and
  // a delete leave the arrays alone.
  auto query = std::make_unique<TKQuery>(nullptr);
  query->SetConnection(connection_.get());
  query->SetUpdateMode(umUpdateAll);
  query->SetWhereMode(wmWhereAll);
  query->SetSQLText("select * from product order by id");
  query->Open();
  EXPECT_THROW(query->FieldByName("SIZES")->SetAsString("{1, 2}"), EDatabaseError);
  query->Edit();
  query->FieldByName("TITLE")->SetAsString("Teapot, large");
  query->Post();
  EXPECT_EQ(query->FieldByName("SIZES")->AsString(), "{36, 38, 40, 42}");
  query->Append();
  query->FieldByName("ID")->SetAsInteger(4);
  query->FieldByName("CODE")->SetAsString("P-004");
  query->FieldByName("TITLE")->SetAsString("Lid");
  query->FieldByName("PRICE")->SetAsString("2");
  query->FieldByName("STOCK")->SetAsInteger(1);
  query->Post();
  query->Delete();
  query->Close();
  EXPECT_EQ(Read("select id, title from product order by id"), "1|Teapot, large; 2|Cup");
  EXPECT_EQ(ReadSizes(1), Sizes);
  EXPECT_EQ(ReadSizes(2), std::vector<int32_t>{});
}

INSTANTIATE_TEST_SUITE_P(Modes, KShopSchemaFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& paramInfo) {
                           return std::string(ModeName(paramInfo.param));
                         });

} // namespace
} // namespace kelvo
