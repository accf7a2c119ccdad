#include "kelvo/sql/KExprParser.h"

#include <array>
#include <charconv>
#include <utility>

#include "kelvo/core/KCollation.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/core/KSysUtils.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/ScopeExit.h"
#include "kelvo/platform/SysUtils.h"
#include "kelvo/sql/KExprToken.h"

namespace kelvo {

namespace {

// The operator texts the lexer knows; keywords are looked up upper-cased.
struct TOperator {
  std::string_view Text;
  TKExpressionTokenType Type;
};

constexpr std::array<TOperator, 25> Operators = {{
    {"(", ttLeftBrace},
    {")", ttRightBrace},
    {"[", ttLeftSquareBrace},
    {"]", ttRightSquareBrace},
    {"+", ttPlus},
    {"-", ttMinus},
    {"*", ttStar},
    {"/", ttSlash},
    {"%", ttPercent},
    {"^", ttPower},
    {"=", ttEqual},
    {"<>", ttNotEqual},
    {"!=", ttNotEqual},
    {">", ttGreater},
    {"<", ttLess},
    {">=", ttGreaterEqual},
    {"<=", ttLessEqual},
    {"AND", ttAnd},
    {"OR", ttOr},
    {"XOR", ttXor},
    {"NOT", ttNot},
    {"IS", ttIs},
    {"NULL", ttNull},
    {"LIKE", ttLike},
    {",", ttComma},
}};

// The match is exact, so keywords must arrive upper-cased; type is left untouched when nothing
// matches.
bool FindOperator(std::string_view text, TKExpressionTokenType& type) {
  for (const TOperator& op : Operators)
    if (op.Text == text) {
      type = op.Type;
      return true;
    }
  return false;
}

// Cuts blanks and control characters from both ends. The cast keeps UTF-8 bytes of 128 and up from
// counting as negative, and so as blanks, where char is signed. The result is a view into the
// caller's text.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
    text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
    text.remove_suffix(1);
  return text;
}

TKVariant StringOf(std::string text) {
  TKVariant value;
  value.Kind = vkString;
  value.StringValue = std::move(text);
  return value;
}

TKVariant IntegerOf(int64_t number) {
  TKVariant value;
  value.Kind = vkInteger;
  value.IntegerValue = number;
  return value;
}

// Raising lives out of line, so the recursive parsing functions keep small
// frames and deep (but allowed) nesting stays cheap on the stack.
[[noreturn]] [[gnu::noinline]] void Fail(const char* message) {
  throw TKParseError(message);
}

// The whole text must be a number that fits 32 bits, although the token stores 64: "2147483647"
// passes, "2147483648" raises EConvertError.
int32_t ParseInteger(const std::string& text) {
  int32_t number = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc() || stop != end) throw EConvertError(MsgConvertionError);
  return number;
}

} // namespace

