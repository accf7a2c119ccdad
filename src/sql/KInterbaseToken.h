// The tokenizer of Firebird/Interbase SQL text and its number state.
#pragma once

#include "kelvo/sql/KGenericSqlToken.h"

namespace kelvo {

// Numbers as the server reads them: digits, a decimal part and an exponent.
class TKInterbaseNumberState : public TKNumberState {
public:
  TKToken ReadToken(TKCharStream& stream, char firstChar,
                    const IKTokenizer& tokenizer) const override;
};

class TKInterbaseQuoteState : public TKGenericSQLQuoteState {};

class TKInterbaseWordState : public TKGenericSQLWordState {};

// Tokenizer of the Firebird driver: "/*" and "--" comments, no back quote, words
// of ASCII letters, digits, "_" and "$".
class TKInterbaseTokenizer : public TKTokenizer {
public:
  TKInterbaseTokenizer();
};

} // namespace kelvo
