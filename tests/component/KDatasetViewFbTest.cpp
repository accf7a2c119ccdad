// What a query holds and shows while its view changes, against a real
// Firebird: a typed change is posted (or, when the post is refused, kept with
// the old property) before a property that re-reads the rows is set;
// searching and a failing filter event lose no row; master-detail links on
// floating, decimal and wide integer keys; sort specifications naming fields
// such as ASCENT and DESCRIPTION; text sorted and matched by Unicode's rules.
#include "kelvo/component/KDataset.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "kelvo/component/KConnection.h"
#include "kelvo/core/KExceptions.h"
#include "support/KFbTestComponents.h"
#include "support/KFbTestDatabase.h"

namespace kelvo {
namespace {

class KDatasetViewFbTest : public ::testing::TestWithParam<TKFbMode> {
protected:
  void SetUp() override {
    database_ = MakeTestDatabase(GetParam(), "DEFAULT CHARACTER SET UTF8");
    if (!database_) return;
    ExecuteScript(
        *database_,
        {"CREATE DOMAIN D_METRES AS INTEGER CHECK (VALUE >= 0)",
         "CREATE TABLE REGIONS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(30) NOT NULL)",
         "CREATE TABLE ROUTES (ID INTEGER NOT NULL PRIMARY KEY, "
         "REGION_ID INTEGER REFERENCES REGIONS, NAME VARCHAR(40) NOT NULL, ASCENT D_METRES, "
         "DESCRIPTION VARCHAR(60))",
         "CREATE TABLE ROUTE_CHANGES (ROUTE_ID INTEGER, NAME VARCHAR(40))",
         "CREATE TRIGGER ROUTES_AU FOR ROUTES AFTER UPDATE AS BEGIN "
         "INSERT INTO ROUTE_CHANGES VALUES (NEW.ID, NEW.NAME); END"});
    ExecuteScript(*database_,
                  {"INSERT INTO REGIONS VALUES (1, 'Alps')",
                   "INSERT INTO REGIONS VALUES (2, 'Jura')",
                   "INSERT INTO ROUTES VALUES (1, 1, 'Col de la Croix', 900, 'steep')",
                   "INSERT INTO ROUTES VALUES (2, 2, 'Pass', 300, 'easy')",
                   "INSERT INTO ROUTES VALUES (3, 1, 'Ridge', 1200, 'airy')",
                   "INSERT INTO ROUTES VALUES (4, 2, 'Saddle', 300, 'Alpine')",
                   "INSERT INTO ROUTES VALUES (5, 1, 'Ar\xC3\xAAte', 1500, '\xC3\x89troit')",
                   "INSERT INTO ROUTES VALUES (6, 2, 'Zigzag', 0, 'zigzag')"});
    connection_ = MakeConnectionComponent(*database_);
  }

  void TearDown() override {
    query_.reset();
    master_.reset();
    masterSource_.reset();
    connection_.reset();
  }

  // An open master query and a data source over it, living as long as the test.
  TDataSource& OpenMaster(const std::string& sql) {
    master_ = std::make_unique<TKQuery>(nullptr);
    master_->SetConnection(connection_.get());
    master_->SetSQLText(sql);
    master_->Open();
    masterSource_ = std::make_unique<TDataSource>(nullptr);
    masterSource_->SetDataSet(master_.get());
    return *masterSource_;
  }

  TKQuery& NewQuery(const std::string& sql) {
    query_ = std::make_unique<TKQuery>(nullptr);
    query_->SetConnection(connection_.get());
    query_->SetSQLText(sql);
    return *query_;
  }

  std::string Ids() { return ColumnText(*query_, "ID"); }

