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

#include "BenchOptions.h"
#include "BenchPaths.h"
#include "kelvo/dbc/KDbcIntfs.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo::bench {
namespace {

struct TOptions {
  int32_t Rows = 1000000;
  int32_t Writes = 0; // 0: 10,000, or every row of a smaller table
  int Runs = 5;
  TKFbMode Mode = TKFbMode::Embedded;
  // Letters of the paths to run; all when empty.
  std::string Only;
};

const char* const Usage =
    "usage: kelvo-bench [--rows N] [--writes N] [--runs N] [--server] [--only LETTERS]\n"
    "  --rows N      rows in the table (default 1000000)\n"
    "  --writes N    single-row UPDATEs per write run (default 10000, at most --rows)\n"
    "  --runs N      runs of each path; the best is reported (default 5)\n"
    "  --server      over the local server on 127.0.0.1 (password in KELVO_TEST_PASSWORD)\n"
    "                instead of an embedded database\n"
    "  --only LETTERS  only these paths: a-f read, g Quary, s kelvo-sql, w-y write,\n"
    "                m memory (for profiling)\n";

// Asked for the usage text.
struct THelpRequested {};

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
      options.Mode = TKFbMode::Server;
    else if (option == "--only")
      options.Only = value();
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
  const TClock::time_point start = TClock::now();
  work();
  return std::chrono::duration<double>(TClock::now() - start).count();
}

struct TReadPath {
  char Letter;
  const char* Name;
  std::unique_ptr<TBenchReader> (*Make)(const TBenchTarget&);
  std::unique_ptr<TBenchReader> Reader;
  double Best = std::numeric_limits<double>::infinity();
};

struct TWritePath {
  char Letter; // also the first letter of the names it writes
  const char* Name;
  std::unique_ptr<TBenchWriter> (*Make)(const TBenchTarget&);
  double Best = std::numeric_limits<double>::infinity();
};

class TBenchRun {
public:
  TBenchRun(const TOptions& options, const TKTestDatabase& database)
      : options_(options), database_(database) {
    target_.DatabaseName = database.DatabaseName();
    if (options.Mode == TKFbMode::Server) target_.Password = ServerPassword();
    target_.Url = database.Url();
  }

  bool Selected(char letter) const {
    return options_.Only.empty() || options_.Only.find(letter) != std::string::npos;
  }

  void MeasureMemory() {
    if (!Selected('m')) return;
    memory_ = MeasureCachedMemory(target_);
    if (memory_.Rows != options_.Rows)
      throw std::runtime_error("the cached set held " + std::to_string(memory_.Rows) + " rows");
  }

  // Every path reads once per run, in turn, so that whatever else the machine
  // does spreads over all of them.
  void MeasureReads() {
    const TBenchSums expected = ExpectedSums(options_.Rows);
    for (TReadPath& path : reads_)
      if (Selected(path.Letter)) path.Reader = path.Make(target_);
    for (int run = 1; run <= options_.Runs; ++run)
      for (TReadPath& path : reads_) {
        if (!path.Reader) continue;
        TBenchSums sums;
        const double seconds = SecondsOf([&] { sums = path.Reader->ReadAll(); });
        if (!(sums == expected))
          throw std::runtime_error(std::string(path.Name) + " read " + sums.ToString() +
                                   "; the table holds " + expected.ToString());
        path.Best = std::min(path.Best, seconds);
      }
    for (TReadPath& path : reads_)
      path.Reader.reset();
  }

