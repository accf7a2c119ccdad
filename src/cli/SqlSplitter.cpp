#include "kelvo/cli/SqlSplitter.h"

#include <array>
#include <cctype>

namespace kelvo {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool IsWordStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

// The closing delimiter of a Q'' literal opened with c.
char ClosingOf(char c) {
  switch (c) {
  case '(':
    return ')';
  case '[':
    return ']';
  case '{':
    return '}';
  case '<':
    return '>';
  default:
    return c;
  }
}

// Statements whose text may hold a body of procedural SQL after their AS.
bool HasBody(const std::string& head) {
  const auto startsWith = [&](const std::string& start) {
    return head == start || head.starts_with(start + " ");
  };
  if (startsWith("EXECUTE BLOCK")) return true;
  for (const char* prefix :
       {"CREATE ", "CREATE OR ALTER ", "CREATE OR REPLACE ", "RECREATE ", "ALTER "})
    for (const char* kind : {"PROCEDURE", "TRIGGER", "FUNCTION", "PACKAGE"})
      if (startsWith(std::string(prefix) + kind)) return true;
  return false;
}

// The new terminator of a "SET TERM x" statement; empty for any other text.
std::string SetTermTerminator(std::string_view text) {
  std::array<std::string_view, 4> words{};
  size_t count = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i]))
      ++i;
    const size_t start = i;
    while (i < text.size() && !IsBlank(text[i]))
      ++i;
    if (i == start) break;
    if (count == words.size()) return {};
    words[count++] = text.substr(start, i - start);
  }
  if (count != 3 || UpperCase(words[0]) != "SET") return {};
  const std::string term = UpperCase(words[1]);
  if (term != "TERM" && term != "TERMINATOR") return {};
  return std::string(words[2]);
}

} // namespace

TSqlSplitter::TSqlSplitter(TSqlSplitterRules rules) : rules_(rules) {}

void TSqlSplitter::AddLine(std::string_view line) {
  ++line_;
  buffer_.append(line);
  buffer_ += '\n';
  Scan();
}

std::optional<TSqlStatementText> TSqlSplitter::Next() {
  if (ready_.empty()) return std::nullopt;
  TSqlStatementText statement = std::move(ready_.front());
  ready_.pop_front();
  return statement;
}

std::optional<TSqlStatementText> TSqlSplitter::Finish() {
  if (codeStart_) Cut(buffer_.size(), 0);
  buffer_.clear();
  scanned_ = 0;
  ResetStatement();
  return Next();
}

bool TSqlSplitter::InStatement() const {
  return codeStart_.has_value() || state_ != TState::Code;
}

void TSqlSplitter::DropPending() {
  buffer_.clear();
  scanned_ = 0;
  scanLine_ = line_ + 1;
  ResetStatement();
}

void TSqlSplitter::ResetStatement() {
  state_ = TState::Code;
  dollarTag_.clear();
  commentDepth_ = 0;
  codeStart_.reset();
  codeLine_ = 0;
  words_ = 0;
  head_.clear();
  bodied_ = false;
  inBody_ = false;
  blocks_.clear();
  parens_ = 0;
  bodyDone_ = false;
  subroutine_ = false;
  lastWord_.clear();
}

bool TSqlSplitter::HoldsTerminator() const {
  if (rules_.AtomicBodies) return bodied_ && !blocks_.empty();
  return rules_.ProceduralBodies && terminator_ == ";" && bodied_ && inBody_ && !bodyDone_;
}

