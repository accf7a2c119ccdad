#include "kelvo/platform/Db.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "MemDataSet.h"

namespace kelvo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<TMemColumn> IdNameColumns() {
  return {{"ID", ftInteger}, {"NAME", ftString, 10}};
}

// A dataset holding records 1..count (ID = n, NAME = "r<n>").
std::unique_ptr<TMemDataSet> Numbers(int count) {
  auto dataSet = std::make_unique<TMemDataSet>(IdNameColumns());
  dataSet->Open();
  for (int i = 1; i <= count; ++i)
    dataSet->AppendRecord(
        {TPlatformVariant::Integer(i), TPlatformVariant::String('r' + std::to_string(i))});
  dataSet->First();
  return dataSet;
}

// A grid's view of the dataset: reads its rows as a grid paints them.
class TGridLink : public TDataLink {
public:
  std::vector<int> Rows() {
    std::vector<int> rows;
    // Selecting a window row makes the dataset's fields read that row. The active row is
    // remembered and put back, otherwise reading the rows would leave the fields on the last one
    // painted.
    const int active = ActiveRecord();
    for (int i = 0; i < RecordCount(); ++i) {
      SetActiveRecord(i);
      rows.push_back(DataSet()->FieldByName("ID")->AsInteger());
    }
    if (RecordCount() > 0) SetActiveRecord(active);
    return rows;
  }
  // The sample IDs start at 1, so 0 can stand for an empty window.
  int Top() { return RecordCount() > 0 ? Rows().front() : 0; }

  std::vector<std::string> Log;
  int ScrollCalls = 0;
  int LastTop = 0;
  // Stays set after the first wrong distance, so a later check still sees it.
  bool ScrollMismatch = false;

protected:
  void ActiveChanged() override {
    Log.emplace_back(Active() ? "active" : "inactive");
    LastTop = Top();
  }
  void EditingChanged() override { Log.emplace_back(Editing() ? "editing" : "not editing"); }
  void DataSetChanged() override {
    Log.emplace_back("changed");
    LastTop = Top();
  }
  void DataSetScrolled(int distance) override {
    // The rows must have moved exactly as far as the link was told.
    const int top = Top();
    if (top - LastTop != distance) ScrollMismatch = true;
    ++ScrollCalls;
    LastTop = top;
    Log.emplace_back("scrolled");
  }
  void RecordChanged(TField* field) override {
    Log.push_back(field ? "record " + field->FieldName() : "record");
  }
  void FocusControl(TField** field) override { Log.push_back("focus " + (*field)->FieldName()); }
  void UpdateData() override { Log.emplace_back("update data"); }
};

// ---------------------------------------------------------------------------
// The record window

struct TWindowCase {
  const char* Name;
  int Records;
  // One link is created per entry, and the entry is its buffer count.
  std::vector<int> LinkBuffers;
  std::vector<int> Moves; // MoveBy distances; 0 = Last, -9999 = First
};

class TWindow : public ::testing::TestWithParam<TWindowCase> {};

