// A long run against the local server: many executions of one prepared
// statement, many dataset open/close cycles and many edits posted through
// TKQuery. Every so many steps it samples the process's resident set and the
// number of server statements the working attachment holds (MON$STATEMENTS),
// and at the end tells whether both stayed flat. Not a test: tools/soak runs
// it; bench/README.md keeps its figures.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "kelvo/component/KConnection.h"
#include "kelvo/component/KDataset.h"
#include "kelvo/dbc/KDbcIntfs.h"
#include "kelvo/platform/DbFields.h"
#include "kelvo/platform/DbParams.h"
#include "kelvo/platform/Exceptions.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo::soak {
namespace {

using bench::PositiveNumber;

struct TOptions {
  int Executions = 100000; // prepared executions
  int Cycles = 10000;      // dataset open/close cycles
  int Edits = 10000;       // edits posted through TKQuery
  int SampleEvery = 1000;
};

constexpr int TableRows = 100;

const char* const Usage =
    "usage: kelvo-soak [--executions N] [--cycles N] [--edits N] [--sample-every N]\n"
    "  --executions N    executions of one prepared statement (default 100000)\n"
    "  --cycles N        TKQuery open/close cycles (default 10000)\n"
    "  --edits N         edits posted through TKQuery (default 10000)\n"
    "  --sample-every N  steps between two samples (default 1000)\n"
    "Runs over the local server on 127.0.0.1; the SYSDBA password comes from\n"
    "KELVO_TEST_PASSWORD (tools/soak sets it).\n";

struct THelpRequested {};

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const auto value = [&]() -> const char* {
      if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value");
      return argv[++i];
    };
    if (option == "--executions")
      options.Executions = PositiveNumber(value(), option);
    else if (option == "--cycles")
      options.Cycles = PositiveNumber(value(), option);
    else if (option == "--edits")
      options.Edits = PositiveNumber(value(), option);
    else if (option == "--sample-every")
      options.SampleEvery = PositiveNumber(value(), option);
    else if (option == "--help")
      throw THelpRequested();
    else
      throw std::invalid_argument("unknown option " + option);
  }
  return options;
}

// The process's resident set in KiB.
long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Counts the statements of one attachment from a connection of its own,
// opened afresh for each sample: the server keeps one monitoring snapshot per
// transaction.
class TStatementCounter {
public:
  TStatementCounter(const TKTestDatabase& database, int64_t attachment)
      : database_(database), attachment_(attachment) {}

  int64_t Count() const {
    KPtr<IKConnection> monitor = database_.Connect();
    monitor->Open();
    const int64_t count =
        QueryInteger(*monitor, "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = " +
                                   std::to_string(attachment_));
    monitor->Close();
    return count;
  }

private:
  const TKTestDatabase& database_;
  int64_t attachment_;
};

