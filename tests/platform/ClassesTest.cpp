#include "kelvo/platform/Classes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kelvo {
namespace {

// The result is only compared, never dereferenced. P(0) is a null pointer, so the lists here also
// hold null as an ordinary item.
void* P(intptr_t n) {
  return reinterpret_cast<void*>(n);
}

std::vector<intptr_t> Contents(const TList& list) {
  std::vector<intptr_t> out;
  for (int i = 0; i < list.Count(); ++i)
    out.push_back(reinterpret_cast<intptr_t>(list[i]));
  return out;
}

// The order goes from 0,1,2,3,4 to 4,1,2,3,0 by the exchange, to 4,2,3,0 by the delete and to
// 4,2,0 by the remove.
TEST(TListTest, EditsKeepOrder) {
  TList list;
  EXPECT_EQ(list.Add(P(1)), 0);
  EXPECT_EQ(list.Add(P(2)), 1);
  list.Add(P(3));
  list.Insert(0, P(0));
  // The index equals the count here, which is allowed and appends.
  list.Insert(4, P(4));
  EXPECT_EQ(Contents(list), (std::vector<intptr_t>{0, 1, 2, 3, 4}));

  list.Exchange(0, 4);
  list.Delete(1);
  // Remove returns the index the item had before it went, and -1 when nothing matches.
  EXPECT_EQ(list.Remove(P(3)), 2);
  EXPECT_EQ(list.Remove(P(99)), -1);
  EXPECT_EQ(Contents(list), (std::vector<intptr_t>{4, 2, 0}));
  EXPECT_EQ(list.IndexOf(P(0)), 2);
  EXPECT_EQ(list.First(), P(4));
  EXPECT_EQ(list.Last(), P(0));

  list.Put(1, P(7));
  EXPECT_EQ(list.Get(1), P(7));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // Clear gives the storage back too, not just the items.
  EXPECT_EQ(list.Capacity(), 0);
}

// Growth adds 4 up to a capacity of 12, then 16 up to 76, then a quarter of the current capacity
// rounded down: 76 + 19 = 95 and 95 + 23 = 118. A capacity is recorded only when it differs from
// the last one seen, so the vector holds the growth steps and not one entry per item.
TEST(TListTest, CapacityGrowsByTheListRule) {
  TList list;
  std::vector<int> capacities;
  for (int i = 0; i < 100; ++i) {
    list.Add(P(i));
    if (capacities.empty() || capacities.back() != list.Capacity())
      capacities.push_back(list.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  // A capacity below the count of 100 is refused rather than dropping items; one equal to the
  // count is accepted.
  EXPECT_THROW(list.SetCapacity(99), EListError);
  list.SetCapacity(100);
  EXPECT_EQ(list.Capacity(), 100);
  EXPECT_EQ(list.Count(), 100);
  EXPECT_EQ(list[99], P(99));
}

// With one item the valid index is 0, but Insert also takes 1, the position after the last item,
// so its first bad index is 2. The lambdas share one list, and the final comparison shows that no
// failed call changed it.
TEST(TListTest, IndicesOutsideTheListRaise) {
  TList list;
  list.Add(P(1));
  const std::vector<std::function<void()>> operations = {[&] { list.Get(1); },
                                                         [&] { list.Get(-1); },
                                                         [&] { list.Put(1, nullptr); },
                                                         [&] { list.Delete(1); },
                                                         [&] { list.Exchange(0, 1); },
                                                         [&] { list.Insert(2, nullptr); },
                                                         [&] { list.Insert(-1, nullptr); }};
  for (size_t i = 0; i < operations.size(); ++i)
    EXPECT_THROW(operations[i](), EListError) << "operation " << i;
  EXPECT_EQ(Contents(list), (std::vector<intptr_t>{1}));
}

// A line splits at its first '=', so "user=sys=dba" has the value "sys=dba". "plain" has no '='
// and therefore no name: looking up "" skips it and finds "=nameless" at 4. "hos" shows that a
// prefix does not match. Values returns "" both for "Empty=" and for a missing name; only
// IndexOfName tells them apart.
TEST(TStringListTest, NameValueLookupsTakeTheFirstLineWithCaselessNames) {
  TStringList list{"Host=first", "HOST=second", "user=sys=dba", "plain", "=nameless", "Empty="};
  struct Case {
    const char* name;
    int index;
    const char* value;
  };
  const Case cases[] = {
      {"host", 0, "first"}, {"HoSt", 0, "first"}, {"USER", 2, "sys=dba"}, {"plain", -1, ""},
      {"", 4, "nameless"},  {"empty", 5, ""},     {"missing", -1, ""},    {"hos", -1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.IndexOfName(c.name), c.index) << c.name;
    EXPECT_EQ(list.Values(c.name), c.value) << c.name;
  }
  EXPECT_EQ(list.Names(2), "user");
  EXPECT_EQ(list.ValueFromIndex(2), "sys=dba");
  EXPECT_EQ(list.Names(3), "");
  EXPECT_EQ(list.ValueFromIndex(3), "");
}

TEST(TStringListTest, SetValueReplacesAppendsAndDeletes) {
  TStringList list{"a=1", "B=2", "b=3"};
  // Replaces the whole first matching line, so "B=2" becomes "b=x=y" with the caller's spelling,
  // while the later "b=3" stays.
  list.SetValue("b", "x=y");
  list.SetValue("c", "4");
  EXPECT_EQ(list.Text(), "a=1\nb=x=y\nb=3\nc=4\n");
  // An empty value deletes the line, and for an unknown name it adds nothing.
  list.SetValue("A", "");
  list.SetValue("missing", "");
  EXPECT_EQ(list.Text(), "b=x=y\nb=3\nc=4\n");
  EXPECT_EQ(list.Values("b"), "x=y");
}

// CR LF counts as one break, but LF CR as two, which gives "a\n\r" an empty second line. A break
// at the very end closes the last line without starting another.
TEST(TStringListTest, TextSplitsAtEveryKindOfLineBreak) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\n\nb\r\n\r\n", {"a", "", "b", ""}},
      {"\n", {""}},
      {"a\n\r", {"a", ""}},
  };
  for (const Case& c : cases) {
    // The old line must vanish, as SetText replaces the content.
    TStringList list{"old"};
    list.SetText(c.text);
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
      lines.push_back(list[i]);
    EXPECT_EQ(lines, c.lines) << c.text;
  }
  TStringList list{"a", "", "b"};
  // Text ends each line with a break, including the last.
  EXPECT_EQ(list.Text(), "a\n\nb\n");
}

TEST(TStringListTest, IndexOfIgnoresCaseUnlessAsked) {
  TStringList list{"Alpha", "beta", "alpha"};
  EXPECT_EQ(list.IndexOf("ALPHA"), 0);
  EXPECT_EQ(list.IndexOf("gamma"), -1);
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf("alpha"), 2);
  EXPECT_EQ(list.IndexOf("ALPHA"), -1);
}

