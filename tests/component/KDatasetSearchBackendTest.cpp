// Searching, sorting, filtering and linking through the query on every
// driver: sorts by one and two fields and back to natural order, the filter
// expression and event, Locate and Lookup, master-detail, and UTF-8 names and
// text in every one of them.
#include "kelvo/component/KDataset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelvo/component/KConnection.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "support/KFbTestComponents.h"
#include "support/KTestBackend.h"

namespace kelvo {
namespace {

class TTestQuery : public TKQuery {
public:
  using TKQuery::RowsRead;
  using TKQuery::TKQuery;
};

class KDatasetSearchBackendTest : public ::testing::TestWithParam<TKBackend> {
protected:
  void SetUp() override {
    database_ = MakeBackendDatabase(GetParam());
    if (!database_) return;
    std::vector<std::string> script = {
        "CREATE TABLE PEOPLE (ID INTEGER NOT NULL PRIMARY KEY, "
        "NAME VARCHAR(20), GRP INTEGER, \"PR\xC3\x89NOM\" VARCHAR(20))",
        "CREATE TABLE MASTER (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(10))",
        "CREATE TABLE DETAIL (ID INTEGER NOT NULL PRIMARY KEY, "
        "MASTER_ID INTEGER, TXT VARCHAR(10))"};
    const char* rows[] = {
        "1, 'bravo', 2, 'Zo\xC3\xAB'",         // Zoë
        "2, 'alpha', 1, '\xC3\x89mile'",       // Émile
        "3, 'caf\xC3\xA9', 2, '\xC3\xA9mile'", // café, émile
        "4, 'delta', 1, 'Anna'",
        "5, 'alpha', 2, 'Bob'",
        "6, '\xC3\x84rger', 3, '\xC3\x84nne'", // Ärger, Änne
    };
    for (const char* row : rows)
      script.push_back(std::string("INSERT INTO PEOPLE VALUES (") + row + ")");
    for (const char* row : {"1, 'm1'", "2, 'm2'", "3, 'm3'"})
      script.push_back(std::string("INSERT INTO MASTER VALUES (") + row + ")");
    for (const char* row : {"10, 1, 'a'", "11, 2, 'b'", "12, 1, 'c'", "13, 2, 'd'", "14, 1, 'e'"})
      script.push_back(std::string("INSERT INTO DETAIL VALUES (") + row + ")");
    database_->Execute(script);
    connection_ = database_->MakeConnectionComponent();
    query_ = MakeQuery("select id, name, grp from people");
  }

  void TearDown() override {
    query_.reset();
    connection_.reset();
  }

  std::unique_ptr<TTestQuery> MakeQuery(const std::string& sql) {
    auto query = std::make_unique<TTestQuery>(nullptr);
    query->SetConnection(connection_.get());
    query->SetSQLText(sql);
    return query;
  }

  // The first field of every visible row, in order; the current row is kept.
  static std::string Column(TDataSet& dataSet, const std::string& field = "ID") {
    return ColumnText(dataSet, field);
  }
  std::string Ids() { return Column(*query_); }

