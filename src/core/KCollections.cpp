#include "kelvo/core/KCollections.h"

#include <utility>

#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/ScopeExit.h"

namespace kelvo {

namespace {

// The other collection's elements, taken before this one changes: the two
// may be the same collection.
std::vector<KPtr<IKUnknown>> Snapshot(const KPtr<IKCollection>& collection) {
  std::vector<KPtr<IKUnknown>> items;
  if (!collection) return items;
  int count = collection->GetCount();
  items.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    items.push_back(collection->Get(i));
  return items;
}

// Being noreturn, it lets the int and bool methods of the view end without a return value.
[[noreturn]] void RaiseNotChangeable() {
  throw EInvalidOperation(MsgCollectionNotChangeable);
}

} // namespace

// ---- TKIterator ----

bool TKIterator::HasNext() {
  // The count is read anew on each call, so elements appended during a walk are visited too.
  // Deleting an element already passed shifts the rest down, and the walk then skips one.
  return position_ < collection_->GetCount();
}

KPtr<IKUnknown> TKIterator::Next() {
  if (!HasNext()) return nullptr;
  return collection_->Get(position_++);
}

// ---- TKCollection ----

KPtr<IKUnknown> TKCollection::Clone() const {
  auto copy = MakeK<TKCollection>();
  for (const auto& item : items_) {
    // A null element fails the cast and is carried over as null. Nested collections are clonable,
    // so they are copied as well.
    auto clonable = dynamic_cast<const IKClonnable*>(item.get());
    copy->Add(clonable ? clonable->Clone() : item);
  }
  return copy;
}

std::string TKCollection::ToString() const {
  std::string text = "[";
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) text += ',';
    const IKUnknown* item = items_[i].get();
    if (auto object = dynamic_cast<const IKObject*>(item))
      text += object->ToString();
    else
      text += Format("<%p>", item ? Identity(item) : nullptr);
  }
  return text + "]";
}

void TKCollection::GrowIfFull() {
  if (GetCount() < capacity_) return;
  capacity_ += ListGrowDelta(capacity_);
  items_.reserve(static_cast<size_t>(capacity_));
}

KPtr<IKUnknown> TKCollection::Get(int index) const {
  return items_[CheckListIndex(index, GetCount())];
}

void TKCollection::Put(int index, const KPtr<IKUnknown>& item) {
  items_[CheckListIndex(index, GetCount())] = item;
}

// Returns the first match. A null item is never found, even when the list holds null elements, so
// Contains and Remove do not find it either.
int TKCollection::IndexOf(const KPtr<IKUnknown>& item) const {
  if (!item) return -1;
  auto object = dynamic_cast<const IKObject*>(item.get());
  const void* identity = Identity(item.get());
  for (size_t i = 0; i < items_.size(); ++i) {
    const IKUnknown* element = items_[i].get();
    // Equals is called on the searched item and must accept a null element; without an IKObject,
    // null elements are passed over.
    bool match = object ? object->Equals(element) : element && Identity(element) == identity;
    if (match) return static_cast<int>(i);
  }
  return -1;
}

KPtr<IKIterator> TKCollection::GetIterator() {
  return MakeK<TKIterator>(KPtr<IKCollection>(this));
}

int TKCollection::Add(const KPtr<IKUnknown>& item) {
  GrowIfFull();
  items_.push_back(item);
  return GetCount() - 1;
}

void TKCollection::Insert(int index, const KPtr<IKUnknown>& item) {
  // An index equal to the count is allowed and appends: with 3 elements, 0 to 3 are valid and 4
  // raises.
  if (index < 0 || index > GetCount()) RaiseListIndexError(index);
  GrowIfFull();
  items_.insert(items_.begin() + index, item);
}

