// A small dataset over records kept in a vector, overriding the hooks the way
// the library's query dataset does: its own buffer layout, bookmarks that are
// record ids, a cursor position, an OnFilterRecord filter, calculated fields
// and blob streams. Used by the dataset machinery's tests.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/platform/Db.h"
#include "kelvo/platform/DbConsts.h"

namespace kelvo::test {

// One column of the stored layout. Size counts characters or bytes for the string and byte types;
// SlotSize ignores it for the fixed-size types.
struct TMemColumn {
  std::string Name;
  TFieldType Type;
  int Size = 0;
  bool Required = false;
  bool ReadOnly = false;
};

class TMemDataSet : public TDataSet {
public:
  explicit TMemDataSet(std::vector<TMemColumn> columns, TComponent* owner = nullptr)
      : TDataSet(owner), columns_(std::move(columns)) {
    // Four bytes, because a bookmark is the int32_t record id that IdOf reads.
    SetBookmarkSize(4);
    // The data slots never change: records keep them across opens.
    for (const TMemColumn& column : columns_) {
      // An integer column followed by a string column of Size 10 gets offsets 0 and 5, and
      // dataSize_ ends at 5 + 12 = 17. The added 1 is the null byte of each slot.
      dataOffsets_.push_back(dataSize_);
      dataSize_ += 1 + SlotSize(column.Type, column.Size);
    }
  }
  // Closing has to start here: once this destructor has finished, virtual calls no longer reach
  // the overrides and the members they use are gone.
  ~TMemDataSet() override { CloseOnDestroy(); }

  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;

  // Test control.
  int FieldDefRequests = 0;
  int FailPosts = 0;   // the next N posts raise an EDatabaseError
  int FailDeletes = 0; // the next N deletes raise
  int FailEdits = 0;   // the next N edits raise
  // Makes GetCanModify answer false and SetFieldData refuse data fields; calculated fields can
  // still be written.
  bool ReadOnlyData = false;
  int RecordsStored() const { return static_cast<int>(records_.size()); }

  // Adds a stored record through the dataset itself (opens it when needed).
  void AddRow(const std::vector<TPlatformVariant>& values) {
    if (!Active()) Open();
    AppendRecord(values);
  }

  // Returns false for null or when the present state has no record. A null buffer asks just
  // whether there is a value. Strings and byte arrays go into the caller's std::u16string or
  // std::vector; the other non-blob types are copied raw, so the buffer must hold SlotSize bytes.
  bool GetFieldData(TField* field, void* buffer) override {
    const uint8_t* slot = Slot(field);
    if (!slot || slot[0] == 0) return false;
    const uint8_t* data = slot + 1;
    switch (field->DataType()) {
    case ftWideString: {
      uint16_t length = 0;
      std::memcpy(&length, data, 2);
      if (buffer)
        static_cast<std::u16string*>(buffer)->assign(reinterpret_cast<const char16_t*>(data + 2),
                                                     length);
      return true;
    }
    case ftBytes:
    case ftVarBytes: {
      uint16_t length = 0;
      std::memcpy(&length, data, 2);
      if (buffer) static_cast<std::vector<uint8_t>*>(buffer)->assign(data + 2, data + 2 + length);
      return true;
    }
    case ftBlob:
    case ftMemo:
      // Blob content is not delivered here but through CreateBlobStream. A blob with empty content
      // counts as null even when its null byte is set.
      return !blobs_[BlobId(data)].empty();
    default:
      if (buffer)
        std::memcpy(buffer, data, static_cast<size_t>(SlotSize(field->DataType(), field->Size())));
      return true;
    }
  }

