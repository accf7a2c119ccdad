#include "kelvo/sql/KInterbaseToken.h"

#include <string_view>

namespace kelvo {

// Reads 1.5E-3 as 1, then .5, then E-3, and returns one tokFloat; 42 gives tokInteger.
TKToken TKInterbaseNumberState::ReadToken(TKCharStream& stream, char firstChar,
                                          const IKTokenizer& tokenizer) const {
  if (firstChar != '.' && !IsAsciiDigit(firstChar))
    return tokenizer.SymbolState()->ReadToken(stream, firstChar, tokenizer);

  std::string text(1, firstChar);
  bool dot = firstChar == '.';
  bool exponent = false;
  char c;
  // The character that ends the run goes back to the stream; at the end of input there is nothing
  // to return.
  auto readDigits = [&] {
    while (stream.Read(c)) {
      if (!IsAsciiDigit(c)) {
        stream.Unread();
        return;
      }
      text += c;
    }
  };

  // A number that began with its dot takes no second one, so .5.6 ends at .5.
  if (!dot) {
    readDigits();
    if (stream.Read(c)) {
      if (c == '.') {
        text += c;
        dot = true;
      } else {
        stream.Unread();
      }
    }
  }
  if (dot) readDigits();
  // A "." without a digit after it is a qualifier's dot: in t.e1 the E1 is
  // a column name, not an exponent.
  if (text == ".") return tokenizer.SymbolState()->ReadToken(stream, '.', tokenizer);
  if (stream.Read(c)) {
    if (c == 'E' || c == 'e') {
      exponent = true;
      char next;
      if (stream.Read(next)) {
        if (next == '+' || next == '-' || IsAsciiDigit(next)) {
          text += c;
          text += next;
          readDigits();
        } else {
          // Both the letter and the character after it go back, so that the word they belong to is
          // read whole.
          stream.Unread(2);
        }
      } else {
        stream.Unread();
      }
    } else {
      stream.Unread();
    }
  }

  if (text == ".") return tokenizer.SymbolState()->ReadToken(stream, '.', tokenizer);
  return {std::move(text), dot || exponent ? tokFloat : tokInteger};
}

TKInterbaseTokenizer::TKInterbaseTokenizer()
    : TKTokenizer(std::make_unique<TKCCommentState>(), std::make_unique<TKInterbaseNumberState>(),
                  std::make_unique<TKInterbaseQuoteState>(), std::make_unique<TKSymbolState>(),
                  std::make_unique<TKWhitespaceState>(), std::make_unique<TKInterbaseWordState>()) {
  AssignState(0, 255, SymbolState());
  AssignState(0, 32, WhitespaceState());
  AssignState('a', 'z', WordState());
  AssignState('A', 'Z', WordState());
  AssignState('_', '_', WordState());
  AssignState('$', '$', WordState());
  // A UTF-8 letter's leading byte starts a word and every byte of one
  // continues it, so names such as a parameter :prénom stay one token.
  AssignState(192, 255, WordState());
  AssignState('0', '9', NumberState());
  AssignState('.', '.', NumberState());
  AssignState('"', '"', QuoteState());
  AssignState('\'', '\'', QuoteState());
  AssignState('/', '/', CommentState());
  AssignState('-', '-', CommentState()); // "--" comments; a lone "-" is a symbol

  WordState()->MarkWordChars('a', 'z', true);
  WordState()->MarkWordChars('A', 'Z', true);
  WordState()->MarkWordChars('0', '9', true);
  WordState()->MarkWordChars('_', '_', true);
  WordState()->MarkWordChars('$', '$', true);
  WordState()->MarkWordChars(128, 255, true);

  for (std::string_view symbol : {"<=", ">=", "<>", "!=", "!<", "!>"})
    SymbolState()->AddMultiCharSymbol(symbol);
}

} // namespace kelvo
