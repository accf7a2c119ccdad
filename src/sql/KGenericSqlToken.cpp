#include "kelvo/sql/KGenericSqlToken.h"

#include <array>
#include <string_view>

#include "kelvo/platform/SysUtils.h"

namespace kelvo {

namespace {

bool IsSqlQuote(char quote) {
  return quote == '"' || quote == '\'' || quote == '`';
}

} // namespace

// Doubled and enclosing quotes stay in the token text as written; UnquoteText removes them later.
TKToken TKGenericSQLQuoteState::ReadToken(TKCharStream& stream, char firstChar,
                                          const IKTokenizer&) const {
  std::string text(1, firstChar);
  char c;
  while (stream.Read(c)) {
    text += c;
    if (c != firstChar) continue;
    // One character of lookahead tells a closing quote from a doubled one. A different character
    // goes back, or the next token would lose its start.
    char next;
    if (!stream.Read(next)) break;
    if (next != firstChar) {
      stream.Unread();
      break;
    }
    text += next; // a doubled quote belongs to the text
  }
  return {std::move(text), firstChar == '"' ? tokWord : tokQuoted};
}

// With the quote ' the text it's becomes 'it''s', which UnquoteText turns back.
std::string TKGenericSQLQuoteState::QuoteText(const std::string& text, char quote) const {
  if (!IsSqlQuote(quote)) return text;
  std::string result(1, quote);
  for (char c : text) {
    result += c;
    if (c == quote) result += c;
  }
  result += quote;
  return result;
}

std::string TKGenericSQLQuoteState::UnquoteText(const std::string& text, char quote) const {
  if (!IsSqlQuote(quote) || text.empty() || text.front() != quote) return text;
  // Covers a lone quote as well as an empty quoted pair.
  if (text.size() <= 2 && text.back() == quote) return std::string();
  std::string result;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] != quote) {
      result += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == quote) {
      result += quote;
      ++i;
    } else {
      break; // the closing quote
    }
  }
  return result;
}

bool TKGenericSQLQuoteState::IsClosedText(std::string_view text, char quote) const {
  return EndsWithClosingQuote(text, quote, false);
}

TKToken TKGenericSQLWordState::ReadToken(TKCharStream& stream, char firstChar,
                                         const IKTokenizer& tokenizer) const {
  static constexpr std::array<std::string_view, 9> keywords = {
      "AND", "OR", "NOT", "XOR", "LIKE", "IS", "NULL", "TRUE", "FALSE"};
  TKToken token = TKWordState::ReadToken(stream, firstChar, tokenizer);
  for (std::string_view keyword : keywords)
    if (SameText(token.Text, keyword)) token.Kind = tokKeyword;
  return token;
}

TKGenericSQLTokenizer::TKGenericSQLTokenizer()
    : TKTokenizer(std::make_unique<TKCppCommentState>(), std::make_unique<TKNumberState>(),
                  std::make_unique<TKGenericSQLQuoteState>(), std::make_unique<TKSymbolState>(),
                  std::make_unique<TKWhitespaceState>(),
                  std::make_unique<TKGenericSQLWordState>()) {
  AssignState(0, 255, SymbolState());
  AssignState(0, 32, WhitespaceState());
  AssignState('a', 'z', WordState());
  AssignState('A', 'Z', WordState());
  AssignState('_', '_', WordState());
  AssignState('$', '$', WordState());
  AssignState(192, 255, WordState());
  AssignState('0', '9', NumberState());
  AssignState('.', '.', NumberState());
  AssignState('"', '"', QuoteState());
  AssignState('\'', '\'', QuoteState());
  AssignState('`', '`', QuoteState());
  AssignState('/', '/', CommentState());
  AssignState('-', '-', CommentState()); // "--" comments; a lone "-" is a symbol

  WordState()->MarkWordChars('a', 'z', true);
  WordState()->MarkWordChars('A', 'Z', true);
  WordState()->MarkWordChars('0', '9', true);
  WordState()->MarkWordChars('$', '$', true);
  WordState()->MarkWordChars('_', '_', true);
  // Codes 128-191 continue a word too: they are the trailing bytes of a
  // multi-byte UTF-8 letter, whose leading byte (192 and up) starts one.
  WordState()->MarkWordChars(128, 255, true);

  for (std::string_view symbol : {"<=", ">=", "<>", "<<", ">>"})
    SymbolState()->AddMultiCharSymbol(symbol);
}

} // namespace kelvo