  std::unique_ptr<TKBackendDatabase> database_;
  std::unique_ptr<TKConnection> connection_;
  std::unique_ptr<TTestQuery> query_;
};

template <class Body> void ExpectMessage(const std::string& message, Body body) {
  try {
    body();
    ADD_FAILURE() << "no error, expected: " << message;
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, message);
  }
}

TEST_P(KDatasetSearchBackendTest, SortsByOneAndTwoFieldsBothWaysAndBackToNaturalOrder) {
  if (!database_) return;
  query_->Open();
  struct Case {
    const char* SortedFields;
    const char* Ids;
    TKSortType Type;
    const char* IndexFieldNames;
  };
  const Case cases[] = {
      {"NAME", "2,5,6,1,3,4", stAscending, "NAME Asc"},
      {"NAME DESC", "4,3,1,6,2,5", stDescending, "NAME Desc"},
      {"GRP,ID", "2,4,1,3,5,6", stAscending, "GRP Asc,ID Asc"},
      {"GRP DESC;ID DESC", "6,5,3,1,4,2", stDescending, "GRP Desc;ID Desc"},
      {"GRP ASC, NAME DESC", "4,2,3,1,5,6", stIgnored, "GRP ASC, NAME DESC"},
      {"", "1,2,3,4,5,6", stAscending, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.SortedFields);
    query_->SetSortedFields(c.SortedFields);
    EXPECT_EQ(Ids(), c.Ids);
    EXPECT_EQ(query_->SortType(), c.Type);
    EXPECT_EQ(query_->IndexFieldNames(), c.IndexFieldNames);
  }
  query_->SetIndexFieldNames("[NAME]");
  EXPECT_EQ(Ids(), "2,5,6,1,3,4");
  query_->SetSortType(stDescending);
  EXPECT_EQ(query_->IndexFieldNames(), "NAME Desc");
  EXPECT_EQ(Ids(), "4,3,1,6,2,5");

  // A new row lands in its sorted place and stays the current one.
  query_->SetSortedFields("NAME");
  ASSERT_TRUE(query_->Locate("ID", TPlatformVariant::Integer(4), 0));
  query_->Append();
  query_->FieldByName("ID")->SetAsInteger(7);
  query_->FieldByName("NAME")->SetAsString("charlie");
  query_->Post();
  EXPECT_EQ(query_->FieldByName("ID")->AsInteger(), 7);
  EXPECT_EQ(query_->RecNo(), 6);
  EXPECT_EQ(Ids(), "2,5,6,1,3,7,4");
  EXPECT_EQ(query_->FieldByName("ID")->AsInteger(), 7);
  query_->SetSortedFields("");
  EXPECT_EQ(Ids(), "1,2,3,4,5,6,7");
}

TEST_P(KDatasetSearchBackendTest, FiltersWithTheExpressionAndTheEvent) {
  if (!database_) return;
  query_->Open();
  query_->SetFilter("GRP = 2 AND NAME <> 'bravo'");
  EXPECT_EQ(Ids(), "1,2,3,4,5,6") << "not filtered yet";
  query_->SetFiltered(true);
  EXPECT_EQ(Ids(), "3,5");
  EXPECT_EQ(query_->RecordCount(), 2);

  int calls = 0;
  query_->OnFilterRecord = [&](TDataSet* dataSet, bool& accept) {
    ++calls;
    accept = dataSet->FieldByName("ID")->AsInteger() != 5;
  };
  query_->SetFilter("");
  query_->Close();
  query_->Open();
  EXPECT_EQ(Ids(), "1,2,3,4,6") << "the event alone";
  EXPECT_GT(calls, 0);
  query_->SetFilter("GRP < 3");
  EXPECT_EQ(Ids(), "1,2,3,4") << "the event and the expression both decide";
  query_->OnFilterRecord = nullptr;
  query_->SetFiltered(false);
  EXPECT_EQ(Ids(), "1,2,3,4,5,6");

  EXPECT_TRUE(query_->FindFirst());
  EXPECT_EQ(query_->FieldByName("ID")->AsInteger(), 1);
  EXPECT_TRUE(query_->FindNext());
  EXPECT_EQ(query_->FieldByName("ID")->AsInteger(), 2);
  EXPECT_TRUE(query_->FindLast());
  EXPECT_EQ(query_->FieldByName("ID")->AsInteger(), 5);
  EXPECT_TRUE(query_->FindPrior());
  EXPECT_EQ(query_->FieldByName("ID")->AsInteger(), 4);
  EXPECT_FALSE(query_->Filtered());
}

TEST_P(KDatasetSearchBackendTest, AFilterThatDoesNotParseNeverShowsEveryRow) {
  if (!database_) return;
  query_->Open();
  query_->SetFilter("GRP = 1");
  query_->SetFiltered(true);
  EXPECT_EQ(Ids(), "2,4");
  EXPECT_THROW(query_->SetFilter("GRP = = 1"), TKParseError);
  EXPECT_EQ(query_->Filter(), "GRP = = 1");
  EXPECT_EQ(Ids(), "2,4") << "the rows of the last filter that parsed";
  query_->Close();
  EXPECT_THROW(query_->Open(), TKParseError) << "no row passes a filter that does not parse";
  EXPECT_FALSE(query_->Active());
  query_->SetFiltered(false);
  EXPECT_THROW(query_->SetFiltered(true), TKParseError);
  EXPECT_FALSE(query_->Filtered());
  query_->Open();
  EXPECT_EQ(Ids(), "1,2,3,4,5,6");
  query_->SetFilter("GRP = 3");
  query_->SetFiltered(true);
  EXPECT_EQ(Ids(), "6");
}

TEST_P(KDatasetSearchBackendTest, LocatesAndLooksUpReadingFurtherRowsAsNeeded) {
  if (!database_) return;
  query_->Open();
  EXPECT_EQ(query_->RowsRead(), 1);
  EXPECT_TRUE(query_->Locate("NAME", TPlatformVariant::String("DELTA"), loCaseInsensitive));
  EXPECT_EQ(query_->FieldByName("ID")->AsInteger(), 4);
  EXPECT_EQ(query_->RowsRead(), 4) << "reads only as far as the row found";
  EXPECT_FALSE(query_->Locate("NAME", TPlatformVariant::String("DELTA"), 0));
  EXPECT_EQ(query_->FieldByName("ID")->AsInteger(), 4) << "a failed Locate does not move";
  EXPECT_EQ(query_->RowsRead(), 6);
  EXPECT_TRUE(query_->Locate("NAME", TPlatformVariant::String("alp"), loPartialKey));
  EXPECT_EQ(query_->FieldByName("ID")->AsInteger(), 2);
  EXPECT_TRUE(query_->Locate(
      "NAME;GRP", VarArrayOf({TPlatformVariant::String("alpha"), TPlatformVariant::Integer(2)}),
      0));
  EXPECT_EQ(query_->FieldByName("ID")->AsInteger(), 5);
  EXPECT_TRUE(query_->Found());
  ExpectMessage(MsgIncorrectSearchFieldsNumber,
                [&] { query_->Locate("NAME,GRP", TPlatformVariant::String("alpha"), 0); });

  EXPECT_EQ(query_->Lookup("ID", TPlatformVariant::Integer(3), "NAME").AsString(), "caf\xC3\xA9");
  const TPlatformVariant both = query_->Lookup("ID", TPlatformVariant::Integer(6), "NAME;GRP");
  ASSERT_TRUE(VarIsArray(both));
  EXPECT_EQ(VarArrayGet(both, 1).AsInteger(), 3);
  EXPECT_TRUE(VarIsNull(query_->Lookup("ID", TPlatformVariant::Integer(99), "NAME")));
  EXPECT_EQ(query_->FieldByName("ID")->AsInteger(), 5) << "Lookup does not move";
}

TEST_P(KDatasetSearchBackendTest, ADetailFollowsItsMasterAndFillsTheLinkOfANewRow) {
  if (!database_) return;
  std::unique_ptr<TTestQuery> master = MakeQuery("select * from master");
  TDataSource masterSource(nullptr);
  masterSource.SetDataSet(master.get());
  std::unique_ptr<TTestQuery> detail = MakeQuery("select * from detail");
  detail->SetMasterSource(&masterSource);
  detail->SetMasterFields("ID");
  detail->SetLinkedFields("MASTER_ID");
  int masterIdAtNewRecord = -1;
  detail->OnNewRecord = [&](TDataSet* dataSet) {
    masterIdAtNewRecord = dataSet->FieldByName("MASTER_ID")->AsInteger();
  };
  master->Open();
  detail->Open();
  EXPECT_EQ(Column(*detail), "10,12,14");
  master->Next();
  EXPECT_EQ(Column(*detail), "11,13");
  master->Next();
  EXPECT_EQ(Column(*detail), "");
  detail->Append();
  EXPECT_EQ(masterIdAtNewRecord, 3);
  detail->FieldByName("ID")->SetAsInteger(15);
  detail->FieldByName("TXT")->SetAsString("new");
  detail->Post();
  EXPECT_EQ(Column(*detail), "15");
  master->First();
  EXPECT_EQ(Column(*detail), "10,12,14");
  detail->SetMasterSource(nullptr);
  EXPECT_EQ(Column(*detail), "10,11,12,13,14,15");
  detail.reset();
  master.reset();
}

TEST_P(KDatasetSearchBackendTest, AParameterSourceReopensTheQueryWhenItMoves) {
  if (!database_) return;
  std::unique_ptr<TTestQuery> master = MakeQuery("select * from master");
  TDataSource masterSource(nullptr);
  masterSource.SetDataSet(master.get());
  std::unique_ptr<TTestQuery> detail = MakeQuery("select id from detail where master_id = :ID");
  detail->SetDataSource(&masterSource);
  master->Open();
  detail->Open();
  EXPECT_EQ(Column(*detail), "10,12,14");
  master->Next();
  EXPECT_EQ(Column(*detail), "11,13");
  TDataSource detailSource(nullptr);
  detailSource.SetDataSet(detail.get());
  ExpectMessage(MsgCircularLink, [&] { master->SetDataSource(&detailSource); });
  ExpectMessage(MsgCircularLink, [&] { master->SetMasterSource(&detailSource); });
  ExpectMessage(MsgCircularLink, [&] { detail->SetMasterSource(&detailSource); });
  EXPECT_EQ(master->DataSource(), nullptr);
  detail.reset();
  master.reset();
}

TEST_P(KDatasetSearchBackendTest, DeletedRowsShowOnlyWhenAskedFor) {
  if (!database_) return;
  query_->SetCachedUpdates(true);
  query_->Open();
  query_->Last();
  query_->Delete();
  EXPECT_EQ(query_->FieldByName("ID")->AsInteger(), 5) << "the previous row becomes current";
  EXPECT_EQ(Ids(), "1,2,3,4,5");
  query_->SetShowRecordTypes(UpdateStatusBit(usDeleted));
  EXPECT_EQ(Ids(), "6");
  EXPECT_EQ(query_->UpdateStatus(), usDeleted);
  query_->SetShowRecordTypes(UpdateStatusBit(usUnmodified) | UpdateStatusBit(usDeleted));
  EXPECT_EQ(Ids(), "1,2,3,4,5,6");
  query_->CancelUpdates(); // a new update mode would drop the pending delete: it refuses to
  query_->SetUpdateMode(umUpdateAll);
  EXPECT_FALSE(query_->Active()) << "a new update mode needs a new statement";
}

// Names and text in UTF-8 through filters, field lists,
// LIKE, case-insensitive Locate and the expression's text functions.
TEST_P(KDatasetSearchBackendTest, Utf8NamesAndTextWorkEverywhere) {
  if (!database_) return;
  query_ = MakeQuery("select * from people");
  query_->Open();
  struct Case {
    const char* What;
    const char* Filter;
    const char* Ids;
  };
  const Case filters[] = {
      {"LIKE with ?", "NAME LIKE 'caf?'", "3"},
      {"LIKE with *", "NAME LIKE '*\xC3\xA9'", "3"},
      {"UPPER", "UPPER(NAME) = 'CAF\xC3\x89'", "3"},
      {"LOWER", "LOWER(NAME) = '\xC3\xA4rger'", "6"},
      {"SUBSTR counts characters", "SUBSTR(NAME, 4, 1) = '\xC3\xA9'", "3"},
      {"a field named in UTF-8", "PR\xC3\x89NOM = '\xC3\x89mile'", "2"},
      {"UTF-8 field and UPPER", "UPPER(PR\xC3\x89NOM) = '\xC3\x89MILE'", "2,3"},
  };
  query_->SetFiltered(true);
  for (const Case& c : filters) {
    SCOPED_TRACE(c.What);
    query_->SetFilter(c.Filter);
    EXPECT_EQ(Ids(), c.Ids);
  }
  query_->SetFiltered(false);

  struct LocateCase {
    const char* What;
    const char* Fields;
    const char* Value;
    TLocateOptions Options;
    int Id; // 0: not found
  };
  const LocateCase locates[] = {
      {"case-insensitive", "NAME", "CAF\xC3\x89", loCaseInsensitive, 3},
      {"case-sensitive", "NAME", "CAF\xC3\x89", 0, 0},
      {"partial, case-insensitive", "NAME", "\xC3\xA4r", loCaseInsensitive | loPartialKey, 6},
      {"UTF-8 field name", "PR\xC3\x89NOM", "\xC3\xA9mile", 0, 3},
      {"UTF-8 field, case-insensitive", "PR\xC3\x89NOM", "\xC3\x89MILE", loCaseInsensitive, 2},
      {"quoted UTF-8 field", "\"PR\xC3\x89NOM\"", "Zo\xC3\xAB", 0, 1},
  };
  for (const LocateCase& c : locates) {
    SCOPED_TRACE(c.What);
    query_->First();
    EXPECT_EQ(query_->Locate(c.Fields, TPlatformVariant::String(c.Value), c.Options), c.Id != 0);
    if (c.Id != 0) {
      EXPECT_EQ(query_->FieldByName("ID")->AsInteger(), c.Id);
    }
  }

  query_->SetSortedFields("PR\xC3\x89NOM DESC");
  EXPECT_EQ(Ids(), "1,2,3,5,6,4") << "a UTF-8 name in the sort list; the text by the collation";
  query_->SetSortedFields("");

  // A parameter named in UTF-8, written twice in two spellings, on a dataset
  // whose connection (and so its driver's tokenizer) is in use.
  query_->Close();
  query_->SetSQLText("select ID from people where ID = :N\xC3\x84ME or ID = :n\xC3\xA4me + 10");
  ASSERT_EQ(query_->Params().Count(), 1);
  query_->Params().ParamByName("N\xC3\x84ME")->SetAsInteger(3);
  query_->Open();
  EXPECT_EQ(Ids(), "3");
}

INSTANTIATE_TEST_SUITE_P(Backends, KDatasetSearchBackendTest, ::testing::ValuesIn(AllBackends()),
                         BackendParamName);

} // namespace
} // namespace kelvo
