#include "kelvo/dbc/KDbcInterbase6ResultSet.h"

#include <cstring>
#include <utility>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/core/KSysUtils.h"
#include "kelvo/dbc/KDbcInterbase6Utils.h"
#include "kelvo/dbc/KDbcInterbase6Watchdog.h"
#include "kelvo/dbc/KDbcLogging.h"
#include "kelvo/platform/ScopeExit.h"

namespace kelvo {

namespace {

// The fetch call's answer once the cursor has passed its last row.
constexpr ISC_STATUS EndOfCursor = 100;

// The row's database key: older servers name it RDB$DB_KEY, newer ones
// DB_KEY, always eight bytes of OCTETS.
bool IsDbKey(const IKSQLDA& data, int index) {
  const std::string name = data.ColumnSqlName(index);
  if (name == "RDB$DB_KEY") return true;
  // DB_KEY can also be the name of an ordinary column, so only the fixed-length OCTETS type
  // confirms it; a DB_KEY of type SQL_VARYING is not taken for a key.
  return name == "DB_KEY" && data.ServerType(index) == SQL_TEXT &&
         data.ServerSubtype(index) == OctetsCharacterSet;
}

// Gives null when there is no statement; the constructor turns a null connection into an
// exception.
KPtr<IKInterbase6Connection> FirebirdConnectionOf(const KPtr<IKStatement>& statement) {
  if (!statement) return nullptr;
  return QueryInterface<IKInterbase6Connection>(statement->GetConnection());
}

} // namespace

// ---- TKInterbase6ResultSet ----

TKInterbase6ResultSet::TKInterbase6ResultSet(const KPtr<IKStatement>& statement,
                                             const std::string& sql,
                                             TKStatementHandle&& statementHandle,
                                             std::string cursorName, KPtr<IKResultSQLDA> sqlData,
                                             bool cacheBlobs, bool singletonRow)
    : TKAbstractResultSet(statement, sql), CacheBlobs(cacheBlobs),
      CursorName(std::move(cursorName)), FirebirdConnection(FirebirdConnectionOf(statement)),
      StatementHandle(std::move(statementHandle)), SqlData(std::move(sqlData)),
      resultData_(dynamic_cast<TKResultSQLDA*>(SqlData.get())), singletonRow_(singletonRow),
      singletonPending_(singletonRow) {
  ResultSetType = ckForwardOnly;
  ResultSetConcurrency = caReadOnly;
  // A missing statement also leaves FirebirdConnection null, so this check must come before the
  // uses of statement and connection below.
  if (!FirebirdConnection || !SqlData) throw EKSQLException(MsgCannotRetrieveResultSet);
  QueryTimeout = statement->GetQueryTimeout();
  // A single row is already in the descriptor and needs no further fetch, so only a real cursor
  // has to hold the transaction.
  if (!singletonRow_) CursorPin = FirebirdConnection->PinTransaction();
  Open();
}

TKInterbase6ResultSet::~TKInterbase6ResultSet() {
  // Both conditions count: a result set marked closed that still has a handle goes through Close
  // to drop it.
  if (Closed && StatementHandle.Get() == 0) return;
  try {
    Close();
  } catch (...) {
    // The handle is gone whatever the server said.
    ReportDroppedFailure(FirebirdConnection ? FirebirdConnection->GetClientBinding()->GetProtocol()
                                            : std::string());
  }
}

void TKInterbase6ResultSet::Open() {
  if (StatementHandle.Get() == 0) throw EKSQLException(MsgCannotRetrieveResultSet);
  ColumnInfos.clear();
  const int total = SqlData->ColumnTotal();
  ColumnInfos.reserve(static_cast<size_t>(total));
  for (int i = 0; i < total; ++i) {
    TKColumnInfo column;
    column.ColumnType = SqlData->ColumnSqlType(i);
    column.ColumnName = SqlData->ColumnSqlName(i);
    column.TableName = SqlData->ColumnTableName(i);
    column.ColumnLabel = SqlData->ColumnAlias(i);
    if (column.ColumnType == stString || column.ColumnType == stUnicodeString ||
        column.ColumnType == stBytes)
      column.Precision = SqlData->ColumnLength(i);
    if (column.ColumnType == stString)
      column.ColumnDisplaySize = TextCharacterLength(column.Precision, SqlData->ServerSubtype(i));
    // An array shows as a fixed text and is never written.
    const bool array = SqlData->ServerType(i) == SQL_ARRAY;
    if (array)
      column.Precision = column.ColumnDisplaySize =
          resultData_ ? resultData_->DescribeArray(i)
                      : static_cast<int32_t>(std::strlen(MsgArrayValue));
    column.ReadOnly = column.TableName.empty() || column.ColumnName.empty() ||
                      IsDbKey(*SqlData, i) || column.ColumnType == stUnknown || array;
    column.Nullable = SqlData->IsNullable(i) ? nkNullable : nkNotNull;
    column.Scale = SqlData->ColumnScale(i);
    column.AutoIncrement = false;
    ColumnInfos.push_back(std::move(column));
  }
  TKAbstractResultSet::Open();
}

bool TKInterbase6ResultSet::Next() {
  if (Closed) return false;
  if (MaxRows > 0 && LastRowNumber >= MaxRows) return false;
  if (ResultSetType != ckForwardOnly || FetchStatus != 0) return false;

  if (singletonRow_) {
    // The execution has put the one row into the descriptor already.
    FetchStatus = singletonPending_ ? 0 : EndOfCursor;
    singletonPending_ = false;
  } else {
    // The handle's binding: the connection's would be counted at every row.
    IKInterbasePlainDriver& binding = StatementHandle.ClientBinding();
    // A cancelled fetch ends the cursor, as when the server cancels it.
    const TKCancelRequest::TCall call(CancelRequest.get());
    if (CancelRequest && CancelRequest->Take()) {
      FetchStatus = isc_cancelled;
      CursorPin.Release();
      RaiseCancelled(binding);
    }
    // A failed fetch ends the cursor too: FetchStatus is set before the check.
    // The work a cancel was meant for has ended then.
    TKScopeExit cancelled([&] {
      if (CancelRequest) CancelRequest->Clear();
    });
    RunWatched(binding, FirebirdConnection->GetDatabaseHandle(), QueryTimeout, [&] {
      ISC_STATUS_ARRAY status = {};
      FetchStatus = binding.DsqlFetch(status, StatementHandle.Address(),
                                      FirebirdConnection->GetDialect(), SqlData->AreaPointer());
      if (status[0] == 1 && status[1] > 0) CheckClientStatus(binding, status, lkOther);
    });
    cancelled.Dismiss();
  }
  if (FetchStatus != 0) {
    FinishCursor(); // the cursor has given its last row
    return false;
  }
  ++RowNumber;
  LastRowNumber = RowNumber;
  return true;
}

void TKInterbase6ResultSet::Close() {
  std::exception_ptr failure;
  if (StatementHandle.Get() != 0) {
    try {
      StatementHandle.Drop();
    } catch (...) {
      failure = std::current_exception();
    }
    resultData_ = nullptr;
    SqlData.reset();
  }
  try {
    FinishCursor();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  TKAbstractResultSet::Close();
  if (failure) std::rethrow_exception(failure);
}

void TKInterbase6ResultSet::FinishCursor() {
  CursorPin.Release();
  if (!commitWhenDone_) return;
  commitWhenDone_ = false;
  if (FirebirdConnection->GetAutoCommit()) FirebirdConnection->Commit();
}

// The open check comes first because Close resets SqlData.
IKResultSQLDA& TKInterbase6ResultSet::Data() {
  RequireOpenResult();
  return *SqlData;
}

std::vector<bool> TKInterbase6ResultSet::PlanRowBuffer(const TKRowAccessor& layout) {
  return Data().PlanRowBuffer(layout);
}

void TKInterbase6ResultSet::FillRowBuffer(TKRowAccessor& accessor) {
  Data().FillRowBuffer(accessor);
}

// Column numbers start at 1. When the quick test fails, as for column 0 or column 4 of 3, the base
// class check decides and reports the error.
void TKInterbase6ResultSet::RequireReadable(int32_t columnIndex, TKSQLType resultType) {
  // The column list is the metadata's: the same checks without its calls.
  if (!Closed && columnIndex >= 1 && columnIndex <= static_cast<int32_t>(ColumnInfos.size()) &&
      CanReadAs(ColumnInfos[static_cast<size_t>(columnIndex - 1)].ColumnType, resultType))
    return;
  RequireReadableAs(columnIndex, resultType);
}

template <class Read, class ReadOwn>
auto TKInterbase6ResultSet::ReadColumn(int32_t columnIndex, TKSQLType resultType, Read read,
                                       ReadOwn readOwn) {
  RequireReadable(columnIndex, resultType);
  const int index = columnIndex - 1;
  if (TKResultSQLDA* data = resultData_) return readOwn(*data, index, LastReadWasNull);
  IKResultSQLDA& data = *SqlData;
  auto value = read(data, index);
  LastReadWasNull = data.IsNull(index);
  return value;
}

template <class Read>
auto TKInterbase6ResultSet::ReadColumn(int32_t columnIndex, TKSQLType resultType, Read read) {
  return ReadColumn(columnIndex, resultType, read,
                    [&read](TKResultSQLDA& data, int index, bool& wasNull) {
                      auto value = read(data, index);
                      wasNull = data.IsNull(index);
                      return value;
                    });
}

// Unlike the getters, this leaves LastReadWasNull as the last read set it.
bool TKInterbase6ResultSet::IsNull(int32_t columnIndex) {
  return Data().IsNull(columnIndex - 1);
}

std::string TKInterbase6ResultSet::GetString(int32_t columnIndex) {
  return ReadColumn(
      columnIndex, stString, [](IKResultSQLDA& data, int index) { return data.GetString(index); },
      [](TKResultSQLDA& data, int index, bool& wasNull) { return data.GetString(index, wasNull); });
}

// Widens the descriptor's narrow text; the null flag is taken before the text is read.
std::u16string TKInterbase6ResultSet::GetUnicodeString(int32_t columnIndex) {
  RequireReadableAs(columnIndex, stUnicodeString);
  LastReadWasNull = SqlData->IsNull(columnIndex - 1);
  return WidenString(SqlData->GetString(columnIndex - 1));
}

bool TKInterbase6ResultSet::GetBoolean(int32_t columnIndex) {
  return ReadColumn(columnIndex, stBoolean,
                    [](auto& data, int index) { return data.GetBoolean(index); });
}

int8_t TKInterbase6ResultSet::GetByte(int32_t columnIndex) {
  return ReadColumn(columnIndex, stByte, [](auto& data, int index) { return data.GetByte(index); });
}

int16_t TKInterbase6ResultSet::GetShort(int32_t columnIndex) {
  return ReadColumn(
      columnIndex, stShort, [](IKResultSQLDA& data, int index) { return data.GetShort(index); },
      [](TKResultSQLDA& data, int index, bool& wasNull) {
        return data.GetInteger<int16_t>(index, wasNull);
      });
}

int32_t TKInterbase6ResultSet::GetInt(int32_t columnIndex) {
  return ReadColumn(
      columnIndex, stInteger, [](IKResultSQLDA& data, int index) { return data.GetInt(index); },
      [](TKResultSQLDA& data, int index, bool& wasNull) {
        return data.GetInteger<int32_t>(index, wasNull);
      });
}

int64_t TKInterbase6ResultSet::GetLong(int32_t columnIndex) {
  return ReadColumn(
      columnIndex, stLong, [](IKResultSQLDA& data, int index) { return data.GetLong(index); },
      [](TKResultSQLDA& data, int index, bool& wasNull) {
        return data.GetInteger<int64_t>(index, wasNull);
      });
}

float TKInterbase6ResultSet::GetFloat(int32_t columnIndex) {
  return ReadColumn(
      columnIndex, stFloat, [](IKResultSQLDA& data, int index) { return data.GetFloat(index); },
      [](TKResultSQLDA& data, int index, bool& wasNull) {
        return static_cast<float>(data.GetBigDecimal(index, wasNull));
      });
}

double TKInterbase6ResultSet::GetDouble(int32_t columnIndex) {
  return ReadColumn(
      columnIndex, stDouble, [](IKResultSQLDA& data, int index) { return data.GetDouble(index); },
      [](TKResultSQLDA& data, int index, bool& wasNull) {
        return static_cast<double>(data.GetBigDecimal(index, wasNull));
      });
}

long double TKInterbase6ResultSet::GetBigDecimal(int32_t columnIndex) {
  return ReadColumn(
      columnIndex, stBigDecimal,
      [](IKResultSQLDA& data, int index) { return data.GetBigDecimal(index); },
      [](TKResultSQLDA& data, int index, bool& wasNull) {
        return data.GetBigDecimal(index, wasNull);
      });
}

TByteDynArray TKInterbase6ResultSet::GetBytes(int32_t columnIndex) {
  return ReadColumn(columnIndex, stBytes,
                    [](auto& data, int index) { return data.GetBytes(index); });
}

double TKInterbase6ResultSet::GetDate(int32_t columnIndex) {
  return ReadColumn(columnIndex, stDate, [](auto& data, int index) { return data.GetDate(index); });
}

double TKInterbase6ResultSet::GetTime(int32_t columnIndex) {
  return ReadColumn(columnIndex, stTime, [](auto& data, int index) { return data.GetTime(index); });
}

double TKInterbase6ResultSet::GetTimestamp(int32_t columnIndex) {
  return ReadColumn(
      columnIndex, stTimestamp,
      [](IKResultSQLDA& data, int index) { return data.GetTimestamp(index); },
      [](TKResultSQLDA& data, int index, bool& wasNull) {
        return data.GetTimestamp(index, wasNull);
      });
}

// A null column gives no blob object at all, not an empty one.
KPtr<IKBlob> TKInterbase6ResultSet::GetBlob(int32_t columnIndex) {
  RequireOpenResult();
  RequireBlobColumn(columnIndex);
  LastReadWasNull = SqlData->IsNull(columnIndex - 1);
  if (LastReadWasNull) return nullptr;
  const ISC_QUAD blobId = SqlData->GetBlobId(columnIndex - 1);
  // Without caching, only the identifier is kept and the content is read on first use; otherwise
  // it is read now and the blob no longer depends on the transaction.
  if (!CacheBlobs) return MakeK<TKInterbase6Blob>(FirebirdConnection, blobId);
  const std::string content = ReadWholeBlob(*FirebirdConnection->GetClientBinding(),
                                            FirebirdConnection->GetDatabaseHandle(),
                                            FirebirdConnection->GetTransactionHandle(), blobId);
  return MakeK<TKAbstractBlob>(content.data(), static_cast<int32_t>(content.size()));
}

std::string TKInterbase6ResultSet::GetCursorName() const {
  return CursorName;
}

// FailForwardOnly must not return, since no value is returned here.
bool TKInterbase6ResultSet::MoveToRow(int32_t /*row*/) {
  FailForwardOnly();
}

// ---- TKInterbase6Blob ----

TKInterbase6Blob::TKInterbase6Blob(KPtr<IKInterbase6Connection> connection, const ISC_QUAD& blobId)
    : BlobId(blobId), FirebirdConnection(std::move(connection)),
      Pin(FirebirdConnection->PinTransaction()) {
  // Nothing is known of the content before it is read.
  BlobSize = 0;
}

// Reads the content once. BlobLoaded is set last, so a read that throws leaves the blob unloaded
// and still pinned, and the next access tries again.
void TKInterbase6Blob::LoadBlob() {
  if (BlobLoaded) return;
  std::string content = ReadWholeBlob(*FirebirdConnection->GetClientBinding(),
                                      FirebirdConnection->GetDatabaseHandle(),
                                      FirebirdConnection->GetTransactionHandle(), BlobId);
  // The size is taken before the move, which leaves content unspecified.
  BlobSize = static_cast<int32_t>(content.size());
  BlobData = std::move(content);
  BlobLoaded = true;
  // The transaction was needed only to read the content.
  Pin.Release();
}

// The base class answers from the content held in memory, so this and the getters below load it
// first.
bool TKInterbase6Blob::IsEmpty() {
  LoadBlob();
  return TKAbstractBlob::IsEmpty();
}

std::string TKInterbase6Blob::GetString() {
  LoadBlob();
  return TKAbstractBlob::GetString();
}

std::u16string TKInterbase6Blob::GetUnicodeString() {
  LoadBlob();
  return TKAbstractBlob::GetUnicodeString();
}

TByteDynArray TKInterbase6Blob::GetBytes() {
  LoadBlob();
  return TKAbstractBlob::GetBytes();
}

std::unique_ptr<TStream> TKInterbase6Blob::GetStream() {
  LoadBlob();
  return TKAbstractBlob::GetStream();
}

// New content replaces whatever the server holds. Marking it loaded keeps a later LoadBlob from
// overwriting it, and the transaction is no longer needed. The other setters follow the same
// order: store first, then mark and release.
void TKInterbase6Blob::SetString(const std::string& value) {
  TKAbstractBlob::SetString(value);
  BlobLoaded = true;
  Pin.Release();
}

void TKInterbase6Blob::SetUnicodeString(const std::u16string& value) {
  TKAbstractBlob::SetUnicodeString(value);
  BlobLoaded = true;
  Pin.Release();
}

void TKInterbase6Blob::SetBytes(const TByteDynArray& value) {
  TKAbstractBlob::SetBytes(value);
  BlobLoaded = true;
  Pin.Release();
}

void TKInterbase6Blob::SetStream(TStream* value) {
  TKAbstractBlob::SetStream(value);
  BlobLoaded = true;
  Pin.Release();
}

// A cleared blob counts as loaded too; otherwise the next read would bring the server's content
// back.
void TKInterbase6Blob::Clear() {
  TKAbstractBlob::Clear();
  BlobLoaded = true;
  Pin.Release();
}

KPtr<IKBlob> TKInterbase6Blob::Clone() {
  // Content read or replaced here is what the clone must carry: the server's
  // blob still holds what was first read, not an edit made since.
  if (BlobLoaded) return TKAbstractBlob::Clone();
  // An unread blob is cloned by identifier: the clone takes its own pin and loads separately.
  return MakeK<TKInterbase6Blob>(FirebirdConnection, BlobId);
}

} // namespace kelvo
