#include "kelvo/dbc/KDbcStatement.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcConnection.h"
#include "kelvo/dbc/KDbcLogging.h"
#include "kelvo/dbc/KDbcResultSet.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/ScopeExit.h"
#include "kelvo/platform/SysUtils.h"
#include "kelvo/sql/KGenericSqlToken.h"

namespace kelvo {

namespace {

// Shared by the input and output parameter checks. The index reported is the caller's own 1-based
// number, not the slot derived from it.
[[noreturn]] void RaiseParameterIndexError(int32_t parameterIndex) {
  throw EKSQLException(Format(MsgColumnIndexInvalid, parameterIndex));
}

// The types SetBlob accepts. A stream type added to TKSQLType has to be listed here too, or its
// blobs are refused.
bool IsStreamType(TKSQLType type) {
  return type == stAsciiStream || type == stUnicodeStream || type == stBinaryStream;
}

// A negative number right after a "-" would start a "--" comment.
std::string SignedNumberText(std::string text) {
  // With -5 for the marker, "1 -?" becomes "1 -(-5)"; without the parentheses it would read "1
  // --5" and the rest of the line would be lost as a comment.
  return !text.empty() && text.front() == '-' ? "(" + text + ")" : text;
}

// Infinity and NaN have no numeric literal form, so they raise instead of reaching the SQL text.
std::string FloatLiteral(long double value) {
  if (!std::isfinite(value)) throw EKSQLException(MsgConvertionError);
  char buffer[64];
  // to_chars ignores the locale, so the decimal separator is a point everywhere, and it picks the
  // shortest text that reads back as the same value. It writes no terminating zero, hence the
  // string is built from the end pointer.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return SignedNumberText(std::string(buffer, result.ptr));
}

// An embedded quote is doubled so that it does not end the literal: it's becomes 'it''s'. Empty
// text gives '', which is not the same as NULL.
std::string QuotedText(std::string_view text) {
  std::string result = "'";
  for (char c : text) {
    result += c;
    if (c == '\'') result += '\'';
  }
  result += '\'';
  return result;
}

// Two digits per byte: byte 0xAF gives 10 and 15, so "AF", and the two bytes 00 FF give X'00FF'.
// No bytes give X''.
std::string HexLiteral(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string result = "X'";
  for (char c : bytes) {
    // char may be signed; without this cast a byte of 0x80 or more would turn into a negative
    // index into digits.
    const auto b = static_cast<unsigned char>(c);
    result += digits[b >> 4];
    result += digits[b & 15];
  }
  result += '\'';
  return result;
}

// The type tag decides which part of the value is written: stDate drops the time, stTime drops the
// date, and any other type gets both. A value at 09:04:00 with 7 ms on 5 March 2024 becomes
// TIMESTAMP '2024-03-05 09:04:00.007'.
std::string DateTimeLiteral(double value, TKSQLType sqlType) {
  int year, month, day, hour, minute, second, millisecond;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, millisecond);
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
  char time[24];
  // The fraction appears only when it is not zero, so whole seconds keep the plain hh:mm:ss form.
  if (millisecond != 0)
    std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", hour, minute, second, millisecond);
  else
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", hour, minute, second);
  if (sqlType == stDate) return "DATE '" + std::string(date) + "'";
  if (sqlType == stTime) return "TIME '" + std::string(time) + "'";
  return "TIMESTAMP '" + std::string(date) + " " + time + "'";
}

} // namespace

// Looks up a setting from the nearest level outwards: the statement's own parameters, then the
// connection's, then the default. Presence of the name decides, not its value, so an entry with an
// empty value still hides the levels behind it.
std::string StatementSetting(const IKStatement& statement, std::string_view name,
                             std::string_view defaultValue) {
  const TStrings& own = statement.GetParameters();
  if (int index = own.IndexOfName(name); index >= 0) return own.ValueFromIndex(index);
  if (KPtr<IKConnection> connection = statement.GetConnection()) {
    const TStrings& shared = connection->GetParameters();
    if (int index = shared.IndexOfName(name); index >= 0) return shared.ValueFromIndex(index);
  }
  return std::string(defaultValue);
}

