// The PostgreSQL client binding: the client library libpq loaded at run time,
// its table of entry points and one operation per entry point. Only the
// PostgreSQL driver includes this header: it brings in <libpq-fe.h>.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "kelvo/plain/KPlainDriver.h"
#include "kelvo/plain/KPlainLoader.h"

namespace kelvo {

// The candidate file names of the client library, in the order they are tried.
std::vector<std::string> PostgreSqlClientLibraryNames();

// The entry points every client from version 10 on exports, in the binding's
// order.
#define KELVO_PQ_ENTRY_POINTS(X)                                                                   \
  X(PQconnectdbParams)                                                                             \
  X(PQfinish)                                                                                      \
  X(PQstatus)                                                                                      \
  X(PQerrorMessage)                                                                                \
  X(PQparameterStatus)                                                                             \
  X(PQserverVersion)                                                                               \
  X(PQlibVersion)                                                                                  \
  X(PQtransactionStatus)                                                                           \
  X(PQsocket)                                                                                      \
  X(PQbackendPID)                                                                                  \
  X(PQsetNoticeProcessor)                                                                          \
  X(PQexec)                                                                                        \
  X(PQexecParams)                                                                                  \
  X(PQprepare)                                                                                     \
  X(PQdescribePrepared)                                                                            \
  X(PQsendQueryParams)                                                                             \
  X(PQsendQueryPrepared)                                                                           \
  X(PQsetSingleRowMode)                                                                            \
  X(PQgetResult)                                                                                   \
  X(PQconsumeInput)                                                                                \
  X(PQisBusy)                                                                                      \
  X(PQgetCancel)                                                                                   \
  X(PQcancel)                                                                                      \
  X(PQfreeCancel)                                                                                  \
  X(PQresultStatus)                                                                                \
  X(PQresultErrorField)                                                                            \
  X(PQresultErrorMessage)                                                                          \
  X(PQclear)                                                                                       \
  X(PQntuples)                                                                                     \
  X(PQnfields)                                                                                     \
  X(PQfname)                                                                                       \
  X(PQftype)                                                                                       \
  X(PQfmod)                                                                                        \
  X(PQgetvalue)                                                                                    \
  X(PQgetlength)                                                                                   \
  X(PQgetisnull)                                                                                   \
  X(PQcmdTuples)                                                                                   \
  X(PQnparams)                                                                                     \
  X(PQparamtype)                                                                                   \
  X(PQunescapeBytea)                                                                               \
  X(PQfreemem)                                                                                     \
  X(PQputCopyEnd)                                                                                  \
  X(PQgetCopyData)

// PQsetChunkedRowsMode came with the version 17 client, whose header this
// build need not have; its prototype is written out here.
using TKPQsetChunkedRowsMode = int (*)(PGconn* connection, int chunkSize);
// The result status of a chunk of rows in that mode (PGRES_TUPLES_CHUNK).
inline constexpr int PgResultTuplesChunk = 12;

// One loader's table of entry points; a slot the library lacks stays nullptr.
// Each slot has the type of the client header's prototype.
struct TKPostgreSqlEntryPoints {
#define KELVO_PQ_SLOT(name) decltype(&::name) name = nullptr;
  KELVO_PQ_ENTRY_POINTS(KELVO_PQ_SLOT)
#undef KELVO_PQ_SLOT
  TKPQsetChunkedRowsMode PQsetChunkedRowsMode = nullptr;
};

// A loader that fills the table of client entry points after loading.
class TKPostgreSqlLibraryLoader : public TKNativeLibraryLoader {
public:
  explicit TKPostgreSqlLibraryLoader(std::vector<std::string> candidateNames);

  bool BindEntryPoints() override;
  // Also empties the table, so nothing calls into a released library.
  void UnloadLibrary() override;

