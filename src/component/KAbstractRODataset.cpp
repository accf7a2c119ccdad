#include "kelvo/component/KAbstractRODataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "kelvo/component/KDatasetUtils.h"
#include "kelvo/component/KStreamBlob.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcCachedResultSet.h"
#include "kelvo/platform/DbConsts.h"
#include "kelvo/platform/ScopeExit.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

// ---------------------------------------------------------------------------
// TKDataLink

void TKDataLink::ActiveChanged() {
  if (dataSet_) dataSet_->ReopenForParamSource();
}

// A null field means the whole record changed, as after a scroll; an edit of one field in the
// source does not reopen the query.
void TKDataLink::RecordChanged(TField* field) {
  if (dataSet_ && !field) dataSet_->ReopenForParamSource();
}

// ---------------------------------------------------------------------------
// Helpers

class TKAbstractRODataset::THourGlass {
public:
  // Ties the wait cursor to a scope, so that an exception thrown while preparing or fetching still
  // ends it. A null connection is accepted and makes both ends do nothing.
  explicit THourGlass(TKConnection* connection) : connection_(connection) {
    if (connection_) connection_->BeginWaitCursor();
  }
  // A copy would call EndWaitCursor a second time for a single BeginWaitCursor.
  THourGlass(const THourGlass&) = delete;
  THourGlass& operator=(const THourGlass&) = delete;
  ~THourGlass() {
    if (connection_) connection_->EndWaitCursor();
  }

private:
  // Not owned; the connection has to outlive the guard.
  TKConnection* connection_;
};

namespace {

bool IsBlobType(TFieldType type) {
  return type == ftBlob || type == ftMemo || type == ftGraphic || type == ftFmtMemo;
}

// The compatibility class of a field type; types without one are their own class.
int CompatibilityClass(TFieldType type) {
  if (IsBlobFieldType(type)) return -5;
  switch (type) {
  case ftSmallint:
  case ftInteger:
  case ftWord:
  case ftAutoInc:
    return -1;
  case ftFloat:
  case ftCurrency:
    return -2;
  case ftDate:
  case ftTime:
  case ftDateTime:
    return -3;
  case ftString:
  case ftFixedChar:
  case ftWideString:
  case ftGuid:
    return -4;
  case ftInterface:
  case ftIDispatch:
    return -6;
  case ftUnknown:
  case ftCursor:
    return -7;
  default:
    return static_cast<int>(type);
  }
}

// A decimal parameter's exact value: a decimal field hands its exact text over,
// a currency its ten-thousandths; neither goes through a double.
long double ParamDecimal(const TParam& param) {
  const TPlatformVariant& value = param.Value();
  if (value.VarType() == varString || value.VarType() == varOleStr) {
    long double result = 0;
    const std::string text = param.AsString();
    // Text that does not parse raises an error naming the parameter, so a bad value is not bound
    // as zero.
    if (!TryParseFixedDecimal(text, -1, FormatSettings().DecimalSeparator, result))
      throw EKDatabaseError(
          Format(MsgConversionErrorForField, param.Name(), SqlTypeName(stBigDecimal)));
    return result;
  }
  // An amount of 12.34 is held as 123400 units, and dividing by 10000 gives 12.34 again.
  return static_cast<long double>(param.AsCurrency().Units) / 10000.0L;
}

// How a parameter of each field type is bound, at the type's own precision.
using TParamBinder = void (*)(IKPreparedStatement& statement, int index, const TParam& param);

void BindText(IKPreparedStatement& statement, int index, const TParam& param) {
  statement.SetString(index, param.AsString());
}
void BindBinaryBlob(IKPreparedStatement& statement, int index, const TParam& param) {
  TStringStream stream(param.AsBlob());
  statement.SetBinaryStream(index, &stream);
}
void BindTextBlob(IKPreparedStatement& statement, int index, const TParam& param) {
  TStringStream stream(param.AsMemo());
  statement.SetAsciiStream(index, &stream);
}
void BindDecimal(IKPreparedStatement& statement, int index, const TParam& param) {
  statement.SetBigDecimal(index, ParamDecimal(param));
}
void BindTimestamp(IKPreparedStatement& statement, int index, const TParam& param) {
  statement.SetTimestamp(index, param.AsDateTime());
}
void BindInteger(IKPreparedStatement& statement, int index, const TParam& param) {
  statement.SetInt(index, param.AsInteger());
}

struct TParamBinding {
  TFieldType Type;
  TParamBinder Bind;
};

// The one table of field type -> binding, for queries and provider statements alike.
constexpr TParamBinding ParamBindings[] = {
    {ftString, BindText},
    {ftFixedChar, BindText},
    {ftWideString, BindText},
    {ftGuid, BindText},
    {ftBytes, BindText},
    {ftVarBytes, BindText},
    {ftSmallint,
     [](IKPreparedStatement& statement, int index, const TParam& param) {
       statement.SetShort(index, static_cast<int16_t>(param.AsInteger()));
     }},
    {ftInteger, BindInteger},
    {ftAutoInc, BindInteger},
    {ftWord, BindInteger},
    {ftLargeint, [](IKPreparedStatement& statement, int index,
                    const TParam& param) { statement.SetLong(index, param.AsLargeInt()); }},
    {ftBoolean, [](IKPreparedStatement& statement, int index,
                   const TParam& param) { statement.SetBoolean(index, param.AsBoolean()); }},
    {ftFloat, [](IKPreparedStatement& statement, int index,
                 const TParam& param) { statement.SetDouble(index, param.AsFloat()); }},
    {ftCurrency, BindDecimal},
    {ftBCD, BindDecimal},
    {ftFMTBcd, BindDecimal},
    {ftDate, [](IKPreparedStatement& statement, int index,
                const TParam& param) { statement.SetDate(index, param.AsDateTime()); }},
    {ftTime, [](IKPreparedStatement& statement, int index,
                const TParam& param) { statement.SetTime(index, param.AsDateTime()); }},
    {ftDateTime, BindTimestamp},
    {ftTimeStamp, BindTimestamp},
    {ftBlob, BindBinaryBlob},
    {ftGraphic, BindBinaryBlob},
    {ftTypedBinary, BindBinaryBlob},
    {ftOraBlob, BindBinaryBlob},
    {ftMemo, BindTextBlob},
    {ftFmtMemo, BindTextBlob},
    {ftOraClob, BindTextBlob},
};

// Binds one parameter's value at index by its type. A value of a type
// without a binding is refused: sent as nothing, the server would see NULL.
void BindParamValue(IKPreparedStatement& statement, int index, const TParam& param) {
  if (param.IsNull()) {
    statement.SetNull(index, SQLTypeOfFieldType(param.DataType()));
    return;
  }
  for (const TParamBinding& binding : ParamBindings)
    if (binding.Type == param.DataType()) {
      binding.Bind(statement, index, param);
      return;
    }
  throw EKDatabaseError(
      Format(MsgParamTypeNotBindable, param.Name(), FieldTypeName(param.DataType())));
}

} // namespace