  // Each write run connects afresh, so no transaction of an earlier run is
  // still open when its rows are changed again.
  void MeasureWrites() {
    for (int run = 1; run <= options_.Runs; ++run)
      for (TWritePath& path : writes_) {
        if (!Selected(path.Letter)) continue;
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
    if (!Selected('s')) return;
    for (int run = 1; run <= options_.Runs; ++run)
      for (TShellPath& path : shells_) {
        const TShellRun result = RunShell(target_, path.Format);
        if (result.Lines != options_.Rows + path.ExtraLines)
          throw std::runtime_error("kelvo-sql wrote " + std::to_string(result.Lines) + " lines");
        if (result.Seconds < path.Best.Seconds) path.Best = result;
      }
  }

  void Print() const {
    std::printf("\n%d rows, %s, best of %d run%s\n\n", options_.Rows,
                options_.Mode == TKFbMode::Server ? "over 127.0.0.1" : "embedded", options_.Runs,
                options_.Runs == 1 ? "" : "s");
    std::printf("%-40s %12s %10s %10s\n", "read every row", "rows/s", "seconds", "vs (a)");
    for (const TReadPath& path : reads_)
      PrintLine(path.Letter, path.Name, options_.Rows, path.Best, reads_.front().Best);
    if (memory_.Rows > 0)
      std::printf("\n(c) holding %lld rows: %.1f bytes resident and %.1f bytes of heap per row; "
                  "the row buffer is %d bytes\n",
                  static_cast<long long>(memory_.Rows),
                  static_cast<double>(memory_.ResidentBytes) / memory_.Rows,
                  static_cast<double>(memory_.HeapBytes) / memory_.Rows, memory_.RowBufferSize);
    std::printf("\n%-40s %12s %10s %10s\n",
                (std::to_string(options_.Writes) + " single-row UPDATEs").c_str(), "updates/s",
                "seconds", "vs (w)");
    for (const TWritePath& path : writes_)
      PrintLine(path.Letter, path.Name, options_.Writes, path.Best, writes_.front().Best);
    PrintQuary();
    PrintShell();
  }

  // Path (g): the window's "Quary" to its first screen, on a table with a
  // text blob and on the same table without it, taking turns.
  void MeasureQuary() {
    if (!Selected('g')) return;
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

  static constexpr int32_t QuaryRows = 100000;
  static constexpr int QuaryScreenRows = 30;

private:
  // One path's figures: per second, its best time and that time over the raw
  // path's. A path that did not run prints nothing; a ratio needs both.
  static void PrintLine(char letter, const char* name, int32_t count, double best, double raw) {
    constexpr double NotRun = std::numeric_limits<double>::infinity();
    if (best == NotRun) return;
    std::printf("(%c) %-36s %12.0f %10.3f ", letter, name, count / best, best);
    if (raw == NotRun)
      std::printf("%10s\n", "-");
    else
      std::printf("%9.2fx\n", best / raw);
  }

  // Every written row is there, committed, as a new connection sees it.
  void CheckWritten(const TWritePath& path, int run) const {
    KPtr<IKConnection> check = database_.Connect();
    check->Open();
    const int64_t written =
        QueryInteger(*check, "SELECT COUNT(*) FROM BENCH WHERE NAME STARTING WITH '" +
                                 WrittenPrefix(path.Letter, run) + "'");
    check->Close();
    if (written != options_.Writes)
      throw std::runtime_error(std::string(path.Name) + " wrote " + std::to_string(written) +
                               " rows of " + std::to_string(options_.Writes));
  }

  void PrintQuary() const {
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
  const TKTestDatabase& database_;
  std::array<TShellPath, 2> shells_ = {
      {{"--format table", "table", 3}, {"--format csv", "csv", 1}}};
  double quaryWithBlob_ = std::numeric_limits<double>::infinity();
  double quaryWithoutBlob_ = std::numeric_limits<double>::infinity();
  TBenchTarget target_;
  TCachedMemory memory_;
  std::array<TReadPath, 6> reads_ = {{
      {'a', "raw C API, XSQLDA", MakeRawReader, nullptr},
      {'b', "Kelvo native result set", MakeNativeReader, nullptr},
      {'c', "Kelvo cached result set", MakeCachedReader, nullptr},
      {'d', "Qt QSqlQuery, forward-only", MakeQtReader, nullptr},
      {'e', "SOCI rowset<row>", MakeSociReader, nullptr},
      {'f', "Kelvo TKQuery, First...Eof, Fields", MakeQueryReader, nullptr},
  }};
  std::array<TWritePath, 3> writes_ = {{
      {'w', "raw C API, commit-retaining each", MakeRawWriter},
      {'x', "Kelvo cached set, immediate UpdateRow", MakeCachedWriter},
      {'y', "Kelvo TKQuery, Edit, field, Post", MakeQueryWriter},
  }};
};

int Run(int argc, char** argv) {
  const TOptions options = ParseOptions(argc, argv);
  std::fprintf(stderr, "creating a database with %d rows (%s)...\n", options.Rows,
               options.Mode == TKFbMode::Server ? "over 127.0.0.1" : "embedded");
  TKTestDatabase database(options.Mode);
  {
    KPtr<IKConnection> connection = database.Connect();
    connection->Open();
    const double seconds = SecondsOf([&] { CreateBenchTable(*connection, options.Rows); });
    if (options.Only.empty() || options.Only.find('g') != std::string::npos)
      CreateQuaryTables(*connection, TBenchRun::QuaryRows);
    connection->Close();
    std::fprintf(stderr, "filled in %.1f s\n", seconds);
  }
  TBenchRun run(options, database);
  // First, so that memory freed by the other paths cannot hide the growth.
  run.MeasureMemory();
  run.MeasureReads();
  run.MeasureWrites();
  run.MeasureQuary();
  run.MeasureShell();
  run.Print();
  return 0;
}

} // namespace
} // namespace kelvo::bench

int main(int argc, char** argv) {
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