// The variant's kind selects the form; sqlType only refines strings, blobs and date values. Thus
// the same string is quoted as stString but written in hex as stBytes. Kinds without a literal
// form raise.
std::string SqlLiteralText(const TKVariant& value, TKSQLType sqlType) {
  switch (value.Kind) {
  case vkNull:
    return "NULL";
  case vkBoolean:
    return value.BooleanValue ? "TRUE" : "FALSE";
  case vkInteger:
    return SignedNumberText(std::to_string(value.IntegerValue));
  case vkFloat:
    return FloatLiteral(value.FloatValue);
  case vkString:
    return sqlType == stBytes || sqlType == stBinaryStream ? HexLiteral(value.StringValue)
                                                           : QuotedText(value.StringValue);
  case vkUnicodeString:
    return QuotedText(NarrowString(value.UnicodeStringValue));
  case vkDateTime:
    return DateTimeLiteral(value.DateTimeValue, sqlType);
  case vkInterface:
    // Blobs are stored as plain interface references, so the blob interface is asked for again
    // here. An empty blob is written as NULL, unlike an empty string, which stays ''.
    if (auto blob = QueryInterface<IKBlob>(value.InterfaceValue)) {
      if (blob->IsEmpty()) return "NULL";
      const std::string content = blob->GetString();
      return sqlType == stBinaryStream ? HexLiteral(content) : QuotedText(content);
    }
    // An interface value holding no object counts as NULL; an object that is not a blob falls
    // through to the exception.
    if (!value.InterfaceValue) return "NULL";
    break;
  default:
    break;
  }
  throw EKSQLException(MsgUnsupportedParameterType);
}

// ---- TKAbstractStatement ----

TKAbstractStatement::TKAbstractStatement(KPtr<IKConnection> connection, const TStrings* info)
    : Connection(std::move(connection)) {
  // The settings are added to the statement's own list, which StatementSetting consults before the
  // connection's.
  if (info) Info.AddStrings(*info);
}

TKAbstractStatement::~TKAbstractStatement() {
  CloseQuietly({});
}

// For destructors, where an escaping exception would end the program: a failure is reported and
// dropped. The qualified call runs exactly this class's Close, since the derived parts are already
// gone when the base destructor gets here.
void TKAbstractStatement::CloseQuietly(const std::string& protocol) noexcept {
  try {
    TKAbstractStatement::Close();
  } catch (...) {
    ReportDroppedFailure(protocol);
  }
}

// Example of the test: one caller and two result sets hold this statement, so RefCount() is 3 and
// resultSetReferences_ is 2. As 3 == 2 + 1, the caller's reference is the last outside one and the
// cycle is cut. With a second caller the count is 4 and nothing but the plain release happens.
void TKAbstractStatement::Release() noexcept {
  // The reference going now is the last one from outside: only result sets
  // of this statement remain, and none of them can hand out the last result
  // set. Forgetting it first breaks the cycle; dropping it last may destroy
  // it and with it this statement.
  if (resultSetReferences_ > 0 && LastResultSet && RefCount() == resultSetReferences_ + 1) {
    KPtr<IKResultSet> last = std::exchange(LastResultSet, nullptr);
    TInterfacedObject::Release();
    // The local reference is dropped on return and may destroy this object, so no member may be
    // touched after this point.
    return;
  }
  TInterfacedObject::Release();
}

// ---- TKStatementLink ----

TKStatementLink::TKStatementLink(KPtr<IKStatement> statement) noexcept
    : statement_(std::move(statement)),
      counted_(dynamic_cast<TKAbstractStatement*>(statement_.get())) {
  // counted_ is initialised from statement_, which therefore has to be declared first. A statement
  // of another class leaves counted_ null and is held without being counted.
  if (counted_) ++counted_->resultSetReferences_;
}

void TKStatementLink::reset() noexcept {
  // Uncounted before the reference goes, so that its Release sees the count
  // of what remains.
  if (TKAbstractStatement* counted = std::exchange(counted_, nullptr))
    --counted->resultSetReferences_;
  // The exchange above leaves counted_ null, so a second reset does not lower the count twice.
  statement_.reset();
}

void TKAbstractStatement::ReplaceLastResultSet(const KPtr<IKResultSet>& resultSet) {
  // Setting the current result again must change nothing; going on would close the very result set
  // being installed.
  if (LastResultSet && LastResultSet == resultSet) return;
  // Forgotten before it is closed: its Close may release this statement's
  // last outside reference and come back here.
  KPtr<IKResultSet> previous = std::exchange(LastResultSet, resultSet);
  if (previous) previous->Close();
}

// Raises until a subclass supplies real execution. ExecuteBatch and the emulated prepared
// statement rely on such an override.
KPtr<IKResultSet> TKAbstractStatement::ExecuteQuery(const std::string&) {
  RaiseUnsupportedOperation();
}

int32_t TKAbstractStatement::ExecuteUpdate(const std::string&) {
  RaiseUnsupportedOperation();
}

// The field is emptied before the result set is closed, so a call that comes back here during that
// close finds nothing left to do. Repeated calls are harmless for the same reason.
void TKAbstractStatement::Close() {
  Closed = true;
  if (KPtr<IKResultSet> previous = std::exchange(LastResultSet, nullptr)) previous->Close();
}

