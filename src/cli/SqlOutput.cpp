#include "kelvo/cli/SqlOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kelvo/platform/SysUtils.h"

namespace kelvo {

namespace {

std::string Escaped(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '\\':
      result += "\\\\";
      break;
    case '\t':
      result += "\\t";
      break;
    case '\n':
      result += "\\n";
      break;
    case '\r':
      result += "\\r";
      break;
    default:
      result += c;
    }
  }
  return result;
}

// Lines of fields joined by a separator and ended by lineEnd, with a title line.
class TDelimitedWriter : public TSqlWriter {
public:
  TDelimitedWriter(std::ostream& out, char separator, const char* lineEnd,
                   std::string (*field)(const TSqlValue&))
      : TSqlWriter(out), separator_(separator), lineEnd_(lineEnd), field_(field) {}

  void Begin(const std::vector<std::string>& titles, const std::vector<bool>&) override {
    std::vector<TSqlValue> values(titles.begin(), titles.end());
    Row(values);
  }
  void Row(const std::vector<TSqlValue>& values) override {
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_ << separator_;
      out_ << field_(values[i]);
    }
    out_ << lineEnd_;
  }
  void End() override { out_.flush(); }

private:
  char separator_;
  const char* lineEnd_;
  std::string (*field_)(const TSqlValue&);
};

// Keeps the rows until the end, then writes them in columns as wide as
// their widest value.
class TTableWriter : public TSqlWriter {
public:
  explicit TTableWriter(std::ostream& out) : TSqlWriter(out) {}

  void Begin(const std::vector<std::string>& titles,
             const std::vector<bool>& rightAligned) override {
    titles_.clear();
    for (const std::string& title : titles)
      titles_.push_back(Escaped(title));
    rightAligned_ = rightAligned;
    rows_.clear();
  }
  void Row(const std::vector<TSqlValue>& values) override {
    std::vector<std::string> cells;
    for (const TSqlValue& value : values)
      cells.push_back(value ? Escaped(*value) : "<null>");
    rows_.push_back(std::move(cells));
  }
  void End() override {
    std::vector<size_t> widths;
    for (const std::string& title : titles_)
      widths.push_back(DisplayWidth(title));
    for (const auto& row : rows_)
      for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
        widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    Line(titles_, widths);
    for (size_t i = 0; i < widths.size(); ++i)
      out_ << (i > 0 ? "-+-" : "") << std::string(widths[i], '-');
    out_ << '\n';
    for (const auto& row : rows_)
      Line(row, widths);
    out_ << '(' << rows_.size() << (rows_.size() == 1 ? " row)\n" : " rows)\n");
    out_.flush();
    rows_.clear();
  }

private:
  // Titles are aligned like their column.
  void Line(const std::vector<std::string>& cells, const std::vector<size_t>& widths) {
    for (size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
      const std::string pad(widths[i] - DisplayWidth(cells[i]), ' ');
      const bool right = i < rightAligned_.size() && rightAligned_[i];
      if (i > 0) out_ << " | ";
      // No blanks after the last column.
      if (right)
        out_ << pad << cells[i];
      else
        out_ << cells[i] << (i + 1 < cells.size() ? pad : "");
    }
    out_ << '\n';
  }

  std::vector<std::string> titles_;
  std::vector<bool> rightAligned_;
  std::vector<std::vector<std::string>> rows_;
};

} // namespace

void TSqlWriter::Count(int32_t rows) {
  out_ << rows << (rows == 1 ? " row affected\n" : " rows affected\n");
  out_.flush();
}

std::unique_ptr<TSqlWriter> MakeSqlWriter(TSqlFormat format, std::ostream& out) {
  switch (format) {
  case TSqlFormat::Tsv:
    return std::make_unique<TDelimitedWriter>(out, '\t', "\n", TsvField);
  case TSqlFormat::Csv:
    return std::make_unique<TDelimitedWriter>(out, ',', "\r\n", CsvField);
  case TSqlFormat::Table:
    break;
  }
  return std::make_unique<TTableWriter>(out);
}

std::string CsvField(const TSqlValue& value) {
  if (!value) return {};
  if (!value->empty() && value->find_first_of(",\"\r\n") == std::string::npos) return *value;
  std::string quoted = "\"";
  for (char c : *value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string TsvField(const TSqlValue& value) {
  return value ? Escaped(*value) : std::string();
}

std::string FormatDateTime(double value, TKSQLType type) {
  char text[64] = {};
  std::string result;
  if (type != stTime) {
    int year = 0, month = 0, day = 0;
    DecodeDate(value, year, month, day);
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    result = text;
  }
  if (type == stDate) return result;
  // Before 1899-12-30 the day counts down but the time of day still counts up.
  constexpr long long unitsPerDay = 24LL * 60 * 60 * 10000;
  const double fraction = std::fabs(value - std::trunc(value));
  const long long units = std::min(std::llround(fraction * unitsPerDay), unitsPerDay - 1);
  const long long seconds = units / 10000;
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  if (!result.empty()) result += ' ';
  result += text;
  if (const long long rest = units % 10000; rest != 0) {
    std::snprintf(text, sizeof text, ".%04lld", rest);
    result += text;
  }
  return result;
}

std::string FormatScaled(long double value, int32_t scale) {
  char text[128] = {};
  std::snprintf(text, sizeof text, "%.*Lf", static_cast<int>(std::clamp(scale, 0, 18)), value);
  return text;
}

size_t DisplayWidth(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

} // namespace kelvo
