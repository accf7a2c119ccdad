// The ways of reading and writing the benchmark's table that are measured
// side by side. Each path connects when it is made, outside the clock, and
// disconnects when it is destroyed; a failure raises std::exception.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "BenchTable.h"

namespace kelvo::bench {

// Reads every row of SelectAllRows, each column as its natural type.
class TBenchReader {
public:
  virtual ~TBenchReader() = default;
  virtual TBenchSums ReadAll() = 0;
};

// Reads every row of SelectAllRows, each value as the text a grid shows.
class TBenchTextReader {
public:
  virtual ~TBenchTextReader() = default;
  virtual TBenchTexts ReadAllTexts() = 0;
};

// Inserts the generator's rows 1..count into the empty InsertTable in one
// transaction, and commits it.
class TBenchInserter {
public:
  virtual ~TBenchInserter() = default;
  virtual void InsertAll(int32_t count) = 0;
};

// Gives NAME of the rows with keys 1..count a new value: one UPDATE by key
// and one commit each.
class TBenchWriter {
public:
  virtual ~TBenchWriter() = default;
  // Whatever the path needs before the clock starts.
  virtual void Prepare(int32_t count) { (void)count; }
  // Writes prefix followed by the key into every row with a key in 1..count.
  virtual void WriteAll(int32_t count, const std::string& prefix) = 0;
};

// The client's C API driven by hand: one statement, an XSQLDA with a buffer
// per column, isc_dsql_fetch until the end.
std::unique_ptr<TBenchReader> MakeRawReader(const TBenchTarget& target);
// One prepared UPDATE executed with bound parameters, then a commit-retaining.
std::unique_ptr<TBenchWriter> MakeRawWriter(const TBenchTarget& target);
// The raw reader's loop turning every value into the text the query's fields
// show, with std::to_chars and integer arithmetic.
std::unique_ptr<TBenchTextReader> MakeRawTextReader(const TBenchTarget& target);
// One prepared INSERT executed with bound parameters for each row.
std::unique_ptr<TBenchInserter> MakeRawInserter(const TBenchTarget& target);

// libpq by hand: the query in single-row mode, every value parsed from its
// text in place.
std::unique_ptr<TBenchReader> MakePgRawReader(const TBenchTarget& target);
// One prepared UPDATE executed with text parameters, in auto-commit.
std::unique_ptr<TBenchWriter> MakePgRawWriter(const TBenchTarget& target);
// One prepared INSERT executed with text parameters for each row.
std::unique_ptr<TBenchInserter> MakePgRawInserter(const TBenchTarget& target);
// libpqxx: exec in a transaction, each field as<T>().
std::unique_ptr<TBenchReader> MakePqxxReader(const TBenchTarget& target);

// Our driver's forward-only, read-only result set.
std::unique_ptr<TBenchReader> MakeNativeReader(const TBenchTarget& target);
// Our cached (scrollable) result set, walked to the end.
std::unique_ptr<TBenchReader> MakeCachedReader(const TBenchTarget& target);
// Our prepared statement: one INSERT, the parameters set, RunPreparedUpdate
// for each row.
std::unique_ptr<TBenchInserter> MakePreparedInserter(const TBenchTarget& target);
// An updatable cached result set in immediate mode: one UpdateRow per row,
// posted by the driver's resolver, in auto-commit.
std::unique_ptr<TBenchWriter> MakeCachedWriter(const TBenchTarget& target);
// The query component over the same rows: Edit, set NAME, Post for each
// row, in auto-commit.
std::unique_ptr<TBenchWriter> MakeQueryWriter(const TBenchTarget& target);

// Qt's SQL module with its Firebird or PostgreSQL driver, QSqlQuery forward-only.
std::unique_ptr<TBenchReader> MakeQtReader(const TBenchTarget& target);
// SOCI's Firebird backend, rowset<row>.
std::unique_ptr<TBenchReader> MakeSociReader(const TBenchTarget& target);
// The same backend's bulk read: into(std::vector) of each column, 1,000 rows
// a fetch.
std::unique_ptr<TBenchReader> MakeSociBulkReader(const TBenchTarget& target);

// TKQuery, opened as the window opens it and walked First...Eof reading every
// field through Fields.
std::unique_ptr<TBenchReader> MakeQueryReader(const TBenchTarget& target);
// The same walk reading every field AsString.
std::unique_ptr<TBenchTextReader> MakeQueryTextReader(const TBenchTarget& target);
// TKQuery over the empty InsertTable with cached updates: Append, the
// fields set, Post for each row, then one ApplyUpdates and a commit.
std::unique_ptr<TBenchInserter> MakeQueryInserter(const TBenchTarget& target);

// The window's "Quary" over one table: open the query, count its rows as the
// grid does, and read the cells of the first screen.
class TQuaryRun {
public:
  virtual ~TQuaryRun() = default;
  // Returns the record count; raises when fewer than rows rows were shown.
  virtual int32_t FirstScreen(int rows) = 0;
};

// Two tables of rowCount rows for TQuaryRun, alike but for a text blob
// column in the first; commits.
void CreateQuaryTables(IKConnection& connection, int32_t rowCount);
std::unique_ptr<TQuaryRun> MakeQuaryRun(const TBenchTarget& target, bool withBlob);

// What holding every row in a cached result set costs.
struct TCachedMemory {
  int64_t Rows = 0;
  int64_t ResidentBytes = 0; // growth of the process's resident set
  int64_t HeapBytes = 0;     // growth of the heap in use
  int RowBufferSize = 0;     // bytes of one row buffer
};

// Walks a cached result set to the end and measures what it added.
TCachedMemory MeasureCachedMemory(const TBenchTarget& target);

// kelvo-sql writing every row of SelectAllRows in a format ("table",
// "csv"): when its first row came, when it ended, its lines and its peak
// resident memory.
struct TShellRun {
  double FirstRowSeconds = 0;
  double Seconds = 0;
  int64_t Lines = 0;
  long PeakKilobytes = 0;
};
TShellRun RunShell(const TBenchTarget& target, const std::string& format);
// Forks the process that starts kelvo-sql for RunShell; to be called first
// in main, while this process is small and has no threads.
void StartShellSpawner();

} // namespace kelvo::bench
