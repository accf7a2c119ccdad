// kelvo-sql's output: result sets as an aligned table, TSV or CSV, and the
// counts of changed rows.
#pragma once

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
  explicit TSqlWriter(std::ostream& out) : out_(out) {}
  std::ostream& out_;
};

std::unique_ptr<TSqlWriter> MakeSqlWriter(TSqlFormat format, std::ostream& out);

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
// Characters (not bytes) of UTF-8 text, for aligning columns.
size_t DisplayWidth(std::string_view text);

} // namespace kelvo
