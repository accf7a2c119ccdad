#include "kelvo/cli/SqlOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kelvo/platform/SysUtils.h"

namespace kelvo {

namespace {

// Appends text to result with backslash, tab and line breaks written as
// escapes, so that a value stays on its line.
void AppendEscaped(std::string& result, std::string_view text) {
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
}

std::string Escaped(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  AppendEscaped(result, text);
  return result;
}

// Writes count blanks.
void Blanks(std::ostream& out, size_t count) {
  static const std::string blanks(64, ' ');
  for (; count > blanks.size(); count -= blanks.size())
    out << blanks;
  out.write(blanks.data(), static_cast<std::streamsize>(count));
}

// Lines of fields joined by a separator and ended by lineEnd, with a title line.
class TDelimitedWriter : public TSqlWriter {
public:
  TDelimitedWriter(std::ostream& out, const TSqlOutputOptions& options, char separator,
                   const char* lineEnd, std::string (*field)(const TSqlValue&))
      : TSqlWriter(out, options.NullText.value_or(std::string())), header_(options.Header),
        customNull_(options.NullText.has_value()), separator_(separator), lineEnd_(lineEnd),
        field_(field) {}

  void Begin(const std::vector<std::string>& titles, const std::vector<bool>&) override {
    if (!header_) return;
    for (size_t i = 0; i < titles.size(); ++i) {
      if (i > 0) out_ << separator_;
      out_ << field_(titles[i]);
    }
    out_ << lineEnd_;
  }
  void Row(const std::vector<TSqlValue>& values) override {
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_ << separator_;
      out_ << field_(values[i] || !customNull_ ? values[i] : TSqlValue(nullText_));
    }
    out_ << lineEnd_;
  }
  void End() override { out_.flush(); }

private:
  bool header_;
  bool customNull_;
  char separator_;
  const char* lineEnd_;
  std::string (*field_)(const TSqlValue&);
};

std::string RowCount(size_t rows) {
  std::string text = "(";
  text.append(std::to_string(rows)).append(rows == 1 ? " row)" : " rows)");
  return text;
}

// Measures the first page of rows, then writes every row at once.
class TTableWriter : public TSqlWriter {
public:
  TTableWriter(std::ostream& out, const TSqlOutputOptions& options)
      : TSqlWriter(out, options.NullText.value_or("<null>")), header_(options.Header),
        pageRows_(std::max<size_t>(options.PageRows, 1)) {}

  void Begin(const std::vector<std::string>& titles,
             const std::vector<bool>& rightAligned) override {
    titles_.clear();
    for (const std::string& title : titles)
      titles_.push_back(Escaped(title));
    rightAligned_ = rightAligned;
    page_.clear();
    widths_.clear();
    rows_ = 0;
  }
  void Row(const std::vector<TSqlValue>& values) override {
    // The cells of a written row are kept for the next one: no allocation
    // per row once the page is out.
    cells_.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      cells_[i].clear();
      AppendEscaped(cells_[i], Shown(values[i]));
    }
    ++rows_;
    if (widths_.empty() && !titles_.empty()) {
      page_.push_back(cells_);
      if (page_.size() >= pageRows_) WritePage();
      return;
    }
    Line(cells_);
  }
  void End() override {
    if (widths_.empty()) WritePage();
    if (header_) out_ << RowCount(rows_) << '\n';
    out_.flush();
  }

private:
  void WritePage() {
    widths_.clear();
    for (const std::string& title : titles_)
      widths_.push_back(std::max<size_t>(header_ ? DisplayWidth(title) : 0, 1));
    for (const auto& row : page_)
      for (size_t i = 0; i < row.size() && i < widths_.size(); ++i)
        widths_[i] = std::max(widths_[i], DisplayWidth(row[i]));
    if (header_) {
      Line(titles_);
      for (size_t i = 0; i < widths_.size(); ++i)
        out_ << (i > 0 ? "-+-" : "") << std::string(widths_[i], '-');
      out_ << '\n';
    }
    for (const auto& row : page_)
      Line(row);
    page_.clear();
    // Whoever reads the output sees the first page now.
    out_.flush();
  }

