// The tokenizer of generic SQL text and the quote and word states that the
// SQL dialects share.
#pragma once

#include "kelvo/sql/KTokenizer.h"

namespace kelvo {

// SQL quoting: a doubled quote character stays inside the text; a text left
// unclosed ends with the input. Double-quoted texts are names (tokWord).
class TKGenericSQLQuoteState : public TKQuoteState {
public:
  TKToken ReadToken(TKCharStream& stream, char firstChar,
                    const IKTokenizer& tokenizer) const override;
  std::string QuoteText(const std::string& text, char quote) const override;
  std::string UnquoteText(const std::string& text, char quote) const override;
  bool IsClosedText(std::string_view text, char quote) const override;
};

// Words; the logical operators and literals AND, OR, NOT, XOR, LIKE, IS,
// NULL, TRUE and FALSE are keywords.
class TKGenericSQLWordState : public TKWordState {
public:
  TKToken ReadToken(TKCharStream& stream, char firstChar,
                    const IKTokenizer& tokenizer) const override;
};

// Tokenizer for SQL text that belongs to no connection: "/*", "//" and "--"
// comments, the three quote characters, UTF-8 letters in words (a lead byte
// 192-255 starts one, bytes 128-255 continue it).
class TKGenericSQLTokenizer : public TKTokenizer {
public:
  TKGenericSQLTokenizer();
};

} // namespace kelvo
