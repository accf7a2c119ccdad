#include "kelvo/sql/KExprToken.h"

#include "kelvo/core/KSysUtils.h"
#include "kelvo/sql/KGenericSqlToken.h"

namespace kelvo {

namespace {

// Reads digits into text; c is the character after them (valid when have).
void ReadDigits(TKCharStream& stream, std::string& text, char& c, bool& have, bool& digits) {
  while (have && IsAsciiDigit(c)) {
    text += c;
    digits = true;
    have = stream.Read(c);
  }
}

} // namespace

TKToken TKExpressionNumberState::ReadToken(TKCharStream& stream, char firstChar,
                                           const IKTokenizer& tokenizer) const {
  std::string text;
  bool digits = false;
  bool isFloat = false;
  char c = firstChar;
  bool have = true; // c has been read but is not yet part of the token
  ReadDigits(stream, text, c, have, digits);
  if (have && c == '.') {
    text += c;
    isFloat = true;
    have = stream.Read(c);
    ReadDigits(stream, text, c, have, digits);
  }
  if (!digits) {
    // A lone "." (firstChar was "."; c, if any, is given back).
    if (have) stream.Unread();
    return tokenizer.SymbolState()->ReadToken(stream, firstChar, tokenizer);
  }
  if (have && (c == 'E' || c == 'e')) {
    char sign = 0;
    char next = 0;
    size_t taken = 1; // characters read after the "E"
    bool exponent = stream.Read(next);
    if (exponent && (next == '+' || next == '-')) {
      sign = next;
      exponent = stream.Read(next);
      ++taken;
    }
    if (exponent && IsAsciiDigit(next)) {
      text += c;
      if (sign != 0) text += sign;
      isFloat = true;
      c = next;
      bool expDigits = false;
      ReadDigits(stream, text, c, have, expDigits);
    } else {
      // Not an exponent: give back what followed the "E"; the "E" itself
      // goes back below.
      stream.Unread(exponent ? taken : taken - 1);
    }
  }
  if (have) stream.Unread();
  return {std::move(text), isFloat ? tokFloat : tokInteger};
}

TKToken TKExpressionQuoteState::ReadToken(TKCharStream& stream, char firstChar,
                                          const IKTokenizer&) const {
  std::string text(1, firstChar);
  const TKTokenKind kind = firstChar == '"' ? tokWord : tokQuoted;
  char c;
  while (stream.Read(c)) {
    text += c;
    if (c == '\\') {
      if (stream.Read(c)) text += c;
      continue;
    }
    if (c != firstChar) continue;
    char next;
    if (!stream.Read(next)) return {std::move(text), kind};
    if (next != firstChar) {
      stream.Unread();
      return {std::move(text), kind};
    }
    text += next; // a doubled quote belongs to the text
  }
  return {std::move(text), kind}; // left open, as the input ended
}

std::string TKExpressionQuoteState::QuoteText(const std::string& text, char quote) const {
  return quote + EscapeCText(text) + quote;
}

std::string TKExpressionQuoteState::UnquoteText(const std::string& text, char quote) const {
  if (text.empty() || text.front() != quote) return text;
  // Undouble the quotes first, keeping each escape pair whole so that an
  // escaped quote is never taken for half of a doubled one.
  const std::string_view inner(text.data() + 1, text.size() - (IsClosedText(text, quote) ? 2 : 1));
  std::string undoubled;
  undoubled.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    undoubled += inner[i];
    if (inner[i] == '\\' && i + 1 < inner.size())
      undoubled += inner[++i];
    else if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote)
      ++i;
  }
  return UnescapeCText(undoubled);
}

bool TKExpressionQuoteState::IsClosedText(std::string_view text, char quote) const {
  return EndsWithClosingQuote(text, quote, true);
}

TKExpressionTokenizer::TKExpressionTokenizer()
    : TKTokenizer(std::make_unique<TKCCommentState>(), std::make_unique<TKExpressionNumberState>(),
                  std::make_unique<TKExpressionQuoteState>(), std::make_unique<TKSymbolState>(),
                  std::make_unique<TKWhitespaceState>(),
                  std::make_unique<TKGenericSQLWordState>()) {
  AssignState(0, 255, SymbolState());
  AssignState(0, 32, WhitespaceState());
  AssignState('a', 'z', WordState());
  AssignState('A', 'Z', WordState());
  AssignState(192, 255, WordState());
  AssignState('_', '_', WordState());
  AssignState('0', '9', NumberState());
  AssignState('.', '.', NumberState());
  AssignState('"', '"', QuoteState());
  AssignState('\'', '\'', QuoteState());
  AssignState('/', '/', CommentState());

  WordState()->MarkWordChars('a', 'z', true);
  WordState()->MarkWordChars('A', 'Z', true);
  WordState()->MarkWordChars('0', '9', true);
  WordState()->MarkWordChars('_', '_', true);
  // Codes 128-191 continue a word too: they are the trailing bytes of a
  // multi-byte UTF-8 letter, whose leading byte (192 and up) starts one.
  WordState()->MarkWordChars(128, 255, true);

  for (std::string_view symbol : {"<=", ">=", "<>", "!="})
    SymbolState()->AddMultiCharSymbol(symbol);
}

} // namespace kelvo