// The object is the address of a local int, so the lists may store and compare it but must not
// free it.
TEST(TStringListTest, CopiesAreIndependentAndKeepObjects) {
  int token = 0;
  TStringList original;
  original.AddObject("x", &token);
  original.Add("y");
  int changes = 0;
  original.OnChange = [&] { ++changes; };

  TStringList copy = original;
  // A copy takes lines and objects but not the handler, so edits to it do not count in changes.
  EXPECT_FALSE(copy.OnChange);
  copy.Add("z");
  copy.Put(0, "X");
  EXPECT_EQ(original.Text(), "x\ny\n");
  EXPECT_EQ(copy.Text(), "X\ny\nz\n");
  EXPECT_EQ(copy.Objects(0), &token);

  TStringList moved = std::move(copy);
  EXPECT_EQ(moved.Text(), "X\ny\nz\n");
  EXPECT_EQ(moved.IndexOfObject(&token), 0);

  original = moved; // the target keeps its handler and hears one change
  EXPECT_TRUE(original.Equals(moved));
  EXPECT_EQ(changes, 1);

  // Appending a list to itself has to stop at the original three lines; the fourth line is then a
  // copy of the first, object included.
  original.AddStrings(original);
  EXPECT_EQ(original.Count(), 6);
  EXPECT_EQ(original.Objects(3), &token);
}

TEST(TStringListTest, BatchesNotifyOnce) {
  TStringList list;
  std::vector<std::string> events;
  list.OnChanging = [&] { events.emplace_back("changing"); };
  list.OnChange = [&] { events.push_back("changed:" + std::to_string(list.Count())); };

  list.Add("a");
  list.SetText("1\n2\n3\n");
  list.BeginUpdate();
  list.Add("4");
  list.Delete(0);
  list.EndUpdate();
  list.Exchange(0, 1);
  EXPECT_EQ(events, (std::vector<std::string>{"changing", "changed:1", "changing", "changed:3",
                                              "changing", "changed:3", "changing", "changed:3"}));
  EXPECT_EQ(list.Text(), "3\n2\n4\n");
}

TEST(TStringListTest, IndicesOutsideTheListRaise) {
  TStringList list{"a"};
  const std::vector<std::function<void()>> operations = {
      [&] { list.Get(1); },         [&] { list.Put(-1, "x"); }, [&] { list.Delete(1); },
      [&] { list.Insert(2, "x"); }, [&] { list.Objects(1); },   [&] { list.Exchange(0, 1); },
      [&] { list.Names(1); }};
  for (size_t i = 0; i < operations.size(); ++i)
    EXPECT_THROW(operations[i](), EListError) << "operation " << i;
  EXPECT_EQ(list.Text(), "a\n");
}