void TSqlSplitter::Scan() {
  size_t i = scanned_;
  const auto next = [&](size_t at) { return at + 1 < buffer_.size() ? buffer_[at + 1] : '\0'; };
  const auto markCode = [&](size_t at) {
    if (codeStart_) return;
    codeStart_ = at;
    codeLine_ = scanLine_;
  };
  while (i < buffer_.size()) {
    const char c = buffer_[i];
    if (c == '\n') ++scanLine_;
    switch (state_) {
    case TState::Text:
    case TState::Name: {
      const char quote = state_ == TState::Text ? '\'' : '"';
      if (c == quote) {
        if (next(i) == quote) {
          i += 2;
          continue;
        }
        state_ = TState::Code;
      }
      ++i;
      continue;
    }
    case TState::EscapedText:
      if (c == '\\' || (c == '\'' && next(i) == '\'')) {
        if (next(i) == '\n') ++scanLine_;
        i += 2;
        continue;
      }
      if (c == '\'') state_ = TState::Code;
      ++i;
      continue;
    case TState::DollarText:
      if (buffer_.compare(i, dollarTag_.size(), dollarTag_) == 0) {
        state_ = TState::Code;
        i += dollarTag_.size();
        continue;
      }
      ++i;
      continue;
    case TState::BlockComment:
      if (rules_.NestedComments && c == '/' && next(i) == '*') {
        ++commentDepth_;
        i += 2;
        continue;
      }
      if (c == '*' && next(i) == '/' && commentDepth_ > 0) {
        --commentDepth_;
        i += 2;
        continue;
      }
      [[fallthrough]];
    case TState::QuotedText:
      // Both end at two characters: the delimiter and a quote, or "*/".
      if (c == end_[0] && next(i) == end_[1]) {
        state_ = TState::Code;
        i += 2;
        continue;
      }
      ++i;
      continue;
    case TState::Code:
      break;
    }

    if (c == '\'' || c == '"') {
      markCode(i);
      state_ = c == '\'' ? TState::Text : TState::Name;
      ++i;
    } else if (c == '-' && next(i) == '-') {
      // Up to the line end, which is scanned as a blank.
      i = buffer_.find('\n', i);
    } else if (c == '/' && next(i) == '*') {
      state_ = TState::BlockComment;
      end_ = {'*', '/'};
      commentDepth_ = 0;
      i += 2;
    } else if (const size_t tag = rules_.DollarQuotes && c == '$' ? DollarTagLength(i) : 0;
               tag > 0) {
      markCode(i);
      dollarTag_ = buffer_.substr(i, tag);
      state_ = TState::DollarText;
      i += tag;
    } else if (buffer_.compare(i, terminator_.size(), terminator_) == 0 &&
               !(terminator_ == ";" && HoldsTerminator())) {
      Cut(i, terminator_.size());
      i = 0;
    } else if (IsWordStart(c)) {
      size_t end = i;
      while (end < buffer_.size() && IsWordChar(buffer_[end]))
        ++end;
      const std::string_view word(buffer_.data() + i, end - i);
      markCode(i);
      if (rules_.QuotedStrings && (word == "q" || word == "Q") && end + 1 < buffer_.size() &&
          buffer_[end] == '\'') {
        end_ = {ClosingOf(buffer_[end + 1]), '\''};
        state_ = TState::QuotedText;
        if (buffer_[end + 1] == '\n') ++scanLine_;
        i = end + 2;
      } else if (rules_.EscapeStrings && (word == "e" || word == "E") && end < buffer_.size() &&
                 buffer_[end] == '\'') {
        state_ = TState::EscapedText;
        i = end + 1;
      } else {
        Word(word);
        i = end;
      }
    } else {
      if (!IsBlank(c)) markCode(i);
      if (c == '(') ++parens_;
      if (c == ')' && parens_ > 0) --parens_;
      ++i;
    }
  }
  scanned_ = buffer_.size();
}

size_t TSqlSplitter::DollarTagLength(size_t at) const {
  size_t end = at + 1;
  if (end < buffer_.size() && std::isdigit(static_cast<unsigned char>(buffer_[end])) != 0) return 0;
  // Letters beyond ASCII are a name's characters too.
  while (end < buffer_.size() &&
         (IsWordChar(buffer_[end]) || static_cast<unsigned char>(buffer_[end]) >= 0x80) &&
         buffer_[end] != '$')
    ++end;
  return end < buffer_.size() && buffer_[end] == '$' ? end + 1 - at : 0;
}

void TSqlSplitter::Word(std::string_view word) {
  if (!rules_.ProceduralBodies && !rules_.AtomicBodies) return;
  const std::string upper = UpperCase(word);
  if (words_ < 4 && !inBody_ && parens_ == 0) {
    if (!head_.empty()) head_ += ' ';
    head_ += upper;
    ++words_;
    bodied_ = bodied_ || HasBody(head_);
  }
  if (!bodied_) return;
  if (rules_.AtomicBodies) {
    // As the server's own client counts them, wherever they stand.
    if (upper == "BEGIN" || upper == "CASE")
      blocks_.push_back(true);
    else if (upper == "END" && !blocks_.empty())
      blocks_.pop_back();
    return;
  }
  if (!inBody_) {
    inBody_ = upper == "AS" && parens_ == 0;
    return;
  }
  // Routines declared inside a body have bodies of their own.
  if (blocks_.empty() && lastWord_ == "DECLARE" && (upper == "PROCEDURE" || upper == "FUNCTION"))
    subroutine_ = true;
  if (upper == "BEGIN" || upper == "CASE") {
    blocks_.push_back(upper == "BEGIN");
  } else if (upper == "END" && !blocks_.empty()) {
    const bool begin = blocks_.back();
    blocks_.pop_back();
    if (begin && blocks_.empty()) {
      if (subroutine_)
        subroutine_ = false;
      else
        bodyDone_ = true;
    }
  }
  lastWord_ = upper;
}

void TSqlSplitter::Cut(size_t end, size_t skip) {
  if (codeStart_) {
    const std::string_view text =
        TrimRight(std::string_view(buffer_).substr(*codeStart_, end - *codeStart_));
    std::string terminator = rules_.SetTerm ? SetTermTerminator(text) : std::string();
    if (!terminator.empty())
      terminator_ = std::move(terminator);
    else
      ready_.push_back({std::string(text), codeLine_});
  }
  buffer_.erase(0, end + skip);
  scanned_ = 0;
  ResetStatement();
}

} // namespace kelvo