int32_t TKAbstractStatement::GetMaxFieldSize() const {
  return MaxFieldSize;
}
void TKAbstractStatement::SetMaxFieldSize(int32_t value) {
  MaxFieldSize = value;
}
int32_t TKAbstractStatement::GetMaxRows() const {
  return MaxRows;
}
void TKAbstractStatement::SetMaxRows(int32_t value) {
  MaxRows = value;
}
void TKAbstractStatement::SetEscapeProcessing(bool value) {
  EscapeProcessing = value;
}
int32_t TKAbstractStatement::GetQueryTimeout() const {
  return QueryTimeout;
}
void TKAbstractStatement::SetQueryTimeout(int32_t value) {
  QueryTimeout = value;
}
void TKAbstractStatement::Cancel() {
  RaiseUnsupportedOperation();
}
void TKAbstractStatement::SetCursorName(const std::string& value) {
  CursorName = value;
}

// Runs nothing itself; it only resets the outcome of the previous execution. An update count of -1
// means there is none, and false means there is no result set.
bool TKAbstractStatement::Execute(const std::string&) {
  ReplaceLastResultSet(nullptr);
  LastUpdateCount = -1;
  return false;
}

KPtr<IKResultSet> TKAbstractStatement::GetResultSet() const {
  return LastResultSet;
}
int32_t TKAbstractStatement::GetUpdateCount() const {
  return LastUpdateCount;
}
// An execution is treated as yielding a single result, so there is nothing to advance to.
bool TKAbstractStatement::GetMoreResults() {
  return false;
}
void TKAbstractStatement::SetFetchDirection(TKFetchOrder value) {
  FetchDirection = value;
}
TKFetchOrder TKAbstractStatement::GetFetchDirection() const {
  return FetchDirection;
}
void TKAbstractStatement::SetFetchSize(int32_t value) {
  FetchSize = value;
}
int32_t TKAbstractStatement::GetFetchSize() const {
  return FetchSize;
}
void TKAbstractStatement::SetResultSetConcurrency(TKCursorAccess value) {
  ResultSetConcurrency = value;
}
TKCursorAccess TKAbstractStatement::GetResultSetConcurrency() const {
  return ResultSetConcurrency;
}
void TKAbstractStatement::SetResultSetType(TKCursorKind value) {
  ResultSetType = value;
}
TKCursorKind TKAbstractStatement::GetResultSetType() const {
  return ResultSetType;
}
void TKAbstractStatement::SetWriteColumnsMode(TKWriteColumnsMode value) {
  WriteColumnsMode = value;
}
TKWriteColumnsMode TKAbstractStatement::GetWriteColumnsMode() const {
  return WriteColumnsMode;
}
void TKAbstractStatement::SetRowLocateMode(TKRowLocateMode value) {
  RowLocateMode = value;
}
TKRowLocateMode TKAbstractStatement::GetRowLocateMode() const {
  return RowLocateMode;
}

void TKAbstractStatement::AddBatch(const std::string& sql) {
  BatchTexts.Add(sql);
}
void TKAbstractStatement::ClearBatch() {
  BatchTexts.Clear();
}

// Runs the queued texts in order and returns one count per text. If one raises, the exception
// leaves before ClearBatch, so the texts stay queued, including those already run.
std::vector<int32_t> TKAbstractStatement::ExecuteBatch() {
  std::vector<int32_t> counts(static_cast<size_t>(BatchTexts.Count()));
  for (int i = 0; i < BatchTexts.Count(); ++i)
    counts[static_cast<size_t>(i)] = ExecuteUpdate(BatchTexts[i]);
  ClearBatch();
  return counts;
}

KPtr<IKConnection> TKAbstractStatement::GetConnection() const {
  return Connection;
}
const TStrings& TKAbstractStatement::GetParameters() const {
  return Info;
}
KPtr<IKWarning> TKAbstractStatement::GetWarnings() const {
  return nullptr;
}
void TKAbstractStatement::ClearWarnings() {}

// ---- TKAbstractPreparedStatement ----

TKAbstractPreparedStatement::TKAbstractPreparedStatement(KPtr<IKConnection> connection,
                                                         std::string sql, const TStrings* info)
    : TKAbstractStatement(std::move(connection), info), SQL(std::move(sql)) {}

TKAbstractPreparedStatement::~TKAbstractPreparedStatement() = default;

// The three Run methods are the points a subclass fills in to execute with the current inputs;
// TKEmulatedPreparedStatement does so by building SQL text.
KPtr<IKResultSet> TKAbstractPreparedStatement::RunPreparedQuery() {
  RaiseUnsupportedOperation();
}
int32_t TKAbstractPreparedStatement::RunPreparedUpdate() {
  RaiseUnsupportedOperation();
}
bool TKAbstractPreparedStatement::RunPrepared() {
  RaiseUnsupportedOperation();
}
KPtr<IKResultSetMetadata> TKAbstractPreparedStatement::GetMetadata() {
  RaiseUnsupportedOperation();
}
// Queues a copy of the inputs. They stay set, so a caller can change a single parameter and queue
// the next row without affecting this one.
void TKAbstractPreparedStatement::AddPreparedToBatch() {
  batchParameters_.push_back({InputValues, InputTypes, InputDefaults, InputCount});
}

