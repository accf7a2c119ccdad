// Feeds the expression engine generated, mutated and random texts. Under the
// sanitizers a crash or a bad memory access fails the run; the checks below
// catch texts that parse into a malformed postfix form, grammatical texts
// that are refused, and errors of a kind the engine must not raise.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/sql/KExpression.h"
#include "kelvo/sql/KGenericSqlToken.h"

namespace kelvo {
namespace {

// The quoted entry holds a space, so it is one name only as long as the tokenizer keeps
// double-quoted text together.
const std::vector<std::string> kVariables = {"A", "b", "NAME", "price", "x1", "\"My Field\"", "_u"};
// The last name belongs to no default function. Such a call still parses and fails only when
// evaluated, which feeds the EvaluationError outcome.
const std::vector<std::string> kFunctions = {
    "TIME",  "EMPTY", "MIN",  "MAX",   "IIF",   "SUM",    "E",      "PI",     "RND", "ABS",
    "ACOS",  "ASIN",  "ATAN", "CEIL",  "FLOOR", "COS",    "SIN",    "TAN",    "EXP", "LOG",
    "LOG10", "ROUND", "SQR",  "UPPER", "LOWER", "CONCAT", "SUBSTR", "STRPOS", "Nope"};
// Integers here must not exceed 2147483647: a larger literal raises EConvertError while parsing,
// and a grammatical text would then count as refused. RandomValue also uses these entries as
// string values, with their quotes left in.
const std::vector<std::string> kLiterals = {"0",
                                            "1",
                                            "7",
                                            "2147483647",
                                            "1.5",
                                            ".25",
                                            "3.",
                                            "2e3",
                                            "1E-7",
                                            "6.02e23",
                                            "1e308",
                                            "'abc'",
                                            "''",
                                            "'it''s'",
                                            "'a\\tb'",
                                            "'\\101*'",
                                            "'A*'",
                                            "'[a-c]?'",
                                            "'2005-03-01 14:30:00'",
                                            "TRUE",
                                            "false",
                                            "'-5'",
                                            "'$1F'"};
const std::vector<std::string> kLogical = {"AND", "OR", "XOR", "and", "Or"};
const std::vector<std::string> kComparisons = {"=", "<>", "!=", ">", "<", ">=", "<="};
const std::vector<std::string> kMultiplicative = {"*", "/", "%"};
// Pieces that open, close or change what follows.
const std::vector<std::string> kSplices = {
    "(",       ")",      ",",           "'",       "\"",
    "/*",      "*/",     "\\",          "NOT ",    " IS ",
    "NULL",    " LIKE ", "^",           "-",       "+",
    ".",       "e+",     "99999999999", "[",       "]",
    "!",       "<",      "=",           "1e99999", std::string(1, '\0'),
    "\xC3\xA9"};

// Builds texts that follow the expression grammar, and mutations of them.
class TExpressionSource {
public:
  // A fixed seed repeats the same texts with the same standard library. Another library may map
  // the generator's numbers to ranges differently, so a failing text is best copied from the
  // message.
  explicit TExpressionSource(uint32_t seed) : random_(seed) {}

  // Gives 0 to n - 1. Without the test for zero, n - 1 would wrap round to the largest size_t.
  size_t Below(size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random_);
  }
  // Below(100) gives 0 to 99, so Chance(15) holds for the 15 values 0 to 14.
  bool Chance(int percent) { return Below(100) < static_cast<size_t>(percent); }
  // The list must not be empty, since Below(0) gives index 0, which would then be out of range.
  template <class T> const T& Pick(const std::vector<T>& items) {
    return items[Below(items.size())];
  }

  // A depth of 2 lets parentheses and calls nest at most twice, far below the engine's nesting
  // limit, so that limit never refuses a generated text.
  std::string Grammatical() { return Logical(2); }

  // Makes one to four edits, each on the result of the one before, so a text may become empty and
  // grow again.
  std::string Mutated(std::string text) {
    for (size_t edits = 1 + Below(4); edits > 0; --edits) {
      // The position may equal the length. Insert, erase and resize accept that; only the byte
      // replacement needs a check of its own.
      const size_t at = Below(text.size() + 1);
      switch (Below(6)) {
      case 0:
        if (at < text.size()) text[at] = static_cast<char>(Below(256));
        break;
      case 1:
        text.insert(at, Pick(kSplices));
        break;
      case 2:
        text.erase(at, Below(6));
        break;
      case 3:
        text.resize(at);
        break;
      case 4:
        // Cutting a fresh text at up to 15 bytes often leaves an open quote, parenthesis or half a
        // number in the middle.
        text.insert(at, Grammatical().substr(0, Below(16)));
        break;
      default:
        // Repeats a piece of the text inside itself. substr makes a copy first, so the insertion
        // does not read from the string it is changing.
        text.insert(at, text.substr(Below(text.size() + 1), Below(10)));
        break;
      }
    }
    return text;
  }