  // Titles are aligned like their column.
  void Line(const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size() && i < widths_.size(); ++i) {
      std::string_view cell = cells[i];
      size_t width = DisplayWidth(cell);
      const bool cut = width > widths_[i];
      if (cut) {
        cell = FirstCharacters(cell, widths_[i] - 1);
        width = widths_[i];
      }
      const size_t pad = widths_[i] - width;
      const bool right = i < rightAligned_.size() && rightAligned_[i];
      if (i > 0) out_ << " | ";
      if (right) Blanks(out_, pad);
      out_ << cell;
      if (cut) out_ << "\u2026";
      // No blanks after the last column.
      if (!right && i + 1 < cells.size()) Blanks(out_, pad);
    }
    out_ << '\n';
  }

  bool header_;
  size_t pageRows_;
  std::vector<std::string> titles_;
  std::vector<bool> rightAligned_;
  std::vector<std::vector<std::string>> page_;
  std::vector<std::string> cells_;
  std::vector<size_t> widths_; // empty until the first page is written
  size_t rows_ = 0;
};

// One line per column, "TITLE   value", and a blank line between rows.
class TListWriter : public TSqlWriter {
public:
  TListWriter(std::ostream& out, const TSqlOutputOptions& options)
      : TSqlWriter(out, options.NullText.value_or("<null>")), header_(options.Header) {}

  void Begin(const std::vector<std::string>& titles, const std::vector<bool>&) override {
    titles_.clear();
    // As wide as the longest name a server of today allows, or wider.
    width_ = 31;
    for (const std::string& title : titles) {
      titles_.push_back(Escaped(title));
      width_ = std::max(width_, DisplayWidth(titles_.back()));
    }
    rows_ = 0;
  }
  void Row(const std::vector<TSqlValue>& values) override {
    if (rows_++ > 0) out_ << '\n';
    for (size_t i = 0; i < values.size() && i < titles_.size(); ++i)
      out_ << titles_[i] << std::string(width_ + 1 - DisplayWidth(titles_[i]), ' ')
           << Escaped(Shown(values[i])) << '\n';
  }
  void End() override {
    if (header_) out_ << (rows_ > 0 ? "\n" : "") << RowCount(rows_) << '\n';
    out_.flush();
  }

private:
  bool header_;
  std::vector<std::string> titles_;
  size_t width_ = 0;
  size_t rows_ = 0;
};

} // namespace

void TSqlWriter::Count(int32_t rows) {
  out_ << rows << (rows == 1 ? " row affected\n" : " rows affected\n");
  out_.flush();
}

std::unique_ptr<TSqlWriter> MakeSqlWriter(const TSqlOutputOptions& options, std::ostream& out) {
  switch (options.Format) {
  case TSqlFormat::Tsv:
    return std::make_unique<TDelimitedWriter>(out, options, '\t', "\n", TsvField);
  case TSqlFormat::Csv:
    return std::make_unique<TDelimitedWriter>(out, options, ',', "\r\n", CsvField);
  case TSqlFormat::List:
    return std::make_unique<TListWriter>(out, options);
  case TSqlFormat::Table:
    break;
  }
  return std::make_unique<TTableWriter>(out, options);
}

std::string CsvField(const TSqlValue& value) {
  if (!value) return {};
  // Empty text skips this shortcut and comes out as "", while NULL has already returned an empty
  // field. A quote inside is doubled: a"b becomes "a""b".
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
  // The sign is dropped, so -1.25 gives 0.25, which is 216000000 units, 21600 seconds and thus
  // 06:00:00.
  const double fraction = std::fabs(value - std::trunc(value));
  // A fraction just below 1 could round up to a whole day and print 24:00:00; the limit holds it
  // at 23:59:59.9999.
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
  // The clamp bounds the decimals: scale 2 turns 1.5 into "1.50", and a negative scale prints
  // none.
  std::snprintf(text, sizeof text, "%.*Lf", static_cast<int>(std::clamp(scale, 0, 18)), value);
  return text;
}

std::string HexText(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += digits[byte >> 4];
    hex += digits[byte & 0x0F];
  }
  return hex;
}

size_t DisplayWidth(std::string_view text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter counts
  // once.
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string_view FirstCharacters(std::string_view text, size_t characters) {
  size_t end = 0;
  for (size_t seen = 0; end < text.size(); ++end) {
    if ((text[end] & 0xC0) == 0x80) continue;
    if (seen++ == characters) break;
  }
  return text.substr(0, end);
}

} // namespace kelvo