TEST_P(TWindow, EveryLinkShowsConsecutiveRowsAroundTheActiveRecord) {
  const TWindowCase& c = GetParam();
  auto dataSet = Numbers(c.Records);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  std::vector<std::unique_ptr<TGridLink>> links;
  for (int buffers : c.LinkBuffers) {
    links.push_back(std::make_unique<TGridLink>());
    links.back()->SetDataSource(&source);
    links.back()->SetBufferCount(buffers);
  }
  const int widest = *std::max_element(c.LinkBuffers.begin(), c.LinkBuffers.end());
  EXPECT_EQ(dataSet->BufferCount(), widest);

  int expected = c.Records > 0 ? 1 : 0;
  auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    if (c.Records > 0) {
      EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), expected);
      EXPECT_EQ(dataSet->RecNo(), expected);
    }
    for (size_t i = 0; i < links.size(); ++i) {
      SCOPED_TRACE("link " + std::to_string(i));
      TGridLink& link = *links[i];
      const std::vector<int> rows = link.Rows();
      ASSERT_EQ(static_cast<int>(rows.size()), std::min(c.Records, c.LinkBuffers[i]));
      for (size_t r = 1; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r], rows[r - 1] + 1);
      }
      if (c.Records > 0) {
        EXPECT_EQ(rows[static_cast<size_t>(link.ActiveRecord())], expected);
      }
      EXPECT_FALSE(link.ScrollMismatch);
    }
  };
  check("open");
  for (int move : c.Moves) {
    const std::string step = "move " + std::to_string(move);
    if (move == 0) {
      dataSet->Last();
      expected = c.Records;
    } else if (move == -9999) {
      dataSet->First();
      expected = std::min(c.Records, 1);
    } else {
      const int before = expected;
      const int moved = dataSet->MoveBy(move);
      expected = std::clamp(expected + move, std::min(c.Records, 1), c.Records);
      EXPECT_EQ(moved, expected - before) << step;
      // An empty dataset is at both ends at once.
      EXPECT_EQ(dataSet->Eof(), c.Records == 0 || (move > 0 && before + move > c.Records)) << step;
      EXPECT_EQ(dataSet->Bof(), c.Records == 0 || (move < 0 && before + move < 1)) << step;
    }
    check(step);
  }
  EXPECT_EQ(dataSet->RecordCount(), c.Records);
  // Long moves through a big dataset scroll the grids rather than refill them.
  if (c.Records > 100) {
    EXPECT_GT(links[0]->ScrollCalls, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Db, TWindow,
    ::testing::Values(
        TWindowCase{"TenBuffersOverThreeRecords", 3, {10}, {1, 1, 1, -1, -5, 0, -9999}},
        TWindowCase{
            "TenBuffersOverAThousand", 1000, {10}, {1, 9, 1, 25, -3, -30, 500, 0, -1, -9999}},
        TWindowCase{
            "ThreeLinksOfDifferentSizes", 1000, {10, 3, 1}, {1, 2, 7, 3, -2, -8, 600, 0, -400}},
        TWindowCase{"OneBufferWalk", 5, {1}, {1, 1, 1, 1, 1, -1, -1, -1, -1, -1}},
        TWindowCase{"MovesPastBothEnds", 20, {4}, {-3, 50, -100, 7}},
        TWindowCase{"EmptyDataSet", 0, {5}, {1, -1, 0, -9999}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.Name); });

// A dataset destroyed while the links of its sources raise on hearing it go
// (grids that cannot redraw) still goes: its cursor and buffers are freed and
// every source lets go of it, also one whose links heard of it only then.
TEST(DbTest, LinksThatRaiseAsTheDataSetGoesDoNotLeaveTheDestructor) {
  class TFailingLink : public TDataLink {
  protected:
    void ActiveChanged() override {
      if (!Active()) throw std::runtime_error("cannot redraw");
    }
  };
  auto dataSet = Numbers(3);
  TDataSource first, second;
  TFailingLink firstLink, secondLink;
  first.SetDataSet(dataSet.get());
  second.SetDataSet(dataSet.get());
  firstLink.SetDataSource(&first);
  secondLink.SetDataSource(&second);
  ASSERT_TRUE(firstLink.Active() && secondLink.Active());
  dataSet.reset();
  EXPECT_EQ(first.DataSet(), nullptr);
  EXPECT_EQ(second.DataSet(), nullptr);
  EXPECT_FALSE(firstLink.Active());
  EXPECT_FALSE(secondLink.Active());
}

TEST(Db, AWindowThatGrowsAtTheEndShowsTheRecordsBefore) {
  auto dataSet = Numbers(50);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TGridLink link;
  link.SetDataSource(&source);
  link.SetBufferCount(3);
  dataSet->Last();
  // The window of 3 showed 48 to 50 and nothing follows 50, so the seven extra rows have to come
  // from in front. The active record moves to index 9 as a result.
  link.SetBufferCount(10);
  EXPECT_THAT(link.Rows(), ElementsAre(41, 42, 43, 44, 45, 46, 47, 48, 49, 50));
  EXPECT_EQ(link.ActiveRecord(), 9);
  // Shrinking must keep the current record in view, so the rows that go are those at the top.
  link.SetBufferCount(2);
  EXPECT_THAT(link.Rows(), ElementsAre(49, 50));
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 50);
}

// ---------------------------------------------------------------------------
// Bookmarks

TEST(Db, BookmarksFindTheirRecordAfterInsertsAndDeletes) {
  auto dataSet = Numbers(5);
  dataSet->MoveBy(2);
  const TBookmark three = dataSet->GetBookmark();
  // Checked with ASSERT because the rest of the test depends on having a real bookmark.
  ASSERT_EQ(three.size(), 4u);
  dataSet->Last();
  const TBookmark five = dataSet->GetBookmark();

  dataSet->First();
  // Inserting before the first record shifts every stored record by one, so a bookmark that held a
  // mere position would now point to the wrong one.
  dataSet->Insert();
  dataSet->FieldByName("ID")->SetAsInteger(100);
  dataSet->Post();
  dataSet->Last();
  dataSet->Prior();
  // The order is now 100, 1, 2, 3, 5, and the record after the deleted one becomes current.
  dataSet->Delete(); // record 4
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 5);

  dataSet->First();
  dataSet->GotoBookmark(three);
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 3);
  EXPECT_EQ(dataSet->RecNo(), 4); // 100, 1, 2, 3
  // The comparison follows record order: -1 when the first bookmark lies earlier, 1 when later, 0
  // for the same record, even if the bookmarks were taken at different times.
  EXPECT_EQ(dataSet->CompareBookmarks(three, five), -1);
  EXPECT_EQ(dataSet->CompareBookmarks(five, three), 1);
  EXPECT_EQ(dataSet->CompareBookmarks(three, dataSet->GetBookmark()), 0);

  // The string form of a bookmark must lead back to the same record as the binary form.
  const TBookmarkStr text = dataSet->Bookmark();
  dataSet->First();
  dataSet->SetBookmark(text);
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 3);

  // Removes record 3 itself. Its bookmark turns invalid and going to it throws, while the bookmark
  // of record 5 still works.
  dataSet->Delete();
  EXPECT_FALSE(dataSet->BookmarkValid(three));
  EXPECT_TRUE(dataSet->BookmarkValid(five));
  EXPECT_THROW(dataSet->GotoBookmark(three), EDatabaseError);
  dataSet->GotoBookmark(five);
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 5);
}