// Moves the inputs out and leaves a statement without parameters. The explicit clears are needed
// because a moved-from vector has no guaranteed content, while InputCount must match the vectors'
// size.
TKAbstractPreparedStatement::TKParameterSet TKAbstractPreparedStatement::TakeParameters() {
  TKParameterSet taken{std::move(InputValues), std::move(InputTypes), std::move(InputDefaults),
                       InputCount};
  InputValues.clear();
  InputTypes.clear();
  InputDefaults.clear();
  InputCount = 0;
  return taken;
}

void TKAbstractPreparedStatement::RestoreParameters(TKParameterSet parameters) {
  InputValues = std::move(parameters.Values);
  InputTypes = std::move(parameters.Types);
  InputDefaults = std::move(parameters.Defaults);
  InputCount = parameters.Count;
}

std::vector<int32_t> TKAbstractPreparedStatement::ExecuteBatch() {
  std::vector<TKParameterSet> queued = std::move(batchParameters_);
  batchParameters_.clear();
  std::vector<int32_t> counts = TKAbstractStatement::ExecuteBatch();
  if (queued.empty()) return counts;
  TKParameterSet current = TakeParameters();
  TKScopeExit restore([&] { RestoreParameters(std::move(current)); });
  for (TKParameterSet& parameters : queued) {
    RestoreParameters(std::move(parameters));
    counts.push_back(RunPreparedUpdate());
  }
  restore.Run();
  return counts;
}

void TKAbstractPreparedStatement::ClearBatch() {
  batchParameters_.clear();
  TKAbstractStatement::ClearBatch();
}

// Keeps the three vectors and InputCount at one length. Growing adds untyped NULL slots with an
// empty default, shrinking drops the last slots, and a negative count is taken as 0.
void TKAbstractPreparedStatement::SetInputCount(int32_t newCount) {
  newCount = std::max(newCount, 0);
  const auto size = static_cast<size_t>(newCount);
  InputValues.resize(size, NullValue);
  InputTypes.resize(size, stUnknown);
  InputDefaults.resize(size);
  InputCount = newCount;
}

// Parameters may be set in any order: with 2 slots, setting index 5 grows the list to 5 and leaves
// 3 and 4 as NULL. An index equal to the count resizes to the same length, which changes nothing.
void TKAbstractPreparedStatement::EnsureInput(int32_t parameterIndex) {
  if (parameterIndex < 1) RaiseParameterIndexError(parameterIndex);
  if (parameterIndex >= InputCount) SetInputCount(parameterIndex);
}

void TKAbstractPreparedStatement::SetInput(int32_t parameterIndex, TKSQLType sqlType,
                                           const TKVariant& value) {
  EnsureInput(parameterIndex);
  // Callers count from 1, the vectors from 0: parameter 3 is slot 2. EnsureInput has to come first
  // so that the slot exists.
  const auto slot = static_cast<size_t>(parameterIndex - 1);
  InputTypes[slot] = sqlType;
  InputValues[slot] = value;
}

// Creates the slot when needed, so giving a default for a new index also adds a NULL input there
// and raises InputCount.
void TKAbstractPreparedStatement::SetParamDefault(int32_t parameterIndex,
                                                  const std::string& value) {
  EnsureInput(parameterIndex);
  InputDefaults[static_cast<size_t>(parameterIndex - 1)] = value;
}

// The value is NULL but the declared type is kept beside it.
void TKAbstractPreparedStatement::SetNull(int32_t parameterIndex, TKSQLType sqlType) {
  SetInput(parameterIndex, sqlType, NullValue);
}

void TKAbstractPreparedStatement::SetBoolean(int32_t parameterIndex, bool value) {
  TKVariant v;
  DefaultVariantManager().SetAsBoolean(v, value);
  SetInput(parameterIndex, stBoolean, v);
}

// The integer setters all store through SetAsInteger; only the type tag still tells a byte from a
// short, an int or a long.
void TKAbstractPreparedStatement::SetByte(int32_t parameterIndex, int8_t value) {
  TKVariant v;
  DefaultVariantManager().SetAsInteger(v, value);
  SetInput(parameterIndex, stByte, v);
}

void TKAbstractPreparedStatement::SetShort(int32_t parameterIndex, int16_t value) {
  TKVariant v;
  DefaultVariantManager().SetAsInteger(v, value);
  SetInput(parameterIndex, stShort, v);
}