// ---------------------------------------------------------------------------
// Life

TKAbstractRODataset::TKAbstractRODataset(TComponent* owner)
    : TDataSet(owner), paramLink_(std::make_unique<TKDataLink>(this)),
      masterSourceLink_(std::make_unique<TMasterDataLink>(this)),
      filterEvaluator_(MakeK<TKExpression>()),
      filterEvalStack_(std::make_unique<TKExecutionStack>()) {
  // A bookmark is the 32-bit result set row number kept in the row buffer's Index. It is not a
  // position in visibleRows_, so it still names the same row after the visible rows are reordered.
  SetBookmarkSize(static_cast<int>(sizeof(int32_t)));
  sql_.SetOwnerDataset(this);
  sql_.SetSplitAtSemicolons(false);
  // Hooked up after the two settings above, so neither of them can run SQLTextChanged on a dataset
  // still under construction.
  sql_.OnChange = [this] { SQLTextChanged(); };
  filterEvaluator_->SetTokenizer(SharedSQLTokenizer());
  masterSourceLink_->OnMasterChange = [this] { OnMasterMoved(); };
  masterSourceLink_->OnMasterDisable = [this] { OnMasterClosed(); };
}

// Closes first, while the accessor, buffers and statement still exist, then cuts the callback so
// that sql_ can no longer call into a dying object.
TKAbstractRODataset::~TKAbstractRODataset() {
  CloseOnDestroy();
  sql_.OnChange = nullptr;
  if (connection_) {
    // An exception leaving a destructor would end the program, so a failure to detach is
    // swallowed.
    try {
      connection_->DetachDataSet(this);
      RemoveFreeNotification(connection_);
    } catch (...) {
    }
  }
}

void TKAbstractRODataset::SetConnection(TKConnection* value) {
  if (value == connection_) return;
  if (Active()) Close();
  CloseStatement();
  if (connection_) {
    connection_->DetachDataSet(this);
    RemoveFreeNotification(connection_);
  }
  connection_ = value;
  if (connection_) {
    connection_->AttachDataSet(this);
    FreeNotification(connection_);
  }
  // The parameters are those of the new connection's dialect.
  ReadSQLAgain([this] { sql_.Reparse(); });
}

// Unlike SetConnection(nullptr), this does not call DetachDataSet; the connection's side of the
// link is left to the caller.
void TKAbstractRODataset::DropConnection() {
  if (Active()) Close();
  CloseStatement();
  if (connection_) RemoveFreeNotification(connection_);
  connection_ = nullptr;
}

KPtr<IKTokenizer> TKAbstractRODataset::GetSQLTokenizer() {
  if (!connection_) return nullptr;
  KPtr<IKDriver> driver;
  try {
    driver = connection_->FindDriver();
  } catch (const EKSQLException&) {
    // Settings that make no URL yet name no driver; connecting reports them.
  }
  return driver ? driver->GetSqlTokenizer() : nullptr;
}

// Drops each pointer to a component that is being freed. One component can match more than one
// link, so the checks are independent of each other.
void TKAbstractRODataset::Notification(TComponent* component, TOperation operation) {
  TDataSet::Notification(component, operation);
  if (operation != opRemove) return;
  if (connection_ && component == connection_) {
    if (Active()) Close();
    CloseStatement();
    connection_ = nullptr;
  }
  if (DataSource() && component == DataSource()) paramLink_->SetDataSource(nullptr);
  if (MasterSource() && component == MasterSource()) {
    masterSourceLink_->SetDataSource(nullptr);
    // The visible list was built while the master link was in place, so it is built again without
    // it.
    RebuildVisibleRows();
  }
}

void TKAbstractRODataset::SetParamCheck(bool value) {
  if (value == sql_.ParamCheck()) return;
  ReadSQLAgain([this, value] { sql_.SetParamCheck(value); });
}

void TKAbstractRODataset::ReadSQLAgain(const std::function<void()>& reparse) {
  // A text that no longer parses leaves the dataset closed, without a statement.
  TKScopeExit changed([&] { SQLTextChanged(); });
  reparse();
  changed.Run();
}

// Closes even when the value stays the same. The mode has to be fixed before opening, because
// OpenQueryResult turns liveMode_ into the result set's concurrency.
void TKAbstractRODataset::SetReadOnly(bool value) {
  if (Active()) Close();
  liveMode_ = !value;
}

namespace {

// source's dataset is self or takes values from self, through parameter or master links.
bool LinksBackTo(const TDataSource* source, const TDataSet* self, int depth = 0) {
  const TDataSet* dataSet = source ? source->DataSet() : nullptr;
  if (!dataSet || depth > LinkSearchDepthLimit) return false;
  if (dataSet == self) return true;
  auto* query = dynamic_cast<const TKAbstractRODataset*>(dataSet);
  if (query && LinksBackTo(query->MasterSource(), self, depth + 1)) return true;
  return LinksBackTo(const_cast<TDataSet*>(dataSet)->GetDataSource(), self, depth + 1);
}

} // namespace

void TKAbstractRODataset::SetDataSource(TDataSource* value) {
  // Checked before the assignment, so a refused source leaves the existing link as it was.
  if (LinksBackTo(value, this)) throw EKDatabaseError(MsgCircularLink);
  paramLink_->SetDataSource(value);
}

void TKAbstractRODataset::SetMasterSource(TDataSource* value) {
  if (LinksBackTo(value, this)) throw EKDatabaseError(MsgCircularLink);
  if (value != MasterSource()) PostPendingEdit();
  masterSourceLink_->SetDataSource(value);
}