  // A null buffer stores null. Otherwise the buffer has the same form that GetFieldData fills for
  // the type.
  void SetFieldData(TField* field, const void* buffer) override {
    switch (State()) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      break;
    default:
      DatabaseError(DbConsts::NotEditing, this);
    }
    if (ReadOnlyData && field->FieldKind() == fkData) DatabaseError("read-only data", this);
    uint8_t* slot = Slot(field);
    if (!slot) DatabaseError("no record", this);
    // Validation comes before the slot is cleared, so a value refused with an exception leaves the
    // old one in place.
    if (State() == dsEdit || State() == dsInsert) field->Validate(buffer);
    const int size = SlotSize(field->DataType(), field->Size());
    // Clears the null byte as well as the value. With no buffer that alone makes the field null,
    // and a short string gets its terminator from these zeros.
    std::memset(slot, 0, static_cast<size_t>(size) + 1);
    if (buffer) {
      slot[0] = 1;
      uint8_t* data = slot + 1;
      switch (field->DataType()) {
      case ftWideString: {
        const auto& text = *static_cast<const std::u16string*>(buffer);
        const auto length = static_cast<uint16_t>(text.size());
        std::memcpy(data, &length, 2);
        // Length-prefixed UTF-16, no terminator.
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
        std::memcpy(data + 2, text.data(), text.size() * 2);
        break;
      }
      case ftBytes:
      case ftVarBytes: {
        const auto& bytes = *static_cast<const std::vector<uint8_t>*>(buffer);
        const auto length = static_cast<uint16_t>(bytes.size());
        std::memcpy(data, &length, 2);
        std::memcpy(data + 2, bytes.data(), bytes.size());
        break;
      }
      case ftString: {
        // At most Size bytes are copied into a slot of Size + 1, so the last zero stays as
        // terminator: with Size 5, "abcdefg" is stored as "abcde".
        const size_t length = std::min(std::strlen(static_cast<const char*>(buffer)),
                                       static_cast<size_t>(field->Size()));
        std::memcpy(data, buffer, length);
        break;
      }
      default:
        std::memcpy(data, buffer, static_cast<size_t>(size));
      }
    }
    // Writes made while calculating, filtering or setting a new value do not announce a field
    // change.
    if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue)
      DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  }

  // Reading modes start with a copy of the stored content, rewound to the beginning; bmWrite
  // starts empty and so replaces the content. Changes reach the record when the stream is
  // destroyed, not on each write.
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override {
    CheckActive();
    auto stream = std::make_unique<TBlobStream>(this, field, mode);
    if (mode != bmWrite) {
      const uint8_t* slot = Slot(field);
      if (slot && slot[0]) {
        const std::string& content = blobs_[BlobId(slot + 1)];
        stream->WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
        stream->SetPosition(0);
      }
    }
    return stream;
  }

  // With an active filter, cursor positions still count the rejected records, so they are no
  // gapless sequence.
  bool IsSequenced() override { return !(Filtered() && OnFilterRecord); }
  // Orders by place in records_, not by id, since an insert can put a newer id before an older
  // one. An id that is no longer stored has index -1 and sorts first.
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
    if (a.empty() || b.empty()) return 0;
    const int pa = IndexOfId(IdOf(a.data())), pb = IndexOfId(IdOf(b.data()));
    return pa < pb ? -1 : pa > pb ? 1 : 0;
  }
  bool BookmarkValid(const TBookmark& bookmark) override {
    return Active() && bookmark.size() == 4 && IndexOfId(IdOf(bookmark.data())) >= 0;
  }
  void SetFiltered(bool value) override {
    if (value == Filtered()) return;
    TDataSet::SetFiltered(value);
    // The current record may not pass the changed filter, so the cursor starts over at the first
    // one that does.
    if (Active()) First();
  }
  void SetRecNo(int value) override {
    CheckBrowseMode();
    DoBeforeScroll();
    // Positions are 1-based, and a value past either end lands on the nearest record.
    pos_ = std::clamp(value, 1, static_cast<int>(records_.size()));
    Resync(rmCenter);
    DoAfterScroll();
  }

