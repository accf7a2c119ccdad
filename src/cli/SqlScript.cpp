#include "kelvo/cli/SqlScript.h"

namespace kelvo {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The statement without blanks at its ends; empty when it holds only blanks
// and comments (the server would refuse it).
std::string Finish(std::string_view text, bool hasCode) {
  if (!hasCode) return {};
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlank(text[first]))
    ++first;
  while (last > first && IsBlank(text[last - 1]))
    --last;
  return std::string(text.substr(first, last - first));
}

} // namespace

std::vector<std::string> SplitStatements(std::string_view script) {
  std::vector<std::string> statements;
  size_t start = 0;
  bool hasCode = false; // anything but blanks and comments since start
  auto cut = [&](size_t end) {
    std::string statement = Finish(script.substr(start, end - start), hasCode);
    if (!statement.empty()) statements.push_back(std::move(statement));
    start = end + 1;
    hasCode = false;
  };
  size_t i = 0;
  while (i < script.size()) {
    const char c = script[i];
    const char next = i + 1 < script.size() ? script[i + 1] : '\0';
    if (c == '\'' || c == '"') {
      // A doubled quote stays inside; an unclosed text runs to the end.
      hasCode = true;
      for (++i; i < script.size(); ++i) {
        if (script[i] != c) continue;
        if (i + 1 < script.size() && script[i + 1] == c) {
          ++i;
          continue;
        }
        break;
      }
      ++i;
    } else if (c == '-' && next == '-') {
      const size_t end = script.find('\n', i);
      i = end == std::string_view::npos ? script.size() : end + 1;
    } else if (c == '/' && next == '*') {
      const size_t end = script.find("*/", i + 2);
      i = end == std::string_view::npos ? script.size() : end + 2;
    } else if (c == ';') {
      cut(i);
      ++i;
    } else {
      hasCode = hasCode || !IsBlank(c);
      ++i;
    }
  }
  cut(script.size());
  return statements;
}

} // namespace kelvo