TEST(Db, NoBookmarkOnAnEmptyDataSetOrAnUnpostedRecord) {
  auto dataSet = Numbers(0);
  EXPECT_TRUE(dataSet->GetBookmark().empty());
  // The new record exists only in the edit buffer until it is posted, so there is nothing to
  // bookmark.
  dataSet->Insert();
  EXPECT_TRUE(dataSet->GetBookmark().empty());
  dataSet->Cancel();
  EXPECT_TRUE(dataSet->IsEmpty());
}

// ---------------------------------------------------------------------------
// Editing and its events

struct TEventLog {
  std::vector<std::string> Events;
  void Attach(TDataSet& dataSet, TDataSource& source) {
    auto add = [this](const char* name) {
      return [this, name](TDataSet*) { Events.emplace_back(name); };
    };
    dataSet.BeforeInsert = add("BeforeInsert");
    dataSet.AfterInsert = add("AfterInsert");
    dataSet.BeforeEdit = add("BeforeEdit");
    dataSet.AfterEdit = add("AfterEdit");
    dataSet.BeforePost = add("BeforePost");
    dataSet.AfterPost = add("AfterPost");
    dataSet.BeforeCancel = add("BeforeCancel");
    dataSet.AfterCancel = add("AfterCancel");
    dataSet.BeforeDelete = add("BeforeDelete");
    dataSet.AfterDelete = add("AfterDelete");
    dataSet.BeforeScroll = add("BeforeScroll");
    dataSet.AfterScroll = add("AfterScroll");
    dataSet.OnNewRecord = add("OnNewRecord");
    source.OnStateChange = [this](TComponent* sender) {
      static const char* const names[] = {"dsInactive", "dsBrowse", "dsEdit", "dsInsert"};
      const int state = static_cast<TDataSource*>(sender)->State();
      Events.emplace_back(state < 4 ? names[state] : "other state");
    };
  }
};

struct TEditCase {
  const char* Name;
  std::function<void(TDataSet&)> Action;
  // The complete log of the action, in order, including the state changes seen through the data
  // source.
  std::vector<std::string> Events;
  std::vector<int> Ids; // the records afterwards
  int Current;          // ID of the current record afterwards
};

class TEditing : public ::testing::TestWithParam<TEditCase> {};

TEST_P(TEditing, RaisesEveryEventInOrderAndLeavesTheRecords) {
  const TEditCase& c = GetParam();
  auto dataSet = Numbers(3);
  // Starting in the middle gives the current record a neighbour on both sides, so inserts, deletes
  // and moves have somewhere to go.
  dataSet->Next(); // on 2
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TEventLog log;
  // Attached after the positioning above, so the log starts with the action itself.
  log.Attach(*dataSet, source);

  c.Action(*dataSet);
  // Compared before the walk over the records below, whose moves would add scroll events.
  EXPECT_EQ(log.Events, c.Events);
  EXPECT_EQ(dataSet->State(), dsBrowse);
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), c.Current);
  std::vector<int> ids;
  for (dataSet->First(); !dataSet->Eof(); dataSet->Next())
    ids.push_back(dataSet->FieldByName("ID")->AsInteger());
  EXPECT_EQ(ids, c.Ids);
}

// Works only while the dataset is in edit or insert state; in browse state the field refuses the
// value.
void SetId(TDataSet& dataSet, int id) {
  dataSet.FieldByName("ID")->SetAsInteger(id);
}