void TKAbstractPreparedStatement::SetInt(int32_t parameterIndex, int32_t value) {
  TKVariant v;
  DefaultVariantManager().SetAsInteger(v, value);
  SetInput(parameterIndex, stInteger, v);
}

void TKAbstractPreparedStatement::SetLong(int32_t parameterIndex, int64_t value) {
  TKVariant v;
  DefaultVariantManager().SetAsInteger(v, value);
  SetInput(parameterIndex, stLong, v);
}

void TKAbstractPreparedStatement::SetFloat(int32_t parameterIndex, float value) {
  TKVariant v;
  DefaultVariantManager().SetAsFloat(v, value);
  SetInput(parameterIndex, stFloat, v);
}

void TKAbstractPreparedStatement::SetDouble(int32_t parameterIndex, double value) {
  TKVariant v;
  DefaultVariantManager().SetAsFloat(v, value);
  SetInput(parameterIndex, stDouble, v);
}

void TKAbstractPreparedStatement::SetBigDecimal(int32_t parameterIndex, long double value) {
  TKVariant v;
  DefaultVariantManager().SetAsFloat(v, value);
  SetInput(parameterIndex, stBigDecimal, v);
}

// A null pointer is stored as an empty string, not as NULL; SetNull is the way to store NULL.
void TKAbstractPreparedStatement::SetCharBuffer(int32_t parameterIndex, const char* value) {
  SetString(parameterIndex, value ? std::string(value) : std::string());
}

void TKAbstractPreparedStatement::SetString(int32_t parameterIndex, const std::string& value) {
  TKVariant v;
  DefaultVariantManager().SetAsString(v, value);
  SetInput(parameterIndex, stString, v);
}

void TKAbstractPreparedStatement::SetUnicodeString(int32_t parameterIndex,
                                                   const std::u16string& value) {
  TKVariant v;
  DefaultVariantManager().SetAsUnicodeString(v, value);
  SetInput(parameterIndex, stUnicodeString, v);
}

// Bytes travel in a string variant. The stBytes tag is what makes SqlLiteralText write them in hex
// instead of as quoted text.
void TKAbstractPreparedStatement::SetBytes(int32_t parameterIndex, const TByteDynArray& value) {
  TKVariant v;
  DefaultVariantManager().SetAsString(v, TextFromBytes(value));
  SetInput(parameterIndex, stBytes, v);
}

// The full date and time value is stored here, as in SetTime and SetTimestamp. The part that does
// not belong to the type is left out only when the literal is written.
void TKAbstractPreparedStatement::SetDate(int32_t parameterIndex, double value) {
  TKVariant v;
  DefaultVariantManager().SetAsDateTime(v, value);
  SetInput(parameterIndex, stDate, v);
}

void TKAbstractPreparedStatement::SetTime(int32_t parameterIndex, double value) {
  TKVariant v;
  DefaultVariantManager().SetAsDateTime(v, value);
  SetInput(parameterIndex, stTime, v);
}

void TKAbstractPreparedStatement::SetTimestamp(int32_t parameterIndex, double value) {
  TKVariant v;
  DefaultVariantManager().SetAsDateTime(v, value);
  SetInput(parameterIndex, stTimestamp, v);
}

void TKAbstractPreparedStatement::SetStreamInput(int32_t parameterIndex, TKSQLType sqlType,
                                                 TStream* value) {
  // Checked ahead of SetInput's own check so that a bad index raises before a blob is made from
  // the stream.
  if (parameterIndex < 1) RaiseParameterIndexError(parameterIndex);
  SetBlob(parameterIndex, sqlType, MakeK<TKAbstractBlob>(value));
}

void TKAbstractPreparedStatement::SetAsciiStream(int32_t parameterIndex, TStream* value) {
  SetStreamInput(parameterIndex, stAsciiStream, value);
}
void TKAbstractPreparedStatement::SetUnicodeStream(int32_t parameterIndex, TStream* value) {
  SetStreamInput(parameterIndex, stUnicodeStream, value);
}
void TKAbstractPreparedStatement::SetBinaryStream(int32_t parameterIndex, TStream* value) {
  SetStreamInput(parameterIndex, stBinaryStream, value);
}

// Accepts stream types only, because SqlLiteralText uses the tag to choose between hex for
// stBinaryStream and quoted text for the other two.
void TKAbstractPreparedStatement::SetBlob(int32_t parameterIndex, TKSQLType sqlType,
                                          const KPtr<IKBlob>& value) {
  if (!IsStreamType(sqlType)) throw EKSQLException(MsgWrongBlobParamType);
  TKVariant v;
  if (value) DefaultVariantManager().SetAsInterface(v, KPtr<IKUnknown>(value));
  SetInput(parameterIndex, sqlType, v);
}