  std::unique_ptr<TKTestDatabase> database_;
  std::unique_ptr<TKConnection> connection_;
  std::unique_ptr<TKQuery> master_;
  std::unique_ptr<TDataSource> masterSource_;
  std::unique_ptr<TKQuery> query_;
};

// A property that re-reads or re-orders the rows, set while a row is being
// edited: the typed change is posted first; when the post is refused the
// error comes out and the edit and the property stay as they were.
TEST_P(KDatasetViewFbTest, SettingAViewPropertyWhileEditingPostsTheTypedChangeFirst) {
  if (!database_) return;
  TDataSource& regionSource = OpenMaster("select * from regions order by id");

  struct Case {
    const char* What;
    std::function<void(TKQuery&)> Prepare; // before opening
    std::function<void(TKQuery&)> Set;
    std::function<std::string(TKQuery&)> Get;
  };
  const auto none = [](TKQuery&) {};
  const Case cases[] = {
      {"SortedFields", none, [](TKQuery& q) { q.SetSortedFields("NAME"); },
       [](TKQuery& q) { return q.SortedFields(); }},
      {"IndexFieldNames", none, [](TKQuery& q) { q.SetIndexFieldNames("NAME DESC"); },
       [](TKQuery& q) { return q.IndexFieldNames(); }},
      {"SortType", none, [](TKQuery& q) { q.SetSortType(stDescending); },
       [](TKQuery& q) { return std::to_string(q.SortType()); }},
      {"Filter", [](TKQuery& q) { q.SetFiltered(true); },
       [](TKQuery& q) { q.SetFilter("ASCENT >= 0"); }, [](TKQuery& q) { return q.Filter(); }},
      {"Filtered", none, [](TKQuery& q) { q.SetFiltered(true); },
       [](TKQuery& q) { return std::to_string(q.Filtered()); }},
      {"ShowRecordTypes", none,
       [](TKQuery& q) { q.SetShowRecordTypes(q.ShowRecordTypes() | UpdateStatusBit(usDeleted)); },
       [](TKQuery& q) { return std::to_string(q.ShowRecordTypes()); }},
      {"MasterSource",
       [](TKQuery& q) {
         q.SetMasterFields("ID");
         q.SetLinkedFields("REGION_ID");
       },
       [&](TKQuery& q) { q.SetMasterSource(&regionSource); },
       [](TKQuery& q) { return std::string(q.MasterSource() ? "regions" : "none"); }},
      {"MasterFields",
       [&](TKQuery& q) {
         q.SetMasterSource(&regionSource);
         q.SetLinkedFields("REGION_ID");
       },
       [](TKQuery& q) { q.SetMasterFields("ID"); }, [](TKQuery& q) { return q.MasterFields(); }},
      {"LinkedFields",
       [&](TKQuery& q) {
         q.SetMasterSource(&regionSource);
         q.SetMasterFields("ID");
       },
       [](TKQuery& q) { q.SetLinkedFields("REGION_ID"); },
       [](TKQuery& q) { return q.LinkedFields(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string typed = std::string("typed for ") + c.What;
    {
      TKQuery& query = NewQuery("select * from routes");
      c.Prepare(query);
      query.Open();
      ASSERT_TRUE(query.Locate("ID", TPlatformVariant::Integer(1), 0));
      query.Edit();
      query.FieldByName("NAME")->SetAsString(typed);
      c.Set(query);
      EXPECT_EQ(query.State(), dsBrowse);
      EXPECT_EQ(QueryColumn(*database_, "select name from routes where id = 1"), typed);
      EXPECT_EQ(QueryColumn(*database_,
                            "select count(*) from route_changes where name = '" + typed + "'"),
                "1")
          << "written once";
    }
    {
      TKQuery& query = NewQuery("select * from routes");
      c.Prepare(query);
      query.Open();
      ASSERT_TRUE(query.Locate("ID", TPlatformVariant::Integer(1), 0));
      const std::string before = c.Get(query);
      query.Edit();
      query.FieldByName("ASCENT")->SetAsInteger(-5); // the domain refuses it
      EXPECT_THROW(c.Set(query), EKDatabaseError);
      EXPECT_EQ(query.State(), dsEdit);
      EXPECT_EQ(query.FieldByName("ASCENT")->AsInteger(), -5);
      EXPECT_EQ(c.Get(query), before);
      query.Cancel();
      EXPECT_EQ(query.FieldByName("ASCENT")->AsInteger(), 900);
    }
  }
}

// FindFirst, FindNext, FindPrior and FindLast test the filter on the rows but
// never change which rows the dataset holds, whatever Filtered says.
TEST_P(KDatasetViewFbTest, FindingWithTheFilterOffKeepsEveryRow) {
  if (!database_) return;
  ExecuteScript(*database_,
                {"CREATE TABLE READINGS (ID INTEGER NOT NULL PRIMARY KEY, VAL INTEGER)"});
  ExecuteScript(*database_,
                {"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 100) DO BEGIN "
                 "INSERT INTO READINGS VALUES (:I, :I * 10); I = I + 1; END END"});
  struct Case {
    const char* What;
    int StartAt; // 0: just opened
    std::function<bool(TKQuery&)> Find;
    int Found;
  };
  const Case cases[] = {
      {"FindFirst", 0, [](TKQuery& q) { return q.FindFirst(); }, 50},
      {"FindNext", 0, [](TKQuery& q) { return q.FindNext(); }, 50},
      {"FindNext past a match", 50, [](TKQuery& q) { return q.FindNext(); }, 75},
      {"FindLast", 0, [](TKQuery& q) { return q.FindLast(); }, 75},
      {"FindPrior", 60, [](TKQuery& q) { return q.FindPrior(); }, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TKQuery& query = NewQuery("select * from readings order by id");
    query.SetFilter("VAL = 500 OR VAL = 750");
    query.Open();
    if (c.StartAt > 0) {
      ASSERT_TRUE(query.Locate("ID", TPlatformVariant::Integer(c.StartAt), 0));
    }
    ASSERT_TRUE(c.Find(query));
    EXPECT_EQ(query.FieldByName("ID")->AsInteger(), c.Found);
    EXPECT_FALSE(query.Filtered());
    EXPECT_EQ(query.RecordCount(), 100);
    EXPECT_EQ(query.FieldByName("ID")->AsInteger(), c.Found);
    EXPECT_TRUE(query.Locate("ID", TPlatformVariant::Integer(2), 0));
    EXPECT_TRUE(query.Locate("ID", TPlatformVariant::Integer(99), 0));
  }
}

// An OnFilterRecord handler that raises: the error reaches the caller, and
// the row it was testing is tested again on the next read, so once the
// handler is mended every row is there.
TEST_P(KDatasetViewFbTest, AFilterEventThatRaisesLosesNoRow) {
  if (!database_) return;
  struct Case {
    const char* What;
    std::function<void(TKQuery&)> Navigate;
  };
  const Case cases[] = {
      {"Next",
       [](TKQuery& q) {
         q.Next();
         q.Next();
       }},
      {"Last", [](TKQuery& q) { q.Last(); }},
      {"RecordCount", [](TKQuery& q) { (void)q.RecordCount(); }},
      {"Locate", [](TKQuery& q) { q.Locate("ID", TPlatformVariant::Integer(5), 0); }},
      {"RecNo", [](TKQuery& q) { q.SetRecNo(4); }},
      {"FindLast", [](TKQuery& q) { q.FindLast(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TKQuery& query = NewQuery("select * from routes order by id");
    bool broken = true;
    query.OnFilterRecord = [&](TDataSet* dataSet, bool& accept) {
      if (broken && dataSet->FieldByName("ID")->AsInteger() == 3)
        throw EKDatabaseError("the filter broke");
      accept = true;
    };
    query.SetFiltered(true);
    query.Open();
    EXPECT_THROW(c.Navigate(query), EKDatabaseError);
    EXPECT_TRUE(query.Active());
    broken = false;
    EXPECT_EQ(Ids(), "1,2,3,4,5,6");
    EXPECT_EQ(query.RecordCount(), 6);
  }
}

// A detail follows its master on keys of every numeric kind at the key's own
// precision, and a NULL never matches (not even a NULL or a 0).
TEST_P(KDatasetViewFbTest, MasterDetailMatchesKeysAtTheirOwnPrecisionAndNeverNull) {
  if (!database_) return;
  ExecuteScript(
      *database_,
      {"CREATE TABLE LINES (ID INTEGER NOT NULL PRIMARY KEY, WAVELENGTH DOUBLE PRECISION, "
       "CODE NUMERIC(18,6), NUM INTEGER)",
       "CREATE TABLE SIGHTINGS (ID INTEGER NOT NULL PRIMARY KEY, "
       "WAVELENGTH DOUBLE PRECISION, CODE NUMERIC(18,6), NUM BIGINT)"});
  ExecuteScript(*database_, {"INSERT INTO LINES VALUES (1, 1234.567, 1.000001, 1)",
                             "INSERT INTO LINES VALUES (2, 0, 1.000002, 0)",
                             "INSERT INTO LINES VALUES (3, 656.281, 0, NULL)",
                             "INSERT INTO SIGHTINGS VALUES (10, 1234.567, 1.000001, 1)",
                             "INSERT INTO SIGHTINGS VALUES (11, NULL, NULL, NULL)",
                             "INSERT INTO SIGHTINGS VALUES (12, 0, 1.000002, 0)",
                             "INSERT INTO SIGHTINGS VALUES (13, 656.281, 0, 4294967297)",
                             "INSERT INTO SIGHTINGS VALUES (14, 1234.567, 1.000002, 4294967296)",
                             "INSERT INTO SIGHTINGS VALUES (15, 1234.5670001, 1.000003, -1)"});
  TDataSource& lineSource = OpenMaster("select * from lines order by id");
  TKQuery& lines = *master_;
  struct Case {
    const char* Key;
    const char* Details[3]; // for lines 1, 2 and 3
  };
  const Case cases[] = {
      {"WAVELENGTH", {"10,14", "12", "13"}},
      {"CODE", {"10", "12,14", "13"}},
      {"NUM", {"10", "12", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Key);
    TKQuery& detail = NewQuery("select * from sightings order by id");
    detail.SetMasterSource(&lineSource);
    detail.SetMasterFields(c.Key);
    detail.SetLinkedFields(c.Key);
    lines.First();
    detail.Open();
    for (const char* expected : c.Details) {
      SCOPED_TRACE(lines.FieldByName("ID")->AsString());
      EXPECT_EQ(Ids(), expected);
      lines.Next();
    }
  }
}

// ASC and DESC are directions only as words of their own after a field name:
// fields such as ASCENT and DESCRIPTION keep their names.
TEST_P(KDatasetViewFbTest, SortSpecificationsReadDirectionsAsWholeWordsOnly) {
  if (!database_) return;
  TKQuery& query = NewQuery("select * from routes");
  query.Open();
  struct Case {
    const char* Given;
    const char* SortedFields;
    TKSortType Type;
    const char* IndexFieldNames;
    const char* Ids;
  };
  const Case cases[] = {
      {"ID, ASCENT", "ID, ASCENT", stAscending, "ID Asc, ASCENT Asc", "1,2,3,4,5,6"},
      {"REGION_ID, DESCRIPTION", "REGION_ID, DESCRIPTION", stAscending,
       "REGION_ID Asc, DESCRIPTION Asc", "3,5,1,4,2,6"},
      {"ASCENT DESC, ID DESC", "ASCENT, ID", stDescending, "ASCENT Desc, ID Desc", "5,3,1,4,2,6"},
      {"ASCENT asc;REGION_ID\tAsc", "ASCENT;REGION_ID", stAscending, "ASCENT Asc;REGION_ID Asc",
       "6,2,4,1,3,5"},
      {"DESCRIPTION DESC", "DESCRIPTION", stDescending, "DESCRIPTION Desc", "6,1,5,2,4,3"},
      {"REGION_ID DESC, ASCENT", "REGION_ID DESC, ASCENT", stIgnored, "REGION_ID DESC, ASCENT",
       "6,2,4,1,3,5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Given);
    query.SetSortedFields(c.Given);
    EXPECT_EQ(query.SortedFields(), c.SortedFields);
    EXPECT_EQ(query.SortType(), c.Type);
    EXPECT_EQ(query.IndexFieldNames(), c.IndexFieldNames);
    EXPECT_EQ(Ids(), c.Ids);
    query.SetSortedFields("");
    query.SetIndexFieldNames(c.Given);
    EXPECT_EQ(query.IndexFieldNames(), c.IndexFieldNames);
    EXPECT_EQ(Ids(), c.Ids);
    query.SetIndexFieldNames("");
  }
}

// Text sorts by the root collation and meets without regard to case by full
// Unicode case folding, in every script with case: in sorts, Locate, LIKE,
// comparisons and UPPER/LOWER of a filter.
TEST_P(KDatasetViewFbTest, TextSortsAndMatchesByUnicodeRules) {
  if (!database_) return;
  ExecuteScript(*database_,
                {"CREATE TABLE WORDS (ID INTEGER NOT NULL PRIMARY KEY, WORD VARCHAR(20))"});
  ExecuteScript(
      *database_,
      {"INSERT INTO WORDS VALUES (1, 'zebra')",
       "INSERT INTO WORDS VALUES (2, '\xC3\x84pfel')", // Äpfel
       "INSERT INTO WORDS VALUES (3, 'apple')", "INSERT INTO WORDS VALUES (4, 'Zoo')",
       "INSERT INTO WORDS VALUES (5, 'Stra\xC3\x9F"
       "e')", // Straße
       // Armenian Գյումրի
       "INSERT INTO WORDS VALUES (6, '\xD4\xB3\xD5\xB5\xD5\xB8\xD6\x82\xD5\xB4\xD6\x80\xD5\xAB')",
       // Cherokee ᏣᎳᎩ, capitals
       "INSERT INTO WORDS VALUES (7, '\xE1\x8F\xA3\xE1\x8E\xB3\xE1\x8E\xA9')",
       // Deseret capitals beyond U+FFFF
       "INSERT INTO WORDS VALUES (8, '\xF0\x90\x90\x8F\xF0\x90\x90\x87')"});
  TKQuery& query = NewQuery("select * from words");
  query.Open();

  query.SetSortedFields("WORD");
  EXPECT_EQ(Ids(), "2,3,5,1,4,6,7,8");
  query.SetSortedFields("WORD DESC");
  EXPECT_EQ(Ids(), "8,7,6,4,1,5,3,2");
  query.SetSortedFields("");

  struct LocateCase {
    const char* What;
    const char* Value;
    TLocateOptions Options;
    int Id;
  };
  const LocateCase locates[] = {
      {"sharp s against SS", "STRASSE", loCaseInsensitive, 5},
      {"a prefix through the sharp s", "STRAS", loCaseInsensitive | loPartialKey, 5},
      {"Armenian", "\xD4\xB3\xD5\x85\xD5\x88\xD5\x92\xD5\x84\xD5\x90\xD4\xBB", loCaseInsensitive,
       6},
      {"Cherokee small letters", "\xEA\xAE\xB3\xEA\xAE\x83\xEA\xAD\xB9", loCaseInsensitive, 7},
      {"Deseret small letters", "\xF0\x90\x90\xB7\xF0\x90\x90\xAF", loCaseInsensitive, 8},
      {"Latin with a diaeresis", "\xC3\xA4PFEL", loCaseInsensitive, 2},
  };
  for (const LocateCase& c : locates) {
    SCOPED_TRACE(c.What);
    query.First();
    if (!query.Locate("WORD", TPlatformVariant::String(c.Value), c.Options)) {
      ADD_FAILURE() << "not found";
      continue;
    }
    EXPECT_EQ(query.FieldByName("ID")->AsInteger(), c.Id);
  }
  EXPECT_FALSE(query.Locate("WORD", TPlatformVariant::String("STRASSE"), 0))
      << "case-sensitive stays exact";

  struct FilterCase {
    const char* What;
    const char* Filter;
    const char* Ids;
  };
  const FilterCase filters[] = {
      {"LIKE folds the sharp s", "WORD LIKE 'strasse'", "5"},
      {"? stands for one character", "WORD LIKE 'STRA?E'", "5"},
      {"LIKE in Armenian", "WORD LIKE '\xD5\xA3*'", "6"},
      {"UPPER in full", "UPPER(WORD) = 'STRASSE'", "5"},
      {"LOWER of Cherokee", "LOWER(WORD) = '\xEA\xAE\xB3\xEA\xAE\x83\xEA\xAD\xB9'", "7"},
      {"an order by the collation", "WORD < 'b'", "2,3"},
      {"beyond Latin", "WORD > 'Zoo'", "6,7,8"},
  };
  query.SetFiltered(true);
  for (const FilterCase& c : filters) {
    SCOPED_TRACE(c.What);
    query.SetFilter(c.Filter);
    EXPECT_EQ(Ids(), c.Ids);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, KDatasetViewFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& paramInfo) {
                           return std::string(ModeName(paramInfo.param));
                         });

} // namespace
} // namespace kelvo