protected:
  TRecordBuffer AllocRecordBuffer() override {
    return std::make_unique<uint8_t[]>(static_cast<size_t>(RecordSize())).release();
  }
  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    // Takes back the array that AllocRecordBuffer released, so it is freed with the matching array
    // delete; the caller's pointer is then cleared.
    std::unique_ptr<uint8_t[]> owned(buffer);
    buffer = nullptr;
  }
  int GetRecordSize() override { return RecordSize(); }
  // All zeros means every field is null and every blob id is 0, the empty entry of blobs_.
  void InternalInitRecord(TRecordBuffer buffer) override {
    std::memset(buffer, 0, static_cast<size_t>(RecordSize()));
  }

  // Moves the cursor as asked, skipping records the filter rejects, and fills the buffer. With
  // three records of which the third alone passes, gmNext from position 0 ends at 3. Running out
  // leaves the cursor at count + 1 or 0, and the buffer is not touched.
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override {
    const int count = static_cast<int>(records_.size());
    switch (mode) {
    case gmNext:
      do {
        // Tested before the step too, so repeated calls at the end do not push the cursor beyond
        // count + 1.
        if (pos_ > count) return grEOF;
        ++pos_;
        if (pos_ > count) return grEOF;
      } while (!Accepts(pos_));
      break;
    case gmPrior:
      do {
        if (pos_ < 1) return grBOF;
        --pos_;
        if (pos_ < 1) return grBOF;
      } while (!Accepts(pos_));
      break;
    case gmCurrent:
      if (pos_ < 1 || pos_ > count || !Accepts(pos_)) {
        if (doCheck) DatabaseError("No current record", this);
        return grError;
      }
    }
    Fill(buffer, pos_);
    // Has to follow Fill, which zeroes the calculated slots.
    GetCalcFields(buffer);
    return grOK;
  }

  void InternalOpen() override {
    InternalInitFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    // Calculated fields get slots after the data.
    calcOffsets_.clear();
    int offset = HeaderSize + dataSize_;
    for (TField* field : Fields()) {
      calcOffsets_.push_back(offset);
      if (field->FieldKind() != fkData) offset += 1 + SlotSize(field->DataType(), field->Size());
    }
    recordSize_ = offset;
    oldBuffer_.assign(static_cast<size_t>(recordSize_), 0);
    pos_ = 0;
    open_ = true;
  }
  void InternalClose() override {
    open_ = false;
    BindFields(false);
    if (DefaultFields()) DestroyFields();
  }
  bool IsCursorOpen() override { return open_; }
  void InternalInitFieldDefs() override {
    ++FieldDefRequests;
    FieldDefs().Clear();
    for (const TMemColumn& column : columns_) {
      TFieldDef* def = FieldDefs().Add(column.Name, column.Type, column.Size);
      def->SetRequired(column.Required);
      if (column.ReadOnly) def->SetAttributes(def->Attributes() | faReadonly);
    }
  }
  void InternalHandleException() override {}
  void InternalFirst() override { pos_ = 0; }
  void InternalLast() override { pos_ = static_cast<int>(records_.size()) + 1; }
  void InternalSetToRecord(TRecordBuffer buffer) override { InternalGotoBookmark(buffer); }
  void GetBookmarkData(TRecordBuffer buffer, void* data) override { std::memcpy(data, buffer, 4); }
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override {
    std::memcpy(buffer, data, 4);
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override {
    return static_cast<TBookmarkFlag>(buffer[4]);
  }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override {
    buffer[4] = static_cast<uint8_t>(value);
  }
  void InternalGotoBookmark(const void* bookmark) override {
    const int index = IndexOfId(IdOf(bookmark));
    if (index < 0) DatabaseError("Bookmark was not found", this);
    pos_ = index + 1;
  }
  void InternalEdit() override {
    if (FailEdits > 0) {
      --FailEdits;
      DatabaseError("edit refused", this);
    }
  }
  void InternalPost() override {
    TDataSet::InternalPost();
    if (FailPosts > 0) {
      --FailPosts;
      DatabaseError("post refused", this);
    }
    if (State() == dsEdit)
      std::memcpy(records_[static_cast<size_t>(pos_ - 1)].data() + 4, ActiveBuffer() + HeaderSize,
                  static_cast<size_t>(dataSize_));
    else
      InternalAddRecord(ActiveBuffer(), false);
  }
  void InternalAddRecord(TRecordBuffer buffer, bool append) override {
    const int count = static_cast<int>(records_.size());
    const int index = append ? count : std::clamp(pos_ - 1, 0, count);
    // The record's id, then its data.
    const int32_t id = nextId_++;
    const auto* idBytes = reinterpret_cast<const uint8_t*>(&id);
    std::vector<uint8_t> record(idBytes, idBytes + sizeof id);
    record.insert(record.end(), buffer + HeaderSize, buffer + HeaderSize + dataSize_);
    records_.insert(records_.begin() + index, std::move(record));
    pos_ = index + 1;
  }
  void InternalDelete() override {
    if (FailDeletes > 0) {
      --FailDeletes;
      DatabaseError("delete refused", this);
    }
    records_.erase(records_.begin() + (pos_ - 1));
    // The next record takes the place; past the end, the previous one.
    pos_ = std::min(pos_, static_cast<int>(records_.size()));
  }
  bool GetCanModify() override { return !ReadOnlyData; }
  int GetRecordCount() override {
    CheckActive();
    int count = 0;
    for (int i = 1; i <= static_cast<int>(records_.size()); ++i)
      count += Accepts(i) ? 1 : 0;
    return count;
  }
  int GetRecNo() override {
    UpdateCursorPos();
    return pos_;
  }
  void ClearCalcFields(TRecordBuffer buffer) override {
    for (TField* field : Fields())
      if (field->FieldKind() != fkData)
        buffer[calcOffsets_[static_cast<size_t>(field->Index())]] = 0;
  }

private:
  // Header: record id (the bookmark), bookmark flag, padding.
  static constexpr int HeaderSize = 8;

  // A write-mode blob stream hands its content to the record when it goes.
  class TBlobStream : public TMemoryStream {
  public:
    TBlobStream(TMemDataSet* dataSet, TField* field, TBlobStreamMode mode)
        : dataSet_(dataSet), field_(field), mode_(mode) {}
    ~TBlobStream() override {
      if (mode_ == bmRead) return;
      // An exception must not leave a destructor, so a failure to store goes to the application's
      // handler.
      try {
        dataSet_->StoreBlob(field_, std::string(Bytes().begin(), Bytes().end()));
      } catch (const std::exception& error) {
        HandleApplicationException(error);
      }
    }

  private:
    // Not owned: the dataset and the field must outlive the stream.
    TMemDataSet* dataSet_;
    TField* field_;
    TBlobStreamMode mode_;
  };

  // Appends the content as a new entry and points the slot at it. The old entry is kept because
  // the stored record still refers to it until the edit is posted.
  void StoreBlob(TField* field, std::string content) {
    uint8_t* slot = Slot(field);
    if (!slot) return;
    blobs_.push_back(std::move(content));
    const auto id = static_cast<int32_t>(blobs_.size() - 1);
    slot[0] = 1;
    std::memcpy(slot + 1, &id, 4);
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  }

  static int SlotSize(TFieldType type, int size) {
    switch (type) {
    case ftString:
      return size + 1;
    case ftWideString:
      return 2 + size * 2;
    case ftBytes:
    case ftVarBytes:
      return 2 + size;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
    case ftBlob:
    case ftMemo:
      return 4;
    case ftBCD:
      return static_cast<int>(sizeof(long double));
    default:
      return 8;
    }
  }
  // The slot's blob as a position in blobs_.
  size_t BlobId(const uint8_t* data) const {
    int32_t id = 0;
    std::memcpy(&id, data, 4);
    return static_cast<size_t>(id);
  }
  int RecordSize() const { return recordSize_; }
  static int32_t IdOf(const void* bookmark) {
    int32_t id = 0;
    std::memcpy(&id, bookmark, 4);
    return id;
  }
  int IndexOfId(int32_t id) const {
    for (size_t i = 0; i < records_.size(); ++i)
      if (IdOf(records_[i].data()) == id) return static_cast<int>(i);
    return -1;
  }
  void Fill(TRecordBuffer buffer, int position) {
    InternalInitRecord(buffer);
    const std::vector<uint8_t>& record = records_[static_cast<size_t>(position - 1)];
    std::memcpy(buffer, record.data(), 4);
    buffer[4] = bfCurrent;
    std::memcpy(buffer + HeaderSize, record.data() + 4, static_cast<size_t>(dataSize_));
  }
  bool Accepts(int position) {
    if (!Filtered() || !OnFilterRecord) return true;
    std::vector<uint8_t> scratch(static_cast<size_t>(recordSize_));
    Fill(scratch.data(), position);
    filterBuffer_ = scratch.data();
    const TDataSetState saved = SetTempState(dsFilter);
    bool accept = true;
    try {
      OnFilterRecord(this, accept);
    } catch (...) {
      RestoreState(saved);
      filterBuffer_ = nullptr;
      throw;
    }
    RestoreState(saved);
    filterBuffer_ = nullptr;
    return accept;
  }
  // The record buffer field access uses in the present state.
  TRecordBuffer StateBuffer() {
    switch (State()) {
    case dsBrowse:
    case dsBlockRead:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
    case dsCurValue:
      return ActiveBuffer();
    case dsCalcFields:
      return CalcBuffer();
    case dsFilter:
      return filterBuffer_;
    case dsOldValue: {
      // The stored record of the active one, before any edit.
      TRecordBuffer active = ActiveBuffer();
      if (!active || GetBookmarkFlag(active) != bfCurrent) return nullptr;
      const int index = IndexOfId(IdOf(active));
      if (index < 0) return nullptr;
      Fill(oldBuffer_.data(), index + 1);
      return oldBuffer_.data();
    }
    default:
      return nullptr;
    }
  }
  uint8_t* Slot(TField* field) {
    TRecordBuffer buffer = StateBuffer();
    if (!buffer) return nullptr;
    if (field->FieldKind() == fkData)
      return buffer + HeaderSize + dataOffsets_[static_cast<size_t>(field->FieldNo() - 1)];
    return buffer + calcOffsets_[static_cast<size_t>(field->Index())];
  }

  std::vector<TMemColumn> columns_;
  std::vector<int> dataOffsets_; // per column, within the data section
  int dataSize_ = 0;
  std::vector<int> calcOffsets_; // per field, within the buffer (non-data fields only)
  int recordSize_ = HeaderSize;
  std::vector<std::vector<uint8_t>> records_; // id, then the data section
  // Entry 0 is an empty string, so the zero id of a cleared slot is a valid index.
  std::vector<std::string> blobs_{std::string()};
  // Reused by each read in the dsOldValue state, so a pointer into it holds until the next one.
  std::vector<uint8_t> oldBuffer_;
  TRecordBuffer filterBuffer_ = nullptr;
  int pos_ = 0; // 0 before the first record, count + 1 after the last
  // Counts up without reusing the ids of deleted records, so an old bookmark cannot match a newer
  // record.
  int32_t nextId_ = 1;
  bool open_ = false;
};

} // namespace kelvo::test
