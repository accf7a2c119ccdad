#include "kelvo/sql/KExpression.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"
#include "kelvo/sql/KExprToken.h"
#include "kelvo/sql/KGenericSqlToken.h"

namespace kelvo {
namespace {

// This and the three builders below set Kind together with its field. As SameValue compares kinds
// first, I(3) and F(3) differ, and each expected value also fixes the result's type.
TKVariant I(int64_t value) {
  TKVariant v;
  v.Kind = vkInteger;
  v.IntegerValue = value;
  return v;
}

TKVariant F(long double value) {
  TKVariant v;
  v.Kind = vkFloat;
  v.FloatValue = value;
  return v;
}

TKVariant B(bool value) {
  TKVariant v;
  v.Kind = vkBoolean;
  v.BooleanValue = value;
  return v;
}

TKVariant S(std::string value) {
  TKVariant v;
  v.Kind = vkString;
  v.StringValue = std::move(value);
  return v;
}

std::string Describe(const TKVariant& v) {
  switch (v.Kind) {
  case vkNull:
    return "null";
  case vkBoolean:
    return v.BooleanValue ? "Boolean true" : "Boolean false";
  case vkInteger:
    return "Integer " + std::to_string(v.IntegerValue);
  case vkFloat:
    // Prints six decimals, so two floats that SameValue tells apart can look alike in the failure
    // message.
    return "Float " + std::to_string(static_cast<double>(v.FloatValue));
  case vkString:
    return "String '" + v.StringValue + "'";
  default:
    return "kind " + std::to_string(v.Kind);
  }
}

// Same kind and same value (floats to 12 significant digits).
::testing::AssertionResult SameValue(const TKVariant& actual, const TKVariant& expected) {
  bool same = actual.Kind == expected.Kind;
  if (same) {
    switch (expected.Kind) {
    case vkBoolean:
      same = actual.BooleanValue == expected.BooleanValue;
      break;
    case vkInteger:
      same = actual.IntegerValue == expected.IntegerValue;
      break;
    case vkFloat:
      // The tolerance is relative above 1 and absolute below: 2e-10 for an expected 200, 1e-12 for
      // an expected 0. Two infinities would not match, since their difference is not a number.
      same = std::fabs(actual.FloatValue - expected.FloatValue) <=
             1e-12L * std::max(1.0L, std::fabs(expected.FloatValue));
      break;
    case vkString:
      same = actual.StringValue == expected.StringValue;
      break;
    // Nulls are equal by kind alone. Dates and wide strings would also pass on kind alone, so
    // compare their fields directly, as the TIME test does.
    default:
      break;
    }
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got " << Describe(actual) << ", expected " << Describe(expected);
}

// The message of the exception of type E that fn raises; a failure when it
// raises nothing or something else.
template <class E, class Fn> std::string MessageOf(Fn&& fn) {
  // Exceptions derived from E are accepted too, because the first handler catches them. The texts
  // returned for the other two cases differ from the engine's messages, so a comparison with an
  // expected message fails and shows what happened.
  try {
    fn();
  } catch (const E& e) {
    return e.Message;
  } catch (const std::exception& e) {
    return std::string("wrong exception: ") + e.what();
  }
  return "no exception";
}

// An expression with a few default variables: NAME 'abc', N 5, X null.
class KExpressionTest : public ::testing::Test {
protected:
  KExpressionTest() {
    // This is the list the expression itself uses by default, so values set through it take effect
    // at the next evaluation without a new parse.
    variables_ = expression_->GetDefaultVariables();
    variables_->Add("NAME", S("abc"));
    variables_->Add("N", I(5));
    variables_->Add("X", NullValue);
  }

  // Parse and evaluation errors both leave through this call; a test that must tell them apart
  // does so by the exception type or calls the two steps itself.
  TKVariant Eval(const std::string& text) {
    expression_->SetExpression(text);
    return expression_->Evaluate();
  }

  KPtr<TKExpression> expression_ = MakeK<TKExpression>();
  KPtr<IKVariablesList> variables_;
};

struct TValueCase {
  const char* Text{};
  TKVariant Expected;
};

TEST_F(KExpressionTest, OperatorsFollowPrecedenceAndGrouping) {
  // Grouping shows in the numbers: (2 ^ 3) ^ 2 is 64, while grouping from the right would give
  // 512. (TRUE OR TRUE) AND FALSE is false, while the usual higher rank of AND would give true. 6
  // AND 3 is binary 110 and 011, which leaves 010, or 2. The escape \101 is octal for 65, the
  // letter A.
  const TValueCase cases[] = {
      {"1 + 2 * 3", I(7)},
      {"(1 + 2) * 3", I(9)},
      {"10 - 2 - 3", I(5)},
      {"2 ^ 3 ^ 2", F(64)}, // "^" groups from the left
      {"-2 ^ 2", F(4)},     // the minus belongs to its operand
      {"2 ^ -1", F(0.5)},
      {"-(1 + 2) * 2", I(-6)},
      {"1 - -1", I(2)},
      {"+5", I(5)},
      {"7 / 2", I(3)},
      {"7.0 / 2", F(3.5)},
      {"-7 % 3", I(-1)},
      {"1.5e1 + .5", F(15.5)},
      {"2E2", F(200)},
      {"'a' + 1", S("a1")}, // the soft manager reads the right side as text
      {"N * 2 > 9", B(true)},
      {"1 + 1 = 2", B(true)},
      {"1 < 2 = TRUE", B(true)},
      {"3 >= 3", B(true)},
      {"3 <= 2", B(false)},
      {"1 <> 2", B(true)},
      {"1 != 1", B(false)},
      // AND, OR and XOR share one level and group from the left.
      {"TRUE OR TRUE AND FALSE", B(false)},
      {"FALSE AND TRUE OR TRUE", B(true)},
      {"TRUE XOR TRUE OR TRUE", B(true)},
      {"TRUE OR FALSE XOR TRUE", B(false)},
      // NOT binds looser than comparisons, tighter than AND/OR.
      {"NOT 1 = 2", B(true)},
      {"NOT TRUE AND FALSE", B(false)},
      {"NOT FALSE OR FALSE", B(true)},
      {"not (1 > 2) and true", B(true)},
      {"6 AND 3", I(2)}, // integers combine bitwise
      {"'it''s'", S("it's")},
      {"'a\\tb\\101\\''", S("a\tbA'")},
      {"  /* note */ 1 /* more */  ", I(1)},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(SameValue(Eval(c.Text), c.Expected)) << c.Text;
}

TEST_F(KExpressionTest, LikeAndNullTests) {
  // In patterns "*" stands for any run of characters, "?" for one, and brackets for a set that "!"
  // negates, so '[!a]bc' rejects "abc". LIKE reads the integer 5 as text. Comparing null with "="
  // gives false and not null, unlike the addition.
  const TValueCase cases[] = {
      {"NAME LIKE 'AB*'", B(true)}, // both sides compared without case
      {"NAME NOT LIKE 'AB*'", B(false)},
      {"NAME LIKE 'a?c'", B(true)},
      {"NAME LIKE '[!a]bc'", B(false)},
      {"NAME LIKE 'a[b-d]c'", B(true)},
      {"NAME LIKE 'abc%'", B(false)}, // SQL wildcards mean nothing here
      {"NOT NAME LIKE 'x*'", B(true)},
      {"N LIKE '5'", B(true)},
      {"X IS NULL", B(true)},
      {"X IS NOT NULL", B(false)},
      {"NAME IS NULL", B(false)},
      {"NAME IS NOT NULL", B(true)},
      {"X + 1 IS NULL", B(true)}, // a null left operand gives null
      {"N + 1 IS NULL", B(false)},
      {"X = 1", B(false)},
      {"X IS NULL AND N = 5", B(true)},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(SameValue(Eval(c.Text), c.Expected)) << c.Text;
}

// Text is UTF-8: the text functions count characters and change the case of
// letters beyond ASCII, LIKE reads characters; names may hold such letters.
TEST_F(KExpressionTest, TextFunctionsAndLikeWorkByUtf8Characters) {
  // The literals are split because a hex escape takes in every hex digit that follows: without the
  // break, \xA9 and the letter e would be read as one number.
  variables_->Add("CAF\xC3\x89", S("cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                                   "e")); // CAFÉ: crème brûlée
  // Positions count characters from 1. The euro sign takes three bytes, so "!" after two of them
  // is at position 3, though it is the seventh byte; the emoji takes four bytes and "x" after it
  // is character 2. The pattern with two question marks is split so that they and the quote do not
  // form a trigraph, which older standards read as "^".
  const TValueCase cases[] = {
      {"UPPER('caf\xC3\xA9')", S("CAF\xC3\x89")},
      {"LOWER('\xC3\x89T\xC3\x89')", S("\xC3\xA9t\xC3\xA9")},
      {"UPPER('\xD0\xBC\xD0\xB8\xD1\x80 \xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1 "
       "\xC5\x82\xC3\xB3"
       "d\xC5\xBA')", // мир σοφία łódź
       S("\xD0\x9C\xD0\x98\xD0\xA0 \xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91 \xC5\x81\xC3\x93"
         "D\xC5\xB9")},
      {"SUBSTR('caf\xC3\xA9s', 4, 1)", S("\xC3\xA9")},
      {"SUBSTR('\xC3\xA9t\xC3\xA9', 2, 5)", S("t\xC3\xA9")},
      {"SUBSTR('\xE2\x82\xAC\xE2\x82\xAC', 3, 1)", S("")},
      {"SUBSTR('\xF0\x9F\x98\x80x', 2, 1)", S("x")},
      {"STRPOS('\xC3\xA9t\xC3\xA9', 't')", I(2)},
      {"STRPOS('\xE2\x82\xAC\xE2\x82\xAC!', '!')", I(3)},
      {"'caf\xC3\xA9' LIKE 'caf?'", B(true)},
      {"'caf\xC3\xA9' LIKE 'CAF\xC3\x89'", B(true)},
      {"'caf\xC3\xA9' LIKE 'caf?"
       "?'",
       B(false)},
      {"CAF\xC3\x89 LIKE 'CR\xC3\x88ME*'", B(true)},
      {"caf\xC3\xA9 = 'cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
       "e'",
       B(true)}, // the name without case
  };
  for (const auto& c : cases)
    EXPECT_TRUE(SameValue(Eval(c.Text), c.Expected)) << c.Text;

  // Inside a dataset the generic SQL tokenizer reads the names.
  expression_->SetTokenizer(MakeK<TKGenericSQLTokenizer>());
  // The stored text is "crème brûlée": "*" takes "crème " with its blank, BRÛL matches without
  // case, "?" takes the one character é, and E the last letter.
  EXPECT_TRUE(SameValue(Eval("Caf\xC3\xA9 LIKE '*BR\xC3\x9BL?E'"), B(true)));
}

TEST_F(KExpressionTest, BuiltInFunctionsGiveTheirResults) {
  const long double pi = std::numbers::pi_v<long double>;
  // SQR is the square root and LOG the natural logarithm. SUM adds from the left starting with its
  // first argument, so 'a', 1, 2 gives "a12" and a null in front makes the whole sum null. CEIL,
  // FLOOR and ROUND return integers even for float or text arguments. SUBSTR takes a start and a
  // length, counts from 1 and cuts off what lies past the end; STRPOS gives 0 when nothing is
  // found.
  const TValueCase cases[] = {
      {"EMPTY(X)", B(true)},
      {"EMPTY(N)", B(false)},
      {"MIN(3, 1, 2)", I(1)},
      {"MAX(3, 1, 2)", I(3)},
      {"MIN('b', 'a', 'c')", S("a")},
      {"MAX('10', 9)", I(9)},    // compared as texts: "9" > "10" ...
      {"MAX(9, '10')", S("10")}, // ... and as numbers: 10 > 9
      {"IIF(1 > 2, 'yes', 'no')", S("no")},
      {"IIF('T', 1, 2)", I(1)},
      {"SUM(1, 2, 3)", I(6)},
      {"SUM('a', 1, 2)", S("a12")},
      {"SUM(X, 1)", NullValue},
      {"E()", F(std::numbers::e_v<long double>)},
      {"PI()", F(pi)},
      {"ABS(-5)", I(5)},
      {"ABS(-2.5)", F(2.5)},
      {"ABS('-1')", S("-1")}, // other kinds come back unchanged
      {"ACOS(1)", F(0)},
      {"ASIN(1)", F(pi / 2)},
      {"ATAN(1)", F(pi / 4)},
      {"CEIL(1.2)", I(2)},
      {"FLOOR(-1.2)", I(-2)},
      {"CEIL('2.5')", I(3)},
      {"COS(0)", F(1)},
      {"SIN(PI() / 2)", F(1)},
      {"TAN(0)", F(0)},
      {"EXP(1)", F(std::numbers::e_v<long double>)},
      {"LOG(E())", F(1)},
      {"LOG10(1000)", F(3)},
      {"ROUND(2.5)", I(2)}, // halves go to the even neighbour
      {"ROUND(3.5)", I(4)},
      {"ROUND(-2.5)", I(-2)},
      {"ROUND(2.6)", I(3)},
      {"SQR(16)", F(4)},
      {"UPPER('abc')", S("ABC")},
      {"LOWER('AbC')", S("abc")},
      {"UPPER(N)", S("5")},
      {"CONCAT('a', 1)", S("a1")},
      {"CONCAT('a', 'b', 2.5, TRUE)", S("ab2.5TRUE")},
      {"SUBSTR('abcdef', 2, 3)", S("bcd")},
      {"SUBSTR('abc', 5, 2)", S("")},
      {"SUBSTR('abc', 2, 10)", S("bc")},
      {"SUBSTR('abc', 1, 0)", S("")},
      {"STRPOS('abcdef', 'cd')", I(3)},
      {"STRPOS('abc', 'x')", I(0)},
      {"sum(1, 2)", I(3)}, // names are found without regard to case
      {"MAX(1, MIN(5, 3)) * 2", I(6)},
      {"SUM(1, 2,)", I(3)}, // a trailing comma before ")" is accepted
  };
  for (const auto& c : cases)
    EXPECT_TRUE(SameValue(Eval(c.Text), c.Expected)) << c.Text;
}

TEST_F(KExpressionTest, TimeAndRndGiveValuesInRange) {
  using namespace std::chrono;
  // Days since 1899-12-30 in UTC; local time differs by less than a day.
  const double utcNow =
      duration<double>(system_clock::now().time_since_epoch()).count() / 86400.0 + 25569.0;
  const TKVariant now = Eval("TIME()");
  // Asserted before the field is read, because DateTimeValue means something only for this kind.
  ASSERT_EQ(now.Kind, vkDateTime);
  EXPECT_NEAR(now.DateTimeValue, utcNow, 1.0);

  // The text is parsed once and evaluated a hundred times, which also shows that evaluation leaves
  // the parsed form intact. The range includes 0 and excludes 1.
  expression_->SetExpression("RND()");
  for (int i = 0; i < 100; ++i) {
    const TKVariant r = expression_->Evaluate();
    ASSERT_EQ(r.Kind, vkFloat);
    EXPECT_GE(r.FloatValue, 0.0L);
    EXPECT_LT(r.FloatValue, 1.0L);
  }
}

TEST_F(KExpressionTest, DefaultFunctionsCheckTheirArgumentCounts) {
  // In registration order; -1 stands for "two or more".
  const struct {
    const char* Name;
    int Arity;
  } functions[] = {
      {"TIME", 0},  {"EMPTY", 1},   {"MIN", -1},   {"MAX", -1},   {"IIF", 3},  {"SUM", -1},
      {"E", 0},     {"PI", 0},      {"RND", 0},    {"ABS", 1},    {"ACOS", 1}, {"ASIN", 1},
      {"ATAN", 1},  {"CEIL", 1},    {"FLOOR", 1},  {"COS", 1},    {"SIN", 1},  {"TAN", 1},
      {"EXP", 1},   {"LOG", 1},     {"LOG10", 1},  {"ROUND", 1},  {"SQR", 1},  {"UPPER", 1},
      {"LOWER", 1}, {"CONCAT", -1}, {"SUBSTR", 3}, {"STRPOS", 2},
  };
  const KPtr<IKFunctionsList> list = expression_->GetDefaultFunctions();
  // Must stop the test on a mismatch: the loop uses the list's index in the table, and a longer
  // list would read past the table's end.
  ASSERT_EQ(list->GetCount(), static_cast<int>(std::size(functions)));
  for (int i = 0; i < list->GetCount(); ++i) {
    const auto& f = functions[i];
    EXPECT_EQ(list->GetName(i), f.Name);
    // One argument too many for fixed counts, one for "two or more".
    const int given = f.Arity < 0 ? 1 : f.Arity + 1;
    // For IIF this builds "IIF(1, 1, 1, 1)", and the message must name 3 expected and 4 found. The
    // kind of the arguments does not matter, as the count is checked first.
    std::string call = std::string(f.Name) + "(";
    for (int a = 0; a < given; ++a)
      call += a == 0 ? "1" : ", 1";
    call += ")";
    const std::string expected = f.Arity < 0
                                     ? "More than two parameters are expected"
                                     : std::to_string(f.Arity) + " parameters were expected but " +
                                           std::to_string(given) + " were found";
    EXPECT_EQ(MessageOf<TKExpressionError>([&] { Eval(call); }), expected) << call;
  }
  // The loop only passes too many arguments to functions with a fixed count; this is the case with
  // too few.
  EXPECT_EQ(MessageOf<TKExpressionError>([&] { Eval("IIF(TRUE, 1)"); }),
            "3 parameters were expected but 2 were found");
  EXPECT_EQ(MessageOf<TKExpressionError>([&] { Eval("SUM()"); }),
            "More than two parameters are expected");
}

TEST_F(KExpressionTest, MalformedTextsRaiseTheirParseErrors) {
  // The wording tells where parsing stopped. "Syntax error near" names the first token left after
  // a complete expression, "Unexpected end" means an operand or a closing parenthesis was still
  // due, and plain "Syntax error" means a token that cannot begin an operand. The token is printed
  // from its value, so 2.50 appears as 2.5 and 'b' without its own quotes.
  const struct {
    const char* Text;
    const char* Message;
  } cases[] = {
      {"'a' 'b'", "Syntax error near \"b\""},
      {"1 2.50", "Syntax error near \"2.5\""},
      {"1 )", "Syntax error near \")\""},
      {"X IS 5", "Syntax error near \"IS\""},
      {"(1 + 2", "Unexpected end of expression"},
      {"1 +", "Unexpected end of expression"},
      {"-", "Unexpected end of expression"},
      {"NOT", "Unexpected end of expression"},
      {"1 AND", "Unexpected end of expression"},
      {"SUM(", "Unexpected end of expression"},
      {"SUM(1,", "Unexpected end of expression"},
      {"(1 2)", ") expected"},
      {"SUM(1 2)", ") expected"},
      {"[1]", "Syntax error"},
      {"X = NULL", "Syntax error"}, // NULL only follows IS
      {"NOT NOT X", "Syntax error"},
      {"1 * * 2", "Syntax error"},
      {"SUM(, 1)", "Syntax error"},
      {"1 # 2", "Unknown symbol \"#\""},
      {"!X", "Unknown symbol \"!\""},
      {"NAME.FIELD", "Unknown symbol \".\""},
  };
  for (const auto& c : cases) {
    // A valid expression goes in first; without it, the checks below could not show that a failed
    // parse discards the earlier one.
    expression_->SetExpression("N + 1");
    EXPECT_EQ(MessageOf<TKParseError>([&] { expression_->SetExpression(c.Text); }), c.Message)
        << c.Text;
    // The previous expression is gone and nothing usable is left.
    EXPECT_EQ(expression_->GetExpression(), "") << c.Text;
    EXPECT_TRUE(expression_->GetParser().GetResultTokens().empty()) << c.Text;
    // Evaluation must raise here and not quietly return the result of the previous expression.
    EXPECT_EQ(MessageOf<TKExpressionError>([&] { expression_->Evaluate(); }), "Internal error")
        << c.Text;
  }
}

TEST_F(KExpressionTest, AnUnclosedQuoteIsASyntaxErrorWithEitherTokenizer) {
  const struct {
    const char* Text;
    const char* Near;
  } open[] = {
      {"NAME = 'x", "'x"},
      {"NAME = 'it''", "'it''"},
      {"NAME = 'a' OR NAME = 'b", "'b"},
      {"'", "'"},
      {"\"NAME = 'abc'", "\"NAME = 'abc'"},
  };
  for (const bool generic : {false, true}) {
    SCOPED_TRACE(generic ? "generic SQL tokenizer" : "expression tokenizer");
    if (generic) expression_->SetTokenizer(MakeK<TKGenericSQLTokenizer>());
    for (const auto& c : open)
      EXPECT_EQ(MessageOf<TKParseError>([&] { expression_->SetExpression(c.Text); }),
                Format("Syntax error near \"%s\"", c.Near))
          << c.Text;
    EXPECT_TRUE(SameValue(Eval("NAME = 'abc'"), B(true)));
    EXPECT_TRUE(SameValue(Eval("'it''s' = 'it' + '''s' AND \"NAME\" = 'abc'"), B(true)));
  }
  // A backslash escapes the quote in the expression tokenizer only.
  expression_->SetTokenizer(MakeK<TKExpressionTokenizer>());
  EXPECT_EQ(MessageOf<TKParseError>([&] { expression_->SetExpression("NAME = 'x\\'"); }),
            "Syntax error near \"'x\\'\"");
  EXPECT_TRUE(SameValue(Eval("'a\\'b' = 'a''b'"), B(true)));
}

TEST_F(KExpressionTest, IntegerLiteralsBeyond32BitsRaiseTheConversionError) {
  // The limit of 2^31 - 1 applies to literals only, as values are held in 64 bits. A decimal point
  // makes the literal a float and lifts the limit.
  EXPECT_TRUE(SameValue(Eval("2147483647"), I(2147483647)));
  EXPECT_EQ(MessageOf<EConvertError>([&] { Eval("2147483648"); }), "Convertion error");
  EXPECT_TRUE(expression_->GetParser().GetResultTokens().empty());
  EXPECT_TRUE(SameValue(Eval("3000000000.0"), F(3000000000.0L)));
}

TEST_F(KExpressionTest, EvaluationErrorsReachTheCaller) {
  // Empty and blank texts end in the same error as evaluating after a failed parse.
  EXPECT_EQ(MessageOf<TKExpressionError>([&] { Eval(""); }), "Internal error");
  EXPECT_EQ(MessageOf<TKExpressionError>([&] { Eval("   "); }), "Internal error");
  // Function names are looked up during evaluation, so a misspelled one passes SetExpression.
  EXPECT_EQ(MessageOf<TKExpressionError>([&] { Eval("Foo(1)"); }),
            "Function \"Foo\" was not found");
  // The remainder is defined for integers but not for floats, and a Boolean cannot be added to.
  // Both errors come from the variant manager, hence the different exception type.
  EXPECT_EQ(MessageOf<EKVariantException>([&] { Eval("1.5 % 2"); }), "Unsupported operation");
  EXPECT_EQ(MessageOf<EKVariantException>([&] { Eval("(N > 1) + 1"); }), "Unsupported operation");
  EXPECT_NE(MessageOf<EDivByZero>([&] { Eval("1 / (N - 5)"); }), "no exception");

  // SetExpression adds the name to the default variables only. A list supplied by the caller is
  // not filled in, so the lookup fails, and the message keeps the spelling from the text.
  expression_->SetExpression("Missing + 1");
  KPtr<IKVariablesList> other = MakeK<TKVariablesList>();
  EXPECT_EQ(MessageOf<TKExpressionError>([&] { expression_->EvaluateWithVariables(*other); }),
            "Variable \"Missing\" was not found");
}

TEST_F(KExpressionTest, SettingTheExpressionCollectsItsVariablesOnce) {
  // Removes the fixture's names, so that the counts below include only what the text brings in.
  variables_->Clear();
  expression_->SetExpression("Price > 10 AND PRICE < 20 AND UPPER(Name) LIKE 'A*' OR \"My Field\"");
  const TStrings& seen = expression_->GetParser().GetVariables();
  ASSERT_EQ(seen.Count(), 3);
  EXPECT_EQ(seen[0], "Price"); // as first written; UPPER is a function
  EXPECT_EQ(seen[1], "Name");
  EXPECT_EQ(seen[2], "My Field");
  // The parser keeps the first spelling of a name, while the variables list stores it in upper
  // case. Both treat Price and PRICE as one.
  ASSERT_EQ(variables_->GetCount(), 3);
  EXPECT_EQ(variables_->GetName(0), "PRICE");
  EXPECT_EQ(variables_->GetName(1), "NAME");
  EXPECT_EQ(variables_->GetName(2), "MY FIELD");
  EXPECT_EQ(variables_->GetValue(0).Kind, vkNull);

  // The value is set before the next parse to show that collecting names skips those already
  // present and does not reset them to null.
  variables_->SetValueByName("price", I(15));
  expression_->SetExpression("PRICE > 10");
  EXPECT_EQ(variables_->GetCount(), 3);                   // not added twice
  EXPECT_TRUE(SameValue(variables_->GetValue(0), I(15))); // value kept
  EXPECT_TRUE(SameValue(expression_->Evaluate(), B(true)));

  // Clearing the expression empties the default variables too, along with any values set by the
  // caller.
  expression_->Clear();
  EXPECT_EQ(variables_->GetCount(), 0);
  EXPECT_EQ(expression_->GetExpression(), "");

  // With collecting off, SetExpression leaves the default list alone, and CollectVariables copies
  // the names of the last parse into a list of the caller's choice.
  expression_->SetCollectsVariables(false);
  expression_->SetExpression("A + B");
  EXPECT_EQ(variables_->GetCount(), 0);
  KPtr<IKVariablesList> mine = MakeK<TKVariablesList>();
  expression_->CollectVariables(*mine);
  ASSERT_EQ(mine->GetCount(), 2);
  EXPECT_EQ(mine->GetName(1), "B");
}

// Doubles its one argument.
class TDoubleFunction : public TKAbstractFunction {
public:
  TDoubleFunction() : TKAbstractFunction("Twice") {}
  TKVariant Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const override {
    CheckParamsCount(stack, vm, 1);
    // Parameter 0 is the top of the stack, where the argument count lies, so the only argument is
    // parameter 1. The stack is const here: the function reads its arguments and cannot remove
    // them.
    return vm.MultiplyValues(stack.GetParameter(1), I(2));
  }
};

TEST_F(KExpressionTest, OneParseServesManyEvaluationsWithOwnListsAndStack) {
  KPtr<IKFunctionsList> functions = MakeK<TKFunctionsList>();
  functions->Add(MakeK<TDoubleFunction>());
  // A repeated function name is dropped without an error, whereas adding a variable twice raises
  // one.
  functions->Add(MakeK<TDoubleFunction>()); // same name: ignored
  ASSERT_EQ(functions->GetCount(), 1);

  expression_->SetExpression("TWICE(V) + 1");
  // The row list is separate from the default variables, to which the parse has also added V. Only
  // the list passed to the evaluation supplies values.
  KPtr<IKVariablesList> row = MakeK<TKVariablesList>();
  row->Add("v", NullValue);
  TKExecutionStack stack;
  for (int64_t v : {1, 2, 3}) {
    // Only the value changes between rounds; the text is not parsed again. For v = 3 the result is
    // 2 * 3 + 1 = 7.
    row->SetValue(0, I(v));
    EXPECT_TRUE(SameValue(expression_->EvaluateOnStack(*row, *functions, stack), I(2 * v + 1)));
    // The result has been taken off, so the stack can serve the next row without being cleared.
    EXPECT_EQ(stack.GetCount(), 0);
  }
  // The default functions do not know it.
  EXPECT_EQ(MessageOf<TKExpressionError>([&] { expression_->EvaluateWithVariables(*row); }),
            "Function \"TWICE\" was not found");

  functions->Remove("twice");
  EXPECT_EQ(functions->FindByName("TWICE"), -1);
}

TEST_F(KExpressionTest, VariantManagerAndTokenizerCanBeReplaced) {
  // This manager refuses to mix text and numbers, while the one an expression starts with converts
  // the right side.
  expression_->SetVariantManager(MakeK<TKDefaultVariantManager>());
  EXPECT_EQ(MessageOf<EKVariantException>([&] { Eval("'a' + 1"); }), "Types mismatch");
  expression_->SetVariantManager(nullptr); // a fresh lenient manager
  EXPECT_TRUE(SameValue(Eval("'a' + 1"), S("a1")));

  // The generic SQL tokenizer reads "$" in words and knows no exponents.
  EXPECT_EQ(MessageOf<TKParseError>([&] { Eval("$A = 1"); }), "Unknown symbol \"$\"");
  expression_->SetTokenizer(MakeK<TKGenericSQLTokenizer>());
  // Add raises an error for a name already in the list, so this works only because the failed
  // parse above collected nothing. The value is kept when Eval parses the text.
  variables_->Add("$A", I(1));
  EXPECT_TRUE(SameValue(Eval("$A = 1 AND NAME LIKE 'ab*'"), B(true)));
  // The number ends at the letter, which leaves e3 as a separate word after a complete expression.
  EXPECT_EQ(MessageOf<TKParseError>([&] { Eval("1e3"); }), "Syntax error near \"e3\"");
}

TEST_F(KExpressionTest, NestingIsLimitedWithAClearError) {
  // Repeats open, adds a single 1, then repeats close, so the result stays 1 for parentheses as
  // well as for ABS.
  const auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i)
      text += open;
    text += "1";
    for (int i = 0; i < depth; ++i)
      text += close;
    return text;
  };
  const std::string tooDeep = "Expression is nested deeper than 256 levels";
  // The limit itself is still allowed; one level more raises the error.
  EXPECT_TRUE(SameValue(Eval(nested(MaxExpressionNesting, "(", ")")), I(1)));
  EXPECT_EQ(MessageOf<TKParseError>([&] { Eval(nested(MaxExpressionNesting + 1, "(", ")")); }),
            tooDeep);
  // The minus inside each call adds no level of its own, so a call with a sign counts once. Each
  // round negates 1 and ABS turns it back.
  EXPECT_TRUE(SameValue(Eval(nested(MaxExpressionNesting, "ABS(-", ")")), I(1)));
  EXPECT_EQ(MessageOf<TKParseError>([&] { Eval(nested(MaxExpressionNesting + 1, "ABS(", ")")); }),
            tooDeep);
  // Far beyond the limit, unclosed: still the same error, not a crash.
  EXPECT_EQ(MessageOf<TKParseError>([&] { Eval(std::string(20000, '(')); }), tooDeep);
}

TEST_F(KExpressionTest, LongFlatInputsParseAndEvaluate) {
  // Terms in a row do not count as nesting, so 10000 of them must pass although the depth limit is
  // 256.
  const int terms = 10000;
  std::string sum = "1";
  std::string call = "SUM(1";
  for (int i = 1; i < terms; ++i) {
    sum += i % 2 ? " + N" : " - 3";
    call += ", 1";
  }
  call += ")";
  // The index runs from 1 to 9999: its 5000 odd values add N, which is 5, and its 4999 even values
  // subtract 3. That makes 1 + 25000 - 14997 = 10004.
  EXPECT_TRUE(SameValue(Eval(sum), I(1 + (terms / 2) * 5 - (terms / 2 - 1) * 3)));
  EXPECT_TRUE(SameValue(Eval(call), I(terms)));
}

TEST(KVariablesListTest, NamesAreUpperCasedAndFoundWithoutCase) {
  KPtr<IKVariablesList> list = MakeK<TKVariablesList>();
  list->Add("alpha", I(1));
  list->Add("Beta", I(2));
  list->Add("GAMMA", I(3));
  EXPECT_EQ(list->GetName(0), "ALPHA");
  EXPECT_EQ(list->FindByName("beta"), 1);
  // The message shows the name as passed in, not the stored upper-case form.
  EXPECT_EQ(MessageOf<Exception>([&] { list->Add("Alpha", I(9)); }),
            "Variable \"Alpha\" already exists");
  // Reading an unknown name gives null and adds nothing, as the count after the removals confirms.
  // SetValueByName, in contrast, adds the name.
  EXPECT_EQ(list->GetValueByName("delta").Kind, vkNull);

  list->Remove("BETA");
  // Removing an unknown name does nothing and raises no error.
  list->Remove("nothing");
  ASSERT_EQ(list->GetCount(), 2);
  // The index was 2 before BETA went, so indexes kept from earlier are wrong after a removal.
  EXPECT_EQ(list->FindByName("gamma"), 1); // later entries move up
  EXPECT_TRUE(SameValue(list->GetValueByName("Gamma"), I(3)));

  list->SetValueByName("delta", I(4)); // added when missing
  EXPECT_EQ(list->FindByName("DELTA"), 2);
  // Resets the values to null but keeps the names and their order; Clear drops both.
  list->ClearValues();
  EXPECT_EQ(list->GetCount(), 3);
  EXPECT_EQ(list->GetValue(2).Kind, vkNull);
  // With three entries, index 3 is the first one out of range; a negative index is refused as
  // well.
  EXPECT_THROW(list->GetValue(3), EListError);
  EXPECT_THROW(list->SetValue(-1, I(0)), EListError);
  list->Clear();
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->FindByName("alpha"), -1);
}

TEST(KExecutionStackTest, ReadsBelowTheBottomRaise) {
  TKExecutionStack stack;
  // An empty stack must raise its own error here and not read outside its storage.
  EXPECT_EQ(MessageOf<TKExpressionError>([&] { stack.Pop(); }), "Stack is empty");
  for (int i = 0; i < 250; ++i) // beyond the first growth steps
    stack.Push(I(i));
  // GetParameter counts down from the top: 0 is the last value pushed, 249 the first, and 250 lies
  // one below the bottom.
  EXPECT_TRUE(SameValue(stack.GetParameter(0), I(249)));
  EXPECT_TRUE(SameValue(stack.GetParameter(249), I(0)));
  EXPECT_EQ(MessageOf<TKExpressionError>([&] { stack.GetParameter(250); }), "Stack is empty");
  EXPECT_TRUE(SameValue(stack.Pop(), I(249)));
  EXPECT_EQ(stack.GetCount(), 249);
  stack.Clear();
  EXPECT_EQ(MessageOf<TKExpressionError>([&] { stack.GetParameter(0); }), "Stack is empty");
}

TEST(KExpressionTokenizerTest, CutsNumbersQuotesAndSymbols) {
  using enum TKTokenizeOption;
  // NoEndMarker leaves out the closing end token, so that the token lists can be compared whole.
  const auto options = DropWhitespace | DropComments | NoEndMarker | UnquoteStrings;
  // An exponent belongs to a number only when digits follow: "1e+x" falls apart into four tokens.
  // A point needs a digit on at least one side to make a float. Text in double quotes becomes a
  // word, that is a name, while single quotes give a string. Keywords match only as whole words,
  // so NULLS stays a word, and an unclosed quote runs to the end of the text.
  const struct {
    const char* Text;
    std::vector<TKToken> Tokens;
  } cases[] = {
      {"1.5e3 2E-2 7", {{"1.5e3", tokFloat}, {"2E-2", tokFloat}, {"7", tokInteger}}},
      {"1.5ex", {{"1.5", tokFloat}, {"ex", tokWord}}},
      {"1e+x", {{"1", tokInteger}, {"e", tokWord}, {"+", tokSymbol}, {"x", tokWord}}},
      {"1e", {{"1", tokInteger}, {"e", tokWord}}},
      {".5 . 5.", {{".5", tokFloat}, {".", tokSymbol}, {"5.", tokFloat}}},
      {"a<=b!=c<>d>=e",
       {{"a", tokWord},
        {"<=", tokSymbol},
        {"b", tokWord},
        {"!=", tokSymbol},
        {"c", tokWord},
        {"<>", tokSymbol},
        {"d", tokWord},
        {">=", tokSymbol},
        {"e", tokWord}}},
      {"x / y /* z */", {{"x", tokWord}, {"/", tokSymbol}, {"y", tokWord}}},
      {"null Is NULLS true",
       {{"null", tokKeyword}, {"Is", tokKeyword}, {"NULLS", tokWord}, {"true", tokKeyword}}},
      {"'it''s' \"My \"\"F\"\"\"", {{"it's", tokQuoted}, {"My \"F\"", tokWord}}},
      {"'a\\'b' 'c\\\\'", {{"a'b", tokQuoted}, {"c\\", tokQuoted}}},
      {"'open", {{"open", tokQuoted}}},
      {"caf\xC3\xA9_1 $", {{"caf\xC3\xA9_1", tokWord}, {"$", tokSymbol}}},
  };
  TKExpressionTokenizer tokenizer;
  for (const auto& c : cases)
    EXPECT_EQ(tokenizer.TextToTokens(c.Text, options), c.Tokens) << c.Text;
}

TEST(KExpressionTokenizerTest, QuotedTextReadsBackUnchanged) {
  TKExpressionTokenizer tokenizer;
  // Uses the tokenizer's own quote state, so that QuoteText and the reading side follow the same
  // rules for escapes.
  TKQuoteState& quote = *tokenizer.QuoteState();
  using enum TKTokenizeOption;
  // The length is given because a string built from a plain literal would stop at the zero byte.
  const std::string texts[] = {"plain", "it's", "say \"hi\"", "back\\slash", std::string("z\0z", 3),
                               ""};
  for (const std::string& text : texts)
    for (char q : {'\'', '"'}) {
      // Whitespace is not dropped here, so any part of the text that slipped out of the quotes
      // would appear as an extra token. Backslashes must be escaped as well as quotes, since the
      // tokenizer reads them as escapes.
      const TKTokenDynArray tokens =
          tokenizer.TextToTokens(quote.QuoteText(text, q), NoEndMarker | UnquoteStrings);
      ASSERT_EQ(tokens.size(), 1u) << text;
      // Only the text is compared, as the token type depends on which quote character was used.
      EXPECT_EQ(tokens[0].Text, text);
    }
}

} // namespace
} // namespace kelvo