// Brings everything derived from the SQL text in line with the new text: field definitions,
// statement and parameters. Values survive by name: going from "id = :id" to "id = :id and kind =
// :kind" keeps the value of id and adds kind without one.
void TKAbstractRODataset::SQLTextChanged() {
  FieldDefs().Clear();
  FieldDefs().SetUpdated(false);
  // Closing an open dataset also drops the statement, through InternalClose. A closed dataset may
  // still hold one from Prepare or RunCommand, so it is dropped directly.
  if (Active())
    Close();
  else
    CloseStatement();
  // A full copy, taken before Clear, since AssignValues needs the old values once the list has
  // been rebuilt.
  const TParams previous(params_);
  params_.Clear();
  for (int i = 0; i < sql_.ParamCount(); ++i)
    params_.CreateParam(ftUnknown, sql_.ParamName(i), ptUnknown);
  params_.AssignValues(previous);
}

// Leaves queryStatement_ null, which is what makes the next open, Prepare or RunCommand prepare a
// new one. It must not throw, because cleanup code such as the guard in InternalInitFieldDefs
// calls it from a destructor.
void TKAbstractRODataset::CloseStatement() noexcept {
  if (!queryStatement_) return;
  try {
    queryStatement_->Close();
  } catch (...) {
    // The statement is dropped either way; its handle goes with it.
  }
  queryStatement_ = nullptr;
}

// ---------------------------------------------------------------------------
// Checks

void TKAbstractRODataset::RequireSingleStatement() {
  if (sql_.ParseFailure()) std::rethrow_exception(sql_.ParseFailure());
  if (sql_.StatementCount() < 1) throw EKDatabaseError(MsgSqlQueryEmpty);
  if (sql_.StatementCount() > 1) throw EKDatabaseError(MsgMoreThanOneQuery);
}

// Connects on demand, so callers can use DbcConnection() right afterwards.
void TKAbstractRODataset::RequireConnection() {
  if (!connection_) throw EKDatabaseError(MsgConnectionNotAssigned);
  if (!connection_->Connected()) connection_->Connect();
}

// A unidirectional dataset opens its result as forward only, so rows already passed cannot be
// reached again.
void TKAbstractRODataset::RequireBackwardMoves() const {
  if (IsUniDirectional()) throw EKDatabaseError(MsgForwardOnly);
}

void TKAbstractRODataset::RequireOpen() const {
  if (!Active()) DatabaseError(MsgClosedResultSet);
}

void TKAbstractRODataset::FailReadOnly() const {
  throw EKDatabaseError(MsgReadOnly);
}

// ---------------------------------------------------------------------------
// Statement and parameters

KPtr<IKPreparedStatement> TKAbstractRODataset::PrepareQueryStatement(const std::string& sql,
                                                                     const TStrings& properties) {
  // Works on a copy, so the dataset's own properties do not pick up the values added here.
  TStringList settings;
  settings.Assign(properties);
  // Set unconditionally: the doCalcDefaults option overrides a "defaults" entry in the properties.
  settings.SetValue("defaults", (options_ & doCalcDefaults) ? "true" : "false");
  // Blob contents are read when a blob is shown or used, not for every
  // fetched row (the grid fetches them all to count them), unless the
  // dataset or its connection says otherwise.
  if (settings.IndexOfName("cashedblob") < 0 &&
      connection_->Properties().IndexOfName("cashedblob") < 0)
    settings.SetValue("cashedblob", "false");
  return connection_->DbcConnection()->PrepareStatementWithSettings(sql, &settings);
}

// Once a statement is prepared it is reused and sql is not looked at, so whoever changes the text
// must drop the statement first, as SQLTextChanged does. Only a positive maxRows sets a limit;
// InternalOpen passes -1 and InternalInitFieldDefs passes 0, and both mean no limit from here.
KPtr<IKResultSet> TKAbstractRODataset::OpenQueryResult(const std::string& sql, int maxRows) {
  THourGlass hourGlass(connection_);
  // Values from an earlier run are cleared, because BindParameters skips some slots and an old
  // value could otherwise stay in them.
  if (queryStatement_)
    queryStatement_->ClearParameters();
  else
    queryStatement_ = PrepareQueryStatement(sql, properties_);
  BindParameters(*queryStatement_, sql_.StatementList(0).SlotNames(), params_, *paramLink_);
  // Concurrency, direction and type shape the result set that the run creates, so they are set
  // before it.
  queryStatement_->SetResultSetConcurrency(liveMode_ ? caUpdatable : caReadOnly);
  queryStatement_->SetFetchDirection(foForward);
  queryStatement_->SetResultSetType(IsUniDirectional() ? ckForwardOnly : ckScrollable);
  if (maxRows > 0) queryStatement_->SetMaxRows(maxRows);
  // With doSmartOpen a statement that yields no result set is not an error: the method returns
  // null and InternalOpen accepts that.
  if (options_ & doSmartOpen)
    return queryStatement_->RunPrepared() ? queryStatement_->GetResultSet() : nullptr;
  return queryStatement_->RunPreparedQuery();
}

// Binds by slot, looking each name up first in the linked dataset's fields and then in params, so
// a linked field wins over a parameter of the same name. Slots count from 1: the names id, kind,
// id are bound at 1, 2 and 3, with id looked up twice.
void TKAbstractRODataset::BindParameters(IKPreparedStatement& statement, const TStrings& paramNames,
                                         const TParams& params, TKDataLink& paramLink) {
  for (int i = 0; i < paramNames.Count(); ++i) {
    const std::string& name = paramNames[i];
    const int index = i + 1;
    // Holds the field's value for one round of the loop; param may point at it, so it has to live
    // until the value is bound.
    TParam scratch;
    const TParam* param = nullptr;
    if (paramLink.Active() && paramLink.DataSet())
      if (const TField* field = paramLink.DataSet()->FindField(name)) {
        scratch.AssignField(field);
        param = &scratch;
      }
    if (!param) {
      param = params.FindParam(name);
      // Output and result parameters carry no value to send, and an unknown name has none, so
      // their slots are left alone.
      if (!param || param->ParamType() == ptOutput || param->ParamType() == ptResult) continue;
    }
    BindParamValue(statement, index, *param);
  }
}

// Keeps a statement that is already there. The next OpenQueryResult or RunCommand picks it up
// instead of preparing again.
void TKAbstractRODataset::Prepare() {
  CheckInactive();
  RequireSingleStatement();
  RequireConnection();
  if (!queryStatement_)
    queryStatement_ = PrepareQueryStatement(sql_.StatementList(0).SQL(), properties_);
}

void TKAbstractRODataset::Unprepare() {
  if (Active()) Close();
  CloseStatement();
}

