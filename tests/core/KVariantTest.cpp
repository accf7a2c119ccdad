#include "kelvo/core/KVariant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

// Lets failing expectations show the value instead of its bytes.
void PrintTo(const TKVariant& value, std::ostream* os) {
  // GoogleTest looks this overload up through the namespace of its argument, so it has to stand
  // outside the unnamed namespace below. Only the active field is printed, since the others may
  // hold leftovers.
  switch (value.Kind) {
  case vkNull:
    *os << "Null";
    break;
  case vkBoolean:
    *os << "Boolean " << (value.BooleanValue ? "true" : "false");
    break;
  case vkInteger:
    *os << "Integer " << value.IntegerValue;
    break;
  case vkFloat:
    *os << "Float " << static_cast<double>(value.FloatValue);
    break;
  case vkString:
    *os << "String \"" << value.StringValue << "\"";
    break;
  case vkUnicodeString:
    *os << "UnicodeString \"" << NarrowString(value.UnicodeStringValue) << "\"";
    break;
  case vkDateTime:
    *os << "DateTime " << value.DateTimeValue;
    break;
  case vkPointer:
    *os << "Pointer " << value.PointerValue;
    break;
  case vkInterface:
    *os << "Interface " << Identity(value.InterfaceValue.get());
    break;
  }
}

