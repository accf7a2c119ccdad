// The limit on PostgreSQL: libpq driven by hand. Reading sends the query and
// takes the rows one at a time as the server sends them (single-row mode,
// as the driver's forward-only result does), each value parsed from its text
// in place; writing runs one prepared statement with text parameters.
#include <libpq-fe.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "BenchPaths.h"
#include "PgText.h"

namespace kelvo::bench {

namespace {

using TPgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

class TPgRawConnection {
public:
  explicit TPgRawConnection(const TBenchTarget& target) {
    const std::string port = std::to_string(target.Port);
    const char* keywords[] = {"host", "port", "dbname", "user", "password", "gssencmode", nullptr};
    const char* values[] = {target.HostName.c_str(),
                            port.c_str(),
                            target.DatabaseName.c_str(),
                            target.User.c_str(),
                            target.Password.c_str(),
                            "disable",
                            nullptr};
    connection_ = PQconnectdbParams(keywords, values, 0);
    if (connection_ == nullptr || PQstatus(connection_) != CONNECTION_OK) {
      const std::string why = connection_ ? PQerrorMessage(connection_) : "out of memory";
      PQfinish(connection_);
      throw std::runtime_error("libpq: " + why);
    }
  }
  TPgRawConnection(const TPgRawConnection&) = delete;
  TPgRawConnection& operator=(const TPgRawConnection&) = delete;
  ~TPgRawConnection() { PQfinish(connection_); }

  PGconn* get() const noexcept { return connection_; }

  // Raises the connection's error unless result has the status wanted.
  TPgResult Check(PGresult* result, ExecStatusType wanted, const char* what) const {
    TPgResult owned(result, &PQclear);
    if (!owned || PQresultStatus(owned.get()) != wanted)
      throw std::runtime_error(std::string("libpq: ") + what + ": " + PQerrorMessage(connection_));
    return owned;
  }
  void Run(const char* sql) const { Check(PQexec(connection_, sql), PGRES_COMMAND_OK, sql); }
  void Prepare(const char* name, const std::string& sql, int parameters) const {
    Check(PQprepare(connection_, name, sql.c_str(), parameters, nullptr), PGRES_COMMAND_OK,
          sql.c_str());
  }

private:
  PGconn* connection_ = nullptr;
};

std::string_view Value(const PGresult* row, int column) {
  return {PQgetvalue(row, 0, column), static_cast<size_t>(PQgetlength(row, 0, column))};
}

class TPgRawReader : public TBenchReader {
public:
  explicit TPgRawReader(const TBenchTarget& target) : connection_(target) {}

  TBenchSums ReadAll() override {
    TBenchSums sums;
    PGconn* connection = connection_.get();
    if (!PQsendQuery(connection, SelectAllRows) || !PQsetSingleRowMode(connection))
      throw std::runtime_error(std::string("libpq: ") + PQerrorMessage(connection));
    bool complete = false;
    while (PGresult* result = PQgetResult(connection)) {
      const TPgResult owned(result, &PQclear);
      const ExecStatusType status = PQresultStatus(result);
      if (status == PGRES_SINGLE_TUPLE) {
        const bool optionIsNull = PQgetisnull(result, 0, 5) != 0;
        sums.AddRow(static_cast<int32_t>(PgInteger(Value(result, 0))),
                    static_cast<size_t>(PQgetlength(result, 0, 1)), PgCents(Value(result, 2)),
                    PgDouble(Value(result, 3)), PgStampSeconds(Value(result, 4)), optionIsNull,
                    optionIsNull ? 0 : static_cast<int32_t>(PgInteger(Value(result, 5))));
      } else if (status == PGRES_TUPLES_OK) {
        complete = true;
      } else {
        throw std::runtime_error(std::string("libpq: ") + PQresultErrorMessage(result));
      }
    }
    if (!complete) throw std::runtime_error("libpq: the rows ended without the result's end");
    return sums;
  }

private:
  TPgRawConnection connection_;
};

// UPDATEs by key in auto-commit: one prepared statement, executed per row.
class TPgRawWriter : public TBenchWriter {
public:
  explicit TPgRawWriter(const TBenchTarget& target) : connection_(target) {
    connection_.Prepare("bench_update", "UPDATE BENCH SET NAME = $1 WHERE ID = $2", 2);
  }

  void WriteAll(int32_t count, const std::string& prefix) override {
    std::string name, key;
    for (int32_t id = 1; id <= count; ++id) {
      key = std::to_string(id);
      name = prefix + key;
      const char* values[] = {name.c_str(), key.c_str()};
      const TPgResult result = connection_.Check(
          PQexecPrepared(connection_.get(), "bench_update", 2, values, nullptr, nullptr, 0),
          PGRES_COMMAND_OK, "UPDATE");
      if (std::string_view(PQcmdTuples(result.get())) != "1")
        throw std::runtime_error("libpq: an UPDATE changed " +
                                 std::string(PQcmdTuples(result.get())) + " rows");
    }
  }

private:
  TPgRawConnection connection_;
};

// One prepared INSERT per row, text parameters, in one transaction.
class TPgRawInserter : public TBenchInserter {
public:
  explicit TPgRawInserter(const TBenchTarget& target) : connection_(target) {
    connection_.Prepare(
        "bench_insert",
        "INSERT INTO " + std::string(InsertTable) +
            " (ID, NAME, AMOUNT, RATIO, STAMP, OPT) VALUES ($1, $2, $3, $4, $5, $6)",
        6);
  }

  void InsertAll(int32_t count) override {
    connection_.Run("BEGIN");
    for (int32_t id = 1; id <= count; ++id) {
      MakeRow(id, row_);
      texts_.Set(row_);
      const char* values[6];
      for (int i = 0; i < 6; ++i)
        values[i] = texts_.Texts[i].c_str();
      if (row_.OptionIsNull) values[5] = nullptr;
      connection_.Check(
          PQexecPrepared(connection_.get(), "bench_insert", 6, values, nullptr, nullptr, 0),
          PGRES_COMMAND_OK, "INSERT");
    }
    connection_.Run("COMMIT");
  }

private:
  TPgRawConnection connection_;
  TBenchRow row_;
  TPgRowTexts texts_;
};

} // namespace

std::unique_ptr<TBenchReader> MakePgRawReader(const TBenchTarget& target) {
  return std::make_unique<TPgRawReader>(target);
}

std::unique_ptr<TBenchWriter> MakePgRawWriter(const TBenchTarget& target) {
  return std::make_unique<TPgRawWriter>(target);
}

std::unique_ptr<TBenchInserter> MakePgRawInserter(const TBenchTarget& target) {
  return std::make_unique<TPgRawInserter>(target);
}

} // namespace kelvo::bench
