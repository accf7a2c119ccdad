// The Firebird driver's native result set, a forward-only read-only cursor
// over an executed server statement, and the blob that reads its content from
// the server on first use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kelvo/dbc/KDbcInterbase6Sqlda.h"
#include "kelvo/dbc/KDbcInterbase6Statement.h"
#include "kelvo/dbc/KDbcResultSet.h"

namespace kelvo {

// Fetches one row per Next into the statement's result descriptor and
// converts a column only when a getter asks for it. Owns the server
// statement until Close.
class TKInterbase6ResultSet : public TKAbstractResultSet, public virtual IKRowBufferSource {
public:
  // Takes statementHandle over (also when construction fails, the handle is
  // freed exactly once). singletonRow: sqlData already holds the statement's
  // only row (an executed procedure call), which the first Next yields
  // without a fetch. Raises "Cannot retrieve Resultset data" for an empty
  // handle.
  TKInterbase6ResultSet(const KPtr<IKStatement>& statement, const std::string& sql,
                        TKStatementHandle&& statementHandle, std::string cursorName,
                        KPtr<IKResultSQLDA> sqlData, bool cacheBlobs, bool singletonRow = false);
  ~TKInterbase6ResultSet() override;

  void Open() override;
  // False once MaxRows rows were read or the server reported the end; the
  // server is not asked again after that.
  bool Next() override;
  // Frees the server statement once; may be repeated.
  void Close() override;
  bool IsNull(int32_t columnIndex) override;
  std::string GetString(int32_t columnIndex) override;
  // GetString's text read as UTF-8.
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
  // None for NULL. With "cashedblob" on, the content read at once into an
  // in-memory blob; else a TKInterbase6Blob that reads it on first use.
  KPtr<IKBlob> GetBlob(int32_t columnIndex) override;
  std::string GetCursorName() const override;
  // Raises the forward-only error.
  bool MoveToRow(int32_t row) override;

  // The descriptor's straight copies; the closed error when closed.
  std::vector<bool> PlanRowBuffer(const TKRowAccessor& layout) override;
  void FillRowBuffer(TKRowAccessor& accessor) override;

  bool GetCacheBlobs() const noexcept { return CacheBlobs; }
  // The statement's request to stop: a fetch that starts after it fails
  // with the cancel error.
  void SetCancelRequest(std::shared_ptr<TKCancelRequest> request) noexcept {
    CancelRequest = std::move(request);
  }
  ISC_STATUS GetFetchStatus() const noexcept { return FetchStatus; }
  // For a cursor whose fetches run writes (an EXECUTE BLOCK, a selectable
  // procedure): in auto-commit mode the connection commits once the cursor
  // has given its last row or is closed, whichever comes first.
  void CommitWhenDone() noexcept { commitWhenDone_ = true; }

private:
  // The getters' common steps: checks, then read, then note NULL; readOwn
  // reads this driver's own descriptor, value and NULL in one step.
  template <class Read, class ReadOwn>
  auto ReadColumn(int32_t columnIndex, TKSQLType resultType, Read read, ReadOwn readOwn);
  template <class Read> auto ReadColumn(int32_t columnIndex, TKSQLType resultType, Read read);
  // The descriptor, or the closed error.
  IKResultSQLDA& Data();
  // RequireReadableAs, checked against the column list first.
  void RequireReadable(int32_t columnIndex, TKSQLType resultType);

  bool CacheBlobs;
  ISC_STATUS FetchStatus = 0;
  // The statement's, for each fetch.
  int32_t QueryTimeout = 0;
  std::shared_ptr<TKCancelRequest> CancelRequest;
  // Held while the server cursor can give rows: a commit must keep it open.
  TKTransactionPin CursorPin;
  std::string CursorName;
  // The cursor's work is done: its pin goes, and its writes are committed
  // when CommitWhenDone asked for it.
  void FinishCursor();

  // Declared before the handle and the descriptor, which point into it: they
  // go first.
  KPtr<IKInterbase6Connection> FirebirdConnection;
  TKStatementHandle StatementHandle;
  KPtr<IKResultSQLDA> SqlData;
  // SqlData when it is this driver's own descriptor, called without the
  // virtual dispatch of every getter.
  TKResultSQLDA* resultData_;
  bool singletonRow_;
  bool singletonPending_;
  bool commitWhenDone_ = false;
};

// A blob known by its identifier whose content is read from the server when
// first used; Length and IsUpdated do not read. It stays readable after its
// result set is closed, as long as the connection's transaction lives.
class TKInterbase6Blob : public TKAbstractBlob {
public:
  TKInterbase6Blob(KPtr<IKInterbase6Connection> connection, const ISC_QUAD& blobId);

  bool IsEmpty() override;
  std::string GetString() override;
  std::u16string GetUnicodeString() override;
  TByteDynArray GetBytes() override;
  std::unique_ptr<TStream> GetStream() override;
  // Replacing the content counts as loaded: later reads see the new content.
  void SetString(const std::string& value) override;
  void SetUnicodeString(const std::u16string& value) override;
  void SetBytes(const TByteDynArray& value) override;
  void SetStream(TStream* value) override;
  void Clear() override;
  // A blob of the same identifier that reads the content anew.
  KPtr<IKBlob> Clone() override;

  const ISC_QUAD& GetBlobId() const noexcept { return BlobId; }
  bool IsLoaded() const noexcept { return BlobLoaded; }

protected:
  // Reads the content once; a failed read leaves the blob unread.
  void LoadBlob();

  ISC_QUAD BlobId;
  bool BlobLoaded = false;
  KPtr<IKInterbase6Connection> FirebirdConnection;
  // Held until the content is read or replaced: the identifier is good only
  // in the transaction it was read in.
  TKTransactionPin Pin;
};

} // namespace kelvo
