// Our driver: its forward-only result set, its cached result set and the
// cached set's write-back.
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "BenchPaths.h"
#include "kelvo/dbc/KDbcCachedResultSet.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/dbc/KDbcIntfs.h"

namespace kelvo::bench {

namespace {

// Days from the TDateTime day zero (1899-12-30) to 1970-01-01.
constexpr double UnixEpochDay = 25569.0;

KPtr<IKConnection> Open(const TBenchTarget& target) {
  // The connection is opened here, in the constructors that call this, so connecting stays out of
  // the timed calls.
  KPtr<IKConnection> connection = DriverManager()->GetConnection(target.Url);
  connection->Open();
  return connection;
}

// For destructors, which have no one to hand a failure to.
template <class T> void CloseQuietly(const KPtr<T>& closable) noexcept {
  // A writer destroyed before or during a failed Prepare may still have no statement or result
  // set, so an empty pointer is simply passed over.
  if (!closable) return;
  try {
    closable->Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvo-bench: closing failed: %s\n", e.what());
  }
}

// Hands the statement back through the last parameter because the caller has to keep it and close
// it itself, after the result set. The cursor kind and the access are set before ExecuteQuery,
// which creates the result set from them.
KPtr<IKResultSet> Query(IKConnection& connection, TKCursorKind kind, TKCursorAccess access,
                        const std::string& sql, KPtr<IKStatement>& statement) {
  statement = connection.CreateStatement();
  statement->SetResultSetType(kind);
  statement->SetResultSetConcurrency(access);
  return statement->ExecuteQuery(sql);
}

// Serves two of the measured paths: the cursor kind is the only difference between them, so their
// times compare the two result sets over the same loop. Each ReadAll makes its own statement on
// the one connection and can be repeated.
class TKelvoReader : public TBenchReader {
public:
  TKelvoReader(const TBenchTarget& target, TKCursorKind kind)
      : connection_(Open(target)), kind_(kind) {}
  ~TKelvoReader() override { CloseQuietly(connection_); }

  TBenchSums ReadAll() override {
    TBenchSums sums;
    KPtr<IKStatement> statement;
    KPtr<IKResultSet> rows = Query(*connection_, kind_, caReadOnly, SelectAllRows, statement);
    while (rows->Next()) {
      const int32_t id = rows->GetInt(1);
      const std::string name = rows->GetString(2);
      // The double may lie just beside the decimal value, so the cents are rounded, not cut: 1.15
      // * 100 comes out slightly below 115 and llround brings it back to 115.
      const double amount = rows->GetDouble(3);
      const double ratio = rows->GetDouble(4);
      // The timestamp comes as days with a fraction. For the first row that is 46023 days and one
      // second; less 25569 it is 20454 days and one second, and times 86400 it rounds to
      // 1767225601.
      const double stamp = rows->GetTimestamp(5);
      // OPT has to be the last column read, because WasNull below tells about the most recent
      // getter.
      const int32_t option = rows->GetInt(6);
      sums.AddRow(id, name.size(), std::llround(amount * 100), ratio,
                  std::llround((stamp - UnixEpochDay) * 86400), rows->WasNull(), option);
    }
    rows->Close();
    statement->Close();
    return sums;
  }

private:
  KPtr<IKConnection> connection_;
  TKCursorKind kind_;
};

class TCachedWriter : public TBenchWriter {
public:
  explicit TCachedWriter(const TBenchTarget& target) : connection_(Open(target)) {
    // With auto-commit on, WriteAll needs no commit of its own: each posted row is its own
    // transaction, as in the other write paths.
    connection_->SetAutoCommit(true);
  }
  ~TCachedWriter() override {
    // Closed from the inside out: the result set depends on the statement, and the statement on
    // the connection. Each close catches its own failure, so the next one still runs.
    CloseQuietly(rows_);
    CloseQuietly(statement_);
    CloseQuietly(connection_);
  }

  // The rows are read before the clock: what is measured is the write-back.
  void Prepare(int32_t count) override {
    rows_ =
        Query(*connection_, ckScrollable, caUpdatable,
              std::string(SelectAllRows) + " WHERE ID <= " + std::to_string(count) + " ORDER BY ID",
              statement_);
    if (!rows_->MoveToRow(count) || rows_->GetInt(1) != count)
      throw std::runtime_error("the cached writer did not find its rows");
  }