// Runs the SQL for its effect, without opening a result. Closing an open dataset drops its
// statement, so a prepared statement is reused only when the dataset was already closed.
void TKAbstractRODataset::RunCommand() {
  THourGlass hourGlass(connection_);
  if (Active()) Close();
  RequireSingleStatement();
  CheckInactive();
  RequireConnection();
  // A statement whose connection has since been closed cannot run again, so it is replaced.
  if (!queryStatement_ || !queryStatement_->GetConnection() ||
      queryStatement_->GetConnection()->IsClosed()) {
    // Released before the new one is prepared: if preparing throws, no stale statement is left
    // behind.
    queryStatement_ = nullptr;
    queryStatement_ = PrepareQueryStatement(sql_.StatementList(0).SQL(), properties_);
  } else {
    queryStatement_->ClearParameters();
  }
  BindParameters(*queryStatement_, sql_.StatementList(0).SlotNames(), params_, *paramLink_);
  // Assigned only after a successful run; if the run throws, the count of the previous command
  // remains.
  affectedRowCount_ = queryStatement_->RunPreparedUpdate();
}

// ---------------------------------------------------------------------------
// Provider support

void TKAbstractRODataset::PSStartTransaction() {
  // Under auto-commit each statement commits by itself, so there is no transaction to start here
  // or to end in PSEndTransaction.
  if (!connection_ || connection_->AutoCommit()) return;
  if (!connection_->Connected()) connection_->Connect();
  connection_->StartTransaction();
}

void TKAbstractRODataset::PSEndTransaction(bool commit) {
  // Does not connect, unlike PSStartTransaction: without a live connection there is nothing to
  // commit or roll back.
  if (!connection_ || !connection_->Connected() || connection_->AutoCommit()) return;
  if (commit)
    connection_->Commit();
  else
    connection_->Rollback();
}

// Judged from the connection's settings, not from a transaction seen to start: connected, with an
// isolation level and no auto-commit, counts as being in one.
bool TKAbstractRODataset::PSInTransaction() {
  return connection_ && connection_->Connected() &&
         connection_->TransactIsolationLevel() != tiNone && !connection_->AutoCommit();
}

// Falls back to the double quote without a connection. Otherwise it connects if needed and hands
// over only the first character of the driver's quote string.
std::string TKAbstractRODataset::PSGetQuoteChar() {
  if (!connection_) return "\"";
  if (!connection_->Connected()) connection_->Connect();
  const std::string quote = connection_->DbcConnection()->GetMetadata()->GetIdentifierQuoteString();
  return quote.substr(0, 1);
}

void TKAbstractRODataset::PSReset() {
  TDataSet::PSReset();
  if (Active()) {
    Refresh();
    First();
  }
}

// An empty list leaves the present parameters and their values untouched.
void TKAbstractRODataset::PSSetParams(const TParams& params) {
  if (params.Count() > 0) params_.Assign(params);
}