INSTANTIATE_TEST_SUITE_P(
    Db, TEditing,
    ::testing::Values(
        TEditCase{"EditPost",
                  [](TDataSet& d) {
                    d.Edit();
                    SetId(d, 20);
                    d.Post();
                  },
                  {"BeforeEdit", "dsEdit", "AfterEdit", "BeforePost", "dsBrowse", "AfterPost"},
                  {1, 20, 3},
                  20},
        TEditCase{"EditCancel",
                  [](TDataSet& d) {
                    d.Edit();
                    SetId(d, 20);
                    d.Cancel();
                  },
                  {"BeforeEdit", "dsEdit", "AfterEdit", "BeforeCancel", "dsBrowse", "AfterCancel"},
                  {1, 2, 3},
                  2},
        TEditCase{"InsertPostGoesBeforeTheCurrentRecord",
                  [](TDataSet& d) {
                    d.Insert();
                    SetId(d, 9);
                    d.Post();
                  },
                  {"BeforeInsert", "BeforeScroll", "dsInsert", "OnNewRecord", "AfterInsert",
                   "AfterScroll", "BeforePost", "dsBrowse", "AfterPost"},
                  {1, 9, 2, 3},
                  9},
        TEditCase{"AppendPostGoesLast",
                  [](TDataSet& d) {
                    d.Append();
                    SetId(d, 9);
                    d.Post();
                  },
                  {"BeforeInsert", "BeforeScroll", "dsInsert", "OnNewRecord", "AfterInsert",
                   "AfterScroll", "BeforePost", "dsBrowse", "AfterPost"},
                  {1, 2, 3, 9},
                  9},
        TEditCase{"InsertCancelReturnsToTheRecord",
                  [](TDataSet& d) {
                    d.Insert();
                    SetId(d, 9);
                    d.Cancel();
                  },
                  {"BeforeInsert", "BeforeScroll", "dsInsert", "OnNewRecord", "AfterInsert",
                   "AfterScroll", "BeforeCancel", "BeforeScroll", "dsBrowse", "AfterCancel",
                   "AfterScroll"},
                  {1, 2, 3},
                  2},
        TEditCase{"DeleteMakesTheNextCurrent",
                  [](TDataSet& d) { d.Delete(); },
                  {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"},
                  {1, 3},
                  3},
        TEditCase{"DeletingTheLastMakesThePreviousCurrent",
                  [](TDataSet& d) {
                    d.Last();
                    d.Delete();
                  },
                  {"BeforeScroll", "AfterScroll", "BeforeDelete", "BeforeScroll", "AfterDelete",
                   "AfterScroll"},
                  {1, 2},
                  2},
        TEditCase{"MovingAwayPostsAnEdit",
                  [](TDataSet& d) {
                    d.Edit();
                    SetId(d, 20);
                    d.Next();
                  },
                  {"BeforeEdit", "dsEdit", "AfterEdit", "BeforePost", "dsBrowse", "AfterPost",
                   "BeforeScroll", "AfterScroll"},
                  {1, 20, 3},
                  3},
        TEditCase{"MovingAwayCancelsAnUntouchedInsert",
                  [](TDataSet& d) {
                    d.Insert();
                    d.Prior();
                  },
                  {"BeforeInsert", "BeforeScroll", "dsInsert", "OnNewRecord", "AfterInsert",
                   "AfterScroll", "BeforeCancel", "BeforeScroll", "dsBrowse", "AfterCancel",
                   "AfterScroll", "BeforeScroll", "AfterScroll"},
                  {1, 2, 3},
                  1}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.Name); });

TEST(Db, InsertRecordAndEditingAnEmptyDataSetInserts) {
  auto dataSet = Numbers(0);
  // There is no record to edit, so Edit starts an insert instead.
  dataSet->Edit();
  EXPECT_EQ(dataSet->State(), dsInsert);
  SetId(*dataSet, 7);
  dataSet->Post();
  // Inserts before the current record 7 and posts at once, giving the order 6, 7 with 6 current.
  dataSet->InsertRecord({TPlatformVariant::Integer(6), TPlatformVariant::String("six")});
  EXPECT_EQ(dataSet->RecordCount(), 2);
  EXPECT_EQ(dataSet->FieldByName("NAME")->AsString(), "six");
  dataSet->Next();
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 7);
}

TEST(Db, WritingOutsideAnEditStateOrToAClosedDataSetFails) {
  auto dataSet = Numbers(2);
  try {
    SetId(*dataSet, 5);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
  }
  EXPECT_THROW(dataSet->Post(), EDatabaseError);
  // The name appears as a prefix in the error text expected below.
  dataSet->SetName("Numbers");
  dataSet->Close();
  try {
    dataSet->First();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Numbers: Cannot perform this operation on a closed dataset");
  }
  dataSet->ReadOnlyData = true;
  dataSet->Open();
  EXPECT_THROW(dataSet->Edit(), EDatabaseError);
  EXPECT_THROW(dataSet->Append(), EDatabaseError);
  // The refused Edit and Append must not leave the dataset half way into another state.
  EXPECT_EQ(dataSet->State(), dsBrowse);
}

// ---------------------------------------------------------------------------
// Error actions

struct TErrorCase {
  const char* Name;
  TDataAction Action;
  // How many attempts are refused before one succeeds.
  int Failures;
  bool Throws;  // the call ends with an exception
  bool IsAbort; // ... the silent one
  int HandlerCalls;
};

