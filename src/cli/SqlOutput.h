// kelvo-sql's output: result sets as a table, a list of columns per row, TSV
// or CSV, written as the rows arrive, and the counts of changed rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/cli/SqlOptions.h"
#include "kelvo/core/KVariant.h"

namespace kelvo {

using TSqlValue = std::optional<std::string>; // nullopt is NULL

struct TSqlOutputOptions {
  TSqlFormat Format = TSqlFormat::Table;
  // How NULL shows; by default "<null>" in a table or list, empty in TSV and CSV.
  std::optional<std::string> NullText;
  // Column titles (and the row count of tables and lists).
  bool Header = true;
  // The rows a table measures its columns on before it writes any.
  size_t PageRows = 100;
};

// Receives one result set after another.
class TSqlWriter {
public:
  virtual ~TSqlWriter() = default;
  // A result set begins; rightAligned marks the numeric columns.
  virtual void Begin(const std::vector<std::string>& titles,
                     const std::vector<bool>& rightAligned) = 0;
  virtual void Row(const std::vector<TSqlValue>& values) = 0;
  virtual void End() = 0;
  // The rows an INSERT, UPDATE or DELETE changed.
  void Count(int32_t rows);

protected:
  TSqlWriter(std::ostream& out, std::string nullText) : out_(out), nullText_(std::move(nullText)) {}
  const std::string& Shown(const TSqlValue& value) const { return value ? *value : nullText_; }

  std::ostream& out_;
  std::string nullText_;
};

// A table measures its columns on the first page of rows (and the titles),
// writes that page, then writes every later row at once in those widths,
// cutting a wider value to end in "…": what it holds stays flat however
// many rows come.
std::unique_ptr<TSqlWriter> MakeSqlWriter(const TSqlOutputOptions& options, std::ostream& out);

// A CSV field as RFC 4180 quotes it; NULL is an empty field and an empty
// text "" so that the two stay apart.
std::string CsvField(const TSqlValue& value);
// A TSV field: NULL is empty; backslash, tab, line feed and carriage return
// are written \\, \t, \n and \r so that every row stays one line.
std::string TsvField(const TSqlValue& value);
// A date-time (days since 1899-12-30) as "yyyy-mm-dd" (stDate), "hh:nn:ss"
// (stTime) or both (stTimestamp); a fraction of a second follows the seconds
// in 1/10,000 s, as exactly as the server keeps it, when it is not zero.
std::string FormatDateTime(double value, TKSQLType type);
// value with exactly scale decimals.
std::string FormatScaled(long double value, int32_t scale);
// Bytes as upper-case hexadecimal digits, two per byte.
std::string HexText(std::string_view bytes);
// Characters (not bytes) of UTF-8 text, for aligning columns.
size_t DisplayWidth(std::string_view text);
// The first characters of UTF-8 text, never cutting one in two.
std::string_view FirstCharacters(std::string_view text, size_t characters);

} // namespace kelvo