// Counts one level of brackets or function call while it lives.
class TKExpressionParser::TNestingGuard {
public:
  explicit TNestingGuard(TKExpressionParser& parser) : parser_(parser) {
    // Level 256 is still accepted, the next one is refused. Throwing before the increment keeps
    // the count balanced, because the destructor does not run for a guard whose constructor
    // failed.
    if (parser_.nesting_ >= MaxExpressionNesting)
      throw TKParseError(Format(MsgExpressionTooDeep, MaxExpressionNesting));
    ++parser_.nesting_;
  }
  ~TNestingGuard() { --parser_.nesting_; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

private:
  TKExpressionParser& parser_;
};

TKExpressionParser::TKExpressionParser(KPtr<IKTokenizer> tokenizer) {
  SetTokenizer(std::move(tokenizer));
}

// A null tokenizer selects the expression tokenizer, so tokenizer_ can be used without a check.
// Tokens already parsed stay as they are.
void TKExpressionParser::SetTokenizer(KPtr<IKTokenizer> tokenizer) {
  tokenizer_ = tokenizer ? std::move(tokenizer) : KPtr<IKTokenizer>(MakeK<TKExpressionTokenizer>());
}

void TKExpressionParser::Clear() {
  expression_.clear();
  tokens_.clear();
  lexed_.clear();
  position_ = 0;
  nesting_ = 0;
  resultTokens_.clear();
  variables_.Clear();
  variableKeys_.clear();
}

void TKExpressionParser::Parse(std::string_view text) {
  Clear();
  TKScopeFailure clear([&] { Clear(); });
  expression_ = Trim(text);
  if (expression_.empty()) return;
  Tokenize();
  ParseLogical();
  if (!AtEnd()) throw TKParseError(Format(MsgSyntaxErrorNear, TokenText(position_)));
  // Only the postfix form and the variable names are kept.
  std::vector<TKExpressionToken>().swap(tokens_);
  TKTokenDynArray().swap(lexed_);
  position_ = 0;
}

void TKExpressionParser::Tokenize() {
  using enum TKTokenizeOption;
  lexed_ = tokenizer_->TextToTokens(expression_, DropWhitespace | DropComments | NoEndMarker);
  tokens_.reserve(lexed_.size());
  const TKQuoteState& quotes = *tokenizer_->QuoteState();
  for (TKToken& token : lexed_) {
    // Unquoted here rather than by the tokenizer, so that a text the input
    // ended inside is refused instead of read as if it were closed.
    const char quote = token.Text.empty() ? '\0' : token.Text.front();
    if (token.Kind == tokQuoted || (token.Kind == tokWord && quote == '"')) {
      if (!quotes.IsClosedText(token.Text, quote))
        throw TKParseError(Format(MsgSyntaxErrorNear, token.Text));
      token.Text = quotes.UnquoteText(token.Text, quote);
    }
    tokens_.push_back(MakeToken(token));
  }
  // The postfix form is never longer than the lexed tokens.
  resultTokens_.reserve(tokens_.size());
}

// Moves the text out of operand tokens, so lexed_ keeps usable text only for operators. A kind or
// symbol that no case accepts falls through to the final throw, where token.Text is still intact.
TKExpressionToken TKExpressionParser::MakeToken(TKToken& token) {
  TKExpressionToken result;
  switch (token.Kind) {
  case tokFloat:
    result.TokenType = ttConstant;
    result.Value.Kind = vkFloat;
    result.Value.FloatValue = ParseSQLFloat(token.Text);
    return result;
  case tokInteger:
    result.TokenType = ttConstant;
    result.Value = IntegerOf(ParseInteger(token.Text));
    return result;
  case tokQuoted:
    result.TokenType = ttConstant;
    result.Value = StringOf(std::move(token.Text));
    return result;
  case tokWord:
    result.TokenType = ttVariable;
    result.Value = StringOf(std::move(token.Text));
    return result;
  case tokSymbol:
    if (FindOperator(token.Text, result.TokenType)) return result;
    break;
  case tokKeyword: {
    // Keywords match in any letter case. TRUE and FALSE become constants here, since they are not
    // in the operator table.
    const std::string upper = AsciiUpperCase(token.Text);
    if (upper == "TRUE" || upper == "FALSE") {
      result.TokenType = ttConstant;
      result.Value.Kind = vkBoolean;
      result.Value.BooleanValue = upper == "TRUE";
      return result;
    }
    if (FindOperator(upper, result.TokenType)) return result;
    break;
  }
  default:
    break;
  }
  throw TKParseError(Format(MsgUnknownSymbol, token.Text));
}

// Returns int because 0 is no token type: past the end it matches no operator, so the loops below
// stop without testing for the end themselves.
int TKExpressionParser::TypeAt(size_t offset) const {
  const size_t index = position_ + offset;
  return index < tokens_.size() ? tokens_[index].TokenType : 0;
}

void TKExpressionParser::CheckNotEnd() const {
  if (AtEnd()) Fail(MsgUnexpectedExprEnd);
}

// Operators have no value, so their text as lexed stands in for it.
std::string TKExpressionParser::TokenText(size_t index) const {
  // tokens_ and lexed_ run in parallel, so one index serves both. An operand's text was moved into
  // its value and has to be read from there.
  const TKExpressionToken& token = tokens_[index];
  if (token.TokenType != ttConstant && token.TokenType != ttVariable) return lexed_[index].Text;
  return SoftVariantManager().GetAsString(token.Value);
}

void TKExpressionParser::Emit(TKExpressionTokenType type) {
  resultTokens_.emplace_back().TokenType = type;
}

// The count goes between the arguments and the function, so that it is on top of the stack when
// the function runs: "MAX(a, 3)" becomes a, 3, 2, MAX.
void TKExpressionParser::EmitCall(size_t nameIndex, int64_t count) {
  resultTokens_.push_back({ttConstant, IntegerOf(count)});
  resultTokens_.push_back({ttFunction, tokens_[nameIndex].Value});
}

void TKExpressionParser::EmitOperand() {
  const TKExpressionToken& token = tokens_[position_];
  if (token.TokenType == ttVariable) AddVariable(token.Value.StringValue);
  resultTokens_.push_back(token);
}

// The upper-cased key decides whether a name is new, while the list keeps the first spelling:
// "Price + PRICE" records only "Price".
void TKExpressionParser::AddVariable(const std::string& name) {
  if (variableKeys_.insert(Utf8UpperCase(name)).second) variables_.Add(name);
}

// AND, OR and XOR share one level and group from the left: "a OR b AND c" means (a OR b) AND c.
void TKExpressionParser::ParseLogical() {
  CheckNotEnd();
  ParseNegation();
  while (TypeAt() == ttAnd || TypeAt() == ttOr || TypeAt() == ttXor) {
    // The operator is remembered before moving on, because it may be emitted only after its right
    // operand.
    const auto type = static_cast<TKExpressionTokenType>(TypeAt());
    ++position_;
    ParseNegation();
    Emit(type);
  }
}

// NOT covers a whole comparison: "NOT a = b" gives a, b, =, NOT. Only one NOT is taken here;
// another needs brackets.
void TKExpressionParser::ParseNegation() {
  CheckNotEnd();
  if (TypeAt() != ttNot) return ParseComparison();
  ++position_;
  ParseComparison();
  Emit(ttNot);
}

void TKExpressionParser::ParseComparison() {
  CheckNotEnd();
  ParseAdditive();
  // Depends on the comparison types being consecutive in the enum, from ttEqual (11) to
  // ttLessEqual (16).
  while (TypeAt() >= ttEqual && TypeAt() <= ttLessEqual) {
    const auto type = static_cast<TKExpressionTokenType>(TypeAt());
    ++position_;
    ParseAdditive();
    Emit(type);
  }
}

// LIKE and the null tests rank with "+" and "-", so "a + b IS NULL" tests the sum, and "a LIKE b +
// c" means (a LIKE b) + c.
void TKExpressionParser::ParseAdditive() {
  CheckNotEnd();
  ParseMultiplicative();
  while (true) {
    const int type = TypeAt();
    if (type == ttPlus || type == ttMinus || type == ttLike) {
      ++position_;
      ParseMultiplicative();
      Emit(static_cast<TKExpressionTokenType>(type));
    } else if (type == ttNot && TypeAt(1) == ttLike) {
      position_ += 2;
      ParseMultiplicative();
      Emit(ttNotLike);
    } else if (type == ttIs && TypeAt(1) == ttNull) {
      position_ += 2;
      Emit(ttIsNull);
    } else if (type == ttIs && TypeAt(1) == ttNot && TypeAt(2) == ttNull) {
      position_ += 3;
      Emit(ttIsNotNull);
    } else {
      return;
    }
  }
}

void TKExpressionParser::ParseMultiplicative() {
  CheckNotEnd();
  ParsePower();
  while (TypeAt() == ttStar || TypeAt() == ttSlash || TypeAt() == ttPercent) {
    const auto type = static_cast<TKExpressionTokenType>(TypeAt());
    ++position_;
    ParsePower();
    Emit(type);
  }
}

// Powers group from the left: "2 ^ 3 ^ 2" is 8 ^ 2, or 64. A sign binds tighter, so "-2 ^ 2"
// squares -2.
void TKExpressionParser::ParsePower() {
  CheckNotEnd();
  ParseUnary();
  while (TypeAt() == ttPower) {
    ++position_;
    ParseUnary();
    Emit(ttPower);
  }
}

void TKExpressionParser::ParseUnary() {
  CheckNotEnd();
  bool negate = false;
  if (TypeAt() == ttPlus) {
    ++position_;
  } else if (TypeAt() == ttMinus) {
    ++position_;
    negate = true;
  }
  // Checked again because the text may end right after a sign, as in "a * -".
  CheckNotEnd();

  const int type = TypeAt();
  // Only a following "(" tells a function from a variable. Calls bypass EmitOperand, which keeps
  // function names out of the variable list.
  if (type == ttVariable && TypeAt(1) == ttLeftBrace) {
    ParseFunctionCall();
  } else if (type == ttVariable || type == ttConstant) {
    EmitOperand();
    ++position_;
  } else if (type == ttLeftBrace) {
    TNestingGuard level(*this);
    ++position_;
    ParseLogical();
    CheckNotEnd();
    if (TypeAt() != ttRightBrace) Fail(MsgRightBraceExpected);
    ++position_;
  } else {
    Fail(MsgSyntaxError);
  }
  // Emitted last, so the minus applies to the finished operand, be it a constant, a call or a
  // bracketed expression.
  if (negate) Emit(ttUnaryMinus);
}

// At the function's name, which a "(" follows. A trailing "," before the ")"
// is accepted.
void TKExpressionParser::ParseFunctionCall() {
  TNestingGuard level(*this);
  // Leaves position_ on the "(", which the first pass of the loop steps over.
  const size_t nameIndex = position_++;
  int64_t count = 0;
  do {
    ++position_; // the "(" the first time, a "," afterwards
    // Ends both "f()" with a count of 0 and "f(a,)" with a count of 1.
    if (AtEnd() || TypeAt() == ttRightBrace) break;
    ParseLogical();
    ++count;
  } while (TypeAt() == ttComma);
  CheckNotEnd();
  if (TypeAt() != ttRightBrace) Fail(MsgRightBraceExpected);
  ++position_;
  EmitCall(nameIndex, count);
}

} // namespace kelvo
