// Parses the text of a filter expression into a list of tokens in postfix
// order, ready to be evaluated on a value stack.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kelvo/core/KVariant.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/sql/KTokenizer.h"

namespace kelvo {

enum TKExpressionTokenType : uint8_t {
  ttLeftBrace = 1,
  ttRightBrace = 2,
  ttLeftSquareBrace = 3,
  ttRightSquareBrace = 4,
  ttPlus = 5,
  ttMinus = 6,
  ttStar = 7,
  ttSlash = 8,
  ttPercent = 9,
  ttPower = 10,
  ttEqual = 11,
  ttNotEqual = 12, // "<>" and "!="
  ttGreater = 13,
  ttLess = 14,
  ttGreaterEqual = 15,
  ttLessEqual = 16,
  ttAnd = 17,
  ttOr = 18,
  ttXor = 19,
  ttIs = 20,
  ttNull = 21,
  ttNot = 22,
  ttLike = 23,
  // Produced by the parser from the lexed tokens.
  ttNotLike = 24,
  ttIsNull = 25,
  ttIsNotNull = 26,
  ttComma = 27,
  ttUnaryMinus = 28,
  ttFunction = 29,
  // Operands.
  ttVariable = 30,
  ttConstant = 31,
};

// One token: a constant's value, a variable's or function's name as text, or
// nothing for an operator.
struct TKExpressionToken {
  TKExpressionTokenType TokenType = ttConstant;
  TKVariant Value;
};

// An expression text that cannot be parsed.
class TKParseError : public Exception {
public:
  using Exception::Exception;
};

// How many brackets and function calls may enclose one another. Parsing
// recurses once per level, so the limit keeps hostile input off the native
// stack's end.
constexpr int MaxExpressionNesting = 256;

// Recursive-descent parser. Precedence, loosest first: AND/OR/XOR (one level,
// left to right); NOT; comparisons; "+", "-", [NOT] LIKE, IS [NOT] NULL;
// "*", "/", "%"; "^" (left to right); unary "+" and "-"; operands.
class TKExpressionParser {
public:
  // Without a tokenizer the expression tokenizer is used.
  explicit TKExpressionParser(KPtr<IKTokenizer> tokenizer);
  TKExpressionParser(const TKExpressionParser&) = delete;
  TKExpressionParser& operator=(const TKExpressionParser&) = delete;

  const KPtr<IKTokenizer>& GetTokenizer() const { return tokenizer_; }
  void SetTokenizer(KPtr<IKTokenizer> tokenizer);

  // Replaces the parsed form by that of text. On failure raises TKParseError
  // (or the conversion error of an integer literal beyond 32 bits) and leaves
  // the parser cleared. An empty text gives no tokens.
  void Parse(std::string_view text);
  // Forgets the text, the tokens and the variable names.
  void Clear();

  // The trimmed text of the last successful parse.
  const std::string& GetExpression() const { return expression_; }
  const std::vector<TKExpressionToken>& GetResultTokens() const { return resultTokens_; }
  // The variables the text reads, once each, in order of first appearance,
  // as first written (function names are not variables).
  const TStrings& GetVariables() const { return variables_; }

private:
  class TNestingGuard;

  void Tokenize();
  // Takes over the text of an operand.
  static TKExpressionToken MakeToken(TKToken& token);

  bool AtEnd() const { return position_ >= tokens_.size(); }
  // The type of the token offset places after the current one; 0 past the end.
  int TypeAt(size_t offset = 0) const;
  void CheckNotEnd() const;
  std::string TokenText(size_t index) const;
  void Emit(TKExpressionTokenType type);
  // The current token, a variable or constant.
  void EmitOperand();
  // The argument count and the function whose name is at nameIndex.
  void EmitCall(size_t nameIndex, int64_t count);
  void AddVariable(const std::string& name);

  void ParseLogical();
  void ParseNegation();
  void ParseComparison();
  void ParseAdditive();
  void ParseMultiplicative();
  void ParsePower();
  void ParseUnary();
  void ParseFunctionCall();

  KPtr<IKTokenizer> tokenizer_;
  std::string expression_;
  // Only while a text is parsed: its tokens, the lexed tokens behind them
  // (operator texts stay there for messages) and the position.
  std::vector<TKExpressionToken> tokens_;
  TKTokenDynArray lexed_;
  size_t position_ = 0;
  int nesting_ = 0;
  std::vector<TKExpressionToken> resultTokens_;
  TStringList variables_;
  std::unordered_set<std::string> variableKeys_; // upper-cased, for fast look-up
};

} // namespace kelvo
