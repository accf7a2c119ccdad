#include "BenchTable.h"

#include <charconv>
#include <cstdio>

#include "kelvo/dbc/KDbcIntfs.h"
#include "kelvo/platform/Format.h"
#include "support/KFbTestSql.h"
#include "support/KTestBackend.h"

namespace kelvo::bench {

namespace {

// 2026-01-01 00:00:00, the first row's STAMP less one second.
constexpr int64_t StampBase = 1767225600;

int64_t AmountCents(int64_t id) {
  return id * 37 % 1000000;
}
bool OptionIsNull(int64_t id) {
  return id % 10 == 0;
}
int32_t Option(int64_t id) {
  return static_cast<int32_t>(id % 1000);
}

} // namespace

// The readers take these columns by position, so a change of order or number has to be followed in
// each of them.
const char* const SelectAllRows = "SELECT ID, NAME, AMOUNT, RATIO, STAMP, OPT FROM BENCH";

void CreateBenchTable(IKConnection& connection, int32_t rowCount, bool postgreSql) {
  if (postgreSql) {
    connection.SetAutoCommit(true);
    ExecuteStatement(connection, "CREATE TABLE BENCH (ID INTEGER NOT NULL PRIMARY KEY, "
                                 "NAME VARCHAR(20), AMOUNT NUMERIC(9,2), RATIO DOUBLE PRECISION, "
                                 "STAMP TIMESTAMP, OPT INTEGER)");
    ExecuteStatement(
        connection, Format("INSERT INTO BENCH SELECT I, 'name ' || I, MOD(I * 37, 1000000) * 0.01, "
                           "I * 0.125, TIMESTAMP '2026-01-01 00:00:00' + I * INTERVAL '1 second', "
                           "CASE WHEN MOD(I, 10) = 0 THEN NULL ELSE MOD(I, 1000) END "
                           "FROM generate_series(1, %d) AS I",
                           rowCount));
    // Hint bits and the visibility map set now, so that no read path pays for them.
    ExecuteStatement(connection, "VACUUM (FREEZE, ANALYZE) BENCH");
    return;
  }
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
  TBenchRow row;
  for (int32_t id = 1; id <= rowCount; ++id) {
    MakeRow(id, row);
    sums.AddRow(row.Id, row.Name.size(), row.AmountCents, row.Ratio, row.StampSeconds,
                row.OptionIsNull, row.Option);
  }
  return sums;
}

void MakeRow(int32_t id, TBenchRow& row) {
  row.Id = id;
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, id).ptr;
  row.Name.assign("name ").append(digits, static_cast<size_t>(end - digits));
  row.AmountCents = AmountCents(id);
  row.Ratio = static_cast<double>(id) * 0.125;
  row.StampSeconds = StampBase + id;
  row.OptionIsNull = OptionIsNull(id);
  row.Option = row.OptionIsNull ? 0 : Option(id);
}

const char* const InsertTable = "BENCH_INSERT";

void CreateInsertTable(IKConnection& connection, bool postgreSql) {
  if (postgreSql) {
    connection.SetAutoCommit(true);
    ExecuteStatement(connection, "DROP TABLE IF EXISTS " + std::string(InsertTable));
    ExecuteStatement(connection,
                     "CREATE TABLE " + std::string(InsertTable) +
                         " (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), "
                         "AMOUNT NUMERIC(9,2), RATIO DOUBLE PRECISION, STAMP TIMESTAMP, "
                         "OPT INTEGER)");
    return;
  }
  if (QueryInteger(connection, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '" +
                                   std::string(InsertTable) + "'") > 0) {
    ExecuteSql(connection, "DROP TABLE " + std::string(InsertTable));
    connection.Commit();
  }
  ExecuteSql(connection, "CREATE TABLE " + std::string(InsertTable) +
                             " (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), "
                             "AMOUNT NUMERIC(9,2), RATIO DOUBLE PRECISION, STAMP TIMESTAMP, "
                             "OPT INTEGER)");
  connection.Commit();
}

TBenchSums InsertedSums(IKConnection& connection, bool postgreSql) {
  const auto total = [&](const std::string& expression) {
    const std::string sql =
        "SELECT COALESCE(" + expression + ", 0) FROM " + std::string(InsertTable);
    return postgreSql ? QueryNumber(connection, sql) : QueryInteger(connection, sql);
  };
  TBenchSums sums;
  sums.Rows = total("COUNT(*)");
  sums.Keys = total("SUM(ID)");
  sums.NameBytes = total("SUM(OCTET_LENGTH(NAME))");
  sums.AmountCents = total("CAST(SUM(AMOUNT) * 100 AS BIGINT)");
  // RATIO holds multiples of 1/8: eight times their total is an exact integer.
  sums.Ratios = static_cast<double>(total("CAST(SUM(RATIO) * 8 AS BIGINT)")) / 8;
  sums.StampSeconds =
      total(postgreSql ? "CAST(SUM(EXTRACT(EPOCH FROM STAMP)) AS BIGINT)"
                       : "SUM(DATEDIFF(SECOND FROM TIMESTAMP '1970-01-01 00:00:00' TO STAMP))");
  sums.Options = total("SUM(OPT)");
  sums.NullOptions = total("COUNT(*) - COUNT(OPT)");
  return sums;
}

void TBenchTexts::AddRow(const std::string_view (&texts)[Columns]) {
  if (Rows == 0)
    for (const std::string_view text : texts)
      FirstRow.append(text).append(1, '|');
  if (Rows % SampleEvery == 0) {
    // FNV-1a over the row's texts, each ended by a byte no text holds.
    uint64_t hash = 14695981039346656037u;
    for (const std::string_view text : texts) {
      for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
      hash = (hash ^ 0xFFu) * 1099511628211u;
    }
    Digest += hash;
  }
  for (int i = 0; i < Columns; ++i)
    Bytes[i] += static_cast<int64_t>(texts[i].size());
  ++Rows;
}

std::string TBenchTexts::ToString() const {
  std::string text = "rows " + std::to_string(Rows) + ", text bytes";
  for (const int64_t bytes : Bytes)
    text += ' ' + std::to_string(bytes);
  char digest[32];
  std::snprintf(digest, sizeof digest, ", digest %016llx", static_cast<unsigned long long>(Digest));
  return text + digest + ", first row " + FirstRow;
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
  // Path 'w' in run 1 gives "w1-". The dash ends the run number, so a search for names starting
  // with "w1-" does not also find those of run 10, "w10-".
  prefix += std::to_string(run);
  prefix += '-';
  return prefix;
}

} // namespace kelvo::bench