  const TKPostgreSqlEntryPoints& GetEntryPoints() const noexcept { return entryPoints_; }

private:
  TKPostgreSqlEntryPoints entryPoints_;
};

// Every operation passes its arguments to the client entry point of the same
// name (without its "PQ") and returns its result unchanged. An entry point
// that is not bound (library not loaded, or lacking it) is never called: the
// operation raises Exception instead.
class IKPostgreSqlPlainDriver : public virtual IKPlainDriver {
public:
  virtual PGconn* ConnectdbParams(const char* const* keywords, const char* const* values,
                                  int expandDbname) = 0;
  virtual void Finish(PGconn* connection) = 0;
  virtual ConnStatusType Status(const PGconn* connection) = 0;
  virtual char* ErrorMessage(const PGconn* connection) = 0;
  virtual const char* ParameterStatus(const PGconn* connection, const char* name) = 0;
  virtual int ServerVersion(const PGconn* connection) = 0;
  virtual int LibVersion() = 0;
  virtual PGTransactionStatusType TransactionStatus(const PGconn* connection) = 0;
  virtual int Socket(const PGconn* connection) = 0;
  virtual int BackendPID(const PGconn* connection) = 0;
  virtual PQnoticeProcessor SetNoticeProcessor(PGconn* connection, PQnoticeProcessor processor,
                                               void* argument) = 0;
  virtual PGresult* Exec(PGconn* connection, const char* command) = 0;
  virtual PGresult* ExecParams(PGconn* connection, const char* command, int paramCount,
                               const Oid* paramTypes, const char* const* paramValues,
                               const int* paramLengths, const int* paramFormats,
                               int resultFormat) = 0;
  virtual PGresult* Prepare(PGconn* connection, const char* statementName, const char* query,
                            int paramCount, const Oid* paramTypes) = 0;
  virtual PGresult* DescribePrepared(PGconn* connection, const char* statementName) = 0;
  virtual int SendQueryParams(PGconn* connection, const char* command, int paramCount,
                              const Oid* paramTypes, const char* const* paramValues,
                              const int* paramLengths, const int* paramFormats,
                              int resultFormat) = 0;
  virtual int SendQueryPrepared(PGconn* connection, const char* statementName, int paramCount,
                                const char* const* paramValues, const int* paramLengths,
                                const int* paramFormats, int resultFormat) = 0;
  virtual int SetSingleRowMode(PGconn* connection) = 0;
  virtual PGresult* GetResult(PGconn* connection) = 0;
  virtual int ConsumeInput(PGconn* connection) = 0;
  virtual int IsBusy(PGconn* connection) = 0;
  virtual PGcancel* GetCancel(PGconn* connection) = 0;
  virtual int Cancel(PGcancel* cancel, char* errorBuffer, int errorBufferSize) = 0;
  virtual void FreeCancel(PGcancel* cancel) = 0;
  virtual ExecStatusType ResultStatus(const PGresult* result) = 0;
  virtual char* ResultErrorField(const PGresult* result, int fieldCode) = 0;
  virtual char* ResultErrorMessage(const PGresult* result) = 0;
  virtual void Clear(PGresult* result) = 0;
  virtual int Ntuples(const PGresult* result) = 0;
  virtual int Nfields(const PGresult* result) = 0;
  virtual char* Fname(const PGresult* result, int column) = 0;
  virtual Oid Ftype(const PGresult* result, int column) = 0;
  virtual int Fmod(const PGresult* result, int column) = 0;
  virtual char* Getvalue(const PGresult* result, int row, int column) = 0;
  virtual int Getlength(const PGresult* result, int row, int column) = 0;
  virtual int Getisnull(const PGresult* result, int row, int column) = 0;
  virtual char* CmdTuples(PGresult* result) = 0;
  virtual int Nparams(const PGresult* result) = 0;
  virtual Oid Paramtype(const PGresult* result, int index) = 0;
  virtual unsigned char* UnescapeBytea(const unsigned char* text, size_t* length) = 0;
  virtual void Freemem(void* memory) = 0;
  virtual int PutCopyEnd(PGconn* connection, const char* errorMessage) = 0;
  virtual int GetCopyData(PGconn* connection, char** buffer, int async) = 0;

