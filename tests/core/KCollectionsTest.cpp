#include "kelvo/core/KCollections.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Exceptions.h"

namespace kelvo {
namespace {

// A value object: equal to any other TValue with the same text.
class TValue : public TKAbstractObject {
public:
  // The optional counter holds the number of living objects that were given it, and must outlive
  // them all. Without one the object is not counted.
  explicit TValue(std::string text, int* alive = nullptr) : text_(std::move(text)), alive_(alive) {
    if (alive_) ++*alive_;
  }
  ~TValue() override {
    if (alive_) --*alive_;
  }
  // The cast yields null for a null argument as well as for a foreign type, so both compare as
  // unequal.
  bool Equals(const IKUnknown* value) const override {
    auto other = dynamic_cast<const TValue*>(value);
    return other && other->text_ == text_;
  }
  std::string ToString() const override { return text_; }
  const std::string& Text() const { return text_; }

private:
  std::string text_;
  int* alive_;
};

class TClonableValue : public TValue, public virtual IKClonnable {
public:
  using TValue::TValue;
  // The copy gets no counter, so a test that counts living objects sees the originals only.
  KPtr<IKUnknown> Clone() const override { return MakeK<TClonableValue>(Text()); }
};

// Not an IKObject: found only by identity.
class TPlain : public TInterfacedObject {};

// Makes a new object at each call. A lookup with V("a") can therefore succeed only by value, never
// by address.
KPtr<IKUnknown> V(const std::string& text) {
  return MakeK<TValue>(text);
}

// The text of an element that should be a TValue.
std::string TextOf(const KPtr<IKUnknown>& item) {
  KPtr<TValue> value = QueryInterface<TValue>(item);
  return value ? value->Text() : "<not a value>";
}

std::string Texts(const KPtr<IKCollection>& collection) {
  return collection->ToString();
}

KPtr<IKCollection> CollectionOf(std::initializer_list<const char*> texts) {
  KPtr<IKCollection> collection = MakeK<TKCollection>();
  for (const char* text : texts)
    collection->Add(V(text));
  return collection;
}

// Catches EInvalidOperation alone; an exception of an unrelated type passes through and fails the
// calling test.
void ExpectMessage(const std::function<void()>& action, const char* message) {
  try {
    action();
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message, message);
  }
}

TEST(TKCollectionTest, EditsKeepOrderAndIndexOfMatchesByValueOrIdentity) {
  KPtr<IKCollection> collection = MakeK<TKCollection>();
  EXPECT_EQ(collection->IndexOf(V("a")), -1);
  EXPECT_EQ(collection->IndexOf(nullptr), -1);

  KPtr<IKUnknown> plain = MakeK<TPlain>();
  EXPECT_EQ(collection->Add(V("a")), 0);
  EXPECT_EQ(collection->Add(plain), 1);
  EXPECT_EQ(collection->Add(V("c")), 2);
  collection->Insert(0, V("start"));
  collection->Insert(4, V("a"));
  EXPECT_EQ(collection->IndexOf(V("a")), 1);
  EXPECT_EQ(collection->IndexOf(plain), 2);
  EXPECT_EQ(collection->IndexOf(MakeK<TPlain>()), -1);
  EXPECT_EQ(collection->IndexOf(nullptr), -1);
  EXPECT_TRUE(collection->Contains(V("c")));
  EXPECT_FALSE(collection->Contains(V("C")));

  EXPECT_EQ(collection->Remove(V("a")), 1);
  EXPECT_EQ(collection->Remove(V("zz")), -1);
  EXPECT_EQ(collection->Remove(plain), 1);
  collection->Exchange(0, 2);
  collection->Put(1, V("middle"));
  EXPECT_EQ(Texts(collection), "[a,middle,start]");
  collection->Delete(0);
  EXPECT_EQ(Texts(collection), "[middle,start]");
  EXPECT_EQ(TextOf(collection->First()), "middle");
  EXPECT_EQ(TextOf(collection->Last()), "start");
}

TEST(TKCollectionTest, GrowsByTheRuleAndClearReleasesEverything) {
  int alive = 0;
  auto collection = MakeK<TKCollection>();
  std::vector<int> capacities;
  for (int i = 0; i < 100; ++i) {
    collection->Add(MakeK<TValue>(std::to_string(i), &alive));
    // Notes a capacity only when it differs from the last one, which leaves the sequence of growth
    // steps.
    if (capacities.empty() || capacities.back() != collection->Capacity())
      capacities.push_back(collection->Capacity());
  }
  // Capacity grows by 4 up to 12, then by 16 up to 76, then by a quarter rounded down: 76 + 19 =
  // 95 and 95 + 23 = 118.
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  EXPECT_EQ(alive, 100);

  collection->Delete(5);
  EXPECT_EQ(alive, 99);
  // Clear gives up the storage together with the elements, so the next insertion starts again at a
  // capacity of 4.
  collection->Clear();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(collection->GetCount(), 0);
  EXPECT_EQ(collection->Capacity(), 0);

  collection->Insert(0, MakeK<TValue>("x", &alive));
  EXPECT_EQ(collection->Capacity(), 4);
  collection.reset();
  EXPECT_EQ(alive, 0);
}

// RemoveAll takes out one occurrence for each element of the other collection: from [a,b,a], {a}
// leaves [b,a] and {a,a} leaves [b]. It reports true as soon as something was removed, even if "x"
// was not found. An empty other collection makes all three calls return false.
TEST(TKCollectionTest, BulkOperations) {
  struct Case {
    std::vector<const char*> other;
    bool containsAll, removed;
    const char* afterRemoveAll;
  };
  const Case cases[] = {
      {{}, false, false, "[a,b,a]"},    {{"a"}, true, true, "[b,a]"},
      {{"a", "a"}, true, true, "[b]"},  {{"b", "x"}, false, true, "[a,a]"},
      {{"x"}, false, false, "[a,b,a]"},
  };
  for (const Case& c : cases) {
    KPtr<IKCollection> collection = CollectionOf({"a", "b", "a"});
    KPtr<IKCollection> other = MakeK<TKCollection>();
    for (const char* text : c.other)
      other->Add(V(text));
    SCOPED_TRACE(Texts(other));
    // ContainsAll has to come first, as the two calls after it change the collection.
    EXPECT_EQ(collection->ContainsAll(other), c.containsAll);
    EXPECT_EQ(collection->RemoveAll(other), c.removed);
    EXPECT_EQ(Texts(collection), c.afterRemoveAll);
    EXPECT_EQ(collection->AddAll(other), !c.other.empty());
  }

  KPtr<IKCollection> collection = CollectionOf({"a", "b"});
  EXPECT_FALSE(collection->ContainsAll(nullptr));
  // Here source and target are the same object. Each original element must be added once, without
  // the additions being read as further input, and the removal must not skip elements while the
  // list shrinks.
  EXPECT_TRUE(collection->AddAll(collection));
  EXPECT_EQ(Texts(collection), "[a,b,a,b]");
  EXPECT_TRUE(collection->RemoveAll(collection));
  EXPECT_EQ(collection->GetCount(), 0);
}

TEST(TKCollectionTest, CloneCopiesClonableElementsAndSharesTheRest) {
  KPtr<IKCollection> collection = MakeK<TKCollection>();
  KPtr<IKUnknown> clonable = MakeK<TClonableValue>("c");
  KPtr<IKUnknown> shared = MakeK<TValue>("s");
  collection->Add(clonable);
  collection->Add(shared);

  auto copy = QueryInterface<IKCollection>(collection->Clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(Texts(copy), "[c,s]");
  // The clonable element was copied, so it has equal text but is another object; the other one is
  // the same object in both collections.
  EXPECT_FALSE(copy->Get(0) == clonable);
  EXPECT_TRUE(copy->Get(1) == shared);
  // Deleting from the copy leaves the original at two elements, so the copies share elements but
  // not the list.
  copy->Delete(0);
  EXPECT_EQ(collection->GetCount(), 2);
}

TEST(TKCollectionTest, TextShowsObjectsAndAddressesOfOtherElements) {
  KPtr<IKCollection> collection = CollectionOf({"x"});
  EXPECT_EQ(Texts(MakeK<TKCollection>()), "[]");
  KPtr<IKUnknown> plain = MakeK<TPlain>();
  collection->Add(plain);
  char address[32];
  // The printed form of %p depends on the C library, so the expected text is built at run time
  // instead of being written out.
  std::snprintf(address, sizeof address, "%p", Identity(plain.get()));
  EXPECT_EQ(Texts(collection), std::string("[x,<") + address + ">]");
}

TEST(TKCollectionTest, IteratorWalksOnceAndKeepsTheCollectionAlive) {
  int alive = 0;
  KPtr<IKIterator> iterator;
  {
    KPtr<IKCollection> collection = MakeK<TKCollection>();
    collection->Add(MakeK<TValue>("1", &alive));
    collection->Add(MakeK<TValue>("2", &alive));
    iterator = collection->GetIterator();
  }
  std::vector<std::string> seen;
  while (iterator->HasNext())
    seen.push_back(TextOf(iterator->Next()));
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
  EXPECT_FALSE(iterator->Next());
  EXPECT_EQ(alive, 2);
  iterator.reset();
  EXPECT_EQ(alive, 0);
}

TEST(TKCollectionTest, IndicesOutsideTheElementsRaise) {
  KPtr<IKCollection> collection = CollectionOf({"a"});
  // With one element, index 1 is already outside for every call but Insert, where it would append;
  // there 2 is the first bad index.
  const std::vector<std::function<void()>> operations = {
      [&] { collection->Get(1); },           [&] { collection->Get(-1); },
      [&] { collection->Put(1, V("x")); },   [&] { collection->Insert(2, V("x")); },
      [&] { collection->Delete(1); },        [&] { collection->Exchange(0, 1); },
      [&] { MakeK<TKCollection>()->Last(); }};
  for (size_t i = 0; i < operations.size(); ++i)
    EXPECT_THROW(operations[i](), EListError) << "operation " << i;
  // The refused operations must leave no partial change behind.
  EXPECT_EQ(Texts(collection), "[a]");
}

TEST(TKUnmodifiableCollectionTest, FollowsItsCollectionAndRefusesChanges) {
  KPtr<IKCollection> collection = CollectionOf({"a"});
  KPtr<IKCollection> view = MakeK<TKUnmodifiableCollection>(collection);
  collection->Add(V("b"));
  EXPECT_EQ(view->GetCount(), 2);
  EXPECT_EQ(Texts(view), "[a,b]");
  EXPECT_EQ(view->IndexOf(V("b")), 1);
  EXPECT_TRUE(view->Contains(V("a")));
  EXPECT_TRUE(view->ContainsAll(CollectionOf({"b", "a"})));
  EXPECT_EQ(TextOf(view->Last()), "b");

  KPtr<IKCollection> other = CollectionOf({"z"});
  const std::vector<std::function<void()>> changes = {
      [&] { view->Put(0, V("x")); },    [&] { view->Add(V("x")); },
      [&] { view->Insert(0, V("x")); }, [&] { view->Remove(V("a")); },
      [&] { view->Exchange(0, 1); },    [&] { view->Delete(0); },
      [&] { view->Clear(); },           [&] { view->AddAll(other); },
      [&] { view->RemoveAll(other); }};
  for (const auto& change : changes)
    ExpectMessage(change, MsgCollectionNotChangeable);
  EXPECT_EQ(Texts(collection), "[a,b]");

  auto clone = QueryInterface<IKCollection>(view->Clone());
  ASSERT_TRUE(clone);
  EXPECT_FALSE(clone == view);
  collection->Delete(0);
  EXPECT_EQ(Texts(clone), "[b]");
  ExpectMessage([&] { clone->Add(V("x")); }, MsgCollectionNotChangeable);

  KPtr<IKIterator> iterator = view->GetIterator();
  ASSERT_TRUE(iterator->HasNext());
  EXPECT_EQ(TextOf(iterator->Next()), "b");
  EXPECT_FALSE(iterator->HasNext());
}

TEST(TKHashMapTest, KeysMatchByValue) {
  KPtr<IKHashMap> map = MakeK<TKHashMap>();
  EXPECT_FALSE(map->Get(V("k")));
  KPtr<IKUnknown> storedKey = V("k");
  map->Put(storedKey, V("1"));
  map->Put(V("other"), V("2"));
  map->Put(V("k"), V("3")); // a different key object with the same text

  EXPECT_EQ(map->GetCount(), 2);
  EXPECT_EQ(TextOf(map->Get(V("k"))), "3");
  EXPECT_TRUE(map->GetKeys()->Get(0) == storedKey);
  EXPECT_EQ(Texts(map->GetKeys()), "[k,other]");
  EXPECT_EQ(Texts(map->GetValues()), "[3,2]");

  EXPECT_TRUE(map->Remove(V("k")));
  EXPECT_FALSE(map->Remove(V("k")));
  EXPECT_FALSE(map->Get(V("k")));
  EXPECT_EQ(Texts(map->GetKeys()), "[other]");
  EXPECT_EQ(Texts(map->GetValues()), "[2]");

  ExpectMessage([&] { map->GetKeys()->Add(V("x")); }, MsgCollectionNotChangeable);
  ExpectMessage([&] { map->GetValues()->Clear(); }, MsgCollectionNotChangeable);
  map->Clear();
  EXPECT_EQ(map->GetCount(), 0);
  EXPECT_EQ(map->GetValues()->GetCount(), 0);
}

TEST(TKHashMapTest, CloneHasItsOwnContentsAndViews) {
  int alive = 0;
  KPtr<IKHashMap> map = MakeK<TKHashMap>();
  // Only this key carries the counter. It is also the only clonable element, so the map's clone
  // gets its own key object for "a" and shares the rest.
  map->Put(MakeK<TClonableValue>("a", &alive), V("1"));
  map->Put(V("b"), V("2"));

  auto copy = QueryInterface<IKHashMap>(map->Clone());
  ASSERT_TRUE(copy);
  copy->Put(V("c"), V("3"));
  copy->Remove(V("b"));
  // Replaces the value in the original after cloning; the copy must still show 1.
  map->Put(V("a"), V("changed"));

  EXPECT_EQ(Texts(copy->GetKeys()), "[a,c]");
  EXPECT_EQ(Texts(copy->GetValues()), "[1,3]");
  EXPECT_EQ(Texts(map->GetKeys()), "[a,b]");
  EXPECT_EQ(Texts(map->GetValues()), "[changed,2]");
  EXPECT_FALSE(copy->GetKeys()->Get(0) == map->GetKeys()->Get(0));

  map.reset();
  copy.reset();
  // The original key must be gone once both maps are released.
  EXPECT_EQ(alive, 0);
}

} // namespace
} // namespace kelvo
