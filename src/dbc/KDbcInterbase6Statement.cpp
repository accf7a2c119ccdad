#include "kelvo/dbc/KDbcInterbase6Statement.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/core/KSysUtils.h"
#include "kelvo/dbc/KDbcCachedResultSet.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/dbc/KDbcInterbase6Resolver.h"
#include "kelvo/dbc/KDbcInterbase6ResultSet.h"
#include "kelvo/dbc/KDbcInterbase6Utils.h"
#include "kelvo/dbc/KDbcPasswords.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"
#include "kelvo/sql/KTokenizer.h"

namespace kelvo {

namespace {

bool IsOneOf(int32_t statementType, std::initializer_list<int32_t> types) {
  for (int32_t type : types)
    if (type == statementType) return true;
  return false;
}

// A select opens a cursor, while a procedure call returns a single row together with its
// execution; callers tell the two apart by the type afterwards.
bool GivesRows(int32_t statementType) {
  return IsOneOf(statementType, {isc_info_sql_stmt_select, isc_info_sql_stmt_exec_procedure});
}

// Whether sql's first word, after blanks and comments, is keyword (upper case).
bool StartsWithKeyword(const std::string& sql, std::string_view keyword) {
  size_t at = 0;
  while (at < sql.size()) {
    if (std::isspace(static_cast<unsigned char>(sql[at]))) {
      ++at;
    } else if (sql.compare(at, 2, "--") == 0) {
      at = sql.find('\n', at);
    } else if (sql.compare(at, 2, "/*") == 0) {
      at = sql.find("*/", at + 2);
      if (at != std::string::npos) at += 2;
    } else {
      break;
    }
  }
  if (at >= sql.size() || sql.size() - at < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(sql[at + i])) != keyword[i]) return false;
  const size_t end = at + keyword.size();
  return end == sql.size() || !(std::isalnum(static_cast<unsigned char>(sql[end])) ||
                                sql[end] == '_' || sql[end] == '$');
}

// Commits and rollbacks as SQL have no count; neither has an unknown type.
bool HasNoCount(int32_t statementType) {
  return IsOneOf(statementType, {0, isc_info_sql_stmt_commit, isc_info_sql_stmt_rollback});
}

// The value of a 2-byte length followed by that many bytes at buffer[at], as
// the client's info replies write them; false when it does not fit in size.
bool ReadInfoValue(IKInterbasePlainDriver& clientBinding, const char* buffer, size_t size,
                   size_t at, int32_t& value, size_t& next) {
  // The item byte sits at at, its length at at+1 and at+2, and the value from at+3 on. With at = 3
  // and a length of 4, the value starts at 6 and next becomes 10. Both bounds are tested before
  // the bytes behind them are read, so a truncated reply ends in false instead of a read past the
  // buffer.
  if (at + 3 > size) return false;
  const auto length = static_cast<size_t>(clientBinding.VaxInteger(buffer + at + 1, 2));
  if (at + 3 + length > size) return false;
  value = clientBinding.VaxInteger(buffer + at + 3, static_cast<short>(length));
  next = at + 3 + length;
  return true;
}

// The value as a kind, read straight from a value of that kind (what the
// typed setters store) and converted by the lenient rules otherwise.
int64_t AsInteger(const TKVariant& value, const IKVariantManager& soft) {
  return value.Kind == vkInteger ? value.IntegerValue : soft.GetAsInteger(value);
}
long double AsFloat(const TKVariant& value, const IKVariantManager& soft) {
  return value.Kind == vkFloat ? value.FloatValue : soft.GetAsFloat(value);
}
double AsDateTime(const TKVariant& value, const IKVariantManager& soft) {
  return value.Kind == vkDateTime ? value.DateTimeValue : soft.GetAsDateTime(value);
}

void BindValue(IKParamsSQLDA& area, int index, const TKVariant& value, TKSQLType type) {
  const IKVariantManager& soft = SoftVariantManager();
  switch (type) {
  case stBoolean:
    area.UpdateBoolean(index,
                       value.Kind == vkBoolean ? value.BooleanValue : soft.GetAsBoolean(value));
    break;
  case stByte:
    area.UpdateByte(index, static_cast<int8_t>(AsInteger(value, soft)));
    break;
  case stShort:
    area.UpdateShort(index, static_cast<int16_t>(AsInteger(value, soft)));
    break;
  case stInteger:
    area.UpdateInt(index, static_cast<int32_t>(AsInteger(value, soft)));
    break;
  case stLong:
    area.UpdateLong(index, AsInteger(value, soft));
    break;
  case stFloat:
    area.UpdateFloat(index, static_cast<float>(AsFloat(value, soft)));
    break;
  case stDouble:
    area.UpdateDouble(index, static_cast<double>(AsFloat(value, soft)));
    break;
  case stBigDecimal:
    area.UpdateBigDecimal(index, AsFloat(value, soft));
    break;
  case stString:
    if (value.Kind == vkString)
      area.UpdateString(index, value.StringValue);
    else
      area.UpdateString(index, soft.GetAsString(value));
    break;
  case stUnicodeString:
    area.UpdateString(index, NarrowString(soft.GetAsUnicodeString(value)));
    break;
  case stBytes:
    area.UpdateBytes(index, BytesFromText(soft.GetAsString(value)));
    break;
  case stDate:
    area.UpdateDate(index, AsDateTime(value, soft));
    break;
  case stTime:
    area.UpdateTime(index, AsDateTime(value, soft));
    break;
  case stTimestamp:
    area.UpdateTimestamp(index, AsDateTime(value, soft));
    break;
  case stAsciiStream:
  case stUnicodeStream:
  case stBinaryStream: {
    KPtr<IKBlob> blob = QueryInterface<IKBlob>(DefaultVariantManager().GetAsInterface(value).get());
    // A blob without content leaves the parameter as described.
    if (blob && !blob->IsEmpty()) {
      std::unique_ptr<TStream> stream = blob->GetStream();
      area.StoreBlob(index, *stream);
    }
    break;
  }
  default:
    throw EKIBConvertError(MsgUnsupportedParameterType);
  }
}

} // namespace

