// The PostgreSQL driver's statements: plain SQL, and SQL with "?" or ":name"
// parameters, which the server prepares once (as "$1" ... "$n") and runs
// again for every execution of the same text. Rows come in one at a time (or
// in chunks where the client can), so a forward-only result never sits
// whole in memory; a scrollable or updatable one is cached.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/dbc/KDbcPostgreSql.h"
#include "kelvo/dbc/KDbcStatement.h"

namespace kelvo {

// Parameter values in the form the client sends them: text, except bytes for
// a bytea parameter, which go as binary.
class TKPgParameterValues {
public:
  // values[i] of declared type types[i] for a parameter of server type
  // serverTypes[i] (0: not known); NULL for a null value.
  void Bind(const TKVariantDynArray& values, const TKSQLTypeArray& types, int32_t count,
            const std::vector<Oid>& serverTypes);

  int Count() const noexcept { return static_cast<int>(values_.size()); }
  const char* const* Values() const noexcept { return values_.data(); }
  const int* Lengths() const noexcept { return lengths_.data(); }
  const int* Formats() const noexcept { return formats_.data(); }

private:
  std::vector<std::string> texts_;
  std::vector<const char*> values_;
  std::vector<int> lengths_;
  std::vector<int> formats_;
};

// The text of one parameter value; binary (bytes) when the server type is
// bytea and the value's bytes are to go as they are.
std::string PgParameterText(const TKVariant& value, TKSQLType type, Oid serverType, bool& binary);

// A statement the server keeps prepared under Name for Sql.
struct TKPgPreparedServerStatement {
  std::string Name;
  std::string Sql;
  std::vector<Oid> ParameterTypes;
};

// The parameters one execution sends.
struct TKPgParameterInput {
  const TKVariantDynArray& Values;
  const TKSQLTypeArray& Types;
  int32_t Count;
};

// What the driver's statements share: running SQL plain or prepared, with
// its rows, its count, or either.
template <class Base> class TKPostgreSqlStatementBase : public Base {
public:
  template <class... Args>
  explicit TKPostgreSqlStatementBase(const KPtr<IKPostgreSqlConnection>& connection,
                                     Args&&... args);
  ~TKPostgreSqlStatementBase() override;

  // Also frees the statement kept prepared on the server.
  void Close() override;
  // Seconds an execution, and each wait for more of its rows, may take
  // before the server is asked to cancel it; 0: no limit.
  void SetQueryTimeout(int32_t value) override;
  // Asks the server to cancel what the statement runs now, its execution or
  // the rows still coming in (which then fail with SQLSTATE 57014); one
  // that finds no execution under way stops the statement's next one before
  // it is sent (Close forgets it). Safe from another thread.
  void Cancel() override;

  const KPtr<IKPostgreSqlConnection>& GetPostgreSqlConnection() const noexcept {
    return PgConnection;
  }

protected:
  // What one execution gave: a result set, or the count of affected rows
  // (-1 when the command has none).
  struct TKOutcome {
    KPtr<IKResultSet> Rows;
    int32_t Count = -1;
  };

  // Runs sql: plain without input, else prepared with input's values. With
  // wantRows a command that gives rows gives a result set.
  TKOutcome Run(const std::string& sql, const TKPgParameterInput* input, bool wantRows);
  // The result set of sql; raises "Cannot retrieve Resultset data" when it
  // gives none.
  KPtr<IKResultSet> RunQuery(const std::string& sql, const TKPgParameterInput* input);
  int32_t RunUpdate(const std::string& sql, const TKPgParameterInput* input);
  bool RunExecute(const std::string& sql, const TKPgParameterInput* input);

  KPtr<IKPostgreSqlConnection> PgConnection;

private:
  TKOutcome RunOnce(const std::string& sql, const TKPgParameterInput* input, bool wantRows,
                    bool& reused);
  // The statement kept for sql, or a newly prepared one.
  const TKPgPreparedServerStatement& ObtainPrepared(const std::string& sql, bool& reused);
  void DropKept() noexcept;
  void ReportExecuted(const std::string& sql);

  std::optional<TKPgPreparedServerStatement> kept_;
  TKPgParameterValues parameters_;
  // Cancel was called since the last execution was sent.
  std::atomic<bool> cancelRequested_{false};
};

// A plain statement: SQL given with each execution, sent as it is.
class TKPostgreSqlStatement : public TKPostgreSqlStatementBase<TKAbstractStatement> {
public:
  TKPostgreSqlStatement(const KPtr<IKPostgreSqlConnection>& connection, const TStrings* info);

  // Not kept as the last result set.
  KPtr<IKResultSet> ExecuteQuery(const std::string& sql) override;
  int32_t ExecuteUpdate(const std::string& sql) override;
  bool Execute(const std::string& sql) override;
};

// A statement whose SQL, with "?" or ":name" markers, is fixed at creation;
// the parameters are bound from the stored values at every execution.
class TKPostgreSqlPreparedStatement
    : public TKPostgreSqlStatementBase<TKAbstractPreparedStatement> {
public:
  TKPostgreSqlPreparedStatement(const KPtr<IKPostgreSqlConnection>& connection,
                                const std::string& sql, const TStrings* info);

  // The SQL forms replace the statement's SQL, then run it prepared.
  KPtr<IKResultSet> ExecuteQuery(const std::string& sql) override;
  int32_t ExecuteUpdate(const std::string& sql) override;
  bool Execute(const std::string& sql) override;
  // Also kept as the last result set.
  KPtr<IKResultSet> RunPreparedQuery() override;
  int32_t RunPreparedUpdate() override;
  bool RunPrepared() override;

private:
  TKPgParameterInput Input() const { return {InputValues, InputTypes, InputCount}; }
};

} // namespace kelvo