class TErrorActions : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(TErrorActions, PostDeleteAndEditFollowTheHandlersAnswer) {
  const TErrorCase& c = GetParam();
  // Members to pointer let one loop set the matching error event and failure counter for post,
  // delete and edit alike.
  struct TOperation {
    const char* Name;
    TDataSetErrorEvent TDataSet::*Event;
    int TMemDataSet::*Failures;
    std::function<void(TMemDataSet&)> Prepare, Run;
    std::function<void(TMemDataSet&, bool succeeded)> Check;
  };
  const std::vector<TOperation> operations = {
      {"post", &TDataSet::OnPostError, &TMemDataSet::FailPosts,
       [](TMemDataSet& d) {
         d.Edit();
         SetId(d, 42);
       },
       [](TMemDataSet& d) { d.Post(); },
       [](TMemDataSet& d, bool ok) {
         // After a failed post the dataset stays in edit state, so the user's input is kept and
         // can be corrected.
         EXPECT_EQ(d.State(), ok ? dsBrowse : dsEdit);
         EXPECT_EQ(d.FieldByName("ID")->AsInteger(), 42); // the typed value stays
       }},
      {"delete", &TDataSet::OnDeleteError, &TMemDataSet::FailDeletes, [](TMemDataSet&) {},
       [](TMemDataSet& d) { d.Delete(); },
       [](TMemDataSet& d, bool ok) { EXPECT_EQ(d.RecordsStored(), ok ? 2 : 3); }},
      {"edit", &TDataSet::OnEditError, &TMemDataSet::FailEdits, [](TMemDataSet&) {},
       [](TMemDataSet& d) { d.Edit(); },
       [](TMemDataSet& d, bool ok) { EXPECT_EQ(d.State(), ok ? dsEdit : dsBrowse); }},
  };
  for (const TOperation& op : operations) {
    SCOPED_TRACE(op.Name);
    auto dataSet = Numbers(3);
    int calls = 0;
    std::string message;
    (*dataSet).*(op.Event) = [&](TDataSet*, EDatabaseError& error, TDataAction& action) {
      ++calls;
      message = error.what();
      // The answer decides what follows: raise the error, end silently through EAbort, or run the
      // operation again.
      action = c.Action;
    };
    // Brings the dataset into the state the operation needs; the failures are armed afterwards, so
    // that only Run meets them.
    op.Prepare(*dataSet);
    (*dataSet).*(op.Failures) = c.Failures;
    bool threw = false, aborted = false;
    try {
      op.Run(*dataSet);
    } catch (const EAbort&) {
      // An abort counts as thrown too; the separate flag tells it from a reported error.
      threw = aborted = true;
    } catch (const EDatabaseError& e) {
      threw = true;
      EXPECT_THAT(e.what(), HasSubstr("refused"));
    }
    EXPECT_EQ(threw, c.Throws);
    EXPECT_EQ(aborted, c.IsAbort);
    EXPECT_EQ(calls, c.HandlerCalls);
    if (calls > 0) {
      EXPECT_THAT(message, HasSubstr("refused"));
    }
    op.Check(*dataSet, !threw);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Db, TErrorActions,
    ::testing::Values(TErrorCase{"FailRaisesTheError", daFail, 1, true, false, 1},
                      TErrorCase{"AbortIsSilent", daAbort, 1, true, true, 1},
                      TErrorCase{"RetryRunsItAgain", daRetry, 2, false, false, 2},
                      TErrorCase{"NoErrorNoHandler", daFail, 0, false, false, 0}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.Name); });

// ---------------------------------------------------------------------------
// Required fields, calculated fields, filtering

TEST(Db, PostChecksRequiredFieldsAndFocusesTheMissingOne) {
  // The two flags after the size mark a column as required and as read-only. NOTE has neither, so
  // leaving it empty must not stop the post.
  TMemDataSet dataSet({{"ID", ftInteger, 0, true},
                       {"NAME", ftString, 10, true},
                       {"NOTE", ftString, 10},
                       {"CODE", ftInteger, 0, true, true}});
  dataSet.Open();
  TDataSource source;
  source.SetDataSet(&dataSet);
  TGridLink link;
  link.SetDataSource(&source);
  dataSet.Append();
  SetId(dataSet, 1);
  // Drops what Append and the ID change reported, leaving only the notifications of Post.
  link.Log.clear();
  try {
    dataSet.Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'NAME' must have a value");
  }
  EXPECT_THAT(link.Log, ::testing::Contains("focus NAME"));
  // The refused post leaves the insert open, so the missing value can be filled in and the same
  // record posted again.
  EXPECT_EQ(dataSet.State(), dsInsert);
  // A required read-only field is the dataset's to fill: not checked.
  dataSet.FieldByName("NAME")->SetAsString("x");
  dataSet.Post();
  EXPECT_EQ(dataSet.RecordsStored(), 1);
  EXPECT_TRUE(dataSet.FieldByName("CODE")->ReadOnly());
  dataSet.Edit();
  // The dataset is in edit state here, so it is the field's own read-only flag that refuses the
  // write.
  EXPECT_THROW(dataSet.FieldByName("CODE")->SetAsInteger(1), EDatabaseError);
  dataSet.Cancel();
}