// ---- TKStatementHandle ----

namespace {

// Cells of statements the client would not free (their attachment was lost).
// The client may still write into them whenever it lets go of that
// attachment, even while the process exits, so they stay for the life of the
// process: a few bytes each, after a lost connection only.
void KeepForClient(std::unique_ptr<isc_stmt_handle> cell) noexcept {
  static std::mutex mutex;
  // Failing to allocate this once at the start may end the process.
  // NOLINTNEXTLINE(bugprone-unhandled-exception-at-new)
  static auto& kept = *new std::vector<std::unique_ptr<isc_stmt_handle>>();
  // Locking and growing the vector can both throw, and this function is called from a destructor.
  // In either case the cell has not been moved yet, so the handler still holds it and can give up
  // ownership without freeing it.
  try {
    const std::lock_guard<std::mutex> lock(mutex);
    kept.push_back(std::move(cell));
  } catch (...) {
    static_cast<void>(cell.release()); // without room to keep it, still never freed
  }
}

} // namespace

// The cell lives on the heap because the client remembers its address: this object can then be
// moved while the address stays the same. The attachment is held by pointer, not by value, so a
// later look at it shows whether the attachment has gone in the meantime.
TKStatementHandle::TKStatementHandle(KPtr<IKInterbasePlainDriver> clientBinding,
                                     isc_db_handle* attachmentHandle)
    : clientBinding_(std::move(clientBinding)), attachmentHandle_(attachmentHandle),
      cell_(std::make_unique<isc_stmt_handle>(0)) {}

// Frees the statement without reporting errors, since a destructor must not throw. An object whose
// cell was moved out, or that Drop has already emptied, has nothing left to do. Code that wants to
// hear of a failure calls Drop first.
TKStatementHandle::~TKStatementHandle() {
  // Without the attachment the client has freed the statement and cleared
  // the cell itself.
  if (!cell_ || *cell_ == 0 || *attachmentHandle_ == 0) return;
  ISC_STATUS_ARRAY ignored = {};
  clientBinding_->DsqlFreeStatement(ignored, cell_.get(), DSQL_drop);
  // A statement the client would not free still points at the cell: it stays
  // for the client to clear when the attachment goes.
  if (*cell_ != 0) KeepForClient(std::move(cell_));
}

// Frees the statement like the destructor but reports a failure, except when the connection is
// lost. Afterwards the object has no cell, so a second call or the destructor does nothing. If the
// status check throws, the cell is still owned and the destructor tries once more.
void TKStatementHandle::Drop() {
  if (!cell_) return;
  if (*cell_ != 0 && *attachmentHandle_ != 0) {
    ISC_STATUS_ARRAY status = {};
    clientBinding_->DsqlFreeStatement(status, cell_.get(), DSQL_drop);
    // A statement of a lost attachment went with it; the client clears the
    // cell when it lets go of the attachment.
    if (IsConnectionLost(status)) {
      if (*cell_ != 0) KeepForClient(std::move(cell_));
      cell_.reset();
      return;
    }
    CheckClientStatus(*clientBinding_, status, lkOther);
  }
  cell_.reset();
}

// ---- helpers ----

bool IsStatementTypeAllowed(int32_t statementType) {
  return !IsOneOf(statementType, {0, isc_info_sql_stmt_get_segment, isc_info_sql_stmt_put_segment,
                                  isc_info_sql_stmt_start_trans});
}

// Allocates a statement in the caller's handle, prepares the text and returns its type. The handle
// object owns the statement from the allocation on, so when a later step throws, its destructor
// frees what was allocated.
int32_t PrepareOnServer(IKInterbasePlainDriver& clientBinding, isc_db_handle* attachmentHandle,
                        isc_tr_handle* transactionHandle, uint16_t dialect, const std::string& sql,
                        TKStatementHandle& statementHandle) {
  ISC_STATUS_ARRAY status = {};
  clientBinding.DsqlAllocStatement2(status, attachmentHandle, statementHandle.Address());
  CheckClientStatus(clientBinding, status, lkExecute, sql);
  // A length of 0 tells the client that the text ends at its null character. No output area is
  // given here, because DescribeResultArea asks for the columns separately, and only where a
  // caller needs them.
  clientBinding.DsqlPrepare(status, transactionHandle, statementHandle.Address(), 0, sql.c_str(),
                            dialect, nullptr);
  CheckClientStatus(clientBinding, status, lkExecute, sql);
  const int32_t type = QueryStatementType(clientBinding, statementHandle.Address());
  if (!IsStatementTypeAllowed(type)) {
    statementHandle.Drop();
    throw EKSQLException(MsgStatementNotAllowed);
  }
  return type;
}

// Describes in up to two passes. The client sets sqld to the number of columns the statement has,
// while sqln is the number the area has room for. With room for 1 and 5 columns found, the first
// pass cannot describe them all, so the area is allocated again and described a second time. The
// area pointer is asked for anew after AllocateArea, as the old one may no longer be valid.
void DescribeResultArea(IKInterbasePlainDriver& clientBinding, uint16_t dialect,
                        const std::string& sql, isc_stmt_handle* statementHandle,
                        IKResultSQLDA& sqlData) {
  ISC_STATUS_ARRAY status = {};
  clientBinding.DsqlDescribe(status, statementHandle, dialect, sqlData.AreaPointer());
  CheckClientStatus(clientBinding, status, lkExecute, sql);
  if (sqlData.AreaPointer()->sqld > sqlData.AreaPointer()->sqln) {
    sqlData.AllocateArea();
    clientBinding.DsqlDescribe(status, statementHandle, dialect, sqlData.AreaPointer());
    CheckClientStatus(clientBinding, status, lkExecute, sql);
  }
  sqlData.ResetColumns(false);
}

