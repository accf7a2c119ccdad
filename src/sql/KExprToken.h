// The tokenizer of filter expressions: SQL-like words and keywords, numbers
// with exponents, and quoted texts that also take C-style backslash escapes.
#pragma once

#include "kelvo/sql/KTokenizer.h"

namespace kelvo {

// Digits, an optional decimal part and an optional exponent ("1.5E-3"). An
// "E" that no sign or digit follows is not part of the number.
class TKExpressionNumberState : public TKNumberState {
public:
  TKToken ReadToken(TKCharStream& stream, char firstChar,
                    const IKTokenizer& tokenizer) const override;
};

// Texts in single or double quotes. A doubled quote and a backslash followed
// by any character stay inside the text; a text left open at the end of the
// input is closed there. Double-quoted texts are names (tokWord).
class TKExpressionQuoteState : public TKQuoteState {
public:
  TKToken ReadToken(TKCharStream& stream, char firstChar,
                    const IKTokenizer& tokenizer) const override;
  // Surrounds text with quote, escaping quotes, backslashes and zero bytes.
  std::string QuoteText(const std::string& text, char quote) const override;
  // Strips the quotes and decodes doubled quotes and backslash escapes.
  std::string UnquoteText(const std::string& text, char quote) const override;
  bool IsClosedText(std::string_view text, char quote) const override;
};

// The tokenizer an expression uses unless its owner sets another.
class TKExpressionTokenizer : public TKTokenizer {
public:
  TKExpressionTokenizer();
};

} // namespace kelvo
