// Reads and writes one table through the raw client API, our driver and two
// peer libraries, in one run, and prints how they compare. Figures are
// reported, never judged: see README.md for what each one means.
#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "BenchPaths.h"
#include "kelvo/dbc/KDbcIntfs.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"
#include "support/KPgTestDatabase.h"
#include "support/KTestBackend.h"

namespace kelvo::bench {
namespace {

struct TOptions {
  int32_t Rows = 1000000;
  int32_t Writes = 0; // 0: 10,000, or every row of a smaller table
  int Runs = 5;
  // Rows of each insert run, every path at each count.
  std::vector<int32_t> Inserts = {10000, 100000};
  TKBackend Backend = TKBackend::FirebirdEmbedded;
  // Names of the paths to run ("a", "e2"); all when empty.
  std::vector<std::string> Only;
};

const char* const Usage =
    "usage: kelvo-bench [--rows N] [--writes N] [--inserts N,...] [--runs N]\n"
    "                   [--server | --postgresql] [--only LETTERS]\n"
    "  --rows N      rows in the table (default 1000000)\n"
    "  --writes N    single-row UPDATEs per write run (default 10000, at most --rows)\n"
    "  --inserts N,...  rows of the insert runs, each path at each count (default 10000,100000)\n"
    "  --runs N      runs of each path; the best is reported (default 5)\n"
    "  --server      over the local server on 127.0.0.1 (password in KELVO_TEST_PASSWORD)\n"
    "                instead of an embedded database\n"
    "  --postgresql  on the PostgreSQL test server (KELVO_PG_HOST, KELVO_PG_PORT, KELVO_PG_USER,\n"
    "                KELVO_PG_PASSWORD; tools/bench --postgresql starts one): libpq by hand,\n"
    "                libpqxx and Qt's QPSQL instead of the Firebird client, Qt and SOCI\n"
    "  --only LETTERS  only these paths: a-f and e2 read, h read as text, g Quary (h, g and\n"
    "                e2 on Firebird only), s kelvo-sql, w-y update, i-k insert, m memory (for\n"
    "                profiling); \"ae2h\" is a, e2, h\n";

// Asked for the usage text.
struct THelpRequested {};

// "10000,100000" as numbers.
std::vector<int32_t> Counts(const std::string& text, const std::string& option) {
  std::vector<int32_t> counts;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    counts.push_back(PositiveNumber(text.substr(start, comma - start).c_str(), option));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return counts;
}

// "ae2h" as "a", "e2", "h": a letter and the digits after it name a path.
std::vector<std::string> PathNames(const std::string& text) {
  std::vector<std::string> names;
  for (const char c : text) {
    if (c >= '0' && c <= '9' && !names.empty())
      names.back() += c;
    else if (c >= 'a' && c <= 'z')
      names.emplace_back(1, c);
    else
      throw std::invalid_argument("--only takes path letters, not \"" + text + "\"");
  }
  return names;
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const auto value = [&]() -> const char* {
      if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value");
      return argv[++i];
    };
    if (option == "--rows")
      options.Rows = PositiveNumber(value(), "--rows");
    else if (option == "--writes")
      options.Writes = PositiveNumber(value(), "--writes");
    else if (option == "--runs")
      options.Runs = PositiveNumber(value(), "--runs");
    else if (option == "--server")
      options.Backend = TKBackend::FirebirdServer;
    else if (option == "--postgresql")
      options.Backend = TKBackend::PostgreSql;
    else if (option == "--inserts")
      options.Inserts = Counts(value(), "--inserts");
    else if (option == "--only")
      options.Only = PathNames(value());
    else if (option == "--help")
      throw THelpRequested();
    else
      throw std::invalid_argument("unknown option " + option);
  }
  if (options.Writes == 0) options.Writes = std::min(options.Rows, 10000);
  if (options.Writes > options.Rows) throw std::invalid_argument("--writes may not exceed --rows");
  return options;
}

using TClock = std::chrono::steady_clock;

double SecondsOf(const std::function<void()>& work) {
  // The steady clock does not jump when the system time is set. If work throws, the exception
  // passes through and no time is reported.
  const TClock::time_point start = TClock::now();
  work();
  return std::chrono::duration<double>(TClock::now() - start).count();
}

constexpr double NotRun = std::numeric_limits<double>::infinity();

using TReaderFactory = std::unique_ptr<TBenchReader> (*)(const TBenchTarget&);

struct TReadPath {
  const char* Key;
  const char* Name;
  TReaderFactory Make;
  std::unique_ptr<TBenchReader> Reader;
  double Best = NotRun;
};

// Path (h) and the C API loop it is measured against; both run under "h".
struct TTextPath {
  const char* Key; // nullptr for the C API loop
  const char* Name;
  std::unique_ptr<TBenchTextReader> (*Make)(const TBenchTarget&);
  std::unique_ptr<TBenchTextReader> Reader;
  double Best = NotRun;
};

struct TInsertPath {
  const char* Key;
  const char* Name;
  std::unique_ptr<TBenchInserter> (*Make)(const TBenchTarget&);
  std::vector<double> Best; // for each count of --inserts
};

struct TWritePath {
  char Letter; // also the first letter of the names it writes
  const char* Name;
  std::unique_ptr<TBenchWriter> (*Make)(const TBenchTarget&);
  double Best = std::numeric_limits<double>::infinity();
};

// Where the run reads and writes, for the figures' heading.
std::string Where(const TOptions& options) {
  switch (options.Backend) {
  case TKBackend::FirebirdEmbedded:
    return "embedded";
  case TKBackend::FirebirdServer:
    return "over 127.0.0.1";
  case TKBackend::PostgreSql:
    break;
  }
  return "PostgreSQL on 127.0.0.1";
}

class TBenchRun {
public:
  // connect: a new, closed connection to the benchmark's database.
  TBenchRun(const TOptions& options, const TBenchTarget& target,
            std::function<KPtr<IKConnection>()> connect)
      : options_(options), connect_(std::move(connect)), target_(target) {
    // Each list's first path is the one the others are measured against.
    const auto read = [this](const char* key, const char* name, TReaderFactory make) {
      reads_.push_back(TReadPath{key, name, make, nullptr, NotRun});
    };
    if (target.PostgreSql) {
      read("a", "raw libpq, single-row mode", MakePgRawReader);
      read("b", "Kelvo native result set", MakeNativeReader);
      read("c", "Kelvo cached result set", MakeCachedReader);
      read("d", "Qt QSqlQuery, forward-only", MakeQtReader);
      read("e", "libpqxx exec, as<T>()", MakePqxxReader);
      read("f", "Kelvo TKQuery, First...Eof, Fields", MakeQueryReader);
      inserts_[0] = {"k", "raw libpq, prepared", MakePgRawInserter, {}};
      writes_[0] = {'w', "raw libpq, prepared, auto-commit", MakePgRawWriter};
      return;
    }
    read("a", "raw C API, XSQLDA", MakeRawReader);
    read("b", "Kelvo native result set", MakeNativeReader);
    read("c", "Kelvo cached result set", MakeCachedReader);
    read("d", "Qt QSqlQuery, forward-only", MakeQtReader);
    read("e", "SOCI rowset<row>", MakeSociReader);
    read("e2", "SOCI into(vector), 1000 a fetch", MakeSociBulkReader);
    read("f", "Kelvo TKQuery, First...Eof, Fields", MakeQueryReader);
    // Path (h) and the C API loop it is measured against: Firebird only.
    texts_.push_back(
        TTextPath{nullptr, "raw C API, values to text", MakeRawTextReader, nullptr, NotRun});
    texts_.push_back(
        TTextPath{"h", "Kelvo TKQuery, Fields AsString", MakeQueryTextReader, nullptr, NotRun});
  }

