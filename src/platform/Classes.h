// The platform's general containers: a pointer list, string lists with
// name=value look-ups, and byte streams (memory, string).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/platform/Exceptions.h"

namespace kelvo {

// An index or capacity outside a list's bounds.
class EListError : public Exception {
public:
  using Exception::Exception;
};

// A stream operation that cannot be done (bad position or size, short read or write).
class EStreamError : public Exception {
public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// Raises EListError for an index outside a list.
[[noreturn]] void RaiseListIndexError(int index);
// The index as a position in a list of count items; raises EListError when
// it is outside.
size_t CheckListIndex(int index, int count);

// How much a full list grows: by a quarter above 64 slots, by 16 above 8,
// else by 4. Lists only shrink when cleared.
int ListGrowDelta(int capacity) noexcept;

// A list of untyped pointers (or small integers stored as pointers). The list
// never owns what the pointers point to.
class TList {
public:
  int Add(void* item);
  void Insert(int index, void* item); // 0 <= index <= Count
  void Delete(int index);
  int Remove(void* item); // former index of the first match, or -1
  int IndexOf(const void* item) const;
  void Exchange(int index1, int index2);
  void Clear(); // also releases the storage

  int Count() const noexcept { return static_cast<int>(items_.size()); }
  void* Get(int index) const;
  void Put(int index, void* item);
  void* Items(int index) const { return Get(index); }
  void* operator[](int index) const { return Get(index); }
  void* First() const { return Get(0); }
  void* Last() const { return Get(Count() - 1); }

  int Capacity() const noexcept { return capacity_; }
  void SetCapacity(int capacity); // never below Count

protected:
  // Direct access to the slots for algorithms that work in place (sorting).
  std::vector<void*>& Slots() noexcept { return items_; }

private:
  void GrowIfFull();

  std::vector<void*> items_;
  int capacity_ = 0;
};

// An ordered list of text lines, each with an optional object pointer
// (never owned). Lines of the form name=value form a parameter list: a
// look-up by name takes the first line whose name matches, names compared
// without regard to ASCII case.
class TStrings {
public:
  virtual ~TStrings() = default;
  TStrings& operator=(const TStrings&) = delete;

  // The primitives a concrete list supplies; indices are 0-based and checked.
  virtual int GetCount() const = 0;
  virtual const std::string& Get(int index) const = 0;
  virtual void* GetObject(int index) const = 0;
  virtual void Put(int index, const std::string& text) = 0;
  virtual void PutObject(int index, void* object) = 0;
  virtual void InsertObject(int index, const std::string& text, void* object) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  virtual void Exchange(int index1, int index2);
  virtual int AddObject(const std::string& text, void* object);

  int Add(const std::string& text) { return AddObject(text, nullptr); }
  void Insert(int index, const std::string& text) { InsertObject(index, text, nullptr); }
  int Count() const { return GetCount(); }
  const std::string& operator[](int index) const { return Get(index); }
  const std::string& Strings(int index) const { return Get(index); }
  void* Objects(int index) const { return GetObject(index); }

  // Whole-line search; ASCII case counts only when CaseSensitive is set.
  virtual int IndexOf(std::string_view text) const;
  int IndexOfObject(const void* object) const;
  bool CaseSensitive() const noexcept { return caseSensitive_; }
  void SetCaseSensitive(bool value) { caseSensitive_ = value; }

  // Name=value access. A line without "=" has no name and no value; a value
  // may itself contain "=" (the first "=" separates). Setting an empty value
  // deletes the line.
  int IndexOfName(std::string_view name) const;
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  std::string Values(std::string_view name) const;
  void SetValue(std::string_view name, std::string_view value);

  // Every line followed by a line feed; setting splits at CR LF, CR or LF.
  std::string Text() const;
  void SetText(std::string_view text);

  void AddStrings(const TStrings& other);
  void Assign(const TStrings& other);       // lines and objects
  bool Equals(const TStrings& other) const; // same lines, in order

  // Brackets a batch of changes so that change notifications fire once, at the end.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const noexcept { return updateCount_; }

protected:
  TStrings() = default;
  TStrings(const TStrings& other) : caseSensitive_(other.caseSensitive_) {}