namespace {

// Both ends of the range serve the cases about wrapping, saturation and comparison without
// overflow.
constexpr int64_t Int64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t Int64Max = std::numeric_limits<int64_t>::max();

// 2005-03-01 counts 38412 days from 1899-12-30.
constexpr double March1st2005 = 38412.0;
// Half past two is 14.5 of 24 hours, about 0.604 of a day. Added to a day number it gives a
// complete date-time.
constexpr double HalfPastTwoPm = 14.5 / 24;

// Relies on a default-constructed record having the kind vkNull.
TKVariant N() {
  return {};
}
// Like the builders after it, this sets the tag and the one matching field and leaves the rest at
// their defaults.
TKVariant B(bool v) {
  TKVariant r;
  r.Kind = vkBoolean;
  r.BooleanValue = v;
  return r;
}
// The parameter has 64 bits, so plain int literals in the tables widen without a cast.
TKVariant I(int64_t v) {
  TKVariant r;
  r.Kind = vkInteger;
  r.IntegerValue = v;
  return r;
}
TKVariant F(long double v) {
  TKVariant r;
  r.Kind = vkFloat;
  r.FloatValue = v;
  return r;
}
// The text is taken by value and moved on. One with embedded zero bytes has to arrive as a
// std::string with an explicit length.
TKVariant S(std::string v) {
  TKVariant r;
  r.Kind = vkString;
  r.StringValue = std::move(v);
  return r;
}
TKVariant U(std::u16string v) {
  TKVariant r;
  r.Kind = vkUnicodeString;
  r.UnicodeStringValue = std::move(v);
  return r;
}
TKVariant D(double v) {
  TKVariant r;
  r.Kind = vkDateTime;
  r.DateTimeValue = v;
  return r;
}
// Stores a bare address and owns nothing, unlike the interface builder below, whose record holds a
// counted reference.
TKVariant P(void* v) {
  TKVariant r;
  r.Kind = vkPointer;
  r.PointerValue = v;
  return r;
}
TKVariant Intf(KPtr<IKUnknown> v) {
  TKVariant r;
  r.Kind = vkInterface;
  r.InterfaceValue = std::move(v);
  return r;
}

// Same kind and same value in that kind's field; other fields are ignored.
::testing::AssertionResult SameValue(const TKVariant& actual, const TKVariant& expected) {
  // The kinds must match first, so an integer 0 never passes for a float 0 or a false.
  bool same = actual.Kind == expected.Kind;
  if (same) {
    switch (expected.Kind) {
    case vkNull:
      break;
    case vkBoolean:
      same = actual.BooleanValue == expected.BooleanValue;
      break;
    case vkInteger:
      same = actual.IntegerValue == expected.IntegerValue;
      break;
    case vkFloat:
      // The tolerance is absolute and absorbs rounding, for instance in 12.3456. NaN, or two equal
      // infinities, would not match, because their difference is NaN.
      same = std::fabs(actual.FloatValue - expected.FloatValue) < 1e-12L;
      break;
    case vkString:
      same = actual.StringValue == expected.StringValue;
      break;
    case vkUnicodeString:
      same = actual.UnicodeStringValue == expected.UnicodeStringValue;
      break;
    case vkDateTime:
      // A billionth of a day is about 86 microseconds, far below the one-second steps of the
      // date-time texts.
      same = std::fabs(actual.DateTimeValue - expected.DateTimeValue) < 1e-9;
      break;
    case vkPointer:
      same = actual.PointerValue == expected.PointerValue;
      break;
    case vkInterface:
      same = actual.InterfaceValue == expected.InterfaceValue;
      break;
    }
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << ::testing::PrintToString(actual)
                                       << ", expected " << ::testing::PrintToString(expected);
}

// None means that the call is expected to return normally.
enum class Failure { None, TypesMismatch, Unsupported, DivByZero };

// Runs action and checks that it fails the given way (or not at all).
template <class Action>::testing::AssertionResult FailsWith(Failure expected, Action&& action) {
  // If the action returns normally, this stays None and matches only an expectation of None.
  Failure actual = Failure::None;
  std::string message;
  try {
    action();
  } catch (const EKVariantException& e) {
    message = e.Message;
    // Both manager errors share one exception class, so only the message tells them apart.
    actual = message == MsgTypesMismatch          ? Failure::TypesMismatch
             : message == MsgUnsupportedOperation ? Failure::Unsupported
                                                  : Failure::None;
    // An unknown message has to fail here. Carried on as None, it would count as "no failure" and
    // could satisfy a case that expects success.
    if (actual == Failure::None) return ::testing::AssertionFailure() << "message: " << message;
  } catch (const EDivByZero& e) {
    actual = Failure::DivByZero;
    message = e.Message;
    if (message.empty()) return ::testing::AssertionFailure() << "division error has no text";
  }
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "failure " << static_cast<int>(actual) << " (" << message
                                       << "), expected " << static_cast<int>(expected);
}

// The tests below expect this manager to refuse pairs that would lose information or need text to
// be interpreted.
IKVariantManager& Strict() {
  return DefaultVariantManager();
}
// This manager has the same interface but also reads numbers, dates and booleans from text, using
// zero values where the text is unreadable.
IKVariantManager& Soft() {
  return SoftVariantManager();
}

// Only the address matters. Static storage keeps it valid and non-null for all pointer cases.
int anchor;

// One sample per kind, indexed by kind.
std::vector<TKVariant> Samples(std::string text, std::u16string wideText,
                               const KPtr<IKUnknown>& object) {
  // The order must follow TKValueKind from vkNull to vkInterface, because the grid picks a sample
  // by using the kind as an index. The value 1.5 as a date-time is noon on 1899-12-31, so it has
  // both a day and a time part.
  return {N(),    B(true),    I(-7),       F(-2.75), S(std::move(text)), U(std::move(wideText)),
          D(1.5), P(&anchor), Intf(object)};
}

// The expected value must itself have the target kind, since the comparison checks kinds as well.
struct ConvertCell {
  TKValueKind source;
  TKValueKind target;
  TKVariant expected;
};

// Converts every sample to every kind. Converting to null and to the same kind
// always succeeds; every other pair must be one of the accepted cells, and the
// pairs that are not must raise "Types mismatch".
void CheckConversionGrid(const IKVariantManager& manager, const std::vector<TKVariant>& samples,
                         const std::vector<ConvertCell>& accepted) {
  for (int s = vkNull; s <= vkInterface; ++s) {
    for (int t = vkNull; t <= vkInterface; ++t) {
      const auto source = static_cast<TKValueKind>(s);
      const auto target = static_cast<TKValueKind>(t);
      const TKVariant& sample = samples[static_cast<size_t>(s)];
      SCOPED_TRACE(::testing::Message() << "source kind " << s << ", target kind " << t);
      std::optional<TKVariant> expected;
      if (target == vkNull) expected = N();
      if (source == target) expected = sample;
      for (const ConvertCell& cell : accepted)
        if (cell.source == source && cell.target == target) expected = cell.expected;
      if (expected) {
        EXPECT_TRUE(SameValue(manager.Convert(sample, target), *expected));
      } else {
        EXPECT_TRUE(FailsWith(Failure::TypesMismatch, [&] { manager.Convert(sample, target); }));
      }
    }
  }
}

TEST(KVariantConvertTest, StrictConversionAcceptsOnlyLosslessPairs) {
  // The boxed text is irrelevant here; the object only has to be one that can be recognised again
  // after the conversion.
  KPtr<IKUnknown> object = MakeK<TKAnyValue>("object");
  // "ü" in the byte code page (UTF-8) and as a wide string.
  const std::vector<TKVariant> samples = Samples("\xC3\xBC", u"\u00FC", object);
  // Null becomes the zero or empty value of each kind, booleans and integers may widen, and the
  // two text kinds convert into each other. Floats, date-times, pointers and interfaces have no
  // cell as a source, so they convert only to null and to themselves.
  CheckConversionGrid(Strict(), samples,
                      {
                          {vkNull, vkBoolean, B(false)},
                          {vkNull, vkInteger, I(0)},
                          {vkBoolean, vkInteger, I(1)},
                          {vkNull, vkFloat, F(0)},
                          {vkBoolean, vkFloat, F(1)},
                          {vkInteger, vkFloat, F(-7)},
                          {vkNull, vkString, S("")},
                          {vkUnicodeString, vkString, S("\xC3\xBC")},
                          {vkNull, vkUnicodeString, U(u"")},
                          {vkString, vkUnicodeString, U(u"\u00FC")},
                          {vkNull, vkDateTime, D(0)},
                          {vkNull, vkPointer, P(nullptr)},
                          {vkNull, vkInterface, Intf(nullptr)},
                      });
  // The grid's boolean sample is true, so false needs a check of its own.
  EXPECT_TRUE(SameValue(Strict().Convert(B(false), vkInteger), I(0)));
}

TEST(KVariantConvertTest, LenientConversionReadsTextAndNumbers) {
  KPtr<IKUnknown> object = MakeK<TKAnyValue>("object");
  // Both texts are numbers, and different ones, so a result shows which text field was read.
  const std::vector<TKVariant> samples = Samples("12", u"-3", object);
  // One and a half days after 1899-12-30 is noon on the following day, the text form of the
  // date-time sample.
  const std::u16string dayOneNoon = u"1899-12-31 12:00:00";
  // Fractions are cut toward zero, so -2.75 becomes -2 and 1.5 days become 1. Even here some pairs
  // stay refused: a boolean as a date-time, a pointer as anything but an integer or null, and an
  // interface as any other kind but null. Booleans are spelled "TRUE" as byte text but "True" as
  // wide text.
  CheckConversionGrid(Soft(), samples,
                      {
                          {vkNull, vkBoolean, B(false)},
                          {vkInteger, vkBoolean, B(true)},
                          {vkFloat, vkBoolean, B(true)},
                          {vkString, vkBoolean, B(true)},
                          {vkUnicodeString, vkBoolean, B(true)},
                          {vkDateTime, vkBoolean, B(true)},

                          {vkNull, vkInteger, I(0)},
                          {vkBoolean, vkInteger, I(1)},
                          {vkFloat, vkInteger, I(-2)},
                          {vkString, vkInteger, I(12)},
                          {vkUnicodeString, vkInteger, I(-3)},
                          {vkDateTime, vkInteger, I(1)},
                          {vkPointer, vkInteger, I(reinterpret_cast<intptr_t>(&anchor))},

                          {vkNull, vkFloat, F(0)},
                          {vkBoolean, vkFloat, F(1)},
                          {vkInteger, vkFloat, F(-7)},
                          {vkString, vkFloat, F(12)},
                          {vkUnicodeString, vkFloat, F(-3)},
                          {vkDateTime, vkFloat, F(1.5)},

                          {vkNull, vkString, S("")},
                          {vkBoolean, vkString, S("TRUE")},
                          {vkInteger, vkString, S("-7")},
                          {vkFloat, vkString, S("-2.75")},
                          {vkUnicodeString, vkString, S("-3")},
                          {vkDateTime, vkString, S(NarrowString(dayOneNoon))},

                          {vkNull, vkUnicodeString, U(u"")},
                          {vkBoolean, vkUnicodeString, U(u"True")},
                          {vkInteger, vkUnicodeString, U(u"-7")},
                          {vkFloat, vkUnicodeString, U(u"-2.75")},
                          {vkString, vkUnicodeString, U(u"12")},
                          {vkDateTime, vkUnicodeString, U(dayOneNoon)},

                          {vkNull, vkDateTime, D(0)},
                          {vkInteger, vkDateTime, D(-7)},
                          {vkFloat, vkDateTime, D(-2.75)},
                          {vkString, vkDateTime, D(0)}, // "12" is no date-time text
                          {vkUnicodeString, vkDateTime, D(0)},

                          {vkNull, vkPointer, P(nullptr)},
                          {vkInteger, vkPointer, P(reinterpret_cast<void*>(intptr_t{-7}))},

                          {vkNull, vkInterface, Intf(nullptr)},
                      });
}

TEST(KVariantConvertTest, LenientFalseValuesAndBooleanTexts) {
  const struct {
    TKVariant source;
    TKValueKind target{};
    TKVariant expected;
  } cases[] = {
      {B(false), vkString, S("FALSE")}, {B(false), vkUnicodeString, U(u"False")},
      {B(false), vkInteger, I(0)},      {B(false), vkFloat, F(0)},
      {I(0), vkBoolean, B(false)},      {F(0), vkBoolean, B(false)},
      {D(0), vkBoolean, B(false)},      {F(2.9L), vkInteger, I(2)},
      {D(-1.75), vkInteger, I(-1)},     {I(Int64Min), vkString, S("-9223372036854775808")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.source));
    EXPECT_TRUE(SameValue(Soft().Convert(c.source, c.target), c.expected));
  }
}

// Each text is read both as a byte string and as a wide string.
TEST(KVariantConvertTest, LenientTextRules) {
  const struct {
    const char* text{};
    TKVariant expected;
  } cases[] = {
      {"yes", B(true)},
      {"T", B(true)},
      {"true", B(true)},
      {"2", B(true)},
      {"-5", B(true)},
      {"no", B(false)},
      {"0", B(false)},
      {"", B(false)},
      {"42", I(42)},
      {"  -17", I(-17)},
      {"$1F", I(31)},
      {"0x1f", I(31)},
      {"-2147483648", I(-2147483648LL)}, // sign-extended from 32 bits
      {"4000000000", I(0)},              // beyond 32 bits
      {"abc", I(0)},
      {"1.5", I(0)},
      {"$12.50", F(12.5)},
      {"12,5", F(0)}, // a comma is no decimal separator
      {" 1.5e3 ", F(1500)},
      {"-0.125", F(-0.125)},
      {"abc", F(0)},
      {"2005-03-01 14:30:00", D(March1st2005 + HalfPastTwoPm)},
      {"2005-03-01", D(March1st2005)},
      {"14:30:00", D(HalfPastTwoPm)},
      {"2005-02-30", D(0)},
      {"2005-02-30 14:30:00", D(HalfPastTwoPm)}, // the invalid date counts as 0
      {"1899-12-29 12:00:00", D(-1.5)},          // before the epoch the time is subtracted
      {"not a date", D(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "text \"" << c.text << "\"");
    EXPECT_TRUE(SameValue(Soft().Convert(S(c.text), c.expected.Kind), c.expected));
    EXPECT_TRUE(SameValue(Soft().Convert(U(WidenString(c.text)), c.expected.Kind), c.expected));
  }
}

TEST(KVariantConvertTest, LenientNumberAndDateTexts) {
  const struct {
    TKVariant source;
    const char* expected{};
  } cases[] = {
      {F(2.5), "2.5"},
      {F(3), "3"},
      {F(-0.125), "-0.125"},
      {F(1.5e20L), "1.5E20"},
      {F(1e-7L), "1E-7"},
      {D(March1st2005 + HalfPastTwoPm), "2005-03-01 14:30:00"},
      {D(March1st2005), "2005-03-01 00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_TRUE(SameValue(Soft().Convert(c.source, vkString), S(c.expected)));
    EXPECT_TRUE(SameValue(Soft().Convert(c.source, vkUnicodeString), U(WidenString(c.expected))));
  }
}

// Pointers keep their full width in both directions on a 64-bit build.
TEST(KVariantConvertTest, PointerAndIntegerKeepTheFullAddress) {
  // The value needs 41 bits. Passing through a 32-bit integer would leave only 0x456789AB. The
  // pointer is never dereferenced, so it need not refer to an object.
  const int64_t wide = 0x123456789ABLL;
  void* pointer = Soft().GetAsPointer(I(wide));
  EXPECT_EQ(reinterpret_cast<intptr_t>(pointer), wide);
  EXPECT_EQ(Soft().GetAsInteger(P(pointer)), wide);
}

// A plain float-to-integer cast of these would be undefined.
TEST(KVariantConvertTest, FloatsOutsideTheIntegerRangeSaturate) {
  // Values too large on either side stop at the nearer end of the range, and NaN, which has no
  // nearer end, gives 0. Date-times obey the same rule, as the infinite one shows.
  EXPECT_EQ(Soft().GetAsInteger(F(1e30L)), Int64Max);
  EXPECT_EQ(Soft().GetAsInteger(F(-1e30L)), Int64Min);
  EXPECT_EQ(Soft().GetAsInteger(F(std::numeric_limits<long double>::quiet_NaN())), 0);
  EXPECT_EQ(Soft().GetAsInteger(D(std::numeric_limits<double>::infinity())), Int64Max);
}

// Runs its test with a comma as decimal separator. TearDown restores the old one even when an
// assertion has ended the test body early, which a restoring line in the body could not ensure.
class KVariantLocaleTest : public ::testing::Test {
protected:
  void SetUp() override { FormatSettings().DecimalSeparator = ','; }
  void TearDown() override { FormatSettings().DecimalSeparator = saved_; }

private:
  // This initialiser runs when the fixture is constructed, before SetUp, so it captures the
  // separator from before the change.
  char saved_ = FormatSettings().DecimalSeparator;
};

TEST_F(KVariantLocaleTest, LenientConversionIgnoresTheUsersDecimalSeparator) {
  // With a comma in force, the point is still the only separator read or written. "12,5" gives 0,
  // neither 12 nor 12.5.
  EXPECT_TRUE(SameValue(Soft().Convert(S("12.5"), vkFloat), F(12.5)));
  EXPECT_TRUE(SameValue(Soft().Convert(S("12,5"), vkFloat), F(0)));
  EXPECT_TRUE(SameValue(Soft().Convert(F(2.5), vkString), S("2.5")));
  // The conversions must leave the user's setting as they found it.
  EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
}

TEST(KVariantTest, TextCrossesBetweenUtf8AndUtf16) {
  // The explicit lengths keep the zero byte inside the text. The last row leaves the basic plane:
  // four bytes in UTF-8 stand against two surrogate units in UTF-16.
  const struct {
    std::string narrow;
    std::u16string wide;
  } roundTrips[] = {
      {"", u""},
      {"abc", u"abc"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\xC3\xBC", u"\u00FC"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const auto& c : roundTrips) {
    SCOPED_TRACE(c.narrow);
    EXPECT_EQ(WidenString(c.narrow), c.wide);
    EXPECT_EQ(NarrowString(c.wide), c.narrow);
  }

  // These go one way only, since a replacement character no longer tells which bytes it stood for.
  // A cut but so far valid sequence gives a single U+FFFD, as E2 82 does, while bytes that cannot
  // form a valid start give one each, as the three bytes of ED A0 80 do. The ASCII byte after a
  // cut sequence is kept.
  const struct {
    const char* narrow;
    std::u16string wide;
  } malformedBytes[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},                               // cut off at the end
      {"\xC3(", u"\uFFFD("},                             // cut off by an ASCII byte
      {"\xE2\x82", u"\uFFFD"},                           // one malformed sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
  };
  for (const auto& c : malformedBytes) {
    SCOPED_TRACE(c.narrow);
    EXPECT_EQ(WidenString(c.narrow), c.wide);
  }

  const struct {
    std::u16string wide;
    const char* narrow;
  } loneSurrogates[] = {
      {u"a\xD800"
       u"b",
       "a\xEF\xBF\xBD"
       "b"},
      {u"\xDC00", "\xEF\xBF\xBD"},
      {u"x\xD83D", "x\xEF\xBF\xBD"},
  };
  for (const auto& c : loneSurrogates) {
    SCOPED_TRACE(c.narrow);
    EXPECT_EQ(NarrowString(c.wide), c.narrow);
  }
}

TEST(KVariantTest, GetAsReadsThroughTheManagersConversion) {
  // The same call on the same value shows both policies: the strict manager raises, while the
  // lenient one below gives 5.
  EXPECT_TRUE(FailsWith(Failure::TypesMismatch, [] { Strict().GetAsInteger(S("5")); }));
  EXPECT_EQ(Soft().GetAsInteger(S("5")), 5);
  EXPECT_EQ(Soft().GetAsInteger(S("abc")), 0);
  EXPECT_EQ(Strict().GetAsString(U(u"\u20AC")), "\xE2\x82\xAC");
  EXPECT_EQ(Soft().GetAsUnicodeString(I(5)), u"5");
  EXPECT_EQ(Strict().GetAsDateTime(D(2.25)), 2.25);

  KPtr<IKUnknown> object = MakeK<TKAnyValue>("x");
  EXPECT_TRUE(Strict().GetAsInterface(Intf(object)) == object);
  // Null reads as an empty interface reference under the strict manager too, so callers must be
  // ready for a null result.
  EXPECT_EQ(Strict().GetAsInterface(N()), nullptr);
  // Leniency ends here: no text can be read as an interface.
  EXPECT_TRUE(FailsWith(Failure::TypesMismatch, [&] { Soft().GetAsInterface(S("x")); }));
}

TEST(KVariantTest, AssignCopiesOnlyTheKindsFieldWhileARecordCopyCopiesAll) {
  // The record has separate fields, so a value of one kind can leave data behind in another. The
  // text and the 99 are placed to show which fields Assign touches. Code that reads a field must
  // look at Kind first.
  TKVariant dest = S("kept");
  dest.IntegerValue = 99;
  Strict().Assign(I(5), dest);
  EXPECT_EQ(dest.Kind, vkInteger);
  EXPECT_EQ(dest.IntegerValue, 5);
  EXPECT_EQ(dest.StringValue, "kept");

  TKVariant stale = I(1);
  // Clone carries over only the active field, so it drops the leftover text that a plain record
  // copy would keep.
  stale.StringValue = "stale";
  EXPECT_TRUE(Strict().Clone(stale).StringValue.empty());
  EXPECT_EQ(Strict().Clone(stale).IntegerValue, 1);

  Strict().SetAsFloat(dest, 0.5);
  EXPECT_EQ(dest.Kind, vkFloat);
  // Setting a float switches the kind but leaves the integer from the assignment before.
  EXPECT_EQ(dest.IntegerValue, 5);
  EXPECT_FALSE(Strict().IsNull(dest));
  Strict().SetNull(dest);
  EXPECT_TRUE(Strict().IsNull(dest));

  int destroyed = 0;
  // Counts its own destruction in a local variable of the test, which makes the release of the
  // last reference visible. That counter is declared before the variants so that it outlives them.
  struct TWatched : TInterfacedObject {
    explicit TWatched(int* d) : destroyed(d) {}
    ~TWatched() override { ++*destroyed; }
    int* destroyed;
  };
  // Declared outside the block so that it outlives the original record.
  TKVariant copy;
  {
    TKVariant original = Intf(MakeK<TWatched>(&destroyed));
    original.StringValue = "side";
    copy = original;
  }
  // The original is gone, but the copied record holds a reference of its own, so the object is
  // still alive.
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(copy.StringValue, "side");
  // Overwriting the record releases the last reference at once, not only when the variable goes
  // out of scope.
  copy = NullValue;
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(NullValue.Kind, vkNull);
}

TEST(KVariantTest, ProcessWideManagersAreTheStrictAndTheLenientOne) {
  // Comparing addresses shows that repeated calls give the same object and not an equal new one.
  EXPECT_EQ(&DefaultVariantManager(), &DefaultVariantManager());
  EXPECT_EQ(&SoftVariantManager(), &SoftVariantManager());
  // The cast works on pointers and so gives null for another class instead of throwing. The
  // default manager must not be the lenient class or derived from it.
  EXPECT_EQ(dynamic_cast<TKSoftVariantManager*>(&DefaultVariantManager()), nullptr);
  EXPECT_NE(dynamic_cast<TKSoftVariantManager*>(&SoftVariantManager()), nullptr);
}

// The first three values are the signs of a comparison. Mismatch is no order: it marks rows whose
// comparison must raise, so one column can hold both outcomes.
enum Order { Less = -1, Equal = 0, Greater = 1, Mismatch = 2 };

TEST(KVariantCompareTest, ComparesAsTheFirstValuesKind) {
  KPtr<IKUnknown> object = MakeK<TKAnyValue>("x");
  const auto address = static_cast<int64_t>(reinterpret_cast<intptr_t>(&anchor));
  const struct {
    const char* name{};
    IKVariantManager& manager;
    TKVariant value1, value2;
    Order expected{};
  } cases[] = {
      {"null vs null", Strict(), N(), N(), Equal},
      {"null vs 5", Strict(), N(), I(5), Less},
      {"5 vs null reads null as 0", Strict(), I(5), N(), Greater},
      {"true vs false", Strict(), B(true), B(false), Greater},
      {"false vs true", Strict(), B(false), B(true), Less},
      {"true vs true", Strict(), B(true), B(true), Equal},
      {"3e9 vs 0", Strict(), I(3000000000LL), I(0), Greater},
      {"min vs max", Strict(), I(Int64Min), I(Int64Max), Less},
      {"float within tolerance", Strict(), F(1.000001L), F(1.000002L), Equal},
      {"float beyond tolerance", Strict(), F(1), F(1.00002L), Less},
      {"float vs integer", Strict(), F(1), I(1), Equal},
      {"a vs b", Strict(), S("a"), S("b"), Less},
      {"case matters", Strict(), S("a"), S("A"), Less}, // root collation: small letter first
      {"collation, not bytes", Strict(), S("\xC3\xA4"), S("b"), Less}, // ä before b
      {"wide vs byte", Strict(), U(u"abc"), S("abd"), Less},
      {"date-time order", Strict(), D(1.5), D(2), Less},
      {"date-time vs integer strict", Strict(), D(2), I(2), Mismatch},
      {"date-time vs integer soft", Soft(), D(2), I(2), Equal},
      {"integer vs text strict", Strict(), I(5), S("5"), Mismatch},
      {"integer vs text soft", Soft(), I(5), S("5"), Equal},
      {"integer vs unreadable text", Soft(), I(5), S("abc"), Greater},
      {"text vs integer strict", Strict(), S("5"), I(5), Mismatch},
      {"text vs integer soft", Soft(), S("5"), I(5), Equal},
      {"pointer vs its address", Strict(), P(&anchor), I(address), Equal},
      {"pointer vs pointer strict", Strict(), P(&anchor), P(&anchor), Mismatch},
      {"pointer vs pointer soft", Soft(), P(&anchor), P(&anchor), Equal},
      {"interface vs anything", Strict(), Intf(object), S("y"), Equal},
      {"boolean vs pointer", Soft(), B(true), P(&anchor), Mismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expected == Mismatch) {
      EXPECT_TRUE(
          FailsWith(Failure::TypesMismatch, [&] { c.manager.Compare(c.value1, c.value2); }));
    } else {
      const int order = c.manager.Compare(c.value1, c.value2);
      EXPECT_EQ((order > 0) - (order < 0), c.expected);
    }
  }
}

TEST(KVariantCompareTest, ComparisonOperationsGiveBooleans) {
  using Op = TKVariant (IKVariantManager::*)(const TKVariant&, const TKVariant&) const;
  const struct {
    const char* name{};
    Op op{};
    TKVariant value1, value2;
    bool expected{};
  } cases[] = {
      {"null = null", &IKVariantManager::EqualValues, N(), N(), true},
      {"null = 0", &IKVariantManager::EqualValues, N(), I(0), false},
      {"0 = null", &IKVariantManager::EqualValues, I(0), N(), true},
      {"a <> a", &IKVariantManager::NotEqualValues, S("a"), S("a"), false},
      {"2 > 1", &IKVariantManager::GreaterValues, I(2), I(1), true},
      {"2 < 1", &IKVariantManager::LessValues, I(2), I(1), false},
      {"close floats >=", &IKVariantManager::GreaterEqualValues, F(1.000001L), F(1.000002L), true},
      {"close floats <=", &IKVariantManager::LessEqualValues, F(1.000002L), F(1.000001L), true},
      {"1 >= 2", &IKVariantManager::GreaterEqualValues, I(1), I(2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(SameValue((Strict().*c.op)(c.value1, c.value2), B(c.expected)));
  }
}

// One operation with its operands and manager. In rows that name a failure, the expected value is
// only a placeholder and is not checked.
struct ArithmeticCase {
  const char* name;
  TKVariant (IKVariantManager::*op)(const TKVariant&, const TKVariant&) const;
  // A reference, so each row picks the strict or the lenient manager without copying it.
  IKVariantManager& manager;
  TKVariant value1, value2;
  TKVariant expected;
  Failure failure = Failure::None;
};

void CheckArithmetic(const std::vector<ArithmeticCase>& cases) {
  for (const ArithmeticCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.failure == Failure::None) {
      // The inner parentheses are required: a call binds more tightly than .* does.
      EXPECT_TRUE(SameValue((c.manager.*c.op)(c.value1, c.value2), c.expected));
    } else {
      EXPECT_TRUE(FailsWith(c.failure, [&] { (c.manager.*c.op)(c.value1, c.value2); }));
    }
  }
}

TEST(KVariantArithmeticTest, AddSubtractMultiply) {
  using M = IKVariantManager;
  KPtr<IKUnknown> object = MakeK<TKAnyValue>("x");
  const Failure mismatch = Failure::TypesMismatch, unsupported = Failure::Unsupported;
  // The first value decides the kind of the result and whether the operation exists for it; if
  // not, the error is "unsupported". A second value that cannot be read as that kind gives a
  // mismatch instead. A null on the left stays null whatever follows. Integers wrap: twice the
  // largest value is 2^64 - 2, which reads as -2. Adding texts joins them, and date-times can be
  // added but not subtracted.
  CheckArithmetic({
      {"2 + 3", &M::AddValues, Strict(), I(2), I(3), I(5)},
      {"max + 1 wraps", &M::AddValues, Strict(), I(Int64Max), I(1), I(Int64Min)},
      {"5 + null reads null as 0", &M::AddValues, Strict(), I(5), N(), I(5)},
      {"null + object stays null", &M::AddValues, Strict(), N(), Intf(object), N()},
      {"1.5 + 2", &M::AddValues, Strict(), F(1.5), I(2), F(3.5)},
      {"ab + 5 strict", &M::AddValues, Strict(), S("ab"), I(5), N(), mismatch},
      {"ab + 5 soft", &M::AddValues, Soft(), S("ab"), I(5), S("ab5")},
      {"wide + byte", &M::AddValues, Strict(), U(u"ab"), S("c"), U(u"abc")},
      {"date-times", &M::AddValues, Strict(), D(1.5), D(0.25), D(1.75)},
      {"date-time + 1 strict", &M::AddValues, Strict(), D(1), I(1), N(), mismatch},
      {"date-time + 1 soft", &M::AddValues, Soft(), D(1), I(1), D(2)},
      {"boolean +", &M::AddValues, Strict(), B(true), B(true), N(), unsupported},
      {"pointer +", &M::AddValues, Soft(), P(&anchor), I(1), N(), unsupported},
      {"interface +", &M::AddValues, Strict(), Intf(object), Intf(object), N(), unsupported},
      {"min - 1 wraps", &M::SubtractValues, Strict(), I(Int64Min), I(1), I(Int64Max)},
      {"1 - 0.25", &M::SubtractValues, Strict(), F(1), F(0.25), F(0.75)},
      {"null - 1", &M::SubtractValues, Strict(), N(), I(1), N()},
      {"text -", &M::SubtractValues, Soft(), S("5"), I(1), N(), unsupported},
      {"date-time -", &M::SubtractValues, Strict(), D(2), D(1), N(), unsupported},
      {"3 * -4", &M::MultiplyValues, Strict(), I(3), I(-4), I(-12)},
      {"max * 2 wraps", &M::MultiplyValues, Strict(), I(Int64Max), I(2), I(-2)},
      {"1.5 * true", &M::MultiplyValues, Strict(), F(1.5), B(true), F(1.5)},
      {"date-time *", &M::MultiplyValues, Strict(), D(2), D(1), N(), unsupported},
  });
}

TEST(KVariantArithmeticTest, DivideModuloPower) {
  using M = IKVariantManager;
  const Failure unsupported = Failure::Unsupported, byZero = Failure::DivByZero;
  // Quotients are cut toward zero, so 7 / -2 is -3 and not -4, and the remainder takes the sign of
  // the dividend: -7 = 2 * -3 - 1. The smallest value divided by -1 would be 2^63, which does not
  // fit, and wraps to itself with remainder 0. The zero check applies to the divisor as converted,
  // so null and "abc" also count as 0. Powers of integers come out as floats.
  CheckArithmetic({
      {"7 / -2 truncates", &M::DivideValues, Strict(), I(7), I(-2), I(-3)},
      {"-7 / 2 truncates", &M::DivideValues, Strict(), I(-7), I(2), I(-3)},
      {"min / -1 wraps", &M::DivideValues, Strict(), I(Int64Min), I(-1), I(Int64Min)},
      {"1 / 0", &M::DivideValues, Strict(), I(1), I(0), N(), byZero},
      {"1 / null", &M::DivideValues, Strict(), I(1), N(), N(), byZero},
      {"1 / 'abc'", &M::DivideValues, Soft(), I(1), S("abc"), N(), byZero},
      {"null / 0", &M::DivideValues, Strict(), N(), I(0), N()},
      {"1.0 / 4", &M::DivideValues, Strict(), F(1), I(4), F(0.25)},
      {"text /", &M::DivideValues, Soft(), S("8"), I(2), N(), unsupported},
      {"-7 mod 2", &M::ModuloValues, Strict(), I(-7), I(2), I(-1)},
      {"7 mod -2", &M::ModuloValues, Strict(), I(7), I(-2), I(1)},
      {"min mod -1", &M::ModuloValues, Strict(), I(Int64Min), I(-1), I(0)},
      {"1 mod 0", &M::ModuloValues, Strict(), I(1), I(0), N(), byZero},
      {"float mod", &M::ModuloValues, Strict(), F(7), F(2), N(), unsupported},
      {"2 ^ 10", &M::PowerValues, Strict(), I(2), I(10), F(1024)},
      {"9 ^ 0.5", &M::PowerValues, Strict(), F(9), F(0.5), F(3)},
      {"null ^ 2", &M::PowerValues, Strict(), N(), I(2), N()},
      {"text ^", &M::PowerValues, Soft(), S("2"), I(2), N(), unsupported},
  });
}

TEST(KVariantArithmeticTest, LogicShortCircuitsOnBooleans) {
  using M = IKVariantManager;
  // Reading an interface as a Boolean is a mismatch even for the soft manager,
  // so it shows whether the second operand was converted at all.
  KPtr<IKUnknown> object = MakeK<TKAnyValue>("x");
  const TKVariant unreadable = Intf(object);
  const Failure mismatch = Failure::TypesMismatch, unsupported = Failure::Unsupported;
  // Integers are combined bit by bit: 12 is 1100 and 10 is 1010, so "and" gives 1000 = 8 and "xor"
  // gives 0110 = 6. For booleans, "false and" and "true or" are settled by the first value alone
  // and must not touch the second. "xor" depends on both, so there the unreadable operand raises.
  // A null on the left gives null without reading the other side.
  CheckArithmetic({
      {"12 and 10", &M::AndValues, Strict(), I(12), I(10), I(8)},
      {"true and false", &M::AndValues, Strict(), B(true), B(false), B(false)},
      {"false and ?", &M::AndValues, Soft(), B(false), unreadable, B(false)},
      {"true and ?", &M::AndValues, Soft(), B(true), unreadable, N(), mismatch},
      {"null and ?", &M::AndValues, Soft(), N(), unreadable, N()},
      {"float and", &M::AndValues, Strict(), F(1), F(1), N(), unsupported},
      {"12 or 3", &M::OrValues, Strict(), I(12), I(3), I(15)},
      {"true or ?", &M::OrValues, Soft(), B(true), unreadable, B(true)},
      {"false or ?", &M::OrValues, Soft(), B(false), unreadable, N(), mismatch},
      {"false or yes soft", &M::OrValues, Soft(), B(false), S("yes"), B(true)},
      {"false or yes strict", &M::OrValues, Strict(), B(false), S("yes"), N(), mismatch},
      {"text or", &M::OrValues, Soft(), S("1"), I(1), N(), unsupported},
      {"12 xor 10", &M::XorValues, Strict(), I(12), I(10), I(6)},
      {"true xor true", &M::XorValues, Strict(), B(true), B(true), B(false)},
      {"true xor false", &M::XorValues, Strict(), B(true), B(false), B(true)},
      {"true xor ?", &M::XorValues, Soft(), B(true), unreadable, N(), mismatch},
      {"date-time xor", &M::XorValues, Strict(), D(1), D(1), N(), unsupported},
  });
}

TEST(KVariantArithmeticTest, NotAndNegate) {
  using Op = TKVariant (IKVariantManager::*)(const TKVariant&) const;
  const struct {
    const char* name{};
    Op op{};
    TKVariant value;
    TKVariant expected;
    Failure failure = Failure::None;
  } cases[] = {
      {"not 0", &IKVariantManager::NotValue, I(0), I(-1)},
      {"not true", &IKVariantManager::NotValue, B(true), B(false)},
      {"not null", &IKVariantManager::NotValue, N(), N()},
      {"not float", &IKVariantManager::NotValue, F(1), N(), Failure::Unsupported},
      {"-5", &IKVariantManager::NegateValue, I(5), I(-5)},
      {"-min wraps", &IKVariantManager::NegateValue, I(Int64Min), I(Int64Min)},
      {"-2.5", &IKVariantManager::NegateValue, F(2.5), F(-2.5)},
      {"-null", &IKVariantManager::NegateValue, N(), N()},
      {"-true", &IKVariantManager::NegateValue, B(true), N(), Failure::Unsupported},
      {"-text", &IKVariantManager::NegateValue, S("5"), N(), Failure::Unsupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.failure == Failure::None)
      EXPECT_TRUE(SameValue((Soft().*c.op)(c.value), c.expected));
    else
      EXPECT_TRUE(FailsWith(c.failure, [&] { (Soft().*c.op)(c.value); }));
  }
}

TEST(KVariantArithmeticTest, DivisionByZeroIsAPlatformError) {
  try {
    Strict().DivideValues(I(1), I(0));
    // Reached only if the division returned. FAIL also leaves the test, so the handler below is
    // not needed on that path.
    FAIL() << "nothing was raised";
  } catch (const EDivByZero& e) {
    EXPECT_FALSE(e.Message.empty());
  }
}

TEST(KSqlTypeTest, TypeNamesUseTheLowSevenBits) {
  // The position in this list is the enum value, so the order must follow TKSQLType from stUnknown
  // to stBinaryStream. A type inserted in the enum needs its name at the same place.
  const char* names[] = {"Unknown",       "Boolean",       "Byte",        "Short",      "Integer",
                         "Long",          "Float",         "Double",      "BigDecimal", "String",
                         "UnicodeString", "Bytes",         "Date",        "Time",       "Timestamp",
                         "AsciiStream",   "UnicodeStream", "BinaryStream"};
  for (int t = stUnknown; t <= stBinaryStream; ++t)
    EXPECT_EQ(SqlTypeName(static_cast<TKSQLType>(t)), names[t]) << t;

  // Only the ordinal modulo 128 counts: 128 + stInteger is named like stInteger, 128 becomes 0,
  // and -1 becomes 127, which has no name. 18 is the first value past the last type.
  const struct {
    int ordinal;
    const char* expected;
  } outside[] = {{18, "Unknown"},
                 {127, "Unknown"},
                 {128, "Unknown"},
                 {128 + stInteger, "Integer"},
                 {-1, "Unknown"}};
  for (const auto& c : outside)
    EXPECT_EQ(SqlTypeName(static_cast<TKSQLType>(c.ordinal)), c.expected) << c.ordinal;
}

TEST(KSqlTypeTest, CanReadAsFollowsTheCompatibilityTable) {
  // Row = result type; column i = may a value stored as TKSQLType i be read.
  //                                  0         1
  //                                  012345678901234567
  const char* const allowed[] = {
      /* stUnknown       */ "000000000000000000",
      /* stBoolean       */ "011111111110000000",
      /* stByte          */ "011111111110000000",
      /* stShort         */ "011111111110000000",
      /* stInteger       */ "011111111110000000",
      /* stLong          */ "011111111110000000",
      /* stFloat         */ "011111111110000000",
      /* stDouble        */ "011111111110000000",
      /* stBigDecimal    */ "011111111110000000",
      /* stString        */ "111111111111111111",
      /* stUnicodeString */ "111111111111111111",
      /* stBytes         */ "000000000111000111",
      /* stDate          */ "000000000110101000",
      /* stTime          */ "000000000110011000",
      /* stTimestamp     */ "000000000110111000",
      /* stAsciiStream   */ "000000000000000100",
      /* stUnicodeStream */ "000000000000000010",
      /* stBinaryStream  */ "000000000000000001",
  };
  // The row is the result type and the column the stored type, while CanReadAs takes the stored
  // type first. The relation is not symmetric: an ASCII stream may be read as bytes, but bytes may
  // not be read as an ASCII stream.
  for (int result = stUnknown; result <= stBinaryStream; ++result) {
    // An ASSERT, because a row that is too short would let the inner loop read past the end of its
    // text.
    ASSERT_EQ(std::string(allowed[result]).size(), 18u);
    for (int initial = stUnknown; initial <= stBinaryStream; ++initial) {
      EXPECT_EQ(CanReadAs(static_cast<TKSQLType>(initial), static_cast<TKSQLType>(result)),
                allowed[result][initial] == '1')
          << SqlTypeName(static_cast<TKSQLType>(initial)) << " as "
          << SqlTypeName(static_cast<TKSQLType>(result));
    }
  }
}

TEST(KAnyValueTest, BoxesAreEqualWhenTheirValuesCompareEqual) {
  KPtr<TKAnyValue> text = MakeK<TKAnyValue>("5");
  KPtr<TKAnyValue> sameText = MakeK<TKAnyValue>(std::string("5"));
  KPtr<TKAnyValue> number = MakeK<TKAnyValue>(I(5));
  KPtr<TKAnyValue> other = MakeK<TKAnyValue>("6");
  // Boxes a reference to another box. The outer value is of the interface kind, so it does not
  // count as the text inside.
  KPtr<TKAnyValue> object = MakeK<TKAnyValue>(Intf(text));

  EXPECT_TRUE(text->Equals(sameText.get()));
  EXPECT_TRUE(text->Equals(number.get())); // the number reads as the text "5"
  // Equality holds in this direction too, since the text "5" is read as the integer 5.
  EXPECT_TRUE(number->Equals(text.get()));
  EXPECT_FALSE(text->Equals(other.get()));
  EXPECT_FALSE(text->Equals(nullptr));
  // A text cannot be read as an interface: not equal, and no error.
  EXPECT_FALSE(text->Equals(object.get()));
  EXPECT_FALSE(number->Equals(object.get()));

  // An object that is no boxed value is only equal to itself.
  struct TPlain : TKAbstractObject {};
  // Has no boxed value to compare with, so the answer must be false and not an error.
  KPtr<TPlain> plain = MakeK<TPlain>();
  EXPECT_FALSE(text->Equals(plain.get()));
  EXPECT_TRUE(text->Equals(text.get()));
}

TEST(KAnyValueTest, AccessorsReadLeniently) {
  // One stored text answers each accessor by its own rule: as an integer it is hexadecimal, 31,
  // while the text accessors return it unchanged. GetValue keeps the original kind.
  KPtr<TKAnyValue> hex = MakeK<TKAnyValue>("$1F");
  EXPECT_FALSE(hex->IsNull());
  EXPECT_EQ(hex->GetInteger(), 31);
  EXPECT_EQ(hex->GetString(), "$1F");
  EXPECT_EQ(hex->ToString(), "$1F");
  EXPECT_EQ(hex->GetUnicodeString(), u"$1F");
  EXPECT_TRUE(SameValue(hex->GetValue(), S("$1F")));

  KPtr<TKAnyValue> when = MakeK<TKAnyValue>(D(March1st2005 + HalfPastTwoPm));
  EXPECT_EQ(when->ToString(), "2005-03-01 14:30:00");
  // A date-time reads as true because its day number is not zero.
  EXPECT_TRUE(when->GetBoolean());
  EXPECT_EQ(MakeK<TKAnyValue>("12.5")->GetFloat(), 12.5L);
  EXPECT_EQ(MakeK<TKAnyValue>("2005-03-01")->GetDateTime(), March1st2005);
  // Boxing null still creates an object. The null is found by asking it, not by testing the
  // pointer.
  EXPECT_TRUE(MakeK<TKAnyValue>(NullValue)->IsNull());
}

TEST(KAnyValueTest, CloneIsAnEqualButSeparateObject) {
  KPtr<TKAnyValue> original = MakeK<TKAnyValue>(F(2.5));
  // The clone comes back as the base interface, so the original is brought to the same pointer
  // type before their identities are compared.
  KPtr<IKUnknown> clone = original->Clone();
  ASSERT_TRUE(clone);
  EXPECT_FALSE(clone == KPtr<IKUnknown>(original));
  EXPECT_TRUE(original->Equals(clone.get()));
  // Reading the value needs the boxed-value interface, which has to be queried from the clone. The
  // ASSERT stops the test before a null result would be dereferenced.
  KPtr<IKBoxedValue> boxed = QueryInterface<IKBoxedValue>(clone);
  ASSERT_TRUE(boxed);
  EXPECT_EQ(boxed->GetString(), "2.5");
  EXPECT_TRUE(Supports<IKClonnable>(clone.get()));
}

TEST(KVariantBridgeTest, ToPlatformVariantByKind) {
  KPtr<IKUnknown> object = MakeK<TKAnyValue>("x");
  // Integers travel as 32-bit values only between -2147483646 and 2147483646. The values just
  // outside, 2147483647 and -2147483647, become text although they would still fit into 32 bits. A
  // pointer crosses as a plain 64-bit integer, so its kind is lost on the way.
  const struct {
    TKVariant value;
    TPlatformVariant expected;
  } cases[] = {
      {N(), TPlatformVariant::Null()},
      {B(true), TPlatformVariant::Boolean(true)},
      {I(2147483646), TPlatformVariant::Integer(2147483646)},
      {I(-2147483646), TPlatformVariant::Integer(-2147483646)},
      {I(2147483647), TPlatformVariant::String("2147483647")},
      {I(-2147483647), TPlatformVariant::String("-2147483647")},
      {I(Int64Min), TPlatformVariant::String("-9223372036854775808")},
      {F(2.5), TPlatformVariant::Double(2.5)},
      {S("abc"), TPlatformVariant::String("abc")},
      {U(u"\u00FC"), TPlatformVariant::OleStr(u"\u00FC")},
      {D(March1st2005), TPlatformVariant::Date(March1st2005)},
      {P(&anchor), TPlatformVariant::Int64(reinterpret_cast<intptr_t>(&anchor))},
      {Intf(object), TPlatformVariant::Unknown(object)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.value));
    const TPlatformVariant actual = ToPlatformVariant(c.value);
    // Checked apart from the value, so that a right value under the wrong type fails and shows
    // both type codes.
    EXPECT_EQ(VarType(actual), VarType(c.expected));
    EXPECT_TRUE(actual == c.expected);
  }
}

TEST(KVariantBridgeTest, FromPlatformVariantByType) {
  KPtr<IKUnknown> object = MakeK<TKAnyValue>("x");
  const struct {
    const char* name{};
    TPlatformVariant value;
    TKVariant expected;
  } cases[] = {
      {"smallint", TPlatformVariant::Smallint(-5), I(-5)},
      {"integer", TPlatformVariant::Integer(-2147483647 - 1), I(-2147483648LL)},
      {"byte", TPlatformVariant::Byte(200), I(200)},
      {"shortint", TPlatformVariant::ShortInt(-8), I(-8)},
      {"word", TPlatformVariant::Word(65535), I(65535)},
      {"longword", TPlatformVariant::LongWord(4294967295u), I(4294967295LL)},
      {"int64", TPlatformVariant::Int64(Int64Min), I(Int64Min)},
      {"single", TPlatformVariant::Single(1.5f), F(1.5)},
      {"double", TPlatformVariant::Double(-0.125), F(-0.125)},
      {"currency", TPlatformVariant::Currency(TCurrency{123456}), F(12.3456L)},
      {"date", TPlatformVariant::Date(March1st2005), D(March1st2005)},
      {"wide string", TPlatformVariant::OleStr(u"w"), U(u"w")},
      {"byte string", TPlatformVariant::String("s"), S("s")},
      {"boolean", TPlatformVariant::Boolean(true), B(true)},
      {"interface", TPlatformVariant::Unknown(object), Intf(object)},
      {"empty", TPlatformVariant(), N()},
      {"null", TPlatformVariant::Null(), N()},
      {"error", TPlatformVariant::Error(5), N()},
      {"array", VarArrayOf({TPlatformVariant::Integer(1)}), N()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(SameValue(FromPlatformVariant(c.value), c.expected));
  }
}

TEST(KVariantBridgeTest, ArraysKeepOrderAndBounds) {
  // The last integer lies just outside the range that is passed on as a number, so it returns as a
  // text: a round trip keeps positions but not always kinds.
  const TKVariantDynArray values = {I(1), S("two"), N(), I(2147483647)};
  const TPlatformVariant array = ToPlatformVariantArray(values);
  ASSERT_TRUE(VarIsArray(array));
  EXPECT_EQ(VarArrayLowBound(array), 0);
  // The high bound is the last index, so four elements end at 3.
  EXPECT_EQ(VarArrayHighBound(array), 3);
  EXPECT_TRUE(VarArrayGet(array, 1) == TPlatformVariant::String("two"));

  const TKVariantDynArray back = FromPlatformVariantArray(array);
  // An ASSERT, because the checks below index into the result.
  ASSERT_EQ(back.size(), 4u);
  EXPECT_TRUE(SameValue(back[0], I(1)));
  EXPECT_TRUE(SameValue(back[1], S("two")));
  EXPECT_TRUE(SameValue(back[2], N()));
  EXPECT_TRUE(SameValue(back[3], S("2147483647"))); // the text it travelled as

  // Element low+i lands at position i, whatever the bounds.
  TPlatformVariant shifted = VarArrayCreate(5, 7, varVariant);
  VarArrayPut(shifted, TPlatformVariant::Integer(50), 5);
  VarArrayPut(shifted, TPlatformVariant::Integer(70), 7);
  const TKVariantDynArray fromShifted = FromPlatformVariantArray(shifted);
  ASSERT_EQ(fromShifted.size(), 3u);
  EXPECT_TRUE(SameValue(fromShifted[0], I(50)));
  EXPECT_TRUE(SameValue(fromShifted[1], N()));
  EXPECT_TRUE(SameValue(fromShifted[2], I(70)));

  // The elements are raw bytes here, not variants. 0xFF must arrive as 255, so it is read without
  // a sign.
  TPlatformVariant bytes = VarArrayCreate(1, 2, varByte);
  VarArrayPut(bytes, TPlatformVariant::Byte(0xFF), 2);
  const TKVariantDynArray fromBytes = FromPlatformVariantArray(bytes);
  ASSERT_EQ(fromBytes.size(), 2u);
  EXPECT_TRUE(SameValue(fromBytes[1], I(255)));

  // A high bound one below the low bound describes an array without elements.
  EXPECT_TRUE(FromPlatformVariantArray(VarArrayCreate(0, -1, varVariant)).empty());
  EXPECT_TRUE(ToPlatformVariantArray({}) == VarArrayOf({}));

  // A value that is no array is treated as a list with one element, not refused.
  const TKVariantDynArray single = FromPlatformVariantArray(TPlatformVariant::Boolean(true));
  ASSERT_EQ(single.size(), 1u);
  EXPECT_TRUE(SameValue(single[0], B(true)));
}

} // namespace
} // namespace kelvo
