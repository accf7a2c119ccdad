// Result sets that keep their rows in memory: the scrollable, updatable cache
// over a driver's forward-only result, the in-memory result its creator fills
// with inserts, and the resolver interface that writes their changes back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/dbc/KDbcCache.h"
#include "kelvo/dbc/KDbcResultSet.h"
#include "kelvo/dbc/KDbcRowChanges.h"

namespace kelvo {

class IKCachedResultSet;

// Turns one changed row of a cached result set into the statement that writes
// it. The accessors point at the row as it was before its first change (old)
// and at the row as it is now (new).
class IKCachedResolver : public virtual IKUnknown {
public:
  // Fills NULL columns of a row about to be inserted with their defaults.
  virtual void ComputeDefaults(IKCachedResultSet& sender, TKRowAccessor& rowAccessor) = 0;
  // Writes one change; updateState is the new row's state.
  virtual void ApplyPendingUpdates(IKCachedResultSet& sender, TKRowUpdateState updateState,
                                   TKRowAccessor& oldAccessor, TKRowAccessor& newAccessor) = 0;
  // For resolvers that chain others; the cached result sets never call it.
  virtual void AfterUpdatesHook(IKCachedResultSet& sender, TKRowUpdateState updateState,
                                TKRowAccessor& oldAccessor, TKRowAccessor& newAccessor,
                                const KPtr<IKCachedResolver>& resolver) = 0;
};

// A result set whose rows are held in memory and whose changes are written
// through a resolver, at once or, with cached updates, when asked.
class IKCachedResultSet : public virtual IKResultSet {
public:
  virtual KPtr<IKCachedResolver> GetResolver() const = 0;
  // The first resolver ever set stays the driver resolver.
  virtual void SetResolver(const KPtr<IKCachedResolver>& resolver) = 0;
  virtual KPtr<IKCachedResolver> GetDriverResolver() const = 0;
  virtual bool IsCachedUpdates() const = 0;
  // Turning cached updates off posts the pending changes.
  virtual void SetCachedUpdates(bool value) = 0;
  virtual bool HasPendingUpdates() const = 0;
  // Posts every pending change, oldest first; a failing one and all later
  // ones stay pending. Changes it wrote in a transaction that is then rolled
  // back, or lost with the connection, are pending again.
  virtual void ApplyPendingUpdates() = 0;
  // Undoes every pending change; a cancelled insert stays as a deleted row.
  virtual void DiscardPendingUpdates() = 0;
  // Undoes the pending change of the current row, if any.
  virtual void RevertRow() = 0;
  // Shows the current row as it was before its pending change, if any.
  virtual void ShowOriginalRow() = 0;
};

// An in-memory result whose creator sets its cursor type and concurrency.
class IKVirtualResultSet : public virtual IKCachedResultSet {
public:
  virtual void SetType(TKCursorKind value) = 0;
  virtual void SetConcurrency(TKCursorAccess value) = 0;
};

// The rows, the change bookkeeping, navigation and every read and update
// operation of the cached result sets. Row n is row n - 1 of the set's arena;
// deleted rows stay in place, so row numbers never shift. Edits of the current row go to an edit
// buffer until UpdateRow; each change keeps a saved copy of the row as it was
// before its first change, so it can be undone or posted with both versions.
//
// ApplyPendingUpdates on a connection that commits only when asked keeps each
// change it wrote, with its saved copy, until the transaction ends: a commit
// forgets them, a rollback or the loss of the connection makes them pending
// again (before the changes made since). Changes posted at once by
// UpdateRow, InsertRow and DeleteRow are not kept.
class TKAbstractCachedResultSet : public TKAbstractResultSet,
                                  public virtual IKCachedResultSet,
                                  public virtual IKWholeRowSource,
                                  public TKTransactionListener {
public:
  // An open, read-only set without statement over a copy of columnInfos.
  TKAbstractCachedResultSet(const TKColumnInfoList& columnInfos, const std::string& sql);
  ~TKAbstractCachedResultSet() override;

  // Raises "Resultset is already open" on an open set. An updatable set with
  // a statement but no resolver gets a TKGenericCachedResolver, which is not
  // its driver resolver.
  void Open() override;
  // Drops the rows and the pending changes without posting them.
  void Close() override;

  KPtr<IKCachedResolver> GetResolver() const override;
  void SetResolver(const KPtr<IKCachedResolver>& resolver) override;
  KPtr<IKCachedResolver> GetDriverResolver() const override;
  bool IsCachedUpdates() const override;
  void SetCachedUpdates(bool value) override;
  bool HasPendingUpdates() const override;
  // A failure leaves the change that failed and the later ones pending; the
  // earlier ones are written, or, when the connection no longer answers, they
  // are pending again with every change of the transaction that went with it.
  void ApplyPendingUpdates() override;
  void DiscardPendingUpdates() override;
  void RevertRow() override;
  void ShowOriginalRow() override;

  // Changes ApplyPendingUpdates wrote in a transaction that has not ended.
  int UncommittedChangeCount() const noexcept {
    return static_cast<int>(UncommittedChanges.Size());
  }
  // The connection's transaction ended: committed changes are forgotten,
  // undone ones are pending again.
  void TransactionEnded(bool committed) noexcept override;

  virtual void SetType(TKCursorKind value);
  virtual void SetConcurrency(TKCursorAccess value);

  // Bytes of one stored row buffer; 0 before the first Open.
  int RowBufferSize() const noexcept { return RowAccessor ? RowAccessor->RowSize() : 0; }
  bool HasRowLayoutOf(const TKRowAccessor& target) const noexcept override {
    return RowAccessor && RowAccessor->HasLayoutOf(target);
  }
  void CopyRowTo(TKRowAccessor& target) override {
    TKRowAccessor& source = Accessor();
    source.CopyColumns(source.RowBuffer(), target.RowBuffer());
  }

  // Getters read the row the accessor is on; the closed error when closed.
  bool IsNull(int32_t columnIndex) override;
  const char* GetCharBuffer(int32_t columnIndex) override;
  std::string GetString(int32_t columnIndex) override;
  std::u16string GetUnicodeString(int32_t columnIndex) override;
  bool GetBoolean(int32_t columnIndex) override;
  int8_t GetByte(int32_t columnIndex) override;
  int16_t GetShort(int32_t columnIndex) override;
  int32_t GetInt(int32_t columnIndex) override;
  int64_t GetLong(int32_t columnIndex) override;
  float GetFloat(int32_t columnIndex) override;
  double GetDouble(int32_t columnIndex) override;
  long double GetBigDecimal(int32_t columnIndex) override;
  TByteDynArray GetBytes(int32_t columnIndex) override;
  double GetDate(int32_t columnIndex) override;
  double GetTime(int32_t columnIndex) override;
  double GetTimestamp(int32_t columnIndex) override;
  KPtr<IKBlob> GetBlob(int32_t columnIndex) override;

  // Moves within 0..LastRowNumber + 1; anything else returns false and
  // changes nothing. Drops edits not yet given to UpdateRow.
  bool MoveToRow(int32_t row) override;

  bool RowUpdated() override;
  bool RowInserted() override;
  bool RowDeleted() override;

  // Updates write into the edit buffer (a clone of the current row) or, on
  // the insert row, into the insert buffer.
  void UpdateNull(int32_t columnIndex) override;
  void UpdateBoolean(int32_t columnIndex, bool value) override;
  void UpdateByte(int32_t columnIndex, int8_t value) override;
  void UpdateShort(int32_t columnIndex, int16_t value) override;
  void UpdateInt(int32_t columnIndex, int32_t value) override;
  void UpdateLong(int32_t columnIndex, int64_t value) override;
  void UpdateFloat(int32_t columnIndex, float value) override;
  void UpdateDouble(int32_t columnIndex, double value) override;
  void UpdateBigDecimal(int32_t columnIndex, long double value) override;
  void UpdateCharBuffer(int32_t columnIndex, const char* value) override;
  void UpdateString(int32_t columnIndex, const std::string& value) override;
  void UpdateUnicodeString(int32_t columnIndex, const std::u16string& value) override;
  void UpdateBytes(int32_t columnIndex, const TByteDynArray& value) override;
  void UpdateDate(int32_t columnIndex, double value) override;
  void UpdateTime(int32_t columnIndex, double value) override;
  void UpdateTimestamp(int32_t columnIndex, double value) override;
  void UpdateAsciiStream(int32_t columnIndex, TStream* value) override;
  void UpdateUnicodeStream(int32_t columnIndex, TStream* value) override;
  void UpdateBinaryStream(int32_t columnIndex, TStream* value) override;

  // A failed post in immediate mode leaves the rows, the insert row and the
  // change lists as they were before the call and raises the error again as
  // EKSQLException.
  void InsertRow() override;
  void UpdateRow() override;
  void DeleteRow() override;
  void CancelRowUpdates() override;
  void MoveToInsertRow() override;
  void MoveToCurrentRow() override;

  // Compares the stored rows; a row that is not there raises "Row data is
  // not available".
  int32_t CompareRows(int32_t row1, int32_t row2, const std::vector<int32_t>& columnIndices,
                      const std::vector<bool>& columnDirs) override;

protected:
  // A closed set for a subclass that builds its column list before Open.
  TKAbstractCachedResultSet(KPtr<IKStatement> statement, const std::string& sql);

  using TKRowBufferPtr = TKRowAccessor::TKRowBufferPtr;

  // The resolver's ComputeDefaults; nothing without a resolver.
  virtual void FillRowDefaults(TKRowAccessor& rowAccessor);
  // The resolver's ApplyPendingUpdates; without a resolver nothing can be
  // written and the read-only error is raised.
  virtual void PostRowChange(TKRowAccessor& oldAccessor, TKRowAccessor& newAccessor);
  // Makes rows up to row (or all, for INT32_MAX) available; the in-memory
  // base has them all already.
  virtual void FetchRowsUpTo(int32_t row);

  int32_t TakeRowId() noexcept { return NextRowId++; }
  // The pending change of the row with this Index, or PendingChanges.end().
  TKRowChangeList::iterator FindRowId(int32_t index) { return PendingChanges.Find(index); }
  // The accessor of the current row; the closed error when closed.
  TKRowAccessor& Accessor();
  // A new row after the last of the set's arena, to be filled and then
  // appended (or dropped) before any other row is made.
  PKRowBlock NewStoredRow() { return RowArena->NewRow(); }
  // Counts the row NewStoredRow gave as the last row of the set.
  void AppendRow(PKRowBlock row);
  // Row number row (1..LastRowNumber).
  PKRowBlock StoredRow(int32_t row) const noexcept {
    return RowArena->Row(static_cast<size_t>(row - 1));
  }
  bool IsOnRow() const noexcept { return RowNumber >= 1 && RowNumber <= LastRowNumber; }

  bool CachedUpdates = false;
  // Declared before the buffers they dispose.
  std::unique_ptr<TKRowAccessor> RowAccessor;
  std::unique_ptr<TKRowAccessor> OldAccessor;
  std::unique_ptr<TKRowAccessor> NewAccessor;
  // Holds the rows in their order.
  std::unique_ptr<TKRowArena> RowArena;
  // The saved rows and the changed rows: for each pending change the row
  // (one of the set's, or an inserted row not yet appended) and its saved copy. A row
  // inserted since the last apply has none until it is edited.
  TKRowChangeList PendingChanges;
  // Changes written inside a transaction that has not ended: the row as the
  // database held it before (the saved copy) and the row's state when posted.
  // Oldest first; a row has at most one entry here and at most one pending.
  TKRowChangeList UncommittedChanges;
  // The current row's buffer, EditBuffer, a saved copy, or none.
  PKRowBlock ShownRow = nullptr;
  TKRowBufferPtr EditBuffer;
  TKRowBufferPtr InsertBuffer;
  int32_t NextRowId = 0;
  KPtr<IKCachedResolver> Resolver;
  KPtr<IKCachedResolver> DriverResolver;

private:
  void FreeRows() noexcept;
  // Posts every pending change, oldest first; keepUntilCommit keeps what is
  // written in a transaction that commits only when asked.
  void PostPendingChanges(bool keepUntilCommit);
  // The connection written through when its transaction commits only when
  // asked; none in auto-commit mode or without a connection.
  KPtr<IKConnection> ConnectionAwaitingCommit() const;
  // Entry 0 was written: forgotten, or kept until the transaction ends.
  void FinishPostedEntry(const KPtr<IKConnection>& keepFor);
  // The undone changes go back before the pending ones, in their order.
  void ReinstateUncommittedChanges();
  void StopListening() noexcept;
  // The closed check, then "Row data is not available", then read-only.
  void CheckRowChangeable();
  // Moves the accessor to the edit buffer, filled with a clone of the
  // current row, before the first edit of that row.
  void BeginRowEdit(int32_t columnIndex);
  // A new buffer holding a copy of row.
  TKRowBufferPtr CopyOf(PKRowBlock row) const;
  // Makes sure the row's pending change holds the row as it is now, before
  // the change about to be made; returns true when an entry was added. A
  // row just inserted has nothing to save: its values as inserted are copied
  // only when it is edited.
  bool SaveRowBeforeChange(PKRowBlock row);
  // The row the change was made from: its saved copy, or the row itself.
  static PKRowBlock OriginalOf(const TKRowChange& change) noexcept {
    return change.Saved ? change.Saved.get() : change.Row;
  }
  // Puts the saved copy back into the changed row and drops the entry.
  void RestoreEntry(TKRowChangeList::iterator entry);
  // Whoever shows or reads the saved copy is moved to the stored row (or off).
  void StopShowing(PKRowBlock saved) noexcept;
  // Takes the saved copy of a pending entry and drops the entry; whoever
  // showed the copy is moved to the row.
  TKRowBufferPtr TakeEntry(TKRowChangeList::iterator entry) noexcept;
  // Disposes the saved copy of a pending entry, as TakeEntry.
  void ForgetEntry(TKRowChangeList::iterator entry) noexcept { TakeEntry(entry); }
  // Posts a change of row made by UpdateRow or DeleteRow in immediate mode.
  // On failure row gets back before, an entry the change added goes, and the
  // error is raised again.
  void PostRowOrRestore(PKRowBlock row, PKRowBlock before, bool hadEntry);

  // The connection this set listens to while changes are uncommitted.
  KPtr<IKConnection> listenedConnection_;
  // A change is being handed to the resolver; an end of the transaction seen
  // meanwhile (the last one) is dealt with once it returns.
  bool posting_ = false;
  std::optional<bool> endedWhilePosting_;
};

// A cached result set over a driver's forward-only result. Rows are fetched
// only when a move needs them (a move to the end fetches all), at most
// MaxRows of them. Column names, tables and writability come from the
// driver's metadata.
class TKCachedResultSet : public TKAbstractCachedResultSet {
public:
  // Open over resultSet, using its statement's settings; resolver may be none.
  TKCachedResultSet(KPtr<IKResultSet> resultSet, const std::string& sql,
                    KPtr<IKCachedResolver> resolver);
  ~TKCachedResultSet() override;