  // Chunked rows (client 17 and later); raises Exception when the loaded
  // client lacks it, which CanSetChunkedRowsMode tells first.
  virtual int SetChunkedRowsMode(PGconn* connection, int chunkSize) = 0;
  virtual bool CanSetChunkedRowsMode() const noexcept = 0;
};

// The binding of the protocol "postgresql" over one loader's table.
class TKPostgreSqlPlainDriver : public TKAbstractPlainDriver,
                                public virtual IKPostgreSqlPlainDriver {
public:
  // Binds through the process-wide loader of the client library.
  TKPostgreSqlPlainDriver() noexcept;
  explicit TKPostgreSqlPlainDriver(TKPostgreSqlLibraryLoader& loader) noexcept
      : TKAbstractPlainDriver(loader), loader_(loader) {}

  std::string GetProtocol() const override;
  std::string GetDescription() const override;

  PGconn* ConnectdbParams(const char* const* keywords, const char* const* values,
                          int expandDbname) override;
  void Finish(PGconn* connection) override;
  ConnStatusType Status(const PGconn* connection) override;
  char* ErrorMessage(const PGconn* connection) override;
  const char* ParameterStatus(const PGconn* connection, const char* name) override;
  int ServerVersion(const PGconn* connection) override;
  int LibVersion() override;
  PGTransactionStatusType TransactionStatus(const PGconn* connection) override;
  int Socket(const PGconn* connection) override;
  int BackendPID(const PGconn* connection) override;
  PQnoticeProcessor SetNoticeProcessor(PGconn* connection, PQnoticeProcessor processor,
                                       void* argument) override;
  PGresult* Exec(PGconn* connection, const char* command) override;
  PGresult* ExecParams(PGconn* connection, const char* command, int paramCount,
                       const Oid* paramTypes, const char* const* paramValues,
                       const int* paramLengths, const int* paramFormats, int resultFormat) override;
  PGresult* Prepare(PGconn* connection, const char* statementName, const char* query,
                    int paramCount, const Oid* paramTypes) override;
  PGresult* DescribePrepared(PGconn* connection, const char* statementName) override;
  int SendQueryParams(PGconn* connection, const char* command, int paramCount,
                      const Oid* paramTypes, const char* const* paramValues,
                      const int* paramLengths, const int* paramFormats, int resultFormat) override;
  int SendQueryPrepared(PGconn* connection, const char* statementName, int paramCount,
                        const char* const* paramValues, const int* paramLengths,
                        const int* paramFormats, int resultFormat) override;
  int SetSingleRowMode(PGconn* connection) override;
  PGresult* GetResult(PGconn* connection) override;
  int ConsumeInput(PGconn* connection) override;
  int IsBusy(PGconn* connection) override;
  PGcancel* GetCancel(PGconn* connection) override;
  int Cancel(PGcancel* cancel, char* errorBuffer, int errorBufferSize) override;
  void FreeCancel(PGcancel* cancel) override;
  ExecStatusType ResultStatus(const PGresult* result) override;
  char* ResultErrorField(const PGresult* result, int fieldCode) override;
  char* ResultErrorMessage(const PGresult* result) override;
  void Clear(PGresult* result) override;
  int Ntuples(const PGresult* result) override;
  int Nfields(const PGresult* result) override;
  char* Fname(const PGresult* result, int column) override;
  Oid Ftype(const PGresult* result, int column) override;
  int Fmod(const PGresult* result, int column) override;
  char* Getvalue(const PGresult* result, int row, int column) override;
  int Getlength(const PGresult* result, int row, int column) override;
  int Getisnull(const PGresult* result, int row, int column) override;
  char* CmdTuples(PGresult* result) override;
  int Nparams(const PGresult* result) override;
  Oid Paramtype(const PGresult* result, int index) override;
  unsigned char* UnescapeBytea(const unsigned char* text, size_t* length) override;
  void Freemem(void* memory) override;
  int PutCopyEnd(PGconn* connection, const char* errorMessage) override;
  int GetCopyData(PGconn* connection, char** buffer, int async) override;
  int SetChunkedRowsMode(PGconn* connection, int chunkSize) override;
  bool CanSetChunkedRowsMode() const noexcept override;

  TKPostgreSqlLibraryLoader& GetPostgreSqlLoader() const noexcept { return loader_; }

private:
  // The bound entry point of a slot; raises instead of handing out nullptr.
  template <class F> F Bound(F TKPostgreSqlEntryPoints::*slot, const char* name) const;

  TKPostgreSqlLibraryLoader& loader_;
};

} // namespace kelvo