  bool Selected(const std::string& key) const {
    return options_.Only.empty() ||
           std::find(options_.Only.begin(), options_.Only.end(), key) != options_.Only.end();
  }

  void MeasureMemory() {
    if (!Selected("m")) return;
    memory_ = MeasureCachedMemory(target_);
    if (memory_.Rows != options_.Rows)
      throw std::runtime_error("the cached set held " + std::to_string(memory_.Rows) + " rows");
  }

  // Every path reads once per run, in turn, so that whatever else the machine
  // does spreads over all of them.
  void MeasureReads() {
    const TBenchSums expected = ExpectedSums(options_.Rows);
    for (TReadPath& path : reads_)
      if (Selected(path.Key)) path.Reader = path.Make(target_);
    for (TTextPath& path : texts_)
      if (Selected("h")) path.Reader = path.Make(target_);
    std::unique_ptr<TBenchTexts> firstTexts;
    for (int run = 1; run <= options_.Runs; ++run) {
      for (TReadPath& path : reads_) {
        if (!path.Reader) continue;
        TBenchSums sums;
        const double seconds = SecondsOf([&] { sums = path.Reader->ReadAll(); });
        if (!(sums == expected))
          throw std::runtime_error(std::string(path.Name) + " read " + sums.ToString() +
                                   "; the table holds " + expected.ToString());
        path.Best = std::min(path.Best, seconds);
      }
      for (TTextPath& path : texts_) {
        if (!path.Reader) continue;
        TBenchTexts texts;
        const double seconds = SecondsOf([&] { texts = path.Reader->ReadAllTexts(); });
        // Every text read gives what the first did, and that has every row.
        if (!firstTexts) {
          if (texts.Rows != expected.Rows || texts.Bytes[1] != expected.NameBytes)
            throw std::runtime_error(std::string(path.Name) + " read " + texts.ToString() +
                                     "; the table holds " + expected.ToString());
          firstTexts = std::make_unique<TBenchTexts>(texts);
        } else if (!(texts == *firstTexts)) {
          throw std::runtime_error(std::string(path.Name) + " read " + texts.ToString() +
                                   "; the first text read gave " + firstTexts->ToString());
        }
        path.Best = std::min(path.Best, seconds);
      }
    }
    for (TReadPath& path : reads_)
      path.Reader.reset();
    for (TTextPath& path : texts_)
      path.Reader.reset();
  }