TEST(Db, CalculatedFieldsFollowTheRecordAndItsEdits) {
  TMemDataSet dataSet(IdNameColumns());
  // Fields created before Open are persistent: the dataset uses them instead of making its own,
  // which is why DefaultFields is false later. The calculated field has to be made this way, as no
  // column exists for it.
  auto* id = TComponent::Create<TIntegerField>(&dataSet);
  id->SetFieldName("ID");
  id->SetDataSet(&dataSet);
  auto* name = TComponent::Create<TStringField>(&dataSet);
  name->SetFieldName("NAME");
  name->SetSize(10);
  name->SetDataSet(&dataSet);
  auto* twice = TComponent::Create<TIntegerField>(&dataSet);
  twice->SetFieldName("TWICE");
  twice->SetFieldKind(fkCalculated);
  twice->SetDataSet(&dataSet);
  int calcs = 0;
  dataSet.OnCalcFields = [&](TDataSet* d) {
    ++calcs;
    EXPECT_EQ(d->State(), dsCalcFields);
    EXPECT_TRUE(twice->IsNull()); // cleared before each calculation
    // A new record has no ID until one is written; TWICE then stays null.
    if (!id->IsNull()) twice->SetAsInteger(id->AsInteger() * 2);
  };
  dataSet.Open();
  EXPECT_FALSE(dataSet.DefaultFields());
  EXPECT_EQ(twice->FieldNo(), -1);
  dataSet.AppendRecord({TPlatformVariant::Integer(4)});
  dataSet.AppendRecord({TPlatformVariant::Integer(5)});
  dataSet.First();
  EXPECT_EQ(twice->AsInteger(), 8);
  dataSet.Next();
  EXPECT_EQ(twice->AsInteger(), 10);
  dataSet.Edit();
  id->SetAsInteger(7);
  // Writing ID recalculates at once, so 14 shows before anything is posted.
  EXPECT_EQ(twice->AsInteger(), 14);
  // With automatic calculation off, changing ID to 8 leaves the old 14 in place until the post
  // reads the record again.
  dataSet.SetAutoCalcFields(false);
  id->SetAsInteger(8);
  EXPECT_EQ(twice->AsInteger(), 14);
  dataSet.Post();
  EXPECT_EQ(twice->AsInteger(), 16); // read again after the post
  // Only that the handler ran is checked, leaving the number of recalculations open.
  EXPECT_GT(calcs, 0);
  EXPECT_THROW(twice->SetAsInteger(1), EDatabaseError); // browsing: not editable
  dataSet.Close();
  EXPECT_EQ(dataSet.FieldCount(), 3); // persistent fields stay
}

TEST(Db, OnFilterRecordHidesRecords) {
  auto dataSet = Numbers(10);
  dataSet->OnFilterRecord = [](TDataSet* d, bool& accept) {
    // While the handler runs, the fields read the record being tested rather than the current one,
    // and the state tells the two situations apart.
    EXPECT_EQ(d->State(), dsFilter);
    accept = d->FieldByName("ID")->AsInteger() % 3 == 0;
  };
  EXPECT_TRUE(dataSet->IsSequenced());
  dataSet->SetFiltered(true);
  // With a filter on, record numbers no longer match stored positions, so the dataset stops
  // calling itself sequenced.
  EXPECT_FALSE(dataSet->IsSequenced());
  std::vector<int> ids;
  for (dataSet->First(); !dataSet->Eof(); dataSet->Next())
    ids.push_back(dataSet->FieldByName("ID")->AsInteger());
  EXPECT_THAT(ids, ElementsAre(3, 6, 9));
  // Only accepted records count: 3, 6 and 9 out of ten.
  EXPECT_EQ(dataSet->RecordCount(), 3);
  dataSet->Last();
  // Moving backwards skips hidden records as well, going from 9 straight to 6.
  dataSet->Prior();
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 6);
  dataSet->SetFiltered(false);
  EXPECT_EQ(dataSet->RecordCount(), 10);
  // Switching the filter off starts again at the first record instead of staying on 6.
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 1);
}

TEST(Db, OldValueIsTheStoredValueWhileEditing) {
  auto dataSet = Numbers(2);
  TField* id = dataSet->FieldByName("ID");
  dataSet->Edit();
  id->SetAsInteger(50);
  EXPECT_EQ(id->OldValue(), TPlatformVariant::Integer(1));
  EXPECT_EQ(id->Value(), TPlatformVariant::Integer(50));
  EXPECT_EQ(id->NewValue(), TPlatformVariant::Integer(50));
  EXPECT_EQ(dataSet->State(), dsEdit);
  EXPECT_TRUE(dataSet->Modified());
  dataSet->Post();
  // The post made 50 the stored value, so the old value catches up with it.
  EXPECT_EQ(id->OldValue(), TPlatformVariant::Integer(50));
}

TEST(Db, FieldValuesTakeAndGiveSeveralFieldsAtOnce) {
  auto dataSet = Numbers(1);
  // Blanks around the separator are accepted, and the array follows the order of the names.
  const TPlatformVariant both = dataSet->FieldValues("ID; NAME");
  ASSERT_TRUE(VarIsArray(both));
  EXPECT_EQ(VarArrayGet(both, 0), TPlatformVariant::Integer(1));
  EXPECT_EQ(VarArrayGet(both, 1), TPlatformVariant::String("r1"));
  dataSet->Edit();
  // Values pair with names by position, not by column order: "one" goes to NAME and 11 to ID.
  dataSet->SetFieldValues(
      "NAME;ID", VarArrayOf({TPlatformVariant::String("one"), TPlatformVariant::Integer(11)}));
  dataSet->Post();
  // A single name gives the plain value, not an array of one.
  EXPECT_EQ(dataSet->FieldValues("ID"), TPlatformVariant::Integer(11));
  EXPECT_EQ(dataSet->FieldByName("name")->AsString(), "one");
  try {
    // One unknown name fails the whole request, even though ID exists.
    dataSet->FieldValues("ID;NOPE");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'NOPE' not found");
  }
}

// ---------------------------------------------------------------------------
// Data source and links

