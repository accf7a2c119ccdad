// The change lists of a cached result set: changed rows in the order of their
// first change, each with the row as it was before, found by the row's Index
// in constant time however many rows changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

#include "kelvo/dbc/KDbcCache.h"

namespace kelvo {

// One changed row. Saved is a private copy of the row as it was before its
// first change (its "saved row"); none for a row inserted and not edited
// since, whose values are still those it had before anything else happened
// to it. State is the change as it was written, for changes kept until their
// transaction ends.
struct TKRowChange {
  TKRowAccessor::TKRowBufferPtr Saved;
  PKRowBlock Row = nullptr;
  TKRowUpdateState State = rusUnmodified;
};

// Changes oldest first, at most one per row. Entries keep their place while
// others come and go, so an iterator stays valid until its own entry goes.
class TKRowChangeList {
public:
  using iterator = std::list<TKRowChange>::iterator;

  TKRowChangeList() = default;
  TKRowChangeList(const TKRowChangeList&) = delete;
  TKRowChangeList& operator=(const TKRowChangeList&) = delete;

  bool Empty() const noexcept { return entries_.empty(); }
  size_t Size() const noexcept { return entries_.size(); }
  iterator begin() noexcept { return entries_.begin(); }
  iterator end() noexcept { return entries_.end(); }
  TKRowChange& Front() noexcept { return entries_.front(); }

  // The entry of the row with this Index, or end().
  iterator Find(int32_t index);
  // Adds the change of a row that has no entry yet at the end; when it
  // throws, the list is as it was.
  TKRowChange& Append(TKRowChange change);
  // Drops the entry and hands back its saved copy.
  TKRowAccessor::TKRowBufferPtr Take(iterator entry) noexcept;
  // Makes room for count entries in all, so that Move into this list does not
  // allocate.
  void Reserve(size_t count);
  // Moves an entry of other, whose row has none here, to before position.
  // Does not throw once Reserve made room for it.
  void Move(TKRowChangeList& other, iterator entry, iterator position);
  void Clear() noexcept;

private:
  std::list<TKRowChange> entries_;
  std::unordered_map<int32_t, iterator> byIndex_;
};

} // namespace kelvo