  // Gives 0 to 39 bytes, about four in five from characters the grammar uses, so that many texts
  // get past the first token. The rest can be any byte, including zero and broken UTF-8.
  std::string RandomBytes() {
    static const std::string alphabet = "()[]+-*/%^=<>!,.'\"\\ eE019azAZ_$#\t\n";
    std::string text;
    for (size_t length = Below(40); length > 0; --length)
      text += Chance(80) ? alphabet[Below(alphabet.size())] : static_cast<char>(Below(256));
    return text;
  }

  TKVariant RandomValue() {
    TKVariant value;
    switch (Below(7)) {
    case 0:
      break; // null
    case 1:
      value.Kind = vkBoolean;
      value.BooleanValue = Chance(50);
      break;
    case 2:
      value.Kind = vkInteger;
      // The smallest int64_t has no positive counterpart, so negating it or dividing it by -1
      // overflows; one integer in ten tries this edge.
      value.IntegerValue = Chance(10) ? std::numeric_limits<int64_t>::min()
                                      : static_cast<int64_t>(Below(2001)) - 1000;
      break;
    case 3:
      value.Kind = vkFloat;
      // The finite values run from -1250 to 1250 in steps of 1/8, which binary floating point
      // holds exactly.
      value.FloatValue = Chance(10) ? std::numeric_limits<long double>::infinity()
                                    : (static_cast<long double>(Below(20001)) - 10000) / 8;
      break;
    case 4:
      value.Kind = vkString;
      value.StringValue = Pick(kLiterals);
      break;
    case 5:
      value.Kind = vkUnicodeString;
      value.UnicodeStringValue = u"Wide \u00e9";
      break;
    default:
      value.Kind = vkDateTime;
      // Ranges from -1000.5 to 78998.5, so negative dates and half days both occur.
      value.DateTimeValue = static_cast<double>(Below(80000)) - 1000.5;
      break;
    }
    return value;
  }

private:
  // From here to Unary each method stands for one precedence level and calls the next tighter one.
  // The chain must match the engine's grammar: if it produces a text the parser rejects, the test
  // reports a refusal.
  std::string Logical(int depth) {
    std::string text = Negation(depth);
    while (Chance(25))
      text += " " + Pick(kLogical) + " " + Negation(depth);
    return text;
  }
  // Writes at most one NOT, because the grammar refuses NOT NOT.
  std::string Negation(int depth) { return (Chance(15) ? "NOT " : "") + Comparison(depth); }
  std::string Comparison(int depth) {
    std::string text = Additive(depth);
    while (Chance(25))
      text += " " + Pick(kComparisons) + " " + Additive(depth);
    return text;
  }
  // The null tests and LIKE share this level with plus and minus and group from the left, so in "A
  // + 1 IS NULL" the test applies to the sum.
  std::string Additive(int depth) {
    std::string text = Multiplicative(depth);
    while (Chance(30)) {
      switch (Below(6)) {
      case 0:
        text += " IS NULL";
        break;
      case 1:
        text += " IS NOT NULL";
        break;
      case 2:
        text += " NOT LIKE " + Multiplicative(depth);
        break;
      case 3:
        text += " LIKE " + Multiplicative(depth);
        break;
      default:
        text += Chance(50) ? " + " : " - ";
        text += Multiplicative(depth);
      }
    }
    return text;
  }
  std::string Multiplicative(int depth) {
    std::string text = Power(depth);
    while (Chance(20))
      text += " " + Pick(kMultiplicative) + " " + Power(depth);
    return text;
  }
  std::string Power(int depth) {
    std::string text = Unary(depth);
    while (Chance(10))
      text += " ^ " + Unary(depth);
    return text;
  }
  std::string Unary(int depth) {
    const std::string sign = Chance(15) ? "-" : Chance(5) ? "+" : "";
    // At depth 0 only the choices 0 to 5 remain, a literal or a variable, which ends the
    // recursion. Above that, one choice in eight is a group and one a call.
    const size_t choice = depth > 0 ? Below(8) : Below(6);
    if (choice < 3) return sign + Pick(kLiterals);
    if (choice < 6) return sign + Pick(kVariables);
    if (choice < 7) return sign + "(" + Logical(depth - 1) + ")";
    std::string call = sign + Pick(kFunctions) + "(";
    // Passes zero to three arguments whatever the function expects, since a wrong count is an
    // evaluation error and not a parse error.
    for (size_t n = Below(4); n > 0; --n)
      call += Logical(depth - 1) + (n > 1 ? ", " : "");
    return call + ")";
  }