int64_t AttachmentOf(IKConnection& connection) {
  return QueryInteger(connection, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
}

struct TSample {
  int Step = 0;
  long ResidentKiB = 0;
  int64_t Statements = 0;
};

// Flat: the highest value of the last quarter of the samples is no higher
// than the highest of the first quarter plus slack. Samples from the first
// quarter on, so warming up (caches, the allocator's first arenas) counts as
// the baseline rather than as growth.
template <class Value>
bool StaysFlat(const std::vector<TSample>& samples, Value TSample::*field, Value slack,
               Value& firstMax, Value& lastMax) {
  const size_t quarter = std::max<size_t>(1, samples.size() / 4);
  firstMax = lastMax = std::numeric_limits<Value>::min();
  for (size_t i = 0; i < quarter; ++i)
    firstMax = std::max(firstMax, samples[i].*field);
  for (size_t i = samples.size() - quarter; i < samples.size(); ++i)
    lastMax = std::max(lastMax, samples[i].*field);
  return lastMax <= firstMax + slack;
}

// Runs step 1..count, sampling every sampleEvery steps, and prints the verdict.
// Returns true when both measures stayed flat.
bool RunPhase(const char* title, int count, int sampleEvery, const TStatementCounter& counter,
              const std::function<void(int)>& step) {
  std::vector<TSample> samples;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= count; ++i) {
    step(i);
    if (i % sampleEvery == 0 || i == count) samples.push_back({i, ResidentKiB(), counter.Count()});
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // RSS slack: 1 MiB, below one leaked byte-sized object per step of any phase.
  long firstRss = 0, lastRss = 0;
  int64_t firstStatements = 0, lastStatements = 0;
  const bool rssFlat = StaysFlat(samples, &TSample::ResidentKiB, 1024L, firstRss, lastRss);
  const bool statementsFlat =
      StaysFlat(samples, &TSample::Statements, int64_t{0}, firstStatements, lastStatements);

  std::printf("\n%s: %d steps in %.1f s (%.0f per second), %zu samples\n", title, count, seconds,
              count / seconds, samples.size());
  std::printf("  %8s %12s %12s\n", "step", "RSS KiB", "statements");
  for (const TSample& sample : samples)
    std::printf("  %8d %12ld %12lld\n", sample.Step, sample.ResidentKiB,
                static_cast<long long>(sample.Statements));
  std::printf("  RSS: first quarter max %ld KiB, last quarter max %ld KiB: %s\n", firstRss, lastRss,
              rssFlat ? "flat" : "GROWS");
  std::printf("  MON$STATEMENTS: first quarter max %lld, last quarter max %lld: %s\n",
              static_cast<long long>(firstStatements), static_cast<long long>(lastStatements),
              statementsFlat ? "flat" : "GROWS");
  std::fflush(stdout);
  return rssFlat && statementsFlat;
}

std::unique_ptr<TKConnection> ConnectComponent(const TKTestDatabase& database) {
  auto connection = std::make_unique<TKConnection>(nullptr);
  connection->SetProtocol("firebird-2.0");
  connection->SetDatabase(database.DatabaseName());
  connection->SetUser("SYSDBA");
  connection->SetPassword(ServerPassword());
  connection->Connect();
  return connection;
}

int Run(const TOptions& options) {
  TKTestDatabase database(TKFbMode::Server);
  {
    KPtr<IKConnection> setup = database.Connect();
    setup->Open();
    ExecuteSql(*setup, "CREATE TABLE SOAK (ID INTEGER NOT NULL PRIMARY KEY, "
                       "NAME VARCHAR(30) NOT NULL, QTY INTEGER NOT NULL)");
    setup->Commit();
    for (int id = 1; id <= TableRows; ++id)
      ExecuteSql(*setup, "INSERT INTO SOAK VALUES (" + std::to_string(id) + ", 'row " +
                             std::to_string(id) + "', 0)");
    setup->Commit();
    setup->Close();
  }
  std::printf("kelvo-soak: %d prepared executions, %d dataset open/close cycles, %d edits "
              "through TKQuery; a sample every %d steps; table of %d rows over the server\n",
              options.Executions, options.Cycles, options.Edits, options.SampleEvery, TableRows);
  std::printf("Flat: the last quarter's highest sample is at most the first quarter's highest "
              "(RSS: plus 1 MiB).\n");

  bool flat = true;

  // (1) One prepared statement executed again and again, each result read and closed.
  {
    KPtr<IKConnection> connection = database.Connect();
    connection->SetAutoCommit(true);
    connection->Open();
    const TStatementCounter counter(database, AttachmentOf(*connection));
    KPtr<IKPreparedStatement> statement =
        connection->PrepareStatement("SELECT NAME, QTY FROM SOAK WHERE ID = ?");
    int64_t rowsRead = 0;
    flat &= RunPhase("Prepared executions", options.Executions, options.SampleEvery, counter,
                     [&](int step) {
                       statement->SetInt(1, step % TableRows + 1);
                       KPtr<IKResultSet> rows = statement->RunPreparedQuery();
                       while (rows->Next()) {
                         if (rows->GetString(1).empty()) throw Exception("empty name");
                         ++rowsRead;
                       }
                       rows->Close();
                     });
    if (rowsRead != options.Executions) throw Exception("a prepared execution missed its row");
    statement->Close();
    connection->Close();
  }

  // (2) A TKQuery opened, read to its end and closed again.
  {
    std::unique_ptr<TKConnection> connection = ConnectComponent(database);
    const TStatementCounter counter(database, AttachmentOf(*connection->DbcConnection()));
    TKQuery query(nullptr);
    query.SetConnection(connection.get());
    query.SetSQLText("select id, name, qty from soak where id between :low and :high");
    int64_t rowsRead = 0;
    int64_t rowsExpected = 0;
    flat &= RunPhase("Dataset open/close cycles", options.Cycles, options.SampleEvery, counter,
                     [&](int step) {
                       const int low = step % TableRows + 1;
                       const int high = std::min(TableRows, low + 9);
                       query.ParamByName("low")->SetAsInteger(low);
                       query.ParamByName("high")->SetAsInteger(high);
                       query.Open();
                       for (query.First(); !query.Eof(); query.Next())
                         ++rowsRead;
                       query.Close();
                       rowsExpected += high - low + 1;
                     });
    if (rowsRead != rowsExpected) throw Exception("a cycle read the wrong number of rows");
    connection->Disconnect();
  }

  // (3) Edits posted through one open TKQuery, each written at once.
  {
    std::unique_ptr<TKConnection> connection = ConnectComponent(database);
    const TStatementCounter counter(database, AttachmentOf(*connection->DbcConnection()));
    TKQuery query(nullptr);
    query.SetConnection(connection.get());
    query.SetSQLText("select id, name, qty from soak order by id");
    query.Open();
    flat &= RunPhase(
        "Edits through TKQuery", options.Edits, options.SampleEvery, counter, [&](int step) {
          query.SetRecNo(step % TableRows + 1);
          query.Edit();
          query.FieldByName("QTY")->SetAsInteger(query.FieldByName("QTY")->AsInteger() + 1);
          query.Post();
        });
    query.Close();
    const int64_t total = QueryInteger(*connection->DbcConnection(), "SELECT SUM(QTY) FROM SOAK");
    if (total != options.Edits)
      throw Exception("the table holds " + std::to_string(total) + " edits, not " +
                      std::to_string(options.Edits));
    connection->Disconnect();
  }

  std::printf("\n%s\n", flat ? "All flat." : "Something grows.");
  return flat ? 0 : 1;
}

} // namespace
} // namespace kelvo::soak

int main(int argc, char** argv) {
  using namespace kelvo::soak;
  try {
    return Run(ParseOptions(argc, argv));
  } catch (const THelpRequested&) {
    std::fputs(Usage, stdout);
    return 0;
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "kelvo-soak: %s\n%s", error.what(), Usage);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kelvo-soak: %s\n", error.what());
    return 1;
  }
}
