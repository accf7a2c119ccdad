// The tokenizer of PostgreSQL SQL text and the states it adds to the SQL
// dialects: dollar quoting, prefixed strings (E'...', B'...', X'...', N'...',
// U&'...'), "--" line comments and nested "/* */" block comments. The token
// texts joined give back the text exactly.
#pragma once

#include <memory>
#include <string>

#include "kelvo/sql/KGenericSqlToken.h"
#include "kelvo/sql/KInterbaseToken.h"

namespace kelvo {

// Numbers read as Firebird reads them: digits, a decimal part, an exponent.
class TKPostgreSqlNumberState : public TKInterbaseNumberState {};

// '...' strings and "..." names, a doubled quote staying inside.
class TKPostgreSqlQuoteState : public TKGenericSQLQuoteState {};

// "$tag$ ... $tag$" and "$$ ... $$" strings (tokQuoted, tags included; one
// left open runs to the end of the text) and the positional parameters "$1",
// "$2", ... (tokWord). A "$" that starts neither is a symbol.
class TKPostgreSqlDollarState : public TKQuoteState {
public:
  TKToken ReadToken(TKCharStream& stream, char firstChar,
                    const IKTokenizer& tokenizer) const override;
  // The body between the tags.
  std::string UnquoteText(const std::string& text, char quote) const override;
};

// Words and keywords; a one-letter E, B, X or N (any case) right before a
// quote starts a string of that kind, and U& a Unicode-escaped string or
// name. In E'...' a backslash escapes the next character.
class TKPostgreSqlWordState : public TKGenericSQLWordState {
public:
  TKToken ReadToken(TKCharStream& stream, char firstChar,
                    const IKTokenizer& tokenizer) const override;
};

// "--" to the end of the line (the line break not included) and "/* */"
// block comments, which nest; "-" or "/" starting neither is a symbol.
class TKPostgreSqlCommentState : public TKCommentState {
public:
  TKToken ReadToken(TKCharStream& stream, char firstChar,
                    const IKTokenizer& tokenizer) const override;
};

// Tokenizer of the PostgreSQL driver: words of letters, digits, "_", "$" and
// UTF-8 letters; casts "::" and the server's common operators as one symbol
// each; "?" always a symbol of its own, as a parameter marker.
class TKPostgreSqlTokenizer : public TKTokenizer {
public:
  TKPostgreSqlTokenizer();

private:
  std::unique_ptr<TKPostgreSqlDollarState> dollarState_;
};

} // namespace kelvo