  std::mt19937 random_;
};

// What is wrong with a postfix form, or "" when it is sound: run on a stack
// of counts, every operator finds its operands and one value remains.
std::string PostfixFault(const std::vector<TKExpressionToken>& tokens) {
  int64_t depth = 0;
  // The value of the token just before, if it was an integer constant, else -1. A function token
  // needs it, as its argument count stands directly in front of it.
  int64_t lastConstant = -1;
  for (const TKExpressionToken& token : tokens) {
    int64_t pops = 0;
    int64_t pushes = 1;
    switch (token.TokenType) {
    case ttConstant:
    case ttVariable:
      break;
    case ttNot:
    case ttUnaryMinus:
    case ttIsNull:
    case ttIsNotNull:
      pops = 1;
      break;
    case ttFunction:
      // SUM(4, 5) has the form 4, 5, 2, SUM: the count 2 gives three pops, and one result goes
      // back.
      pops = lastConstant + 1; // the count constant and the arguments
      if (lastConstant < 0) return "function without its argument count";
      break;
    default:
      // Relies on the order of the enumerators: whatever lies from ttPlus to ttNotLike without a
      // case above counts as taking two operands. A new operator with one operand needs its own
      // case.
      if (token.TokenType < ttPlus || token.TokenType > ttNotLike || token.TokenType == ttIs ||
          token.TokenType == ttNull)
        return "token type " + std::to_string(token.TokenType) + " in the postfix form";
      pops = 2;
    }
    if (depth < pops) return "operator without operands";
    depth += pushes - pops;
    lastConstant = token.TokenType == ttConstant && token.Value.Kind == vkInteger
                       ? token.Value.IntegerValue
                       : -1;
  }
  // No tokens at all is accepted, as a blank text has nothing to compute.
  return tokens.empty() || depth == 1 ? "" : "the form leaves " + std::to_string(depth) + " values";
}

// The values index the outcomes array in the test, so they must start at 0 and stay in step with
// its size.
enum class TOutcome { Value, ParseError, EvaluationError };

// Parses and evaluates text with random variable values. Anything but the
// engine's own errors, the variant managers' errors and the platform's
// conversion and division errors escapes and fails the test.
TOutcome ParseAndEvaluate(TKExpression& expression, const std::string& text,
                          TExpressionSource& source) {
  // The expression object is reused, so names from earlier texts must go before the parse collects
  // those of this one.
  expression.GetDefaultVariables()->Clear();
  try {
    expression.SetExpression(text);
  } catch (const TKParseError&) {
    return TOutcome::ParseError;
  } catch (const EConvertError&) { // a number literal out of range
    return TOutcome::ParseError;
  }
  const KPtr<IKVariablesList> variables = expression.GetDefaultVariables();
  // Values can be set only now, because the parse has just added the names.
  for (int i = 0; i < variables->GetCount(); ++i)
    variables->SetValue(i, source.RandomValue());
  try {
    expression.Evaluate();
    return TOutcome::Value;
  } catch (const TKExpressionError&) {
  } catch (const EKVariantException&) {
  } catch (const EDivByZero&) {
  }
  return TOutcome::EvaluationError;
}

TEST(KExpressionFuzzTest, GeneratedMutatedAndRandomTextsAreHandledSafely) {
  // Each outcome must occur more than 200000 / 20 = 10000 times, so a change to the generator that
  // starves one of them fails the test.
  constexpr int kTexts = 200000;
  TExpressionSource source(20250101u);
  KPtr<TKExpression> own = MakeK<TKExpression>();
  KPtr<TKExpression> generic = MakeK<TKExpression>();
  generic->SetTokenizer(MakeK<TKGenericSQLTokenizer>());
  int outcomes[3] = {};
  int failures = 0;

  // Stops after ten faults to keep the log readable; the outcome counts at the end may then fall
  // short as well.
  for (int n = 0; n < kTexts && failures < 10; ++n) {
    std::string text;
    // Three texts in ten are grammatical, six mutated and one random.
    const size_t kind = source.Below(10);
    if (kind < 3)
      text = source.Grammatical();
    else if (kind < 9)
      text = source.Mutated(source.Grammatical());
    else
      text = source.RandomBytes();
    // Every fourth text goes through the generic tokenizer. Both objects live through the whole
    // run, so state left by a failed parse would show up in later texts.
    TKExpression& expression = n % 4 == 3 ? *generic : *own;

    const TOutcome outcome = ParseAndEvaluate(expression, text, source);
    ++outcomes[static_cast<int>(outcome)];
    std::string fault;
    const TKExpressionParser& parser = expression.GetParser();
    if (outcome == TOutcome::ParseError) {
      // Only the engine's own tokenizer must accept all grammatical texts; the generic one knows
      // no exponents and refuses "2e3".
      if (kind < 3 && &expression == own.get()) fault = "a grammatical text was refused";
      if (!parser.GetResultTokens().empty() || !parser.GetExpression().empty() ||
          parser.GetVariables().Count() != 0)
        fault = "a failed parse left a parsed form";
    } else {
      // Also checked after an evaluation error, since the parse itself succeeded.
      fault = PostfixFault(parser.GetResultTokens());
    }
    if (!fault.empty()) {
      ++failures;
      ADD_FAILURE() << fault << " for the text: " << text;
    }
  }
  // Each path was actually exercised.
  EXPECT_GT(outcomes[static_cast<int>(TOutcome::Value)], kTexts / 20);
  EXPECT_GT(outcomes[static_cast<int>(TOutcome::ParseError)], kTexts / 20);
  EXPECT_GT(outcomes[static_cast<int>(TOutcome::EvaluationError)], kTexts / 20);
}

} // namespace
} // namespace kelvo
