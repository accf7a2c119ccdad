#include "kelvo/platform/Classes.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "kelvo/platform/Format.h"
#include "kelvo/platform/ScopeExit.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

namespace {

// The platform's own texts (it sits below the library's message catalogue).
const char* const ListIndexOutOfBounds = "List index out of bounds (%d)";
const char* const ListCapacityOutOfBounds = "List capacity out of bounds (%d)";
const char* const StreamPositionInvalid = "Stream position out of bounds (%d)";
const char* const StreamSizeInvalid = "Invalid stream size (%d)";
const char* const StreamReadError = "Stream read error";
const char* const StreamWriteError = "Stream write error";
const char* const StreamSizeNotSupported = "The stream size cannot be changed";

} // namespace

void RaiseListIndexError(int index) {
  throw EListError(Format(ListIndexOutOfBounds, index));
}

size_t CheckListIndex(int index, int count) {
  if (index < 0 || index >= count) RaiseListIndexError(index);
  return static_cast<size_t>(index);
}

// The thresholds are tested against the old capacity, so a list filled one item at a time goes
// through 4, 8, 12, 28, 44, 60, 76 and 95.
int ListGrowDelta(int capacity) noexcept {
  if (capacity > 64) return capacity / 4;
  if (capacity > 8) return 16;
  return 4;
}

// ---- TList ----

void TList::GrowIfFull() {
  if (Count() == capacity_) SetCapacity(capacity_ + ListGrowDelta(capacity_));
}

int TList::Add(void* item) {
  GrowIfFull();
  items_.push_back(item);
  return Count() - 1;
}

void TList::Insert(int index, void* item) {
  // Count itself is allowed and appends, so CheckIndex, which rejects it, cannot be used here.
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  GrowIfFull();
  items_.insert(items_.begin() + index, item);
}

void TList::Delete(int index) {
  CheckListIndex(index, Count());
  items_.erase(items_.begin() + index);
}