// Takes out the first match only; later equal elements stay.
int TKCollection::Remove(const KPtr<IKUnknown>& item) {
  int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

void TKCollection::Exchange(int index1, int index2) {
  size_t first = CheckListIndex(index1, GetCount());
  size_t second = CheckListIndex(index2, GetCount());
  std::swap(items_[first], items_[second]);
}

void TKCollection::Delete(int index) {
  size_t position = CheckListIndex(index, GetCount());
  // Released after the list is consistent again: the element's destructor may
  // look at this collection.
  KPtr<IKUnknown> removed = std::move(items_[position]);
  items_.erase(items_.begin() + index);
}

void TKCollection::Clear() {
  // The elements are released when this local goes out of scope, after the list is already empty,
  // so a destructor that looks at the collection sees a consistent state.
  std::vector<KPtr<IKUnknown>> released;
  released.swap(items_);
  capacity_ = 0;
}

bool TKCollection::ContainsAll(const KPtr<IKCollection>& collection) const {
  if (!collection || collection->GetCount() == 0) return false;
  for (int i = 0, n = collection->GetCount(); i < n; ++i)
    if (!Contains(collection->Get(i))) return false;
  return true;
}

bool TKCollection::AddAll(const KPtr<IKCollection>& collection) {
  // The snapshot lets a collection be added to itself: [a,b] becomes [a,b,a,b].
  auto items = Snapshot(collection);
  for (const auto& item : items)
    Add(item);
  return !items.empty();
}

bool TKCollection::RemoveAll(const KPtr<IKCollection>& collection) {
  bool removed = false;
  // Each listed item removes at most one element: taking [a] from [a,a,b] leaves [a,b].
  for (const auto& item : Snapshot(collection))
    if (Remove(item) >= 0) removed = true;
  return removed;
}

// ---- TKUnmodifiableCollection ----

KPtr<IKUnknown> TKUnmodifiableCollection::Clone() const {
  return MakeK<TKUnmodifiableCollection>(collection_);
}

KPtr<IKIterator> TKUnmodifiableCollection::GetIterator() {
  return MakeK<TKIterator>(KPtr<IKCollection>(this));
}

// This and the other changing methods raise at once, even where the call would have had no effect,
// such as removing an absent item.
void TKUnmodifiableCollection::Put(int, const KPtr<IKUnknown>&) {
  RaiseNotChangeable();
}
int TKUnmodifiableCollection::Add(const KPtr<IKUnknown>&) {
  RaiseNotChangeable();
}
void TKUnmodifiableCollection::Insert(int, const KPtr<IKUnknown>&) {
  RaiseNotChangeable();
}
int TKUnmodifiableCollection::Remove(const KPtr<IKUnknown>&) {
  RaiseNotChangeable();
}
void TKUnmodifiableCollection::Exchange(int, int) {
  RaiseNotChangeable();
}
void TKUnmodifiableCollection::Delete(int) {
  RaiseNotChangeable();
}
void TKUnmodifiableCollection::Clear() {
  RaiseNotChangeable();
}
bool TKUnmodifiableCollection::AddAll(const KPtr<IKCollection>&) {
  RaiseNotChangeable();
}
bool TKUnmodifiableCollection::RemoveAll(const KPtr<IKCollection>&) {
  RaiseNotChangeable();
}

// ---- TKHashMap ----

TKHashMap::TKHashMap() {
  Attach(MakeK<TKCollection>(), MakeK<TKCollection>());
}

// The views hold the collections they were made for, so they must be renewed whenever the lists
// are replaced.
void TKHashMap::Attach(KPtr<TKCollection> keys, KPtr<TKCollection> values) {
  keys_ = std::move(keys);
  values_ = std::move(values);
  keysView_ = MakeK<TKUnmodifiableCollection>(keys_);
  valuesView_ = MakeK<TKUnmodifiableCollection>(values_);
}

KPtr<IKUnknown> TKHashMap::Clone() const {
  auto copy = MakeK<TKHashMap>();
  // Replaces the empty lists made by the constructor. Clone returns a plain IKUnknown, hence the
  // query back to TKCollection.
  copy->Attach(QueryInterface<TKCollection>(keys_->Clone()),
               QueryInterface<TKCollection>(values_->Clone()));
  return copy;
}

KPtr<IKUnknown> TKHashMap::Get(const KPtr<IKUnknown>& key) const {
  int index = keys_->IndexOf(key);
  // An absent key and a key stored with a null value both give null.
  return index < 0 ? nullptr : values_->Get(index);
}

void TKHashMap::Put(const KPtr<IKUnknown>& key, const KPtr<IKUnknown>& value) {
  int index = keys_->IndexOf(key);
  if (index >= 0) {
    values_->Put(index, value);
    return;
  }
  keys_->Add(key);
  TKScopeFailure unpair([&] { keys_->Delete(keys_->GetCount() - 1); }); // the lists stay paired
  values_->Add(value);
}

bool TKHashMap::Remove(const KPtr<IKUnknown>& key) {
  int index = keys_->IndexOf(key);
  if (index < 0) return false;
  // The same index leaves both lists: removing the key at 1 of 3 moves the last key and its value
  // to 1 together.
  keys_->Delete(index);
  values_->Delete(index);
  return true;
}

void TKHashMap::Clear() {
  keys_->Clear();
  values_->Clear();
}

} // namespace kelvo