// Derives the type from the variant's kind, taking the widest type of each family: integers become
// stLong, floats stBigDecimal, dates stTimestamp. NULL, plain strings and interface values end up
// as stString.
void TKAbstractPreparedStatement::SetValue(int32_t parameterIndex, const TKVariant& value) {
  TKSQLType sqlType;
  switch (value.Kind) {
  case vkBoolean:
    sqlType = stBoolean;
    break;
  case vkInteger:
    sqlType = stLong;
    break;
  case vkFloat:
    sqlType = stBigDecimal;
    break;
  case vkUnicodeString:
    sqlType = stUnicodeString;
    break;
  case vkDateTime:
    sqlType = stTimestamp;
    break;
  default:
    sqlType = stString;
    break;
  }
  SetInput(parameterIndex, sqlType, value);
}

void TKAbstractPreparedStatement::ClearParameters() {
  // i never exceeds InputCount, so SetInput does not resize the list while the loop runs over it.
  for (int32_t i = 1; i <= InputCount; ++i) {
    SetInput(i, stUnknown, NullValue);
    InputDefaults[static_cast<size_t>(i - 1)].clear();
  }
  SetInputCount(0);
}

// ---- TKAbstractCallableStatement ----

TKAbstractCallableStatement::TKAbstractCallableStatement(KPtr<IKConnection> connection,
                                                         std::string sql, const TStrings* info)
    : TKAbstractPreparedStatement(std::move(connection), std::move(sql), info) {}

TKAbstractCallableStatement::~TKAbstractCallableStatement() = default;

// Counterpart of SetInputCount: values, types and OutputCount keep one length, new slots are
// untyped NULLs and a negative count is taken as 0.
void TKAbstractCallableStatement::SetOutputCount(int32_t newCount) {
  newCount = std::max(newCount, 0);
  OutputValues.resize(static_cast<size_t>(newCount), NullValue);
  OutputTypes.resize(static_cast<size_t>(newCount), stUnknown);
  OutputCount = newCount;
}

void TKAbstractCallableStatement::RegisterOutParameter(int32_t parameterIndex, TKSQLType sqlType) {
  if (parameterIndex < 1) RaiseParameterIndexError(parameterIndex);
  SetOutputCount(parameterIndex);
  OutputTypes[static_cast<size_t>(parameterIndex - 1)] = sqlType;
}

// The typed getters read through here, which keeps LastReadWasNull up to date for WasNull. With no
// output values at all, any index reads as NULL; once there are some, an index outside 1 to their
// number raises.
TKVariant TKAbstractCallableStatement::GetOutput(int32_t parameterIndex) {
  if (OutputValues.empty()) {
    LastReadWasNull = true;
    return NullValue;
  }
  if (parameterIndex < 1 || parameterIndex > static_cast<int32_t>(OutputValues.size()))
    RaiseParameterIndexError(parameterIndex);
  TKVariant result = OutputValues[static_cast<size_t>(parameterIndex - 1)];
  LastReadWasNull = result.Kind == vkNull;
  return result;
}

bool TKAbstractCallableStatement::WasNull() const {
  return LastReadWasNull;
}
// This is a read as well, so a later WasNull answers for this parameter.
bool TKAbstractCallableStatement::IsNull(int32_t parameterIndex) {
  GetOutput(parameterIndex);
  return LastReadWasNull;
}
const char* TKAbstractCallableStatement::GetCharBuffer(int32_t parameterIndex) {
  // The text is kept in a member so that the returned pointer outlives this call. It is valid
  // until the next GetCharBuffer call or the end of the statement.
  charBuffer_ = GetString(parameterIndex);
  return charBuffer_.c_str();
}
std::string TKAbstractCallableStatement::GetString(int32_t parameterIndex) {
  return SoftVariantManager().GetAsString(GetOutput(parameterIndex));
}
std::u16string TKAbstractCallableStatement::GetUnicodeString(int32_t parameterIndex) {
  return SoftVariantManager().GetAsUnicodeString(GetOutput(parameterIndex));
}
bool TKAbstractCallableStatement::GetBoolean(int32_t parameterIndex) {
  return SoftVariantManager().GetAsBoolean(GetOutput(parameterIndex));
}
// GetByte, GetShort and GetInt read the 64-bit value and narrow it without a range check: 300 read
// as a byte comes back as 44.
int8_t TKAbstractCallableStatement::GetByte(int32_t parameterIndex) {
  return static_cast<int8_t>(GetLong(parameterIndex));
}
int16_t TKAbstractCallableStatement::GetShort(int32_t parameterIndex) {
  return static_cast<int16_t>(GetLong(parameterIndex));
}
int32_t TKAbstractCallableStatement::GetInt(int32_t parameterIndex) {
  return static_cast<int32_t>(GetLong(parameterIndex));
}
int64_t TKAbstractCallableStatement::GetLong(int32_t parameterIndex) {
  return SoftVariantManager().GetAsInteger(GetOutput(parameterIndex));
}
float TKAbstractCallableStatement::GetFloat(int32_t parameterIndex) {
  return static_cast<float>(GetBigDecimal(parameterIndex));
}
double TKAbstractCallableStatement::GetDouble(int32_t parameterIndex) {
  return static_cast<double>(GetBigDecimal(parameterIndex));
}
long double TKAbstractCallableStatement::GetBigDecimal(int32_t parameterIndex) {
  return SoftVariantManager().GetAsFloat(GetOutput(parameterIndex));
}
// Reverse of SetBytes: the bytes are taken from the value's string form.
TByteDynArray TKAbstractCallableStatement::GetBytes(int32_t parameterIndex) {
  return BytesFromText(GetString(parameterIndex));
}
// GetDate and GetTime return the whole date and time value, just as GetTimestamp does; neither
// part is cut off.
double TKAbstractCallableStatement::GetDate(int32_t parameterIndex) {
  return GetTimestamp(parameterIndex);
}
double TKAbstractCallableStatement::GetTime(int32_t parameterIndex) {
  return GetTimestamp(parameterIndex);
}
double TKAbstractCallableStatement::GetTimestamp(int32_t parameterIndex) {
  return SoftVariantManager().GetAsDateTime(GetOutput(parameterIndex));
}
TKVariant TKAbstractCallableStatement::GetValue(int32_t parameterIndex) {
  return GetOutput(parameterIndex);
}