TEST(Db, StateChangesReachTheLinksThroughTheDataSource) {
  TMemDataSet dataSet(IdNameColumns());
  TDataSource source;
  TGridLink link;
  link.SetDataSource(&source);
  std::vector<TDataSetState> states;
  source.OnStateChange = [&](TComponent*) { states.push_back(source.State()); };
  source.SetDataSet(&dataSet);
  EXPECT_FALSE(link.Active());

  dataSet.Open();
  EXPECT_TRUE(link.Active());
  // Adds dsInsert and dsBrowse to the states, since appending a record passes through an insert
  // and its post.
  dataSet.AppendRecord({TPlatformVariant::Integer(1)});
  link.Log.clear();
  dataSet.Edit();
  dataSet.FieldByName("NAME")->SetAsString("x");
  dataSet.Post();
  // Edit gives "editing" and "record", and the write gives "record NAME". Post first asks the
  // links for pending input with "update data", while the dataset can still take it, and only then
  // leaves the edit state.
  EXPECT_THAT(link.Log, ElementsAre("editing", "record", "record NAME", "update data",
                                    "not editing", "changed"));

  // A disabled source looks closed to its links although the dataset stays open, so the states
  // gain dsInactive here and dsBrowse when it is enabled again.
  source.SetEnabled(false);
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(source.State(), dsInactive);
  source.SetEnabled(true);
  dataSet.Close();
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(link.RecordCount(), 0);
  EXPECT_THAT(states, ElementsAre(dsBrowse, dsInsert, dsBrowse, dsEdit, dsBrowse, dsInactive,
                                  dsBrowse, dsInactive));
}

TEST(Db, DisabledControlsHearOneChangeWhenEnabledAgain) {
  auto dataSet = Numbers(20);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TGridLink link;
  link.SetDataSource(&source);
  link.Log.clear();
  dataSet->DisableControls();
  // The calls nest: two disables need two enables, and the first enable below must not notify yet.
  dataSet->DisableControls();
  EXPECT_TRUE(dataSet->ControlsDisabled());
  dataSet->Next();
  dataSet->Last();
  dataSet->EnableControls();
  EXPECT_TRUE(link.Log.empty());
  dataSet->EnableControls();
  // Both moves are folded into one full change rather than reported as scrolls.
  EXPECT_THAT(link.Log, ElementsAre("changed"));
  // No buffer count was set on this link, so it shows the current record only.
  EXPECT_THAT(link.Rows(), ElementsAre(20));

  // Closing while disabled still reaches the link.
  dataSet->DisableControls();
  dataSet->Close();
  EXPECT_FALSE(link.Active());
  dataSet->EnableControls();
}

// A dataset that takes values from a data source, as a detail or parameter dataset does.
class TLinkedDataSet : public TMemDataSet {
public:
  using TMemDataSet::TMemDataSet;
  TDataSource* Source = nullptr;
  // Names the source this dataset depends on, which is the step the search for circular links has
  // to follow from dataset to dataset.
  TDataSource* GetDataSource() override { return Source; }
};

TEST(Db, ADataSourceRefusesACircularLink) {
  TLinkedDataSet a(IdNameColumns()), b(IdNameColumns());
  TDataSource sourceA, sourceB;
  sourceA.SetDataSet(&a);
  b.Source = &sourceA; // b takes values from a
  a.Source = &sourceB; // a takes values from sourceB...
  try {
    // Showing b here would close the ring b, sourceA, a, sourceB and back to b, in which each
    // change would trigger the next.
    sourceB.SetDataSet(&b); // ...which would show b
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Circular datalinks are not allowed");
  }
  // The refused dataset must not stay attached.
  EXPECT_EQ(sourceB.DataSet(), nullptr);
  // The question is whether the dataset takes its values from this source, directly or through
  // others. For b, sourceA is the direct one and sourceB is reached through a.
  EXPECT_TRUE(sourceA.IsLinkedTo(&b));
  EXPECT_TRUE(sourceB.IsLinkedTo(&b));
  TMemDataSet c(IdNameColumns());
  EXPECT_FALSE(sourceA.IsLinkedTo(&c));
}

TEST(Db, AMasterLinkReportsMovesAndCloses) {
  auto master = Numbers(3);
  TMemDataSet detail(IdNameColumns());
  detail.Open();
  TDataSource source;
  TMasterDataLink link(&detail);
  std::vector<std::string> log;
  link.OnMasterChange = [&] { log.push_back("change " + master->FieldByName("ID")->AsString()); };
  link.OnMasterDisable = [&] { log.emplace_back("disable"); };
  link.SetFieldNames("ID");
  link.SetDataSource(&source);
  source.SetDataSet(master.get());
  ASSERT_EQ(link.Fields().size(), 1u);
  EXPECT_EQ(link.Fields()[0], master->FieldByName("ID"));
  master->Next();
  master->Edit();
  master->FieldByName("NAME")->SetAsString("x"); // not a master field
  master->FieldByName("ID")->SetAsInteger(22);
  master->Post();
  master->Close();
  EXPECT_TRUE(link.Fields().empty());
  // Edit and the post's re-read tell about the whole record.
  EXPECT_THAT(log, ElementsAre("disable", "change 1", "change 2", "change 2", "change 22",
                               "change 22", "disable"));
}

