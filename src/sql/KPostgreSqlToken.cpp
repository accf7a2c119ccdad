#include "kelvo/sql/KPostgreSqlToken.h"

#include <string_view>

namespace kelvo {

namespace {

bool IsTagStart(char c) {
  const auto code = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || code >= 128;
}

bool IsTagChar(char c) {
  return IsTagStart(c) || IsAsciiDigit(c);
}

TKToken ReadAsSymbol(TKCharStream& stream, char firstChar, const IKTokenizer& tokenizer) {
  return tokenizer.SymbolState()->ReadToken(stream, firstChar, tokenizer);
}

// Appends the rest of a quoted text after its opening quote to text: up to
// and including the closing quote, a doubled quote staying inside; with
// backslashEscapes a backslash takes the next character along. An unclosed
// text runs to the end.
void ReadQuotedRest(TKCharStream& stream, char quote, bool backslashEscapes, std::string& text) {
  char c;
  while (stream.Read(c)) {
    text += c;
    if (backslashEscapes && c == '\\') {
      if (stream.Read(c)) text += c;
      continue;
    }
    if (c != quote) continue;
    char next;
    if (!stream.Read(next)) return;
    if (next != quote) {
      stream.Unread();
      return;
    }
    text += next;
  }
}

} // namespace

// ---- dollar quoting

TKToken TKPostgreSqlDollarState::ReadToken(TKCharStream& stream, char firstChar,
                                           const IKTokenizer& tokenizer) const {
  char c;
  if (!stream.Read(c)) return ReadAsSymbol(stream, firstChar, tokenizer);
  std::string text(1, firstChar);
  if (IsAsciiDigit(c)) {
    text += c;
    while (stream.Read(c)) {
      if (!IsAsciiDigit(c)) {
        stream.Unread();
        break;
      }
      text += c;
    }
    return {std::move(text), tokWord};
  }
  // The opening tag: "$", an optional name, "$".
  size_t read = 1;
  if (c != '$') {
    if (!IsTagStart(c)) {
      stream.Unread();
      return ReadAsSymbol(stream, firstChar, tokenizer);
    }
    text += c;
    bool closed = false;
    while (stream.Read(c)) {
      ++read;
      if (c == '$') {
        closed = true;
        break;
      }
      if (!IsTagChar(c)) break;
      text += c;
    }
    if (!closed) {
      stream.Unread(read);
      return ReadAsSymbol(stream, firstChar, tokenizer);
    }
  }
  text += '$';
  const std::string tag = text;
  // The body runs to the first repetition of the tag.
  while (stream.Read(c)) {
    text += c;
    if (c == '$' && text.size() >= 2 * tag.size() &&
        std::string_view(text).substr(text.size() - tag.size()) == tag)
      break;
  }
  return {std::move(text), tokQuoted};
}

std::string TKPostgreSqlDollarState::UnquoteText(const std::string& text, char quote) const {
  if (quote != '$' || text.size() < 2 || text.front() != '$') return text;
  const size_t tagEnd = text.find('$', 1);
  if (tagEnd == std::string::npos) return text;
  const std::string tag = text.substr(0, tagEnd + 1);
  if (text.size() < 2 * tag.size() || text.compare(text.size() - tag.size(), tag.size(), tag) != 0)
    return text.substr(tag.size()); // left open: the body runs to the end
  return text.substr(tag.size(), text.size() - 2 * tag.size());
}

// ---- words and prefixed strings

TKToken TKPostgreSqlWordState::ReadToken(TKCharStream& stream, char firstChar,
                                         const IKTokenizer& tokenizer) const {
  TKToken token = TKGenericSQLWordState::ReadToken(stream, firstChar, tokenizer);
  char c;
  if (!stream.Read(c)) return token;
  if (token.Text.size() == 1) {
    const char prefix = static_cast<char>(firstChar & ~0x20); // ASCII upper case
    if (c == '\'' && (prefix == 'E' || prefix == 'B' || prefix == 'X' || prefix == 'N')) {
      token.Text += c;
      ReadQuotedRest(stream, '\'', prefix == 'E', token.Text);
      token.Kind = tokQuoted;
      return token;
    }
    if (prefix == 'U' && c == '&') {
      char quote;
      if (stream.Read(quote)) {
        if (quote == '\'' || quote == '"') {
          token.Text += c;
          token.Text += quote;
          ReadQuotedRest(stream, quote, false, token.Text);
          token.Kind = quote == '"' ? tokWord : tokQuoted;
          return token;
        }
        stream.Unread();
      }
    }
  }
  stream.Unread();
  return token;
}

// ---- comments

TKToken TKPostgreSqlCommentState::ReadToken(TKCharStream& stream, char firstChar,
                                            const IKTokenizer& tokenizer) const {
  char c;
  if (!stream.Read(c)) return ReadAsSymbol(stream, firstChar, tokenizer);
  if (firstChar == '-' && c == '-') {
    // A line comment from its first "-" on.
    stream.Unread();
    return TKCommentState::ReadToken(stream, firstChar, tokenizer);
  }
  if (firstChar == '/' && c == '*') {
    std::string text = "/*";
    int depth = 1;
    char last = '\0';
    while (depth > 0 && stream.Read(c)) {
      text += c;
      if (last == '/' && c == '*') {
        ++depth;
        c = '\0'; // "/*/" opens, it does not also close
      } else if (last == '*' && c == '/') {
        --depth;
        c = '\0';
      }
      last = c;
    }
    return {std::move(text), tokComment};
  }
  stream.Unread();
  return ReadAsSymbol(stream, firstChar, tokenizer);
}

// ---- the tokenizer

TKPostgreSqlTokenizer::TKPostgreSqlTokenizer()
    : TKTokenizer(std::make_unique<TKPostgreSqlCommentState>(),
                  std::make_unique<TKPostgreSqlNumberState>(),
                  std::make_unique<TKPostgreSqlQuoteState>(), std::make_unique<TKSymbolState>(),
                  std::make_unique<TKWhitespaceState>(), std::make_unique<TKPostgreSqlWordState>()),
      dollarState_(std::make_unique<TKPostgreSqlDollarState>()) {
  AssignState(0, 255, SymbolState());
  AssignState(0, 32, WhitespaceState());
  AssignState('a', 'z', WordState());
  AssignState('A', 'Z', WordState());
  AssignState('_', '_', WordState());
  AssignState(128, 255, WordState());
  AssignState('0', '9', NumberState());
  AssignState('.', '.', NumberState());
  AssignState('"', '"', QuoteState());
  AssignState('\'', '\'', QuoteState());
  AssignState('$', '$', dollarState_.get());
  AssignState('-', '-', CommentState());
  AssignState('/', '/', CommentState());

  WordState()->MarkWordChars('a', 'z', true);
  WordState()->MarkWordChars('A', 'Z', true);
  WordState()->MarkWordChars('0', '9', true);
  WordState()->MarkWordChars('_', '_', true);
  WordState()->MarkWordChars('$', '$', true);
  WordState()->MarkWordChars(128, 255, true);

  for (std::string_view symbol :
       {"::", "<=", ">=", "<>", "!=", "||", "->", "->>", "#>", "#>>", "@>", "<@", "&&", "=>", ":="})
    SymbolState()->AddMultiCharSymbol(symbol);
}

} // namespace kelvo