void TKAbstractCallableStatement::ClearParameters() {
  TKAbstractPreparedStatement::ClearParameters();
  std::fill(OutputValues.begin(), OutputValues.end(), NullValue);
  std::fill(OutputTypes.begin(), OutputTypes.end(), stUnknown);
  SetOutputCount(0);
}

// ---- TKEmulatedPreparedStatement ----

TKEmulatedPreparedStatement::TKEmulatedPreparedStatement(KPtr<IKConnection> connection,
                                                         std::string sql, const TStrings* info)
    : TKAbstractPreparedStatement(std::move(connection), std::move(sql), info) {}

// The base destructor runs only the base Close, so the executor statements have to be closed here,
// while their fields still exist. The base's later Close then finds no result set left.
TKEmulatedPreparedStatement::~TKEmulatedPreparedStatement() {
  try {
    TKEmulatedPreparedStatement::Close();
  } catch (...) {
    ReportDroppedFailure({});
  }
}

// Makes the inner statement on first use and hands out the same one until Close drops it. The
// current settings are copied to it before it is used.
KPtr<IKStatement> TKEmulatedPreparedStatement::GetExecStatement() {
  if (ExecutorStatement) return ExecutorStatement;
  KPtr<IKStatement> executor = MakeExecutor();
  if (!executor) RaiseUnsupportedOperation();
  executor->SetMaxFieldSize(GetMaxFieldSize());
  executor->SetMaxRows(GetMaxRows());
  executor->SetEscapeProcessing(GetEscapeProcessing());
  executor->SetQueryTimeout(GetQueryTimeout());
  executor->SetCursorName(TKAbstractStatement::GetCursorName());
  executor->SetFetchDirection(GetFetchDirection());
  executor->SetFetchSize(GetFetchSize());
  executor->SetResultSetConcurrency(GetResultSetConcurrency());
  executor->SetResultSetType(GetResultSetType());
  // Stored only after every setting was accepted; if one raises, the half-configured statement is
  // dropped and the next call starts anew.
  ExecutorStatement = std::move(executor);
  return ExecutorStatement;
}

// Splits the SQL once and keeps the pieces. "a = ? AND b = ?" gives "a = ", "?", " AND b = ", "?",
// where the "?" entries carry a marker object. That object, not the text, identifies a parameter.
const TStrings& TKEmulatedPreparedStatement::GetSqlPieces() {
  if (piecesBuilt_) return SqlPieces;
  // The marker is this statement's own address. BuildSqlText compares against it, so both places
  // must cast from the same class to get the same pointer.
  void* const marker = static_cast<TKEmulatedPreparedStatement*>(this);
  // Removes what an earlier attempt may have left when the tokenizer raised halfway.
  SqlPieces.Clear();
  // Without a question mark there is nothing to split, and the SQL is kept exactly as written,
  // whitespace included.
  if (SQL.find('?') == std::string::npos) {
    SqlPieces.Add(SQL);
  } else {
    // The driver's tokenizer knows its own quoting and comment rules; the generic one stands in
    // when there is no connection or driver.
    KPtr<IKDriver> driver = Connection ? Connection->GetDriver() : nullptr;
    KPtr<IKTokenizer> tokenizer =
        driver ? driver->GetSqlTokenizer() : KPtr<IKTokenizer>(MakeK<TKGenericSQLTokenizer>());
    std::string text;
    for (const TKToken& token :
         tokenizer->TextToTokens(SQL, TKTokenizeOption::CollapseWhitespace)) {
      // Only a token that is exactly "?" is a parameter. A question mark within a longer token,
      // such as a quoted string returned whole, stays part of the text.
      if (token.Text != "?") {
        text += token.Text;
        continue;
      }
      SqlPieces.Add(text);
      SqlPieces.AddObject("?", marker);
      text.clear();
    }
    if (!text.empty()) SqlPieces.Add(text);
  }
  // Set last, so that a failure above leads to a fresh split on the next call.
  piecesBuilt_ = true;
  return SqlPieces;
}