  // Each insert run starts from an empty table and a new connection, and the
  // server's totals of the table are checked after it.
  void MeasureInserts() {
    for (TInsertPath& path : inserts_)
      path.Best.assign(options_.Inserts.size(), NotRun);
    for (int run = 1; run <= options_.Runs; ++run)
      for (size_t i = 0; i < options_.Inserts.size(); ++i)
        for (TInsertPath& path : inserts_) {
          if (!Selected(path.Key)) continue;
          const int32_t count = options_.Inserts[i];
          {
            KPtr<IKConnection> connection = connect_();
            connection->Open();
            CreateInsertTable(*connection, target_.PostgreSql);
            connection->Close();
          }
          {
            std::unique_ptr<TBenchInserter> inserter = path.Make(target_);
            const double seconds = SecondsOf([&] { inserter->InsertAll(count); });
            path.Best[i] = std::min(path.Best[i], seconds);
          }
          CheckInserted(path, count);
        }
  }

  // Each write run connects afresh, so no transaction of an earlier run is
  // still open when its rows are changed again.
  void MeasureWrites() {
    for (int run = 1; run <= options_.Runs; ++run)
      for (TWritePath& path : writes_) {
        if (!Selected(std::string(1, path.Letter))) continue;
        {
          std::unique_ptr<TBenchWriter> writer = path.Make(target_);
          writer->Prepare(options_.Writes);
          const std::string prefix = WrittenPrefix(path.Letter, run);
          const double seconds = SecondsOf([&] { writer->WriteAll(options_.Writes, prefix); });
          path.Best = std::min(path.Best, seconds);
        }
        CheckWritten(path, run);
      }
  }

  // Path (s): kelvo-sql writing the table as a table and as CSV, taking
  // turns; the best time of each, with its first row and its peak memory.
  void MeasureShell() {
    if (!Selected("s")) return;
    for (int run = 1; run <= options_.Runs; ++run)
      for (TShellPath& path : shells_) {
        const TShellRun result = RunShell(target_, path.Format);
        if (result.Lines != options_.Rows + path.ExtraLines)
          throw std::runtime_error("kelvo-sql wrote " + std::to_string(result.Lines) + " lines");
        if (result.Seconds < path.Best.Seconds) path.Best = result;
      }
  }