EUpdateError TKAbstractRODataset::PSGetUpdateException(const std::exception_ptr& error,
                                                       const EUpdateError* previous) {
  std::string message;
  int errorCode = -1;
  int previousCode = -1;
  try {
    std::rethrow_exception(error);
  } catch (const EKSQLException& e) {
    message = e.Message;
    errorCode = e.ErrorCode;
    previousCode = previous ? previous->ErrorCode : 0;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  return EUpdateError(message, {}, errorCode, previousCode, error);
}

std::string TKAbstractRODataset::PSGetTableName() {
  if (!connection_ || sql_.StatementCount() != 1) return {};
  if (!connection_->Connected()) connection_->Connect();
  const KPtr<IKDriver> driver = connection_->DbcConnection()->GetDriver();
  const KPtr<IKQuerySchema> schema = driver->GetSqlAnalyser()->SchemaFromSQL(
      *driver->GetSqlTokenizer(), sql_.StatementList(0).SQL());
  // A name is given only when the query reads from exactly one table. A join of two tables has two
  // references and gives an empty name, since there is no single table to update.
  if (!schema || schema->TableRefCount() != 1) return {};
  return schema->TableRefAt(0)->QualifiedName();
}

int TKAbstractRODataset::PSExecuteStatement(const std::string& sql, TParams& params) {
  if (!connection_) return 0;
  if (!connection_->Connected()) connection_->Connect();
  const KPtr<IKPreparedStatement> statement = connection_->DbcConnection()->PrepareStatement(sql);
  // By position, bound as the query's parameters are.
  for (int i = 0; i < params.Count(); ++i)
    BindParamValue(*statement, i + 1, *params[i]);
  return statement->RunPreparedUpdate();
}

// ---------------------------------------------------------------------------
// Opening and closing

void TKAbstractRODataset::InternalOpen() {
  RequireSingleStatement();
  RequireConnection();
  visiblePos_ = 0;
  rowsRead_ = 0;
  untestedRow_ = 0;
  visibleRows_.Clear();
  THourGlass hourGlass(connection_);
  queryResult_ = OpenQueryResult(sql_.StatementList(0).SQL(), -1);
  if (!queryResult_) {
    if (options_ & doSmartOpen) return;
    throw Exception(MsgCanNotOpenResultSet);
  }
  InternalInitFieldDefs();
  if (DefaultFields() && !reopening_) CreateFields();
  BindFields(true);
  SetCharLengths();
  recordAccessor_ = std::make_unique<TKRowAccessor>(ColumnsFromFields(Fields()));
  oldValueBuffer_ = AllocRecordBuffer();
  newValueBuffer_ = AllocRecordBuffer();
  fieldOrder_ = FieldOrderOf(Fields());
  wholeRows_ = WholeRowSource(*queryResult_, Fields(), *recordAccessor_);
  filterFieldsReady_ = false;
  detailFieldList_.clear();
  if (!linkedFields_.empty()) GetFieldList(detailFieldList_, linkedFields_);
  if (!sortedFields_.empty()) SortVisibleRows();
}

void TKAbstractRODataset::SetCharLengths() {
  const KPtr<IKResultSetMetadata> metadata = queryResult_->GetMetadata();
  const int count = metadata->GetColumnCount();
  for (TField* field : Fields()) {
    auto* text = dynamic_cast<TStringField*>(field);
    if (!text || field->FieldKind() != fkData || field->FieldNo() < 1 || field->FieldNo() > count)
      continue;
    // A character of a column that counts bytes is one byte.
    const int chars = metadata->GetColumnDisplaySize(field->FieldNo());
    text->SetCharLength(chars > 0 && chars < text->Size() ? chars : 0);
  }
}

void TKAbstractRODataset::InternalClose() {
  // A cursor the server cannot close (its attachment is gone) is let go all the
  // same: the dataset ends closed with nothing held, and then the failure is raised.
  TKScopeExit release([&] {
    queryResult_ = nullptr;
    wholeRows_ = nullptr;
    CloseStatement();
    if (recordAccessor_) {
      recordAccessor_->DisposeRowBuffer(RowOf(oldValueBuffer_));
      recordAccessor_->DisposeRowBuffer(RowOf(newValueBuffer_));
    }
    oldValueBuffer_ = nullptr;
    newValueBuffer_ = nullptr;
    recordAccessor_.reset();
    if (DefaultFields() && !reopening_) DestroyFields();
    visibleRows_.Clear();
    fieldOrder_.clear();
    detailFieldList_.clear();
  });
  if (queryResult_) queryResult_->Close();
  release.Run();
}

void TKAbstractRODataset::InternalInitFieldDefs() {
  FieldDefs().Clear();
  KPtr<IKResultSet> result = queryResult_;
  const bool temporary = !result;
  // A closed dataset opens a result for its definitions and drops it again.
  TKScopeExit dropTemporary([&] {
    if (!temporary) return;
    if (result) try {
        result->Close();
      } catch (...) {
      }
    result = nullptr;
    CloseStatement();
  });
  if (temporary) {
    RequireSingleStatement();
    RequireConnection();
    result = OpenQueryResult(sql_.StatementList(0).SQL(), 0);
    if (!result) throw Exception(MsgCanNotOpenResultSet);
  }
  const KPtr<IKResultSetMetadata> metadata = result->GetMetadata();
  const int count = metadata->GetColumnCount();
  for (int i = 1; i <= count; ++i) {
    const TFieldType type = FieldTypeOfSQLType(metadata->GetColumnType(i));
    int size = 0;
    if (type == ftString || type == ftBytes || type == ftWideString)
      size = metadata->GetPrecision(i);
    else if (type == ftBCD)
      size = std::max(metadata->GetScale(i), 0);
    const std::string label = metadata->GetColumnLabel(i);
    std::string name = label;
    for (int n = 1; FieldDefs().IndexOf(name) >= 0; ++n)
      name = Format("%s_%d", label, n);
    TFieldDef* def = FieldDefs().Add(name, type, size, i);
    if (type == ftBCD) def->SetPrecision(metadata->GetPrecision(i));
    def->SetRequired(metadata->IsWritable(i) && metadata->IsNullable(i) == nkNotNull);
    if (metadata->IsReadOnly(i)) def->SetAttributes(def->Attributes() | faReadonly);
    def->SetPrecision(metadata->GetPrecision(i));
  }
}

// ---------------------------------------------------------------------------
// Record buffers

TRecordBuffer TKAbstractRODataset::AllocRecordBuffer() {
  // TDataSet treats the buffer as opaque; RowOf turns it back into a row buffer. Null is returned
  // when the dataset has no accessor, as after a smart open without a result.
  if (!recordAccessor_) return nullptr;
  return reinterpret_cast<TRecordBuffer>(recordAccessor_->AllocRowBuffer());
}

void TKAbstractRODataset::FreeRecordBuffer(TRecordBuffer& buffer) {
  if (recordAccessor_) recordAccessor_->DisposeRowBuffer(RowOf(buffer));
  buffer = nullptr;
}

int TKAbstractRODataset::GetRecordSize() {
  return recordAccessor_ ? recordAccessor_->RowSize() : 0;
}

void TKAbstractRODataset::InternalInitRecord(TRecordBuffer buffer) {
  if (recordAccessor_ && buffer) recordAccessor_->ClearRowBuffer(RowOf(buffer));
}

// Expects two things to be set up: the result set standing on the wanted row, and the target
// buffer chosen with UseBuffer. The whole-row copy is used if wholeRows_ exists, the copy by field
// otherwise.
void TKAbstractRODataset::CopyCurrentRowIn() {
  if (!wholeRows_) {
    CopyRowIn(*queryResult_, fieldOrder_, Fields(), *recordAccessor_);
    return;
  }
  wholeRows_->CopyRowTo(*recordAccessor_);
  recordAccessor_->RowBuffer()->Index = queryResult_->GetRow();
}

// The accessor works on one buffer at a time, and the other methods switch it freely, so this must
// come before any read or write of columns.
void TKAbstractRODataset::UseBuffer(TRecordBuffer buffer) {
  recordAccessor_->SetRowBuffer(RowOf(buffer));
}

// Sets calculated and lookup columns to null, so that no values of a previous calculation remain;
// data columns are left as they are.
void TKAbstractRODataset::ClearCalcFields(TRecordBuffer buffer) {
  if (!recordAccessor_ || !buffer) return;
  UseBuffer(buffer);
  for (TField* field : Fields())
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
      const int column = ColumnOfField(fieldOrder_, field);
      if (column > 0) recordAccessor_->SetNull(column);
    }
}

// ---------------------------------------------------------------------------
// Reading rows

int TKAbstractRODataset::VisibleRow(int pos) const {
  // Positions count from 1 and the list from 0, so position 3 reads entry 2. The entry is the row
  // number itself stored as a pointer value and must not be dereferenced.
  return static_cast<int>(reinterpret_cast<intptr_t>(visibleRows_.Get(pos - 1)));
}

bool TKAbstractRODataset::ReadNextRow() {
  if (!queryResult_) return false;
  if (untestedRow_ == 0) {
    if (rowsRead_ > 0 && queryResult_->GetRow() != rowsRead_ && !queryResult_->MoveToRow(rowsRead_))
      return false;
    if (!queryResult_->Next()) return false;
    ++rowsRead_;
    untestedRow_ = queryResult_->GetRow();
  }
  // A test that raises (a filter event or expression) leaves the row
  // untested, to be tested again by the next read instead of lost.
  const int row = untestedRow_;
  const bool accepted = AcceptRow(row);
  untestedRow_ = 0;
  if (accepted) visibleRows_.Add(reinterpret_cast<void*>(static_cast<intptr_t>(row)));
  return true;
}