// Works in the same two passes as DescribeResultArea, but leaves ResetColumns to
// BindParameterArea. That way SaveParameterShapes can record the description before binding starts
// to change the area.
void DescribeParameterArea(IKInterbasePlainDriver& clientBinding, const std::string& sql,
                           IKParamsSQLDA& paramSqlData, isc_stmt_handle* statementHandle,
                           uint16_t dialect) {
  ISC_STATUS_ARRAY status = {};
  clientBinding.DsqlDescribeBind(status, statementHandle, dialect, paramSqlData.AreaPointer());
  CheckClientStatus(clientBinding, status, lkExecute, sql);
  if (paramSqlData.AreaPointer()->sqld > paramSqlData.AreaPointer()->sqln) {
    paramSqlData.AllocateArea();
    clientBinding.DsqlDescribeBind(status, statementHandle, dialect, paramSqlData.AreaPointer());
    CheckClientStatus(clientBinding, status, lkExecute, sql);
  }
}

// Records the parameters as the server described them. One parameter area serves run after run and
// binding writes into it, so a reused statement needs this copy to start from the same description
// without asking the server again. The smaller of sqld and sqln keeps the loop within the entries
// that are really allocated.
std::vector<TKParameterShape> SaveParameterShapes(IKParamsSQLDA& paramSqlData) {
  const XSQLDA& area = *paramSqlData.AreaPointer();
  std::vector<TKParameterShape> shapes(static_cast<size_t>(std::min(area.sqld, area.sqln)));
  for (size_t i = 0; i < shapes.size(); ++i) {
    const XSQLVAR& var = area.sqlvar[i];
    shapes[i] = {var.sqltype, var.sqlscale, var.sqlsubtype, var.sqllen};
  }
  return shapes;
}

// Brings back the description for a kept statement, which skips DescribeParameterArea. Only the
// shape fields and the count are written; data and null indicators are left to the ResetColumns
// call in BindParameterArea, so binding has to follow before the area is used.
void RestoreParameterShapes(IKParamsSQLDA& paramSqlData,
                            const std::vector<TKParameterShape>& shapes) {
  XSQLDA& area = *paramSqlData.AreaPointer();
  // The area was described for these entries, so it holds at least as many.
  area.sqld = static_cast<ISC_SHORT>(shapes.size());
  for (size_t i = 0; i < shapes.size(); ++i) {
    XSQLVAR& var = area.sqlvar[i];
    var.sqltype = shapes[i].SqlType;
    var.sqlscale = shapes[i].SqlScale;
    var.sqlsubtype = shapes[i].SqlSubtype;
    var.sqllen = shapes[i].SqlLength;
  }
}

// Needs an area that was just described or restored, because sqld is what the count is compared
// with. A difference in either direction is refused: 2 values for 3 markers throw, and so do 3
// values for 2 markers. Values and types are read by the same index and must both hold at least
// paramCount entries.
void BindParameterArea(const TKVariantDynArray& values, IKParamsSQLDA& paramSqlData,
                       int32_t paramCount, const TKSQLTypeArray& types) {
  paramSqlData.ResetColumns(true);
  if (paramCount != paramSqlData.AreaPointer()->sqld)
    throw EKSQLException(MsgInputParamCountTooSmall);

  for (int i = 0; i < paramCount; ++i) {
    const TKVariant& value = values[static_cast<size_t>(i)];
    if (DefaultVariantManager().IsNull(value))
      paramSqlData.UpdateNull(i, true);
    else
      BindValue(paramSqlData, i, value, types[static_cast<size_t>(i)]);
  }
}

// Looks at the first error code of the vector only. A successful call leaves 0 as that code, which
// is not in the list, and the zeros written by ObtainPrepared already fail the first test, so
// neither counts as stale.
bool IsStaleStatementStatus(const ISC_STATUS* status) {
  if (status[0] != isc_arg_gds) return false;
  // Tables or columns changed under the statement, or a value that no longer
  // fits a parameter as it was described: a column made wider or retyped
  // since.
  return IsOneOf(static_cast<int32_t>(status[1]),
                 {isc_obsolete_metadata, isc_field_disappeared, isc_relnotdef, isc_bad_req_handle,
                  isc_req_sync, isc_unprepared_stmt, isc_dsql_stmt_handle, isc_arith_except,
                  isc_convert_error});
}

int32_t QueryStatementType(IKInterbasePlainDriver& clientBinding,
                           isc_stmt_handle* statementHandle) {
  ISC_STATUS_ARRAY status = {};
  const char item = isc_info_sql_stmt_type;
  // One item byte, two length bytes and a four-byte value take 7 bytes, which leaves one for the
  // end marker.
  std::array<char, 8> reply{};
  clientBinding.DsqlSqlInfo(status, statementHandle, 1, &item, static_cast<short>(reply.size()),
                            reply.data());
  CheckClientStatus(clientBinding, status, lkOther);
  int32_t type = 0;
  size_t next = 0;
  // A reply of another kind or one cut short gives 0, which callers treat as an unknown type.
  if (reply[0] != isc_info_sql_stmt_type ||
      !ReadInfoValue(clientBinding, reply.data(), reply.size(), 0, type, next))
    return 0;
  return type;
}