  void Print() const {
    std::printf("\n%d rows, %s, best of %d run%s\n\n", options_.Rows, Where(options_).c_str(),
                options_.Runs, options_.Runs == 1 ? "" : "s");
    if (std::any_of(reads_.begin(), reads_.end(),
                    [](const TReadPath& path) { return path.Best != NotRun; }))
      std::printf("%-40s %12s %10s %10s\n", "read every row", "rows/s", "seconds", "vs (a)");
    for (const TReadPath& path : reads_)
      PrintLine(path.Key, path.Name, options_.Rows, path.Best, reads_.front().Best);
    if (!texts_.empty() && texts_.front().Best != NotRun) {
      std::printf("\n%-40s %12s %10s %10s\n", "read every row as text", "rows/s", "seconds",
                  "vs C API");
      for (const TTextPath& path : texts_)
        PrintLine(path.Key, path.Name, options_.Rows, path.Best, texts_.front().Best);
    }
    if (memory_.Rows > 0)
      std::printf("\n(c) holding %lld rows: %.1f bytes resident and %.1f bytes of heap per row; "
                  "the row buffer is %d bytes\n",
                  static_cast<long long>(memory_.Rows),
                  static_cast<double>(memory_.ResidentBytes) / static_cast<double>(memory_.Rows),
                  static_cast<double>(memory_.HeapBytes) / static_cast<double>(memory_.Rows),
                  memory_.RowBufferSize);
    if (std::any_of(writes_.begin(), writes_.end(),
                    [](const TWritePath& path) { return path.Best != NotRun; }))
      std::printf("\n%-40s %12s %10s %10s\n",
                  (std::to_string(options_.Writes) + " single-row UPDATEs").c_str(), "updates/s",
                  "seconds", "vs (w)");
    for (const TWritePath& path : writes_) {
      const std::string key(1, path.Letter);
      PrintLine(key.c_str(), path.Name, options_.Writes, path.Best, writes_.front().Best);
    }
    PrintInserts();
    PrintQuary();
    PrintShell();
  }

  // Path (g): the window's "Quary" to its first screen, on a table with a
  // text blob and on the same table without it, taking turns.
  void MeasureQuary() {
    if (!Selected("g") || target_.PostgreSql) return;
    for (int run = 1; run <= options_.Runs; ++run)
      for (const bool withBlob : {true, false}) {
        std::unique_ptr<TQuaryRun> quary = MakeQuaryRun(target_, withBlob);
        int32_t count = 0;
        const double seconds = SecondsOf([&] { count = quary->FirstScreen(QuaryScreenRows); });
        if (count != QuaryRows)
          throw std::runtime_error("Quary counted " + std::to_string(count) + " rows");
        double& best = withBlob ? quaryWithBlob_ : quaryWithoutBlob_;
        best = std::min(best, seconds);
      }
  }

  // Run creates the tables with this number of rows and MeasureQuary expects the same count back,
  // so both use this one constant. It does not follow --rows.
  static constexpr int32_t QuaryRows = 100000;
  static constexpr int QuaryScreenRows = 30;

private:
  // One path's figures: per second, its best time and that time over the raw
  // path's. A path that did not run prints nothing; a ratio needs both.
  static void PrintLine(const char* key, const char* name, int32_t count, double best, double raw) {
    if (best == NotRun) return;
    std::printf("%-40s %12.0f %10.3f ", Label(key, name).c_str(), count / best, best);
    PrintRatio(best, raw);
  }

  // "(key) name", or the name indented as far for a line without a key.
  static std::string Label(const char* key, const std::string& name) {
    std::string label = key ? "(" : "    ";
    if (key) label.append(key).append(") ");
    return label.append(name);
  }

  static void PrintRatio(double best, double raw) {
    if (raw == NotRun)
      std::printf("%10s\n", "-");
    else
      std::printf("%9.2fx\n", best / raw);
  }