TEST(Db, LinksAndSourcesMayGoInAnyOrder) {
  // Held by pointers so that the test can choose the order of destruction, here dataset first and
  // source second.
  auto dataSet = std::make_unique<TMemDataSet>(IdNameColumns());
  dataSet->Open();
  auto source = std::make_unique<TDataSource>();
  auto link = std::make_unique<TGridLink>();
  link->SetDataSource(source.get());
  link->SetBufferCount(4);
  source->SetDataSet(dataSet.get());
  dataSet.reset(); // the source and link let go
  EXPECT_EQ(source->DataSet(), nullptr);
  EXPECT_FALSE(link->Active());
  // The link outlives its source and must have its pointer cleared.
  source.reset();
  EXPECT_EQ(link->DataSource(), nullptr);
}

TEST(Db, FieldDefinitionsOfAClosedDataSetComeFromTheDataSet) {
  TMemDataSet dataSet(IdNameColumns());
  EXPECT_EQ(dataSet.FieldDefs().Count(), 0);
  dataSet.FieldDefs().Update();
  // The definitions are already up to date, so the second call must not ask the dataset again; the
  // counter stays at 1.
  dataSet.FieldDefs().Update();
  EXPECT_EQ(dataSet.FieldDefRequests, 1);
  ASSERT_EQ(dataSet.FieldDefs().Count(), 2);
  EXPECT_EQ(dataSet.FieldDefs().Find("name")->Size(), 10);
  // FieldNo counts columns from 1, while IndexOf counts from 0.
  EXPECT_EQ(dataSet.FieldDefs().Find("NAME")->FieldNo(), 2);
  EXPECT_EQ(dataSet.FieldDefs().IndexOf("id"), 0);
  // FindDef answers an unknown name with null; Find throws for it, as shown below.
  EXPECT_EQ(dataSet.FieldDefs().FindDef("X"), nullptr);
  std::vector<std::string> names;
  dataSet.GetFieldNames(names);
  EXPECT_THAT(names, ElementsAre("ID", "NAME"));
  dataSet.SetName("Q");
  try {
    dataSet.FieldDefs().Find("X");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Q: Field 'X' not found");
  }
}

TEST(Db, BindingChecksPersistentFieldsAgainstTheDefinitions) {
  struct TCase {
    const char* Name;
    std::function<TField*(TComponent*)> Make;
    const char* Error;
  };
  const std::vector<TCase> cases = {
      {"type", [](TComponent* o) { return new TStringField(o); },
       "Type mismatch for field 'ID', expecting: String actual: Integer"},
      {"missing",
       [](TComponent* o) {
         TField* f = new TIntegerField(o);
         f->SetFieldName("OTHER");
         return f;
       },
       "Field 'OTHER' not found"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemDataSet dataSet(IdNameColumns());
    TField* field = c.Make(&dataSet);
    // The type case leaves the name empty and gets an existing integer column here, so only the
    // type can clash. The other case brings its own unknown name.
    if (field->FieldName().empty()) field->SetFieldName("ID");
    field->SetDataSet(&dataSet);
    try {
      dataSet.Open();
      FAIL();
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), c.Error);
    }
    // A failed binding must leave the dataset closed, not half open.
    EXPECT_FALSE(dataSet.Active());
  }
  TMemDataSet dataSet(IdNameColumns());
  auto* field = TComponent::Create<TIntegerField>(&dataSet);
  field->SetFieldName("ID");
  field->SetDataSet(&dataSet);
  auto* twin = TComponent::Create<TIntegerField>(&dataSet);
  // Names are compared without regard to case, so "id" collides with "ID" as soon as the field is
  // attached, before any open.
  twin->SetFieldName("id");
  EXPECT_THROW(twin->SetDataSet(&dataSet), EDatabaseError);
  dataSet.Open();
  EXPECT_THROW(field->SetDataSet(nullptr), EDatabaseError); // open: fields are fixed
}

TEST(Db, DefaultFieldsComeAndGoWithTheCursor) {
  TMemDataSet dataSet({{"ID", ftInteger}, {"ODD", ftUnknown}, {"NAME", ftString, 10}});
  dataSet.Open();
  EXPECT_TRUE(dataSet.DefaultFields());
  ASSERT_EQ(dataSet.FieldCount(), 2); // a column of unknown type gets no field
  // FieldNo keeps the column's position, so NAME is 3 although it is only the second field.
  EXPECT_EQ(dataSet.FieldByName("NAME")->FieldNo(), 3);
  EXPECT_EQ(dataSet.FieldByName("NAME")->Owner(), &dataSet);
  dataSet.Close();
  // Fields the dataset made for itself go away on close, unlike persistent ones.
  EXPECT_EQ(dataSet.FieldCount(), 0);
}

TEST(Db, RefreshAndRecNoReReadTheRecords) {
  auto dataSet = Numbers(30);
  dataSet->SetRecNo(17);
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 17);
  int refreshes = 0;
  dataSet->AfterRefresh = [&](TDataSet*) { ++refreshes; };
  // Re-reads the records without losing the place: record 17 is still current, and AfterRefresh is
  // raised once.
  dataSet->Refresh();
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 17);
}

} // namespace
} // namespace kelvo::test
