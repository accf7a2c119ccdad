#include "kelvo/plain/KPlainPostgreSqlDriver.h"

#include <dlfcn.h>

#include <utility>

#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

std::vector<std::string> PostgreSqlClientLibraryNames() {
  // The soname first; the bare name exists only with the development files.
  return {"libpq.so.5", "libpq.so"};
}

namespace {

// Created at start-up, loaded on first use, unloaded when destroyed at exit.
TKPostgreSqlLibraryLoader postgreSqlLoader(PostgreSqlClientLibraryNames());

} // namespace

TKPostgreSqlLibraryLoader::TKPostgreSqlLibraryLoader(std::vector<std::string> candidateNames)
    : TKNativeLibraryLoader(std::move(candidateNames)) {}

bool TKPostgreSqlLibraryLoader::BindEntryPoints() {
  const auto lock = Lock();
  const bool loaded = TKNativeLibraryLoader::BindEntryPoints();
  // The client and the TLS libraries it brings keep thread-local data and
  // exit handlers; unmapped while the process runs they would dangle. The
  // library stays mapped after an unload (the table is emptied all the same).
  if (void* pinned = dlopen(GetLoadedName().c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
    dlclose(pinned);
  TKPostgreSqlEntryPoints table;
#define KELVO_BIND_SLOT(name)                                                                      \
  table.name = reinterpret_cast<decltype(table.name)>(GetEntryPoint(#name));
  KELVO_PQ_ENTRY_POINTS(KELVO_BIND_SLOT)
  KELVO_BIND_SLOT(PQsetChunkedRowsMode)
#undef KELVO_BIND_SLOT
  entryPoints_ = table;
  return loaded;
}

void TKPostgreSqlLibraryLoader::UnloadLibrary() {
  const auto lock = Lock();
  entryPoints_ = TKPostgreSqlEntryPoints{};
  TKNativeLibraryLoader::UnloadLibrary();
}

TKPostgreSqlPlainDriver::TKPostgreSqlPlainDriver() noexcept
    : TKPostgreSqlPlainDriver(postgreSqlLoader) {}

std::string TKPostgreSqlPlainDriver::GetProtocol() const {
  return "postgresql";
}

std::string TKPostgreSqlPlainDriver::GetDescription() const {
  return "Native Plain Driver for PostgreSQL";
}

template <class F>
F TKPostgreSqlPlainDriver::Bound(F TKPostgreSqlEntryPoints::*slot, const char* name) const {
  F entryPoint = loader_.GetEntryPoints().*slot;
  if (!entryPoint) throw Exception(Format("%s: %s", MsgUnsupportedOperation, name));
  return entryPoint;
}

#define KELVO_BOUND(name) Bound(&TKPostgreSqlEntryPoints::name, #name)

PGconn* TKPostgreSqlPlainDriver::ConnectdbParams(const char* const* keywords,
                                                 const char* const* values, int expandDbname) {
  return KELVO_BOUND(PQconnectdbParams)(keywords, values, expandDbname);
}

void TKPostgreSqlPlainDriver::Finish(PGconn* connection) {
  KELVO_BOUND(PQfinish)(connection);
}

ConnStatusType TKPostgreSqlPlainDriver::Status(const PGconn* connection) {
  return KELVO_BOUND(PQstatus)(connection);
}

char* TKPostgreSqlPlainDriver::ErrorMessage(const PGconn* connection) {
  return KELVO_BOUND(PQerrorMessage)(connection);
}

const char* TKPostgreSqlPlainDriver::ParameterStatus(const PGconn* connection, const char* name) {
  return KELVO_BOUND(PQparameterStatus)(connection, name);
}

int TKPostgreSqlPlainDriver::ServerVersion(const PGconn* connection) {
  return KELVO_BOUND(PQserverVersion)(connection);
}

int TKPostgreSqlPlainDriver::LibVersion() {
  return KELVO_BOUND(PQlibVersion)();
}

PGTransactionStatusType TKPostgreSqlPlainDriver::TransactionStatus(const PGconn* connection) {
  return KELVO_BOUND(PQtransactionStatus)(connection);
}

int TKPostgreSqlPlainDriver::Socket(const PGconn* connection) {
  return KELVO_BOUND(PQsocket)(connection);
}

int TKPostgreSqlPlainDriver::BackendPID(const PGconn* connection) {
  return KELVO_BOUND(PQbackendPID)(connection);
}

PQnoticeProcessor TKPostgreSqlPlainDriver::SetNoticeProcessor(PGconn* connection,
                                                              PQnoticeProcessor processor,
                                                              void* argument) {
  return KELVO_BOUND(PQsetNoticeProcessor)(connection, processor, argument);
}

PGresult* TKPostgreSqlPlainDriver::Exec(PGconn* connection, const char* command) {
  return KELVO_BOUND(PQexec)(connection, command);
}

PGresult* TKPostgreSqlPlainDriver::ExecParams(PGconn* connection, const char* command,
                                              int paramCount, const Oid* paramTypes,
                                              const char* const* paramValues,
                                              const int* paramLengths, const int* paramFormats,
                                              int resultFormat) {
  return KELVO_BOUND(PQexecParams)(connection, command, paramCount, paramTypes, paramValues,
                                   paramLengths, paramFormats, resultFormat);
}

PGresult* TKPostgreSqlPlainDriver::Prepare(PGconn* connection, const char* statementName,
                                           const char* query, int paramCount,
                                           const Oid* paramTypes) {
  return KELVO_BOUND(PQprepare)(connection, statementName, query, paramCount, paramTypes);
}

PGresult* TKPostgreSqlPlainDriver::DescribePrepared(PGconn* connection, const char* statementName) {
  return KELVO_BOUND(PQdescribePrepared)(connection, statementName);
}

int TKPostgreSqlPlainDriver::SendQueryParams(PGconn* connection, const char* command,
                                             int paramCount, const Oid* paramTypes,
                                             const char* const* paramValues,
                                             const int* paramLengths, const int* paramFormats,
                                             int resultFormat) {
  return KELVO_BOUND(PQsendQueryParams)(connection, command, paramCount, paramTypes, paramValues,
                                        paramLengths, paramFormats, resultFormat);
}

int TKPostgreSqlPlainDriver::SendQueryPrepared(PGconn* connection, const char* statementName,
                                               int paramCount, const char* const* paramValues,
                                               const int* paramLengths, const int* paramFormats,
                                               int resultFormat) {
  return KELVO_BOUND(PQsendQueryPrepared)(connection, statementName, paramCount, paramValues,
                                          paramLengths, paramFormats, resultFormat);
}

int TKPostgreSqlPlainDriver::SetSingleRowMode(PGconn* connection) {
  return KELVO_BOUND(PQsetSingleRowMode)(connection);
}

PGresult* TKPostgreSqlPlainDriver::GetResult(PGconn* connection) {
  return KELVO_BOUND(PQgetResult)(connection);
}

int TKPostgreSqlPlainDriver::ConsumeInput(PGconn* connection) {
  return KELVO_BOUND(PQconsumeInput)(connection);
}

int TKPostgreSqlPlainDriver::IsBusy(PGconn* connection) {
  return KELVO_BOUND(PQisBusy)(connection);
}

PGcancel* TKPostgreSqlPlainDriver::GetCancel(PGconn* connection) {
  return KELVO_BOUND(PQgetCancel)(connection);
}

int TKPostgreSqlPlainDriver::Cancel(PGcancel* cancel, char* errorBuffer, int errorBufferSize) {
  return KELVO_BOUND(PQcancel)(cancel, errorBuffer, errorBufferSize);
}

void TKPostgreSqlPlainDriver::FreeCancel(PGcancel* cancel) {
  KELVO_BOUND(PQfreeCancel)(cancel);
}

ExecStatusType TKPostgreSqlPlainDriver::ResultStatus(const PGresult* result) {
  return KELVO_BOUND(PQresultStatus)(result);
}

char* TKPostgreSqlPlainDriver::ResultErrorField(const PGresult* result, int fieldCode) {
  return KELVO_BOUND(PQresultErrorField)(result, fieldCode);
}

char* TKPostgreSqlPlainDriver::ResultErrorMessage(const PGresult* result) {
  return KELVO_BOUND(PQresultErrorMessage)(result);
}

void TKPostgreSqlPlainDriver::Clear(PGresult* result) {
  KELVO_BOUND(PQclear)(result);
}

int TKPostgreSqlPlainDriver::Ntuples(const PGresult* result) {
  return KELVO_BOUND(PQntuples)(result);
}

int TKPostgreSqlPlainDriver::Nfields(const PGresult* result) {
  return KELVO_BOUND(PQnfields)(result);
}

char* TKPostgreSqlPlainDriver::Fname(const PGresult* result, int column) {
  return KELVO_BOUND(PQfname)(result, column);
}

Oid TKPostgreSqlPlainDriver::Ftype(const PGresult* result, int column) {
  return KELVO_BOUND(PQftype)(result, column);
}

int TKPostgreSqlPlainDriver::Fmod(const PGresult* result, int column) {
  return KELVO_BOUND(PQfmod)(result, column);
}

char* TKPostgreSqlPlainDriver::Getvalue(const PGresult* result, int row, int column) {
  return KELVO_BOUND(PQgetvalue)(result, row, column);
}

int TKPostgreSqlPlainDriver::Getlength(const PGresult* result, int row, int column) {
  return KELVO_BOUND(PQgetlength)(result, row, column);
}

int TKPostgreSqlPlainDriver::Getisnull(const PGresult* result, int row, int column) {
  return KELVO_BOUND(PQgetisnull)(result, row, column);
}

char* TKPostgreSqlPlainDriver::CmdTuples(PGresult* result) {
  return KELVO_BOUND(PQcmdTuples)(result);
}

int TKPostgreSqlPlainDriver::Nparams(const PGresult* result) {
  return KELVO_BOUND(PQnparams)(result);
}

Oid TKPostgreSqlPlainDriver::Paramtype(const PGresult* result, int index) {
  return KELVO_BOUND(PQparamtype)(result, index);
}

unsigned char* TKPostgreSqlPlainDriver::UnescapeBytea(const unsigned char* text, size_t* length) {
  return KELVO_BOUND(PQunescapeBytea)(text, length);
}

void TKPostgreSqlPlainDriver::Freemem(void* memory) {
  KELVO_BOUND(PQfreemem)(memory);
}

int TKPostgreSqlPlainDriver::PutCopyEnd(PGconn* connection, const char* errorMessage) {
  return KELVO_BOUND(PQputCopyEnd)(connection, errorMessage);
}

int TKPostgreSqlPlainDriver::GetCopyData(PGconn* connection, char** buffer, int async) {
  return KELVO_BOUND(PQgetCopyData)(connection, buffer, async);
}

int TKPostgreSqlPlainDriver::SetChunkedRowsMode(PGconn* connection, int chunkSize) {
  return KELVO_BOUND(PQsetChunkedRowsMode)(connection, chunkSize);
}

bool TKPostgreSqlPlainDriver::CanSetChunkedRowsMode() const noexcept {
  return loader_.GetEntryPoints().PQsetChunkedRowsMode != nullptr;
}

#undef KELVO_BOUND

} // namespace kelvo