// paramIndex counts from 0 here, unlike in the setters. An index without a slot raises
// std::out_of_range.
std::string TKEmulatedPreparedStatement::ParamAsSqlText(int32_t paramIndex) {
  const auto slot = static_cast<size_t>(paramIndex);
  return SqlLiteralText(InputValues.at(slot), InputTypes.at(slot));
}

// Joins the pieces with literals in place of the markers. "id = ? AND n = ?" with -5 and the
// string it's gives "id = (-5) AND n = 'it''s'".
std::string TKEmulatedPreparedStatement::BuildSqlText() {
  const TStrings& pieces = GetSqlPieces();
  const void* const marker = static_cast<TKEmulatedPreparedStatement*>(this);
  int32_t markers = 0;
  for (int i = 0; i < pieces.Count(); ++i)
    if (pieces.Objects(i) == marker) ++markers;
  // The counts must be equal, so a surplus input raises just like a missing one. This also
  // guarantees that each marker below finds its slot.
  if (markers != InputCount) throw EKSQLException(MsgInputParamCountTooSmall);

  std::string result;
  int32_t paramIndex = 0;
  for (int i = 0; i < pieces.Count(); ++i)
    result += pieces.Objects(i) == marker ? ParamAsSqlText(paramIndex++) : pieces[i];
  return result;
}

// The whole text is built before anything is executed, so a missing parameter or a value without a
// literal form raises before the database is involved.
KPtr<IKResultSet> TKEmulatedPreparedStatement::RunPreparedQuery() {
  return ExecuteQuery(BuildSqlText());
}
int32_t TKEmulatedPreparedStatement::RunPreparedUpdate() {
  return ExecuteUpdate(BuildSqlText());
}
bool TKEmulatedPreparedStatement::RunPrepared() {
  return Execute(BuildSqlText());
}

// The executor's result set goes straight to the caller; unlike Execute, this does not record it
// as LastResultSet.
KPtr<IKResultSet> TKEmulatedPreparedStatement::ExecuteQuery(const std::string& sql) {
  return GetExecStatement()->ExecuteQuery(sql);
}

int32_t TKEmulatedPreparedStatement::ExecuteUpdate(const std::string& sql) {
  LastUpdateCount = GetExecStatement()->ExecuteUpdate(sql);
  return LastUpdateCount;
}

bool TKEmulatedPreparedStatement::Execute(const std::string& sql) {
  // Obtained before anything is reset: if no executor can be made, the previous result remains
  // available.
  KPtr<IKStatement> executor = GetExecStatement();
  // The previous result goes first. The exec statement itself stays open for
  // reuse: its own execution replaces its previous result.
  ReplaceLastResultSet(nullptr);
  LastUpdateCount = -1;
  // An executor used earlier is closed only if it is a different one; closing the current one
  // would end the statement about to run.
  if (LastExecutor && !(LastExecutor == executor)) LastExecutor->Close();
  LastExecutor = executor;
  const bool hasResultSet = executor->Execute(sql);
  // Exactly one outcome is recorded: a result set, with the update count left at -1, or an update
  // count with no result set.
  if (hasResultSet)
    ReplaceLastResultSet(executor->GetResultSet());
  else
    LastUpdateCount = executor->GetUpdateCount();
  return hasResultSet;
}

// The result set is closed before the statements that produced it. Both fields are emptied before
// either statement is closed, so a repeated or nested call finds nothing to close.
void TKEmulatedPreparedStatement::Close() {
  TKAbstractStatement::Close();
  KPtr<IKStatement> last = std::exchange(LastExecutor, nullptr);
  KPtr<IKStatement> executor = std::exchange(ExecutorStatement, nullptr);
  if (last) last->Close();
  // After Execute both fields usually hold the same statement, which must be closed once only.
  if (executor && !(executor == last)) executor->Close();
}

} // namespace kelvo
