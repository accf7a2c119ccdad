#include "kelvo/dbc/KDbcRowChanges.h"

#include <algorithm>
#include <utility>

namespace kelvo {

namespace {

// By value: the row header is packed, its Index may sit at any address.
int32_t IndexOf(const TKRowChange& change) noexcept {
  return change.Row->Index;
}

} // namespace

TKRowChangeList::iterator TKRowChangeList::Find(int32_t index) {
  const auto found = byIndex_.find(index);
  return found == byIndex_.end() ? entries_.end() : found->second;
}

TKRowChange& TKRowChangeList::Append(TKRowChange change) {
  const int32_t index = IndexOf(change);
  entries_.push_back(std::move(change));
  try {
    byIndex_.emplace(index, std::prev(entries_.end()));
  } catch (...) {
    entries_.pop_back();
    throw;
  }
  return entries_.back();
}

TKRowAccessor::TKRowBufferPtr TKRowChangeList::Take(iterator entry) noexcept {
  TKRowAccessor::TKRowBufferPtr saved = std::move(entry->Saved);
  byIndex_.erase(IndexOf(*entry));
  entries_.erase(entry);
  return saved;
}

void TKRowChangeList::Reserve(size_t count) {
  // An insert rehashes only past this many entries; growing by doubling keeps
  // a reserve before every single move cheap.
  if (static_cast<double>(count) <= static_cast<double>(byIndex_.max_load_factor()) *
                                        static_cast<double>(byIndex_.bucket_count()))
    return;
  byIndex_.reserve(std::max(count, 2 * byIndex_.size()));
}

void TKRowChangeList::Move(TKRowChangeList& other, iterator entry, iterator position) {
  // The list node and the lookup node travel as they are; with room reserved
  // the lookup does not grow either. Iterators into the node stay valid.
  auto lookup = other.byIndex_.extract(IndexOf(*entry));
  entries_.splice(position, other.entries_, entry);
  byIndex_.insert(std::move(lookup));
}

void TKRowChangeList::Clear() noexcept {
  byIndex_.clear();
  entries_.clear();
}

} // namespace kelvo
