// The query's published properties and their defaults, the sort properties'
// text rules, and the settings that close an open query; no database needed.
#include "kelvo/component/KDataset.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(KDatasetTest, EveryPublishedPropertyStartsAtItsDefault) {
  TKQuery query(nullptr);
  EXPECT_FALSE(query.Active());
  EXPECT_FALSE(query.ReadOnly());
  EXPECT_TRUE(query.ParamCheck());
  EXPECT_EQ(query.Params().Count(), 0);
  EXPECT_EQ(query.SQL().Count(), 0);
  // Deleted is the status left out here, so rows deleted under cached updates are hidden until a
  // caller asks for them.
  EXPECT_EQ(query.ShowRecordTypes(), UpdateStatusBit(usUnmodified) | UpdateStatusBit(usModified) |
                                         UpdateStatusBit(usInserted));
  EXPECT_EQ(query.Properties().Count(), 0);
  EXPECT_EQ(query.DataSource(), nullptr);
  EXPECT_EQ(query.MasterSource(), nullptr);
  EXPECT_EQ(query.MasterFields(), "");
  EXPECT_EQ(query.LinkedFields(), "");
  EXPECT_EQ(query.IndexFieldNames(), "");
  EXPECT_EQ(query.UpdateMode(), umUpdateChanged);
  EXPECT_EQ(query.WhereMode(), wmWhereKeyOnly);
  EXPECT_EQ(query.Options(), static_cast<TKDatasetOptions>(doCalcDefaults));
  EXPECT_EQ(query.Sequence(), nullptr);
  EXPECT_EQ(query.SequenceField(), "");
  EXPECT_EQ(query.UpdateObject(), nullptr);
  EXPECT_FALSE(query.CachedUpdates());
  EXPECT_EQ(query.Connection(), nullptr);
  EXPECT_EQ(query.SortedFields(), "");
  EXPECT_EQ(query.SortType(), stAscending);
  EXPECT_TRUE(query.AutoCalcFields());
  EXPECT_EQ(query.Filter(), "");
  EXPECT_FALSE(query.Filtered());
}

TEST(KDatasetTest, SortTextKeepsOrStripsItsDirections) {
  struct Case {
    const char* Set;
    bool ThroughIndexFieldNames;
    const char* SortedFields;
    TKSortType Type;
    const char* IndexFieldNames;
  };
  const Case cases[] = {
      {"NAME DESC", false, "NAME", stDescending, "NAME Desc"},
      {"  A asc;B ", false, "A;B", stAscending, "A Asc;B Asc"},
      {"A ASC;B DESC", true, "A ASC;B DESC", stIgnored, "A ASC;B DESC"},
      {"[A] Desc,[B] DESC", true, "A,B", stDescending, "A Desc,B Desc"},
      {"[A],[B] Desc", true, "A,B Desc", stIgnored, "A,B Desc"},
      {"", false, "", stAscending, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Set);
    TKQuery query(nullptr);
    if (c.ThroughIndexFieldNames)
      query.SetIndexFieldNames(c.Set);
    else
      query.SetSortedFields(c.Set);
    EXPECT_EQ(query.SortedFields(), c.SortedFields);
    EXPECT_EQ(query.SortType(), c.Type);
    EXPECT_EQ(query.IndexFieldNames(), c.IndexFieldNames);
  }
}

} // namespace
} // namespace kelvo