// Counts visible rows, not fetched ones: if only every second row is accepted, asking for 5
// fetches 10. Rows already listed are not fetched again. With n of 0 or less, everything that is
// left is read and the result is true.
bool TKAbstractRODataset::ReadRowsUpTo(int n) {
  THourGlass hourGlass(connection_);
  if (n > 0) {
    while (visibleRows_.Count() < n && ReadNextRow()) {
    }
    return visibleRows_.Count() >= n;
  }
  while (ReadNextRow()) {
  }
  return true;
}

// Works on visiblePos_, where 0 is before the first row, 1 to the count is a row, and count + 1 is
// past the last. Only gmCurrent can end in grError; running off either end gives grEOF or grBOF
// and leaves the position unchanged.
TGetResult TKAbstractRODataset::GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) {
  TGetResult result = grOK;
  switch (getMode) {
  case gmCurrent:
    // A forward-only result can hand out its newest row again, but not one before it.
    if (visiblePos_ > 0 && visiblePos_ < visibleRows_.Count()) RequireBackwardMoves();
    // From before the first row, gmCurrent steps onto row 1 if there is one; with no visible rows
    // the position stays 0 and the result is grError.
    if (visiblePos_ == 0) {
      if (visibleRows_.Count() == 0) ReadRowsUpTo(1);
      visiblePos_ = std::min(visibleRows_.Count(), 1);
    } else if (!ReadRowsUpTo(visiblePos_)) {
      // A position past the end is pulled back: with 10 visible rows, position 11 becomes 10.
      visiblePos_ = std::max(1, std::min(visibleRows_.Count(), visiblePos_));
    }
    result = visibleRows_.Count() > 0 ? grOK : grError;
    break;
  case gmNext:
    if (ReadRowsUpTo(visiblePos_ + 1))
      ++visiblePos_;
    else
      result = grEOF;
    break;
  case gmPrior:
    RequireBackwardMoves();
    // From position 11 of 10 rows, where InternalLast leaves it, this steps to row 10; from
    // position 1 it reports the beginning.
    if (visiblePos_ >= 2 && visibleRows_.Count() > 0)
      --visiblePos_;
    else
      result = grBOF;
    break;
  }
  if (result == grOK) {
    const int row = VisibleRow(visiblePos_);
    // Right after a fetch the cursor already stands on the row, so the move is skipped;
    // forward-only reading relies on that.
    if (queryResult_->GetRow() != row) queryResult_->MoveToRow(row);
    UseBuffer(buffer);
    CopyCurrentRowIn();
    // The row number serves as the bookmark and lets UpdateStatus and InternalSetToRecord find the
    // row again.
    RowOf(buffer)->Index = row;
    RowOf(buffer)->BookmarkFlag = static_cast<uint8_t>(bfCurrent);
    // Comes after the copy, because calculated fields may be worked out from the data columns just
    // loaded.
    GetCalcFields(buffer);
  } else if (result == grError && doCheck) {
    throw EKDatabaseError(MsgNoMoreRecords);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Navigation and bookmarks

void TKAbstractRODataset::InternalFirst() {
  if (visiblePos_ > 0) RequireBackwardMoves();
  visiblePos_ = 0;
}

// Reads all remaining rows and stops one past the last, so that a following gmPrior lands on the
// last row. An empty dataset stays at 0.
void TKAbstractRODataset::InternalLast() {
  ReadRowsUpTo(0);
  visiblePos_ = visibleRows_.Count() > 0 ? visibleRows_.Count() + 1 : 0;
}

// An exact count needs all rows, so this fetches the rest of the result, which can be slow. A
// unidirectional dataset returns only the number of visible rows read so far.
int TKAbstractRODataset::GetRecordCount() {
  CheckActive();
  if (!IsUniDirectional()) ReadRowsUpTo(0);
  return visibleRows_.Count();
}

int TKAbstractRODataset::GetRecNo() {
  // Filling the dataset's buffers can leave visiblePos_ on a row other than the active one; this
  // brings it back to the active record first.
  if (Active()) UpdateCursorPos();
  return visiblePos_;
}

void TKAbstractRODataset::SetRecNo(int value) {
  RequireOpen();
  value = std::max(1, value);
  if (value < visiblePos_) RequireBackwardMoves();
  DoBeforeScroll();
  GoToPos(value);
  DoAfterScroll();
}

void TKAbstractRODataset::GoToPos(int n) {
  n = std::max(1, n);
  if (n < visiblePos_) RequireBackwardMoves();
  const int pos = ReadRowsUpTo(n) ? n : visibleRows_.Count();
  visiblePos_ = pos;
  // Resyncing the window must not move the position.
  TKScopeExit keep([&] { visiblePos_ = pos; });
  if (State() != dsInactive) Resync(0);
}

// Returns an index from 0, one less than the position, or a negative value if the row is not
// visible. At position 7 it first tries indexes 6, 7 and 5: the current, next and previous rows.
int TKAbstractRODataset::IndexOfRow(int rowNo) const {
  // Most look-ups are for the row at or next to the current position.
  for (int guess : {visiblePos_ - 1, visiblePos_, visiblePos_ - 2})
    if (guess >= 0 && guess < visibleRows_.Count() && VisibleRow(guess + 1) == rowNo) return guess;
  return visibleRows_.IndexOf(reinterpret_cast<void*>(static_cast<intptr_t>(rowNo)));
}

int TKAbstractRODataset::RowOfBookmark(const TBookmark& bookmark) {
  return bookmark.size() < sizeof(int32_t) ? 0 : RowOfBookmarkData(bookmark.data());
}

int32_t TKAbstractRODataset::RowOfBookmarkData(const void* data) {
  int32_t row = 0;
  std::memcpy(&row, data, sizeof row);
  return row;
}

void TKAbstractRODataset::GetBookmarkData(TRecordBuffer buffer, void* data) {
  std::memcpy(data, &RowOf(buffer)->Index, sizeof(int32_t));
}

void TKAbstractRODataset::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  std::memcpy(&RowOf(buffer)->Index, data, sizeof(int32_t));
}

TBookmarkFlag TKAbstractRODataset::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(RowOf(buffer)->BookmarkFlag);
}

void TKAbstractRODataset::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
  RowOf(buffer)->BookmarkFlag = static_cast<uint8_t>(value);
}

void TKAbstractRODataset::InternalGotoBookmark(const void* bookmark) {
  const int position = IndexOfRow(RowOfBookmarkData(bookmark));
  if (position < 0) throw EKDatabaseError(MsgBookmarkNotFound);
  if (position + 1 < visiblePos_) RequireBackwardMoves();
  visiblePos_ = position + 1;
}