  // Rebuilds the column list from the driver's metadata first.
  void Open() override;
  // Also closes and releases the driver's result set.
  void Close() override;
  KPtr<IKResultSetMetadata> GetMetadata() override;

  // A negative row counts from the end (-1 is the last row).
  bool MoveToRow(int32_t row) override;
  bool Last() override;
  void AfterLast() override;
  bool IsLast() override;
  bool IsAfterLast() override;

  const KPtr<IKResultSet>& GetSourceResultSet() const noexcept { return SourceResultSet; }

protected:
  // Reads one native row: false when the driver has no more. Past MaxRows a
  // native row is consumed but not kept.
  virtual bool FetchRow();
  void FetchAllRows();
  void FetchRowsUpTo(int32_t row) override;

  KPtr<IKResultSet> SourceResultSet;

private:
  void CopySourceColumns(TKRowAccessor& accessor);

  bool sourceExhausted_ = false;
  // The driver's straight copy of a row, when it offers one, and the columns
  // it leaves to the getters (planned at the first fetch).
  KPtr<IKRowBufferSource> rowSource_;
  std::vector<int32_t> gotColumns_;
  bool rowSourcePlanned_ = false;
};

// An in-memory result filled by its creator through the insert row; it never
// talks to a server, so posting a change only updates the bookkeeping.
class TKVirtualResultSet : public TKAbstractCachedResultSet, public virtual IKVirtualResultSet {
public:
  TKVirtualResultSet(const TKColumnInfoList& columnInfos, const std::string& sql);
  ~TKVirtualResultSet() override;

  void SetType(TKCursorKind value) override;
  void SetConcurrency(TKCursorAccess value) override;

protected:
  void FillRowDefaults(TKRowAccessor& rowAccessor) override;
  void PostRowChange(TKRowAccessor& oldAccessor, TKRowAccessor& newAccessor) override;
};

} // namespace kelvo