int32_t QueryAffectedRows(IKInterbasePlainDriver& clientBinding, isc_stmt_handle* statementHandle,
                          int32_t statementType) {
  // MERGE and UPDATE OR INSERT call themselves inserts: whatever rows such a
  // statement inserted, updated or deleted count. The rows triggers write
  // are not in the counts.
  bool (*counted)(char) = nullptr;
  switch (statementType) {
  case isc_info_sql_stmt_insert:
    counted = [](char code) {
      return code == isc_info_req_insert_count || code == isc_info_req_update_count ||
             code == isc_info_req_delete_count;
    };
    break;
  case isc_info_sql_stmt_update:
    counted = [](char code) { return code == isc_info_req_update_count; };
    break;
  case isc_info_sql_stmt_delete:
    counted = [](char code) { return code == isc_info_req_delete_count; };
    break;
  default:
    return -1;
  }
  ISC_STATUS_ARRAY status = {};
  const char item = isc_info_sql_records;
  std::array<char, 256> reply{};
  if (clientBinding.DsqlSqlInfo(status, statementHandle, 1, &item, static_cast<short>(reply.size()),
                                reply.data()) > 0)
    return -1;
  CheckClientStatus(clientBinding, status, lkOther);
  if (reply[0] != isc_info_sql_records) return -1;
  // The counts follow as items of their own, each with its length; the
  // server decides their order.
  const size_t end = std::min(
      reply.size(), 3 + static_cast<size_t>(clientBinding.VaxInteger(reply.data() + 1, 2)));
  size_t at = 3;
  int64_t count = 0;
  bool found = false;
  while (at < end && reply[at] != isc_info_end) {
    int32_t value = 0;
    size_t next = 0;
    if (!ReadInfoValue(clientBinding, reply.data(), end, at, value, next)) return -1;
    if (counted(reply[at])) {
      count += value;
      found = true;
    }
    at = next;
  }
  if (!found) return -1;
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

bool InsertsOneRow(const IKTokenizer& tokenizer, const std::string& sql) {
  const TKTokenDynArray tokens = tokenizer.TextToTokens(sql, TKTokenizeOption::DropWhitespace |
                                                                 TKTokenizeOption::DropComments |
                                                                 TKTokenizeOption::NoEndMarker);
  if (tokens.empty() || !SameText(tokens.front().Text, "INSERT")) return false;
  bool values = false;
  for (const TKToken& token : tokens) {
    if (token.Kind != tokWord && token.Kind != tokKeyword) continue;
    // Rows from a query, even one inside a value, are counted by the server.
    if (SameText(token.Text, "SELECT")) return false;
    values = values || SameText(token.Text, "VALUES");
  }
  return values;
}

// Serves bare handles that no TKStatementHandle owns. A zero handle is nothing to free, and a
// failure is reported to the caller.
void DropStatementHandle(IKInterbasePlainDriver& clientBinding, isc_stmt_handle* statementHandle) {
  if (*statementHandle == 0) return;
  ISC_STATUS_ARRAY status = {};
  clientBinding.DsqlFreeStatement(status, statementHandle, DSQL_drop);
  CheckClientStatus(clientBinding, status, lkOther);
}

// Only a read-only, forward-only result can be handed out as the server delivers it. Scrolling
// back or updating needs the rows in memory, so any other combination gets the cache and a
// resolver around it. Statements start out as ckScrollable here, so the cache is used unless the
// caller chooses otherwise.
KPtr<IKResultSet> WrapInCache(const std::string& sql, IKStatement& statement,
                              KPtr<IKResultSet> nativeResultSet) {
  const TKCursorAccess concurrency = statement.GetResultSetConcurrency();
  if (concurrency == caReadOnly && statement.GetResultSetType() == ckForwardOnly)
    return nativeResultSet;
  // The resolver has to be built first: it needs the metadata of nativeResultSet, which the next
  // statement moves into the cache.
  KPtr<IKCachedResolver> resolver = MakeK<TKInterbase6CachedResolver>(
      KPtr<IKStatement>(&statement), nativeResultSet->GetMetadata());
  KPtr<TKCachedResultSet> cached =
      MakeK<TKCachedResultSet>(std::move(nativeResultSet), sql, std::move(resolver));
  cached->SetConcurrency(concurrency);
  return cached;
}

// Joins random decimal numbers until there are enough digits, then cuts the rest. For length 12,
// drawing 1804289383 and 846930886 gives 19 digits, cut to 180428938384. Every number adds at
// least one digit, so the loop ends, and a length of zero or less gives an empty name.
std::string RandomCursorName(int32_t length) {
  // One generator per thread: statements of several connections name cursors at once.
  thread_local std::minstd_rand generator{std::random_device{}()};
  std::uniform_int_distribution<int32_t> below(0, 2147483646);
  std::string name;
  while (static_cast<int32_t>(name.size()) < length)
    name += std::to_string(below(generator));
  name.resize(static_cast<size_t>(std::max(length, 0)));
  return name;
}

// ---- TKInterbase6StatementBase ----

template <class Base>
template <class... Args>
TKInterbase6StatementBase<Base>::TKInterbase6StatementBase(
    const KPtr<IKInterbase6Connection>& connection, Args&&... args)
    : Base(KPtr<IKConnection>(connection), std::forward<Args>(args)...),
      FirebirdConnection(connection) {
  this->ResultSetType = ckScrollable;
  CacheBlobs = ParseBoolText(StatementSetting(*this, "cashedblob", "true"));
}

template <class Base> TKInterbase6StatementBase<Base>::~TKInterbase6StatementBase() {
  this->CloseQuietly(FirebirdConnection->GetClientBinding()->GetProtocol());
  kept_.reset(); // freed quietly while the connection is surely still there
  WithdrawCancelSent();
}

template <class Base> void TKInterbase6StatementBase<Base>::Close() {
  Base::Close();
  DropKept();
  WithdrawCancelSent();
}

template <class Base> void TKInterbase6StatementBase<Base>::Cancel() {
  const KPtr<IKInterbasePlainDriver> binding = FirebirdConnection->GetClientBinding();
  if (!binding->CanCancelOperation()) throw EKSQLException(MsgUnsupportedOperation);
  cancelRequest_->Set();
  isc_db_handle* attachment = FirebirdConnection->GetDatabaseHandle();
  if (*attachment == 0) return;
  cancelSent_ = true;
  // A call that has asked for the request but not yet reached the server
  // would miss both: tried again until the call takes the cancel or ends,
  // for at most two seconds.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    // A status of its own: the statement's belongs to the thread running it.
    ISC_STATUS_ARRAY status = {};
    binding->CancelOperation(status, attachment, fb_cancel_raise);
    if (status[0] != isc_arg_gds || status[1] != isc_nothing_to_cancel) {
      CheckClientStatus(*binding, status, lkOther);
      return;
    }
    // Nothing runs on the server now: the request stops the next call.
    if (!cancelRequest_->CallRunning() || !cancelRequest_->Pending() ||
        std::chrono::steady_clock::now() > giveUp)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

template <class Base> void TKInterbase6StatementBase<Base>::WithdrawCancelSent() noexcept {
  cancelRequest_->Clear();
  if (!cancelSent_.exchange(false)) return;
  WithdrawCancel(*FirebirdConnection->GetClientBinding(), FirebirdConnection->GetDatabaseHandle());
}

template <class Base> void TKInterbase6StatementBase<Base>::DropKept() {
  if (!kept_) return;
  // The statement is moved out before it is dropped. Should Drop throw, kept_ is already empty, so
  // the failed statement is not found again by a later run, and the local object's destructor
  // makes the last attempt to free it.
  TKPreparedServerStatement kept = std::move(*kept_);
  kept_.reset();
  kept.Handle.Drop();
}

template <class Base> KPtr<IKResultSQLDA> TKInterbase6StatementBase<Base>::NewResultArea() const {
  return MakeK<TKResultSQLDA>(FirebirdConnection->GetClientBinding(),
                              FirebirdConnection->GetDatabaseHandle(),
                              FirebirdConnection->GetTransactionHandle());
}

template <class Base>
TKStatementHandle TKInterbase6StatementBase<Base>::NewStatementHandle() const {
  return TKStatementHandle(FirebirdConnection->GetClientBinding(),
                           FirebirdConnection->GetDatabaseHandle());
}

template <class Base>
int32_t TKInterbase6StatementBase<Base>::Prepare(const std::string& sql,
                                                 TKStatementHandle& handle) {
  return PrepareOnServer(handle.ClientBinding(), FirebirdConnection->GetDatabaseHandle(),
                         FirebirdConnection->GetTransactionHandle(),
                         FirebirdConnection->GetDialect(), sql, handle);
}

template <class Base>
TKPreparedServerStatement
TKInterbase6StatementBase<Base>::ObtainPrepared(const std::string& sql,
                                                const TKParameterInput* input) {
  // A failure before the execution must not be read as the execution's.
  StatusVector[0] = StatusVector[1] = StatusVector[2] = 0;
  // The client clears a kept handle when its attachment goes.
  if (kept_ && kept_->Sql == sql && kept_->Handle.Get() != 0) {
    TKPreparedServerStatement statement = std::move(*kept_);
    kept_.reset();
    if (input != nullptr) RestoreParameterShapes(input->Area, statement.Parameters);
    statement.Reused = runningKept_ = true;
    return statement;
  }
  DropKept();
  runningKept_ = false;
  TKPreparedServerStatement statement(sql, NewStatementHandle());
  statement.Type = Prepare(sql, statement.Handle);
  if (statement.Type == isc_info_sql_stmt_insert) {
    const KPtr<IKDriver> driver = FirebirdConnection->GetDriver();
    const KPtr<IKTokenizer> tokenizer = driver ? driver->GetSqlTokenizer() : nullptr;
    statement.InsertsOneRow = tokenizer && InsertsOneRow(*tokenizer, sql);
  }
  if (input != nullptr) {
    DescribeParameterArea(statement.Handle.ClientBinding(), sql, input->Area,
                          statement.Handle.Address(), FirebirdConnection->GetDialect());
    statement.Parameters = SaveParameterShapes(input->Area);
  }
  return statement;
}

// Takes the statement over after a successful run, either to keep it or to drop it. It is empty
// for the caller from here on, so row counts and output values must have been read before. Without
// input, as for plain statements, nothing is kept.
template <class Base>
void TKInterbase6StatementBase<Base>::KeepPrepared(TKPreparedServerStatement& statement,
                                                   const TKParameterInput* input) {
  // Run again, a select would reopen its cursor, and a commit, rollback or
  // DDL statement is not meant to run twice.
  const bool reusable =
      IsOneOf(statement.Type, {isc_info_sql_stmt_insert, isc_info_sql_stmt_update,
                               isc_info_sql_stmt_delete, isc_info_sql_stmt_exec_procedure,
                               isc_info_sql_stmt_set_generator, isc_info_sql_stmt_savepoint});
  if (input == nullptr || !reusable || statement.Handle.Get() == 0) {
    statement.Handle.Drop();
    return;
  }
  statement.Reused = false;
  kept_.emplace(std::move(statement));
}

// Runs the action at most twice. The second attempt happens only if the first used a kept
// statement and StatusVector names one of the stale codes. ObtainPrepared has emptied kept_ by
// then, so the second attempt must prepare again, with runningKept_ false, and whatever it throws
// goes to the caller. The action must therefore be able to run from its start a second time.
template <class Base>
template <class Run>
auto TKInterbase6StatementBase<Base>::RetryingStale(Run run) -> decltype(run()) {
  try {
    return run();
  } catch (const EKSQLException&) {
    // The failed statement is freed by now, and it changed nothing.
    if (!runningKept_ || !IsStaleStatementStatus(StatusVector)) throw;
  }
  // Prepared before its tables changed: prepared anew, it runs against them
  // as they are now.
  return run();
}

template <class Base>
int32_t TKInterbase6StatementBase<Base>::AffectedRows(TKPreparedServerStatement& statement) {
  // A round trip of its own over the network: not for a count known already.
  if (statement.InsertsOneRow) return 1;
  return QueryAffectedRows(statement.Handle.ClientBinding(), statement.Handle.Address(),
                           statement.Type);
}

// Binds and executes. Output is passed only for a row that comes back with the execution itself;
// the rows of a select are fetched later through its cursor. The result goes into the StatusVector
// member and not a local array, because RetryingStale reads it once the exception has left this
// method. The transaction is passed on each run, so a kept statement can run in a later one.
template <class Base>
void TKInterbase6StatementBase<Base>::ExecuteOnServer(const std::string& sql,
                                                      TKStatementHandle& handle,
                                                      const TKParameterInput* input,
                                                      IKResultSQLDA* output) {
  const uint16_t dialect = FirebirdConnection->GetDialect();
  if (input != nullptr) BindParameterArea(input->Values, input->Area, input->Count, input->Types);
  handle.ClientBinding().DsqlExecute2(StatusVector, FirebirdConnection->GetTransactionHandle(),
                                      handle.Address(), dialect,
                                      input != nullptr ? input->Area.AreaPointer() : nullptr,
                                      output != nullptr ? output->AreaPointer() : nullptr);
  CheckStatus(sql);
}

template <class Base>
KPtr<IKResultSet> TKInterbase6StatementBase<Base>::MakeResultSet(
    const std::string& sql, int32_t type, TKStatementHandle& handle, const std::string& cursorName,
    KPtr<IKResultSQLDA> output, bool singletonRow) {
  KPtr<TKInterbase6ResultSet> native =
      MakeK<TKInterbase6ResultSet>(KPtr<IKStatement>(this), sql, handle.take(), cursorName,
                                   std::move(output), CacheBlobs, singletonRow);
  if (type == isc_info_sql_stmt_select && SelectMayWrite(sql)) native->CommitWhenDone();
  native->SetCancelRequest(cancelRequest_);
  return WrapInCache(sql, *this, std::move(native));
}

template <class Base>
bool TKInterbase6StatementBase<Base>::SelectMayWrite(const std::string& sql) const {
  return StartsWithKeyword(sql, "EXECUTE");
}

template <class Base> void TKInterbase6StatementBase<Base>::CommitInAutoCommit() {
  if (FirebirdConnection->GetAutoCommit()) FirebirdConnection->Commit();
}

template <class Base> void TKInterbase6StatementBase<Base>::ReportExecuted(const std::string& sql) {
  // Hiding passwords reads the whole text: not for nobody.
  if (!DriverManagerHasLogListeners()) return;
  // CREATE USER and ALTER USER carry a password.
  DriverManager()->ReportMessage(lkExecute, FirebirdConnection->GetClientBinding()->GetProtocol(),
                                 HidePasswords(sql));
}

template <class Base> void TKInterbase6StatementBase<Base>::CheckStatus(const std::string& sql) {
  CheckClientStatus(*FirebirdConnection->GetClientBinding(), StatusVector, lkExecute, sql);
}

template <class Base>
KPtr<IKResultSet> TKInterbase6StatementBase<Base>::RunQuery(const std::string& sql,
                                                            const TKParameterInput* input) {
  KPtr<IKResultSQLDA> output = NewResultArea();
  TKPreparedServerStatement statement = ObtainPrepared(sql, input);
  TKStatementHandle& handle = statement.Handle;
  const int32_t type = statement.Type;
  DescribeResultArea(handle.ClientBinding(), FirebirdConnection->GetDialect(), sql,
                     handle.Address(), *output);
  if (!GivesRows(type) || output->ColumnTotal() == 0)
    throw EKSQLException(MsgCannotRetrieveResultSet);

  // A procedure call has no cursor: its one row comes back with the execution.
  const bool singletonRow = type == isc_info_sql_stmt_exec_procedure;
  ExecuteOnServer(sql, handle, input, singletonRow ? output.get() : nullptr);
  const std::string& cursorName = this->GetCursorName();
  if (!cursorName.empty() && !singletonRow) {
    handle.ClientBinding().DsqlSetCursorName(StatusVector, handle.Address(), cursorName.c_str(), 0);
    CheckStatus(sql);
  }
  KPtr<IKResultSet> result = MakeResultSet(sql, type, handle, cursorName, output, singletonRow);
  // A procedure call, or a write with RETURNING, is done once executed.
  if (singletonRow) CommitInAutoCommit();
  ReportExecuted(sql);
  return result;
}

template <class Base>
int32_t TKInterbase6StatementBase<Base>::RunUpdate(const std::string& sql,
                                                   const TKParameterInput* input) {
  TKPreparedServerStatement statement = ObtainPrepared(sql, input);
  TKStatementHandle& handle = statement.Handle;
  const int32_t type = statement.Type;
  ExecuteOnServer(sql, handle, input, nullptr);
  const int32_t count = HasNoCount(type) ? -1 : AffectedRows(statement);
  this->LastUpdateCount = count;
  KeepPrepared(statement, input);
  CommitInAutoCommit();
  ReportExecuted(sql);
  return count;
}

template <class Base>
bool TKInterbase6StatementBase<Base>::RunExecute(const std::string& sql,
                                                 const TKParameterInput* input) {
  TKPreparedServerStatement statement = ObtainPrepared(sql, input);
  TKStatementHandle& handle = statement.Handle;
  const int32_t type = statement.Type;
  // A plain statement reads only selects; prepared ones also procedure calls.
  KPtr<IKResultSQLDA> output;
  const bool prepared = input != nullptr;
  if (type == isc_info_sql_stmt_select || (prepared && GivesRows(type))) {
    output = NewResultArea();
    DescribeResultArea(handle.ClientBinding(), FirebirdConnection->GetDialect(), sql,
                       handle.Address(), *output);
  }
  const bool givesRows = GivesRows(type) && output && output->ColumnTotal() > 0;
  const bool singletonRow = givesRows && type == isc_info_sql_stmt_exec_procedure;
  ExecuteOnServer(sql, handle, input, singletonRow ? output.get() : nullptr);
  this->LastUpdateCount = AffectedRows(statement);
  const bool result = !IsOneOf(type, {isc_info_sql_stmt_insert, isc_info_sql_stmt_update,
                                      isc_info_sql_stmt_delete, isc_info_sql_stmt_select_for_upd});

  if (givesRows) {
    std::string cursorName = this->GetCursorName();
    if (prepared) {
      cursorName = RandomCursorName(12);
    } else if (!cursorName.empty()) {
      handle.ClientBinding().DsqlSetCursorName(StatusVector, handle.Address(), cursorName.c_str(),
                                               0);
      CheckStatus(sql);
    }
    this->ReplaceLastResultSet(MakeResultSet(sql, type, handle, cursorName, output, singletonRow));
  } else {
    this->ReplaceLastResultSet(nullptr);
    KeepPrepared(statement, input);
  }
  CommitInAutoCommit();
  ReportExecuted(sql);
  return result;
}

template <class Base> void TKInterbase6StatementBase<Base>::SetQueryTimeout(int32_t value) {
  // Zero passes both tests, so a timeout can be switched off even where the client cannot cancel.
  if (value < 0) throw EKSQLException(Format(MsgInvalidQueryTimeout, value));
  // A timeout the client cannot enforce is refused, never ignored.
  if (value > 0 && !FirebirdConnection->GetClientBinding()->CanCancelOperation())
    throw EKSQLException(MsgUnsupportedOperation);
  Base::SetQueryTimeout(value);
}

// The member bodies are in this source file, so other sources can link only against the bases
// instantiated here. A further base class needs a line of its own.
template class TKInterbase6StatementBase<TKAbstractStatement>;
template class TKInterbase6StatementBase<TKAbstractPreparedStatement>;
template class TKInterbase6StatementBase<TKAbstractCallableStatement>;

// ---- TKInterbase6Statement ----

TKInterbase6Statement::TKInterbase6Statement(const KPtr<IKInterbase6Connection>& connection,
                                             const TStrings* info)
    : TKInterbase6StatementBase(connection, info) {}

KPtr<IKResultSet> TKInterbase6Statement::ExecuteQuery(const std::string& sql) {
  // A null input marks the statement as plain: no parameter area is bound, and KeepPrepared drops
  // the server statement after the run.
  return Watched([&] { return RunQuery(sql, nullptr); });
}

int32_t TKInterbase6Statement::ExecuteUpdate(const std::string& sql) {
  return Watched([&] { return RunUpdate(sql, nullptr); });
}

bool TKInterbase6Statement::Execute(const std::string& sql) {
  return Watched([&] { return RunExecute(sql, nullptr); });
}

// ---- TKInterbase6PreparedStatement ----

TKInterbase6PreparedStatement::TKInterbase6PreparedStatement(
    const KPtr<IKInterbase6Connection>& connection, const std::string& sql, const TStrings* info)
    : TKInterbase6StatementBase(connection, sql, info),
      ParamArea(MakeK<TKParamsSQLDA>(connection->GetClientBinding(),
                                     connection->GetDatabaseHandle(),
                                     connection->GetTransactionHandle())) {}

TKParameterInput TKInterbase6PreparedStatement::Input() {
  return TKParameterInput{InputValues, InputTypes, InputCount, *ParamArea};
}

// The new text replaces SQL for later runs as well. A statement kept for the old text no longer
// matches and is freed by ObtainPrepared.
KPtr<IKResultSet> TKInterbase6PreparedStatement::ExecuteQuery(const std::string& sql) {
  SQL = sql;
  return RunPreparedQuery();
}

int32_t TKInterbase6PreparedStatement::ExecuteUpdate(const std::string& sql) {
  SQL = sql;
  return RunPreparedUpdate();
}

bool TKInterbase6PreparedStatement::Execute(const std::string& sql) {
  SQL = sql;
  return RunPrepared();
}

// The last result set is replaced only after the query has succeeded, so a failing query leaves
// the earlier one in place.
KPtr<IKResultSet> TKInterbase6PreparedStatement::RunPreparedQuery() {
  const TKParameterInput input = Input();
  KPtr<IKResultSet> result = WatchedRetrying([&] { return RunQuery(SQL, &input); });
  ReplaceLastResultSet(result);
  return result;
}

int32_t TKInterbase6PreparedStatement::RunPreparedUpdate() {
  const TKParameterInput input = Input();
  return WatchedRetrying([&] { return RunUpdate(SQL, &input); });
}

bool TKInterbase6PreparedStatement::RunPrepared() {
  const TKParameterInput input = Input();
  return WatchedRetrying([&] { return RunExecute(SQL, &input); });
}

// ---- TKInterbase6CallableStatement ----

TKInterbase6CallableStatement::TKInterbase6CallableStatement(
    const KPtr<IKInterbase6Connection>& connection, const std::string& procedureName,
    const TStrings* info)
    : TKInterbase6StatementBase(connection, procedureName, info),
      ParamArea(MakeK<TKParamsSQLDA>(connection->GetClientBinding(),
                                     connection->GetDatabaseHandle(),
                                     connection->GetTransactionHandle())) {}

TKParameterInput TKInterbase6CallableStatement::Input() {
  return TKParameterInput{InputValues, InputTypes, InputCount, *ParamArea};
}

// Builds the call and at the same time moves the real inputs to the front. With types stInteger,
// stUnknown and stString, the third input moves to the second place, the count becomes 2, and the
// text ends in (?,?). Without inputs the parentheses are left out. A second call finds no
// stUnknown left and gives the same text, which lets the retried calls below start over.
std::string TKInterbase6CallableStatement::CallText(const std::string& prefix) {
  // Parameters registered only as output have no declared input type.
  size_t kept = 0;
  for (size_t i = 0; i < static_cast<size_t>(InputCount); ++i) {
    if (InputTypes[i] == stUnknown) continue;
    InputValues[kept] = std::move(InputValues[i]);
    InputTypes[kept] = InputTypes[i];
    InputDefaults[kept] = std::move(InputDefaults[i]);
    ++kept;
  }
  SetInputCount(static_cast<int32_t>(kept));

  std::string markers;
  for (size_t i = 0; i < kept; ++i)
    markers += i == 0 ? "?" : ",?";
  return prefix + SQL + (kept > 0 ? "(" + markers + ")" : std::string());
}

// Fills OutputValues from the row that came with the execution. Each value is set to null first,
// so null columns and types without a case of their own stay null. Whole numbers of all sizes are
// read as the widest integer, and floating and decimal ones as big decimals, so small types lose
// nothing.
void TKInterbase6CallableStatement::CopyOutputs(IKResultSQLDA& output) {
  const int count = output.ColumnTotal();
  SetOutputCount(count);
  const IKVariantManager& manager = DefaultVariantManager();
  for (int i = 0; i < count; ++i) {
    TKVariant& value = OutputValues[static_cast<size_t>(i)];
    value = NullValue;
    if (output.IsNull(i)) continue;
    switch (output.ColumnSqlType(i)) {
    case stBoolean:
      manager.SetAsBoolean(value, output.GetBoolean(i));
      break;
    case stByte:
    case stShort:
    case stInteger:
    case stLong:
      manager.SetAsInteger(value, output.GetLong(i));
      break;
    case stFloat:
    case stDouble:
    case stBigDecimal:
      manager.SetAsFloat(value, output.GetBigDecimal(i));
      break;
    case stString:
      manager.SetAsString(value, output.GetString(i));
      break;
    case stUnicodeString:
      manager.SetAsUnicodeString(value, WidenString(output.GetString(i)));
      break;
    case stDate:
      manager.SetAsDateTime(value, output.GetDate(i));
      break;
    case stTime:
      manager.SetAsDateTime(value, output.GetTime(i));
      break;
    case stTimestamp:
      manager.SetAsDateTime(value, output.GetTimestamp(i));
      break;
    // Bytes and blobs come back as their bytes.
    case stBytes:
    case stAsciiStream:
    case stUnicodeStream:
    case stBinaryStream:
      manager.SetAsString(value, output.GetString(i));
      break;
    default:
      break;
    }
  }
}

KPtr<IKResultSet> TKInterbase6CallableStatement::ExecuteQuery(const std::string& sql) {
  SQL = sql;
  return RunPreparedQuery();
}

int32_t TKInterbase6CallableStatement::ExecuteUpdate(const std::string& sql) {
  SQL = sql;
  return RunPreparedUpdate();
}

bool TKInterbase6CallableStatement::Execute(const std::string& sql) {
  SQL = sql;
  return RunPrepared();
}

// Reads the procedure as if it were a table, so the server sees a select and its rows come through
// a cursor. CallText has to run before Input, because it may reduce the inputs that Input then
// collects.
KPtr<IKResultSet> TKInterbase6CallableStatement::RunPreparedQuery() {
  const std::string sql = CallText("SELECT * FROM ");
  const TKParameterInput input = Input();
  KPtr<IKResultSet> result = WatchedRetrying([&] { return RunQuery(sql, &input); });
  ReplaceLastResultSet(result);
  return result;
}

int32_t TKInterbase6CallableStatement::RunPreparedUpdate() {
  return WatchedRetrying([this] { return CallUpdate(); });
}

bool TKInterbase6CallableStatement::RunPrepared() {
  return WatchedRetrying([this] { return CallExecute(); });
}

int32_t TKInterbase6CallableStatement::CallUpdate() {
  const std::string sql = CallText("EXECUTE PROCEDURE ");
  const TKParameterInput input = Input();
  KPtr<IKResultSQLDA> output = NewResultArea();
  TKPreparedServerStatement statement = ObtainPrepared(sql, &input);
  TKStatementHandle& handle = statement.Handle;
  const int32_t type = statement.Type;
  DescribeResultArea(handle.ClientBinding(), FirebirdConnection->GetDialect(), sql,
                     handle.Address(), *output);
  ExecuteOnServer(sql, handle, &input, output.get());
  LastUpdateCount = QueryAffectedRows(handle.ClientBinding(), handle.Address(), type);
  CopyOutputs(*output);
  KeepPrepared(statement, &input);
  CommitInAutoCommit();
  ReportExecuted(sql);
  return LastUpdateCount;
}

bool TKInterbase6CallableStatement::CallExecute() {
  const std::string sql = CallText("EXECUTE PROCEDURE ");
  const TKParameterInput input = Input();
  KPtr<IKResultSQLDA> output = NewResultArea();
  TKPreparedServerStatement statement = ObtainPrepared(sql, &input);
  TKStatementHandle& handle = statement.Handle;
  const int32_t type = statement.Type;
  DescribeResultArea(handle.ClientBinding(), FirebirdConnection->GetDialect(), sql,
                     handle.Address(), *output);
  ExecuteOnServer(sql, handle, &input, output.get());
  LastUpdateCount = QueryAffectedRows(handle.ClientBinding(), handle.Address(), type);
  const bool result = !IsOneOf(type, {isc_info_sql_stmt_insert, isc_info_sql_stmt_update,
                                      isc_info_sql_stmt_delete, isc_info_sql_stmt_select_for_upd});
  if (GivesRows(type) && output->ColumnTotal() > 0) {
    ReplaceLastResultSet(MakeResultSet(sql, type, handle, RandomCursorName(12), output,
                                       type == isc_info_sql_stmt_exec_procedure));
  } else {
    CopyOutputs(*output);
    KeepPrepared(statement, &input);
    ReplaceLastResultSet(nullptr);
  }
  CommitInAutoCommit();
  ReportExecuted(sql);
  return result;
}

} // namespace kelvo