// The same behaviour is expected of every memory-backed stream.
class MemoryStreamTest
    : public ::testing::TestWithParam<std::function<std::unique_ptr<TCustomMemoryStream>()>> {};

// Rewinds first and leaves the position at the end, which later expectations rely on. ReadBuffer
// throws if fewer bytes arrive than asked for.
std::string ReadAll(TStream& stream) {
  std::string out(static_cast<size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(out.data(), stream.Size());
  return out;
}

TEST_P(MemoryStreamTest, ReadsWritesAndSeeksWithinAndBeyondTheEnd) {
  auto stream = GetParam()();
  stream->WriteBuffer("hello", 5);
  EXPECT_EQ(stream->Position(), 5);
  EXPECT_EQ(stream->Seek(-3, soCurrent), 2);
  char buf[8] = {};
  EXPECT_EQ(stream->Read(buf, 8), 3);
  EXPECT_EQ(std::string(buf, 3), "llo");
  EXPECT_EQ(stream->Read(buf, 8), 0);

  // Seeking past the end is allowed and leaves the size at 5. The write at 7 then fills bytes 5
  // and 6 with zeros, giving size 8.
  EXPECT_EQ(stream->Seek(2, soEnd), 7);
  EXPECT_EQ(stream->Read(buf, 1), 0);
  EXPECT_EQ(stream->Size(), 5);
  stream->WriteBuffer("!", 1);
  EXPECT_EQ(ReadAll(*stream), std::string("hello\0\0!", 8));

  EXPECT_THROW(stream->Seek(-1, soBeginning), EStreamError);
  // With 8 bytes, -9 from the end would be -1. A refused seek leaves the position at 8.
  EXPECT_THROW(stream->Seek(-9, soEnd), EStreamError);
  EXPECT_EQ(stream->Position(), 8);
  EXPECT_THROW(stream->SetSize(-1), EStreamError);

  // Shrinking pulls the position back from 8 to the new end.
  stream->SetSize(3);
  EXPECT_EQ(stream->Position(), 3);
  stream->SetPosition(1);
  // Only two bytes remain after position 1, and ReadBuffer accepts no short read.
  EXPECT_THROW(stream->ReadBuffer(buf, 3), EReadError);
  stream->SetSize(4);
  // The regained byte must be zero, not the 'l' that stood there before the shrink.
  EXPECT_EQ(ReadAll(*stream), std::string("hel\0", 4));
  stream->Clear();
  EXPECT_EQ(stream->Size(), 0);
  EXPECT_EQ(stream->Position(), 0);
}

TEST_P(MemoryStreamTest, CopiesAndLoadsFromOtherStreams) {
  TStringStream source("0123456789");
  source.SetPosition(4);
  auto stream = GetParam()();
  // A positive count copies from the source's current position, here "456". A count of 0 rewinds
  // the source and copies all of it, leaving it at its end, so asking for one more byte fails.
  EXPECT_EQ(stream->CopyFrom(source, 3), 3);
  EXPECT_EQ(source.Position(), 7);
  EXPECT_EQ(stream->CopyFrom(source, 0), 10);
  EXPECT_EQ(ReadAll(*stream), "4560123456789");
  EXPECT_THROW(stream->CopyFrom(source, 1), EReadError);

  stream->LoadFromStream(source);
  EXPECT_EQ(stream->Position(), 0);
  EXPECT_EQ(ReadAll(*stream), "0123456789");
  // Loading a stream from itself must keep its content, so it cannot be emptied before it is read.
  stream->LoadFromStream(*stream);
  EXPECT_EQ(ReadAll(*stream), "0123456789");

  TMemoryStream target;
  // ReadAll left the position at the end, yet the whole content is saved.
  stream->SaveToStream(target);
  EXPECT_EQ(std::string(target.Bytes().begin(), target.Bytes().end()), "0123456789");
}

// The parameter is a factory rather than a stream, so each test starts with a fresh, empty one.
INSTANTIATE_TEST_SUITE_P(Kinds, MemoryStreamTest,
                         ::testing::Values(
                             []() -> std::unique_ptr<TCustomMemoryStream> {
                               return std::make_unique<TMemoryStream>();
                             },
                             []() -> std::unique_ptr<TCustomMemoryStream> {
                               return std::make_unique<TStringStream>();
                             }));

TEST(TStringStreamTest, StartsAtTheBeginningOfItsText) {
  TStringStream stream("abc");
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(stream.ReadString(2), "ab");
  // ReadString returns what is left instead of throwing, unlike ReadBuffer.
  EXPECT_EQ(stream.ReadString(5), "c");
  EXPECT_EQ(stream.ReadString(5), "");
  stream.WriteString("de");
  EXPECT_EQ(stream.DataString(), "abcde");
}

} // namespace
} // namespace kelvo