  // Called when a batch starts (true) and when it ends (false).
  virtual void SetUpdateState(bool updating);

private:
  int updateCount_ = 0;
  bool caseSensitive_ = false;
};

// The concrete string list. A copy has the same lines, objects and case
// setting; change handlers stay with the list they were set on.
class TStringList : public TStrings {
public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines);
  TStringList(const TStringList& other);
  TStringList(TStringList&& other) noexcept;
  TStringList& operator=(const TStringList& other);
  TStringList& operator=(TStringList&& other) noexcept;
  ~TStringList() override = default;

  int GetCount() const override { return static_cast<int>(items_.size()); }
  const std::string& Get(int index) const override;
  void* GetObject(int index) const override;
  void Put(int index, const std::string& text) override;
  void PutObject(int index, void* object) override;
  void InsertObject(int index, const std::string& text, void* object) override;
  void Delete(int index) override;
  void Clear() override;
  void Exchange(int index1, int index2) override;

  // Fired before and after every change, or once around a BeginUpdate/EndUpdate batch.
  std::function<void()> OnChanging;
  std::function<void()> OnChange;

protected:
  virtual void Changing();
  virtual void Changed();
  void SetUpdateState(bool updating) override;

private:
  struct TItem {
    std::string Text;
    void* Object = nullptr;
  };

  std::vector<TItem> items_;
};

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// A sequence of bytes with a current position.
class TStream {
public:
  virtual ~TStream() = default;

  // Read and Write move the position and return how many bytes they moved;
  // Read returns less than count at the end of the stream.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position; a position before the start raises EStreamError.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size() const = 0;
  virtual void SetSize(int64_t size);
  virtual int64_t Position() const = 0;
  void SetPosition(int64_t position) { Seek(position, soBeginning); }

  // Exactly count bytes, or EReadError / EWriteError.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source's position; count 0 copies all of source from its start.
  int64_t CopyFrom(TStream& source, int64_t count);

protected:
  TStream() = default;
  TStream(const TStream&) = default;
  TStream& operator=(const TStream&) = default;
};

// A stream over bytes held in memory. Seeking past the end is allowed: reads
// there return nothing and a write fills the gap with zero bytes.
class TCustomMemoryStream : public TStream {
public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() const override { return static_cast<int64_t>(BufferSize()); }
  void SetSize(int64_t size) override; // new bytes are zero; the position stays within the size
  int64_t Position() const override { return position_; }

  // Replaces the content by all of source (from its start); position 0.
  void LoadFromStream(TStream& source);
  // Writes the whole content to target.
  void SaveToStream(TStream& target) const;
  void Clear() { SetSize(0); }

protected:
  virtual char* BufferData() noexcept = 0;
  virtual const char* BufferData() const noexcept = 0;
  virtual size_t BufferSize() const noexcept = 0;
  virtual void ResizeBuffer(size_t size) = 0;

private:
  int64_t position_ = 0;
};

// A growable byte buffer read and written as a stream.
class TMemoryStream : public TCustomMemoryStream {
public:
  void* Memory() noexcept { return bytes_.data(); }
  const void* Memory() const noexcept { return bytes_.data(); }
  const std::vector<uint8_t>& Bytes() const noexcept { return bytes_; }

protected:
  char* BufferData() noexcept override { return reinterpret_cast<char*>(bytes_.data()); }
  const char* BufferData() const noexcept override {
    return reinterpret_cast<const char*>(bytes_.data());
  }
  size_t BufferSize() const noexcept override { return bytes_.size(); }
  void ResizeBuffer(size_t size) override { bytes_.resize(size); }

private:
  std::vector<uint8_t> bytes_;
};

// A stream over a byte string; it starts at position 0 of the given text.
class TStringStream : public TCustomMemoryStream {
public:
  explicit TStringStream(std::string data = {}) : data_(std::move(data)) {}

  const std::string& DataString() const noexcept { return data_; }
  void WriteString(std::string_view text) {
    WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  }
  // Up to count bytes from the position.
  std::string ReadString(int64_t count);

protected:
  char* BufferData() noexcept override { return data_.data(); }
  const char* BufferData() const noexcept override { return data_.data(); }
  size_t BufferSize() const noexcept override { return data_.size(); }
  void ResizeBuffer(size_t size) override { data_.resize(size); }

private:
  std::string data_;
};

} // namespace kelvo