  void WriteAll(int32_t count, const std::string& prefix) override {
    for (int32_t id = 1; id <= count; ++id) {
      // The key serves as the row number here, which holds because Prepare ordered the rows by ID
      // and checked the last one.
      rows_->MoveToRow(id);
      rows_->UpdateString(2, prefix + std::to_string(id));
      rows_->UpdateRow();
    }
  }

private:
  KPtr<IKConnection> connection_;
  KPtr<IKStatement> statement_;
  KPtr<IKResultSet> rows_;
};

class TPreparedInserter : public TBenchInserter {
public:
  explicit TPreparedInserter(const TBenchTarget& target) : connection_(Open(target)) {
    connection_->SetAutoCommit(false);
    statement_ = connection_->PrepareStatement(
        "INSERT INTO " + std::string(InsertTable) +
        " (ID, NAME, AMOUNT, RATIO, STAMP, OPT) VALUES (?, ?, ?, ?, ?, ?)");
  }
  ~TPreparedInserter() override {
    CloseQuietly(statement_);
    CloseQuietly(connection_);
  }

  void InsertAll(int32_t count) override {
    for (int32_t id = 1; id <= count; ++id) {
      MakeRow(id, row_);
      statement_->SetInt(1, row_.Id);
      statement_->SetString(2, row_.Name);
      statement_->SetBigDecimal(3, static_cast<long double>(row_.AmountCents) / 100);
      statement_->SetDouble(4, row_.Ratio);
      statement_->SetTimestamp(5, UnixEpochDay + static_cast<double>(row_.StampSeconds) / 86400);
      if (row_.OptionIsNull)
        statement_->SetNull(6, stInteger);
      else
        statement_->SetInt(6, row_.Option);
      statement_->RunPreparedUpdate();
    }
    connection_->Commit();
  }

private:
  KPtr<IKConnection> connection_;
  KPtr<IKPreparedStatement> statement_;
  TBenchRow row_;
};

int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  // The first two figures in statm are the total and the resident size, both in pages. 1000
  // resident pages of 4096 bytes make 4096000 bytes.
  if (!(statm >> size >> resident)) throw std::runtime_error("cannot read /proc/self/statm");
  return resident * sysconf(_SC_PAGESIZE);
}

int64_t HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  // uordblks covers the blocks in use in malloc's arenas and hblkhd those that were mapped singly
  // because of their size. Without the second, large buffers would be missing from the growth.
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

} // namespace

std::unique_ptr<TBenchReader> MakeNativeReader(const TBenchTarget& target) {
  return std::make_unique<TKelvoReader>(target, ckForwardOnly);
}

std::unique_ptr<TBenchReader> MakeCachedReader(const TBenchTarget& target) {
  return std::make_unique<TKelvoReader>(target, ckScrollable);
}

std::unique_ptr<TBenchWriter> MakeCachedWriter(const TBenchTarget& target) {
  return std::make_unique<TCachedWriter>(target);
}

std::unique_ptr<TBenchInserter> MakePreparedInserter(const TBenchTarget& target) {
  return std::make_unique<TPreparedInserter>(target);
}

TCachedMemory MeasureCachedMemory(const TBenchTarget& target) {
  KPtr<IKConnection> connection = Open(target);
  KPtr<IKStatement> statement;
  KPtr<IKResultSet> rows = Query(*connection, ckScrollable, caReadOnly, SelectAllRows, statement);
  auto* cached = dynamic_cast<TKAbstractCachedResultSet*>(rows.get());
  if (cached == nullptr) throw std::runtime_error("a scrollable query did not give a cached set");

  TCachedMemory memory;
  malloc_trim(0);
  const int64_t resident = ResidentBytes();
  const int64_t heap = HeapBytes();
  while (rows->Next())
    ++memory.Rows;
  memory.ResidentBytes = ResidentBytes() - resident;
  memory.HeapBytes = HeapBytes() - heap;
  memory.RowBufferSize = cached->RowBufferSize();

  rows->Close();
  statement->Close();
  connection->Close();
  return memory;
}

} // namespace kelvo::bench