void TKAbstractRODataset::InternalSetToRecord(TRecordBuffer buffer) {
  // The buffer's Index has the same form as a bookmark, so it can be passed on as one.
  InternalGotoBookmark(&RowOf(buffer)->Index);
}

// Orders by place in the visible list, not by row number. If the list shows rows 5, 2, 9, the
// bookmark of row 5 comes before that of row 2. An empty bookmark compares as equal to anything.
int TKAbstractRODataset::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) {
  if (bookmark1.empty() || bookmark2.empty()) return 0;
  const int position1 = IndexOfRow(RowOfBookmark(bookmark1));
  const int position2 = IndexOfRow(RowOfBookmark(bookmark2));
  return position1 < position2 ? -1 : position1 > position2 ? 1 : 0;
}

bool TKAbstractRODataset::BookmarkValid(const TBookmark& bookmark) {
  try {
    return Active() && !bookmark.empty() && queryResult_ &&
           IndexOfRow(RowOfBookmark(bookmark)) >= 0;
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// Modification hooks: the editable dataset overrides them.

void TKAbstractRODataset::InternalAddRecord(TRecordBuffer, bool) {
  FailReadOnly();
}

void TKAbstractRODataset::InternalDelete() {
  FailReadOnly();
}

void TKAbstractRODataset::InternalPost() {
  // The base class goes first, so an error it raises takes precedence over the read-only error.
  TDataSet::InternalPost();
  FailReadOnly();
}

// The status belongs to the result set's current row, so the cursor is moved to the active
// record's row first. It is not moved back; ReadNextRow and GetRecord position it again
// themselves.
TUpdateStatus TKAbstractRODataset::UpdateStatus() {
  if (!queryResult_ || visibleRows_.Count() == 0) return usUnmodified;
  const TRecordBuffer buffer = ActiveBuffer();
  if (!buffer) return usUnmodified;
  const int row = RowOf(buffer)->Index;
  if (row > 0 && queryResult_->GetRow() != row) queryResult_->MoveToRow(row);
  if (queryResult_->RowInserted()) return usInserted;
  if (queryResult_->RowUpdated()) return usModified;
  if (queryResult_->RowDeleted()) return usDeleted;
  return usUnmodified;
}

int TKAbstractRODataset::Translate(const char* src, char* dest, bool toOem) {
  (void)toOem; // no OEM code pages here: translation is a copy
  if (!src) return 0;
  const size_t length = std::strlen(src);
  // Copies the terminating zero as well, though the returned length leaves it out. memmove allows
  // the two texts to overlap, and a null dest only asks for the length.
  if (dest && dest != src) std::memmove(dest, src, length + 1);
  return static_cast<int>(length);
}

void TKAbstractRODataset::CheckFieldCompatibility(TField* field, const TFieldDef* fieldDef) {
  if (CompatibilityClass(field->DataType()) != CompatibilityClass(fieldDef->DataType()))
    DatabaseErrorFmt(DbConsts::FieldTypeMismatch,
                     {field->DisplayName(), FieldTypeName(field->DataType()),
                      FieldTypeName(fieldDef->DataType())},
                     this);
  CheckFieldSize(field, fieldDef);
}

// ---------------------------------------------------------------------------
// Field data

TRecordBuffer TKAbstractRODataset::BufferForState() {
  switch (State()) {
  case dsBrowse:
  case dsBlockRead:
    return IsEmpty() ? nullptr : ActiveBuffer();
  case dsEdit:
  case dsInsert:
    return ActiveBuffer();
  case dsCalcFields:
    return CalcBuffer();
  case dsNewValue:
  case dsCurValue:
  case dsOldValue: {
    TRecordBuffer buffer = State() == dsOldValue ? oldValueBuffer_ : newValueBuffer_;
    if (!buffer || !queryResult_ || visiblePos_ < 1 || visiblePos_ > visibleRows_.Count())
      return nullptr;
    const int row = VisibleRow(visiblePos_);
    if (queryResult_->GetRow() != row) RequireBackwardMoves();
    if (RowOf(buffer)->Index == row) return buffer;
    UseBuffer(buffer);
    recordAccessor_->ClearCurrentRow();
    if (!queryResult_->MoveToRow(row)) return nullptr;
    if (State() == dsOldValue)
      if (const KPtr<IKCachedResultSet> cached = QueryInterface<IKCachedResultSet>(queryResult_))
        cached->ShowOriginalRow();
    CopyCurrentRowIn();
    RowOf(buffer)->Index = row;
    queryResult_->MoveToCurrentRow();
    return buffer;
  }
  default:
    return nullptr;
  }
}

TKRowAccessor* TKAbstractRODataset::FieldAccessor(TField* field, int& column) {
  const TRecordBuffer record = BufferForState();
  if (!record || !recordAccessor_) return nullptr;
  column = ColumnOfField(fieldOrder_, field);
  if (column < 1) return nullptr;
  UseBuffer(record);
  return recordAccessor_.get();
}

namespace {

// The types whose rows keep the server's 1/10,000 s, finer than the
// platform's native milliseconds.
bool KeepsTenthsOfMSecs(TFieldType type) {
  return type == ftDateTime || type == ftTime;
}

} // namespace

bool TKAbstractRODataset::GetFieldData(TField* field, void* buffer) {
  int column = 0;
  TKRowAccessor* const found = FieldAccessor(field, column);
  if (!found) return false;
  TKRowAccessor& accessor = *found;
  const TFieldType type = field->DataType();
  if (IsBlobType(type) || !buffer) return !accessor.IsNull(column);
  bool isNull = false;
  switch (type) {
  case ftDate:
  case ftDateTime: {
    const double value = accessor.GetTimestamp(column, isNull);
    if (!isNull) StoreNativeDateTime(type, buffer, value);
    break;
  }
  case ftTime: {
    const double value = accessor.GetTime(column, isNull);
    if (!isNull) StoreNativeDateTime(type, buffer, value);
    break;
  }
  case ftBytes: {
    TByteDynArray bytes = accessor.GetBytes(column, isNull);
    if (!isNull) *static_cast<std::vector<uint8_t>*>(buffer) = std::move(bytes);
    break;
  }
  case ftWideString: {
    std::u16string text = accessor.GetUnicodeString(column, isNull);
    if (!isNull) *static_cast<std::u16string*>(buffer) = std::move(text);
    break;
  }
  case ftBCD: {
    const long double value = accessor.GetBigDecimal(column, isNull);
    if (!isNull) *static_cast<long double*>(buffer) = value;
    break;
  }
  default: {
    int stored = 0;
    const uint8_t* data = accessor.ColumnDataPointer(column, isNull, stored);
    if (!isNull) {
      const int length = std::min(stored, field->DataSize());
      std::memcpy(buffer, data, static_cast<size_t>(length));
      // A text buffer holds Size + 1 bytes: the copy may have filled it to the end.
      if (type == ftString || type == ftFixedChar || type == ftGuid)
        static_cast<char*>(buffer)[field->DataSize() - 1] = '\0';
    }
    break;
  }
  }
  return !isNull;
}

bool TKAbstractRODataset::GetFieldData(TField* field, void* buffer, bool nativeFormat) {
  const TFieldType type = field->DataType();
  // The base class would call the same for a native format or no buffer.
  if (type == ftWideString || nativeFormat || !buffer) return GetFieldData(field, buffer);
  if (!KeepsTenthsOfMSecs(type)) return TDataSet::GetFieldData(field, buffer, nativeFormat);
  // The date-time as the row holds it, not rounded through the native format.
  int column = 0;
  TKRowAccessor* const accessor = FieldAccessor(field, column);
  if (!accessor) return false;
  bool isNull = false;
  const double value =
      type == ftTime ? accessor->GetTime(column, isNull) : accessor->GetTimestamp(column, isNull);
  if (!isNull) *static_cast<double*>(buffer) = value;
  return !isNull;
}

void TKAbstractRODataset::SetFieldData(TField* field, const void* buffer, bool nativeFormat) {
  const TFieldType type = field->DataType();
  if (type == ftWideString) return SetFieldData(field, buffer);
  if (nativeFormat || !buffer || !KeepsTenthsOfMSecs(type))
    return TDataSet::SetFieldData(field, buffer, nativeFormat);
  // OnValidate reads the native value; the row gets the exact one.
  alignas(8) uint8_t native[8] = {};
  DataConvert(field, buffer, native, true);
  WriteFieldData(field, native, static_cast<const double*>(buffer));
}

void TKAbstractRODataset::SetFieldData(TField* field, const void* buffer) {
  WriteFieldData(field, buffer, nullptr);
}

void TKAbstractRODataset::WriteFieldData(TField* field, const void* buffer,
                                         const double* exactDateTime) {
  if (!Active()) throw EKDatabaseError(MsgClosedResultSet);
  const bool dataField = field->FieldKind() == fkData;
  if (!liveMode_ && dataField) FailReadOnly();
  const TDataSetState state = State();
  switch (state) {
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
  const TRecordBuffer record = BufferForState();
  if (!record || !recordAccessor_) throw EKDatabaseError(MsgRowDataNotAvailable);
  const int column = ColumnOfField(fieldOrder_, field);
  if (column < 1) throw EKDatabaseError(MsgRowDataNotAvailable);
  UseBuffer(record);
  if (IsEditState(state)) field->Validate(buffer);
  TKRowAccessor& accessor = *recordAccessor_;
  const TFieldType type = field->DataType();
  if (!buffer) {
    accessor.SetNull(column);
  } else {
    switch (type) {
    case ftDate:
    case ftDateTime:
      accessor.SetTimestamp(column,
                            exactDateTime ? *exactDateTime : LoadNativeDateTime(type, buffer));
      break;
    case ftTime:
      accessor.SetTime(column, exactDateTime ? *exactDateTime : LoadNativeDateTime(type, buffer));
      break;
    case ftBytes:
      accessor.SetBytes(column, *static_cast<const std::vector<uint8_t>*>(buffer));
      break;
    case ftWideString:
      accessor.SetUnicodeString(column, *static_cast<const std::u16string*>(buffer));
      break;
    case ftBCD:
      accessor.SetBigDecimal(column, *static_cast<const long double*>(buffer));
      break;
    case ftString:
    case ftFixedChar:
    case ftGuid: {
      // Whole or not at all: a longer text is refused, never cut.
      const char* text = static_cast<const char*>(buffer);
      const std::string value(text, strnlen(text, static_cast<size_t>(field->DataSize())));
      if (const auto* stringField = dynamic_cast<const TStringField*>(field))
        stringField->CheckText(value);
      accessor.SetString(column, value);
      break;
    }
    default:
      if (IsBlobType(type)) break; // blob data goes through blob streams
      {
        bool isNull = false;
        int stored = 0;
        uint8_t* data = accessor.ColumnDataPointer(column, isNull, stored);
        const int length = std::min(stored, field->DataSize());
        std::memcpy(data, buffer, static_cast<size_t>(length));
        accessor.ClearNullFlag(column);
      }
      break;
    }
  }
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  if (dataField) {
    if (oldValueBuffer_) RowOf(oldValueBuffer_)->Index = -1;
    if (newValueBuffer_) RowOf(newValueBuffer_)->Index = -1;
  }
}

// Always hands back a stream. A field that is not a blob, a missing record or an unknown column
// gives an empty memory stream, which is not connected to any row.
std::unique_ptr<TStream> TKAbstractRODataset::CreateBlobStream(TField* field,
                                                               TBlobStreamMode mode) {
  CheckActive();
  const TFieldType type = field->DataType();
  const TRecordBuffer record = IsBlobType(type) && recordAccessor_ ? BufferForState() : nullptr;
  const int column = record ? ColumnOfField(fieldOrder_, field) : -1;
  if (column < 1) return std::make_unique<TMemoryStream>();
  UseBuffer(record);
  TKRowAccessor& accessor = *recordAccessor_;
  bool isNull = false;
  if (mode != bmRead) {
    KPtr<IKBlob> blob = accessor.GetBlob(column, isNull);
    // The row's blob may be shared with the result set: edit a copy of it.
    if (blob)
      if (KPtr<IKBlob> clone = blob->Clone()) blob = clone;
    // The copy is put into the row before the stream is made, so row and stream share one blob and
    // what is written ends up in the record.
    accessor.SetBlob(column, blob);
    return std::make_unique<TKBlobStream>(field, blob, mode);
  }
  std::unique_ptr<TStream> stream = (type == ftMemo || type == ftFmtMemo)
                                        ? accessor.GetAsciiStream(column, isNull)
                                        : accessor.GetBinaryStream(column, isNull);
  // A null blob reads as empty, sparing callers a check for a missing stream.
  if (!stream) return std::make_unique<TMemoryStream>();
  return stream;
}

} // namespace kelvo