  // Each path at each count, then how the time per row of (i) grows.
  void PrintInserts() const {
    if (std::none_of(inserts_.begin(), inserts_.end(), [](const TInsertPath& path) {
          return std::any_of(path.Best.begin(), path.Best.end(),
                             [](double best) { return best != NotRun; });
        }))
      return;
    std::printf("\n%-40s %12s %10s %10s\n", "inserts, one transaction", "us/row", "seconds",
                "vs (k)");
    for (size_t i = 0; i < options_.Inserts.size(); ++i)
      for (const TInsertPath& path : inserts_) {
        const double best = path.Best[i];
        if (best == NotRun) continue;
        const int32_t count = options_.Inserts[i];
        std::string name = path.Name;
        name.append(", ").append(std::to_string(count));
        std::printf("%-40s %12.2f %10.3f ", Label(path.Key, name).c_str(), best * 1e6 / count,
                    best);
        PrintRatio(best, inserts_.front().Best[i]);
      }
    const TInsertPath& query = inserts_.back();
    for (size_t i = 1; i < options_.Inserts.size(); ++i) {
      if (query.Best[0] == NotRun || query.Best[i] == NotRun) continue;
      const double perRow = query.Best[i] / options_.Inserts[i];
      const double firstPerRow = query.Best[0] / options_.Inserts[0];
      const std::string label = "    (" + std::string(query.Key) + ") per row at " +
                                std::to_string(options_.Inserts[i]) + " rows over at " +
                                std::to_string(options_.Inserts[0]);
      std::printf("%-40s %12s %10s %9.2fx\n", label.c_str(), "", "", perRow / firstPerRow);
    }
  }

  // The inserted table holds exactly the generator's rows, committed.
  void CheckInserted(const TInsertPath& path, int32_t count) const {
    KPtr<IKConnection> check = connect_();
    check->Open();
    const TBenchSums sums = InsertedSums(*check, target_.PostgreSql);
    check->Close();
    const TBenchSums expected = ExpectedSums(count);
    if (!(sums == expected))
      throw std::runtime_error(std::string(path.Name) + " inserted " + sums.ToString() +
                               "; it should have inserted " + expected.ToString());
  }

  // Every written row is there, committed, as a new connection sees it.
  void CheckWritten(const TWritePath& path, int run) const {
    KPtr<IKConnection> check = connect_();
    check->Open();
    const std::string prefix = WrittenPrefix(path.Letter, run);
    const int64_t written =
        target_.PostgreSql
            ? QueryNumber(*check, "SELECT COUNT(*) FROM BENCH WHERE NAME LIKE '" + prefix + "%'")
            : QueryInteger(*check,
                           "SELECT COUNT(*) FROM BENCH WHERE NAME STARTING WITH '" + prefix + "'");
    check->Close();
    if (written != options_.Writes)
      throw std::runtime_error(std::string(path.Name) + " wrote " + std::to_string(written) +
                               " rows of " + std::to_string(options_.Writes));
  }

  void PrintQuary() const {
    // Testing one of the two times is enough, because each run of MeasureQuary measures both
    // tables.
    if (quaryWithBlob_ == std::numeric_limits<double>::infinity()) return;
    std::printf("\n%-40s %12s %10s %10s\n",
                ("Quary, " + std::to_string(QuaryRows) + " rows, first screen").c_str(), "",
                "seconds", "vs plain");
    std::printf("(g) %-36s %12s %10.3f %9.2fx\n", "with a text BLOB column", "", quaryWithBlob_,
                quaryWithBlob_ / quaryWithoutBlob_);
    std::printf("    %-36s %12s %10.3f %9.2fx\n", "without it", "", quaryWithoutBlob_, 1.0);
  }

  void PrintShell() const {
    if (shells_.front().Best.Lines == 0) return;
    std::printf("\n%-40s %12s %10s %10s %10s\n", "kelvo-sql, every row as text", "first row s",
                "seconds", "peak MiB", "vs (a)");
    for (const TShellPath& path : shells_) {
      const double raw = reads_.front().Best;
      std::printf("(s) %-36s %12.3f %10.3f %10.1f ", path.Name, path.Best.FirstRowSeconds,
                  path.Best.Seconds, static_cast<double>(path.Best.PeakKilobytes) / 1024);
      if (raw == std::numeric_limits<double>::infinity())
        std::printf("%10s\n", "-");
      else
        std::printf("%9.2fx\n", path.Best.Seconds / raw);
    }
  }

