#include "BenchTable.h"

#include <cstdio>

#include "kelvo/dbc/KDbcIntfs.h"
#include "kelvo/platform/Format.h"
#include "support/KFbTestSql.h"

namespace kelvo::bench {

namespace {

// 2026-01-01 00:00:00, the first row's STAMP less one second.
constexpr int64_t StampBase = 1767225600;

int64_t AmountCents(int64_t id) { return id * 37 % 1000000; }
bool OptionIsNull(int64_t id) { return id % 10 == 0; }
int32_t Option(int64_t id) { return static_cast<int32_t>(id % 1000); }

} // namespace

const char* const SelectAllRows = "SELECT ID, NAME, AMOUNT, RATIO, STAMP, OPT FROM BENCH";

void CreateBenchTable(IKConnection& connection, int32_t rowCount) {
  ExecuteSql(connection, "CREATE TABLE BENCH (ID INTEGER NOT NULL PRIMARY KEY, "
                         "NAME VARCHAR(20), AMOUNT NUMERIC(9,2), RATIO DOUBLE PRECISION, "
                         "STAMP TIMESTAMP, OPT INTEGER)");
  connection.Commit();
  // The server makes the rows: a million single inserts from here would take
  // longer than every read path together. RATIO is a multiple of 1/8 so that
  // its total is exact in any reading order.
  ExecuteSql(connection,
             Format("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN "
                    "WHILE (I <= %d) DO BEGIN "
                    "INSERT INTO BENCH VALUES (:I, 'name ' || :I, MOD(:I * 37, 1000000) * 0.01, "
                    ":I * 0.125E0, DATEADD(:I SECOND TO TIMESTAMP '2026-01-01 00:00:00'), "
                    "CASE WHEN MOD(:I, 10) = 0 THEN NULL ELSE MOD(:I, 1000) END); "
                    "I = I + 1; END END",
                    rowCount));
  connection.Commit();
}

TBenchSums ExpectedSums(int32_t rowCount) {
  TBenchSums sums;
  for (int64_t id = 1; id <= rowCount; ++id)
    sums.AddRow(static_cast<int32_t>(id), 5 + std::to_string(id).size(), AmountCents(id),
                static_cast<double>(id) * 0.125, StampBase + id, OptionIsNull(id), Option(id));
  return sums;
}

std::string TBenchSums::ToString() const {
  char text[256];
  std::snprintf(text, sizeof text,
                "rows %lld, keys %lld, name bytes %lld, cents %lld, ratios %.3f, seconds %lld, "
                "options %lld, nulls %lld",
                static_cast<long long>(Rows), static_cast<long long>(Keys),
                static_cast<long long>(NameBytes), static_cast<long long>(AmountCents), Ratios,
                static_cast<long long>(StampSeconds), static_cast<long long>(Options),
                static_cast<long long>(NullOptions));
  return text;
}

std::string WrittenPrefix(char path, int run) {
  std::string prefix(1, path);
  prefix += std::to_string(run);
  prefix += '-';
  return prefix;
}

} // namespace kelvo::bench