int TList::Remove(void* item) {
  int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

int TList::IndexOf(const void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TList::Exchange(int index1, int index2) {
  size_t first = CheckListIndex(index1, Count());
  size_t second = CheckListIndex(index2, Count());
  std::swap(items_[first], items_[second]);
}

void TList::Clear() {
  std::vector<void*>().swap(items_);
  capacity_ = 0;
}

void* TList::Get(int index) const {
  return items_[CheckListIndex(index, Count())];
}

void TList::Put(int index, void* item) {
  items_[CheckListIndex(index, Count())] = item;
}

void TList::SetCapacity(int capacity) {
  if (capacity < Count()) throw EListError(Format(ListCapacityOutOfBounds, capacity));
  if (capacity < static_cast<int>(items_.capacity())) {
    std::vector<void*> shrunk;
    shrunk.reserve(static_cast<size_t>(capacity));
    shrunk.assign(items_.begin(), items_.end());
    items_.swap(shrunk);
  } else {
    items_.reserve(static_cast<size_t>(capacity));
  }
  capacity_ = capacity;
}

// ---- TStrings ----

void TStrings::Exchange(int index1, int index2) {
  std::string text1 = Get(index1);
  void* object1 = GetObject(index1);
  BeginUpdate();
  TKScopeExit endUpdate([&] { EndUpdate(); });
  Put(index1, Get(index2));
  PutObject(index1, GetObject(index2));
  Put(index2, text1);
  PutObject(index2, object1);
  endUpdate.Run();
}

int TStrings::AddObject(const std::string& text, void* object) {
  int index = GetCount();
  InsertObject(index, text, object);
  return index;
}

int TStrings::IndexOf(std::string_view text) const {
  for (int i = 0, n = GetCount(); i < n; ++i) {
    const std::string& line = Get(i);
    if (caseSensitive_ ? line == text : SameText(line, text)) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const void* object) const {
  for (int i = 0, n = GetCount(); i < n; ++i)
    if (GetObject(i) == object) return i;
  return -1;
}

int TStrings::IndexOfName(std::string_view name) const {
  for (int i = 0, n = GetCount(); i < n; ++i) {
    std::string_view line = Get(i);
    size_t eq = line.find('=');
    if (eq != std::string_view::npos && SameText(line.substr(0, eq), name)) return i;
  }
  return -1;
}

std::string TStrings::Names(int index) const {
  const std::string& line = Get(index);
  size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

std::string TStrings::ValueFromIndex(int index) const {
  const std::string& line = Get(index);
  size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

std::string TStrings::Values(std::string_view name) const {
  int index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStrings::SetValue(std::string_view name, std::string_view value) {
  int index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  // Built in full before the list changes, so name and value may be views into one of its lines.
  std::string line;
  line.reserve(name.size() + 1 + value.size());
  line.append(name).append(1, '=').append(value);
  if (index < 0)
    Add(line);
  else
    Put(index, line);
}

std::string TStrings::Text() const {
  std::string text;
  for (int i = 0, n = GetCount(); i < n; ++i) {
    text += Get(i);
    text += '\n';
  }
  return text;
}

void TStrings::SetText(std::string_view text) {
  BeginUpdate();
  TKScopeExit endUpdate([&] { EndUpdate(); });
  Clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      Add(std::string(text.substr(start)));
      break;
    }
    Add(std::string(text.substr(start, end - start)));
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  endUpdate.Run();
}

void TStrings::AddStrings(const TStrings& other) {
  // Copy first: other may be this very list.
  std::vector<std::pair<std::string, void*>> lines;
  lines.reserve(static_cast<size_t>(other.GetCount()));
  for (int i = 0, n = other.GetCount(); i < n; ++i)
    lines.emplace_back(other.Get(i), other.GetObject(i));
  BeginUpdate();
  TKScopeExit endUpdate([&] { EndUpdate(); });
  for (auto& [text, object] : lines)
    AddObject(text, object);
  endUpdate.Run();
}

void TStrings::Assign(const TStrings& other) {
  if (&other == this) return;
  BeginUpdate();
  TKScopeExit endUpdate([&] { EndUpdate(); });
  Clear();
  AddStrings(other);
  endUpdate.Run();
}

// Text is compared byte for byte whatever CaseSensitive says, and object pointers are ignored.
bool TStrings::Equals(const TStrings& other) const {
  int n = GetCount();
  if (n != other.GetCount()) return false;
  for (int i = 0; i < n; ++i)
    if (Get(i) != other.Get(i)) return false;
  return true;
}

// The state hook runs outside the bracket, so a list can announce the batch
// with the same notifications as a single change.
void TStrings::BeginUpdate() {
  if (updateCount_ == 0) SetUpdateState(true);
  ++updateCount_;
}

void TStrings::EndUpdate() {
  // An unmatched call is ignored, so the count cannot go below 0.
  if (updateCount_ == 0) return;
  if (--updateCount_ == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

// ---- TStringList ----

TStringList::TStringList(std::initializer_list<std::string> lines) {
  items_.reserve(lines.size());
  for (const std::string& line : lines)
    items_.push_back({line, nullptr});
}

TStringList::TStringList(const TStringList& other) : TStrings(other), items_(other.items_) {}

// The base's copy constructor takes only the case setting, so the update count starts at 0; the
// handlers stay with other.
TStringList::TStringList(TStringList&& other) noexcept
    : TStrings(other), items_(std::move(other.items_)) {
  other.items_.clear();
}

TStringList& TStringList::operator=(const TStringList& other) {
  // Assign copies lines and objects but not the case setting, so it is set here. Assigning a list
  // to itself changes nothing.
  SetCaseSensitive(other.CaseSensitive());
  Assign(other);
  return *this;
}

TStringList& TStringList::operator=(TStringList&& other) noexcept {
  if (&other == this) return *this;
  SetCaseSensitive(other.CaseSensitive());
  Changing();
  items_ = std::move(other.items_);
  other.items_.clear();
  Changed();
  return *this;
}

const std::string& TStringList::Get(int index) const {
  return items_[CheckListIndex(index, GetCount())].Text;
}

void* TStringList::GetObject(int index) const {
  return items_[CheckListIndex(index, GetCount())].Object;
}

void TStringList::Put(int index, const std::string& text) {
  size_t position = CheckListIndex(index, GetCount());
  Changing();
  items_[position].Text = text;
  Changed();
}

void TStringList::PutObject(int index, void* object) {
  size_t position = CheckListIndex(index, GetCount());
  Changing();
  items_[position].Object = object;
  Changed();
}

void TStringList::InsertObject(int index, const std::string& text, void* object) {
  if (index < 0 || index > GetCount()) RaiseListIndexError(index);
  Changing();
  // TItem copies text before the vector shifts or reallocates, so text may refer to a line of this
  // list.
  items_.insert(items_.begin() + index, TItem{text, object});
  Changed();
}

void TStringList::Delete(int index) {
  CheckListIndex(index, GetCount());
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

void TStringList::Exchange(int index1, int index2) {
  size_t first = CheckListIndex(index1, GetCount());
  size_t second = CheckListIndex(index2, GetCount());
  Changing();
  std::swap(items_[first], items_[second]);
  Changed();
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging();
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange();
}

// Runs with the count at 0, so both calls reach the handlers, even when the batch changed nothing.
void TStringList::SetUpdateState(bool updating) {
  if (updating)
    Changing();
  else
    Changed();
}

// ---- TStream ----

void TStream::SetSize(int64_t) {
  throw EStreamError(StreamSizeNotSupported);
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // One Read call must deliver everything: a short count is an error, not a reason to retry.
  if (count != 0 && Read(buffer, count) != count) throw EReadError(StreamReadError);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(StreamWriteError);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count < 0) throw EReadError(StreamReadError);
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int64_t chunk = int64_t{64} * 1024;
  std::vector<char> buffer(static_cast<size_t>(std::min(count, chunk)));
  int64_t left = count;
  while (left > 0) {
    int64_t n = std::min(left, chunk);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

// ---- TCustomMemoryStream ----

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
  int64_t size = Size();
  if (count <= 0 || position_ >= size) return 0;
  int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, BufferData() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TCustomMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // position_ + count could overflow, so the limit is compared by subtraction, which cannot
  // because position_ is never negative.
  if (count > std::numeric_limits<int64_t>::max() - position_)
    throw EStreamError(Format(StreamSizeInvalid, count));
  int64_t end = position_ + count;
  // With 3 bytes and position 5, writing 2 gives size 7, with bytes 3 and 4 zeroed by the resize.
  // BufferData is fetched afterwards because resizing may move the buffer.
  if (end > Size()) ResizeBuffer(static_cast<size_t>(end));
  std::memcpy(BufferData() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : Size();
  // base is never negative, so adding a negative offset cannot overflow; a positive one is checked
  // against the room left. With size 10, soEnd and -3 give 7, while -11 throws and leaves the
  // position unchanged.
  if ((offset < 0 && base + offset < 0) ||
      (offset > 0 && offset > std::numeric_limits<int64_t>::max() - base))
    throw EStreamError(Format(StreamPositionInvalid, offset));
  position_ = base + offset;
  return position_;
}

void TCustomMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError(Format(StreamSizeInvalid, size));
  ResizeBuffer(static_cast<size_t>(size));
  position_ = std::min(position_, size);
}

void TCustomMemoryStream::LoadFromStream(TStream& source) {
  if (&source == this) {
    position_ = 0;
    return;
  }
  source.SetPosition(0);
  int64_t size = source.Size();
  SetSize(size);
  position_ = 0;
  // Reads straight into the buffer, bypassing Write, so the position stays 0. If source delivers
  // too little, this throws and the previous content is not restored.
  if (size > 0) source.ReadBuffer(BufferData(), size);
}

// Ignores the position and leaves it unchanged; empty content writes nothing.
void TCustomMemoryStream::SaveToStream(TStream& target) const {
  target.WriteBuffer(BufferData(), Size());
}

// ---- TStringStream ----

std::string TStringStream::ReadString(int64_t count) {
  // The position may lie past the end, and a negative difference would break clamp, whose upper
  // bound must not be below 0. With size 10, position 8 and count 5, 2 bytes are returned.
  int64_t available = std::max<int64_t>(0, Size() - Position());
  std::string text(static_cast<size_t>(std::clamp<int64_t>(count, 0, available)), '\0');
  Read(text.data(), static_cast<int64_t>(text.size()));
  return text;
}

} // namespace kelvo