  struct TShellPath {
    const char* Name;
    const char* Format;
    int64_t ExtraLines; // titles, rule and row count around the rows
    TShellRun Best{0, std::numeric_limits<double>::infinity(), 0, 0};
  };

  const TOptions& options_;
  std::function<KPtr<IKConnection>()> connect_;
  std::array<TShellPath, 2> shells_ = {
      {{"--format table", "table", 3}, {"--format csv", "csv", 1}}};
  double quaryWithBlob_ = std::numeric_limits<double>::infinity();
  double quaryWithoutBlob_ = std::numeric_limits<double>::infinity();
  TBenchTarget target_;
  TCachedMemory memory_;
  std::vector<TReadPath> reads_;
  std::vector<TTextPath> texts_;
  // The C API loop first: the others' ratios are over it.
  std::array<TInsertPath, 3> inserts_ = {{
      {"k", "raw C API, prepared", MakeRawInserter, {}},
      {"j", "Kelvo prepared statement", MakePreparedInserter, {}},
      {"i", "TKQuery cached, ApplyUpdates", MakeQueryInserter, {}},
  }};
  std::array<TWritePath, 3> writes_ = {{
      {'w', "raw C API, commit-retaining each", MakeRawWriter},
      {'x', "Kelvo cached set, immediate UpdateRow", MakeCachedWriter},
      {'y', "Kelvo TKQuery, Edit, field, Post", MakeQueryWriter},
  }};
};

// Creates and fills the table, then runs every path selected.
void Measure(const TOptions& options, const TBenchTarget& target,
             const std::function<KPtr<IKConnection>()>& connect) {
  TBenchRun run(options, target, connect);
  {
    KPtr<IKConnection> connection = connect();
    connection->Open();
    const double seconds =
        SecondsOf([&] { CreateBenchTable(*connection, options.Rows, target.PostgreSql); });
    if (run.Selected("g") && !target.PostgreSql)
      CreateQuaryTables(*connection, TBenchRun::QuaryRows);
    connection->Close();
    std::fprintf(stderr, "filled in %.1f s\n", seconds);
  }
  // First, so that memory freed by the other paths cannot hide the growth.
  run.MeasureMemory();
  run.MeasureReads();
  run.MeasureWrites();
  run.MeasureInserts();
  run.MeasureQuary();
  run.MeasureShell();
  run.Print();
}

int Run(int argc, char** argv) {
  const TOptions options = ParseOptions(argc, argv);
  std::fprintf(stderr, "creating a database with %d rows (%s)...\n", options.Rows,
               Where(options).c_str());
  TBenchTarget target;
  if (options.Backend == TKBackend::PostgreSql) {
    const TKPgTestDatabase database;
    target.PostgreSql = true;
    target.HostName = database.Server().Host;
    target.Port = database.Server().Port;
    target.DatabaseName = database.Name();
    target.User = database.Server().User;
    target.Password = database.Server().Password;
    target.Url = database.Url();
    Measure(options, target, [&] { return database.Connect(); });
    return 0;
  }
  const TKTestDatabase database(options.Backend == TKBackend::FirebirdServer ? TKFbMode::Server
                                                                             : TKFbMode::Embedded);
  target.DatabaseName = database.DatabaseName();
  if (options.Backend == TKBackend::FirebirdServer) target.Password = ServerPassword();
  target.Url = database.Url();
  Measure(options, target, [&] { return database.Connect(); });
  return 0;
}

} // namespace
} // namespace kelvo::bench

int main(int argc, char** argv) {
  kelvo::bench::StartShellSpawner();
  QCoreApplication application(argc, argv);
  try {
    return kelvo::bench::Run(argc, argv);
  } catch (const kelvo::bench::THelpRequested&) {
    std::fputs(kelvo::bench::Usage, stdout);
    return 0;
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "kelvo-bench: %s\n%s", e.what(), kelvo::bench::Usage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvo-bench: %s\n", e.what());
  }
  return 1;
}
