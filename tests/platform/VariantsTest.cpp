#include "kelvo/platform/Variants.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>

namespace kelvo {

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it must stay in
// the variant's namespace and outside the unnamed one.
void PrintTo(const TPlatformVariant& value, std::ostream* os) {
  *os << "variant of type 0x" << std::hex << VarType(value);
}

namespace {

class TThing : public TInterfacedObject {};

TEST(TPlatformVariantTest, EveryKindKeepsItsTypeAndValue) {
  // Held for the whole test, as the varUnknown row captures it by reference and compares against
  // the same object.
  KPtr<IKUnknown> thing = MakeK<TThing>();
  struct Case {
    // The value, the type code it must report, and a check that reads the value back through its
    // own reader.
    TPlatformVariant value;
    TVarType type;
    std::function<bool(const TPlatformVariant&)> holds;
  };
  const Case cases[] = {
      {TPlatformVariant(), varEmpty, VarIsEmpty},
      {TPlatformVariant::Null(), varNull, VarIsNull},
      {TPlatformVariant::Smallint(-32768), varSmallint,
       [](auto& v) { return v.AsSmallint() == -32768; }},
      {TPlatformVariant::Integer(-2147483647 - 1), varInteger,
       [](auto& v) { return v.AsInteger() == std::numeric_limits<int32_t>::min(); }},
      {TPlatformVariant::Int64(std::numeric_limits<int64_t>::max()), varInt64,
       [](auto& v) { return v.AsInt64() == std::numeric_limits<int64_t>::max(); }},
      {TPlatformVariant::ShortInt(-128), varShortInt,
       [](auto& v) { return v.AsShortInt() == -128; }},
      {TPlatformVariant::Byte(255), varByte, [](auto& v) { return v.AsByte() == 255; }},
      {TPlatformVariant::Word(65535), varWord, [](auto& v) { return v.AsWord() == 65535; }},
      {TPlatformVariant::LongWord(4294967295u), varLongWord,
       [](auto& v) { return v.AsLongWord() == 4294967295u; }},
      {TPlatformVariant::Single(0.1f), varSingle, [](auto& v) { return v.AsSingle() == 0.1f; }},
      {TPlatformVariant::Double(0.1), varDouble, [](auto& v) { return v.AsDouble() == 0.1; }},
      {TPlatformVariant::Currency(TCurrency{-12345}), varCurrency,
       [](auto& v) { return v.AsCurrency().ToDouble() == -1.2345; }},
      {TPlatformVariant::Date(45000.5), varDate, [](auto& v) { return v.AsDate() == 45000.5; }},
      {TPlatformVariant::OleStr(u"\u00e9t\u00e9"), varOleStr,
       [](auto& v) { return v.AsOleStr() == u"\u00e9t\u00e9"; }},
      {TPlatformVariant::String(std::string("a\0b", 3)), varString,
       [](auto& v) { return v.AsString() == std::string("a\0b", 3); }},
      {TPlatformVariant::Boolean(true), varBoolean, [](auto& v) { return v.AsBoolean(); }},
      {TPlatformVariant::Unknown(thing), varUnknown,
       [&](auto& v) { return v.AsUnknown() == thing; }},
      {TPlatformVariant::Error(-7), varError, [](auto& v) { return v.AsError() == -7; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(VarType(c.value), c.type);
    EXPECT_TRUE(c.holds(c.value));
    EXPECT_FALSE(VarIsArray(c.value));
    TPlatformVariant copy = c.value;
    EXPECT_EQ(copy, c.value);
    // Reading as another type is refused.
    if (c.type != varInteger) {
      EXPECT_THROW(c.value.AsInteger(), EVariantError);
    }
    if (c.type != varString) {
      EXPECT_THROW(c.value.AsString(), EVariantError);
    }
  }
}

// No conversion takes place in a comparison, so an integer 1 and an Int64 1 differ. Interfaces
// compare by identity: two separately made objects are unequal.
TEST(TPlatformVariantTest, EqualityNeedsTheSameTypeAndValue) {
  EXPECT_EQ(TPlatformVariant::Integer(1), TPlatformVariant::Integer(1));
  EXPECT_NE(TPlatformVariant::Integer(1), TPlatformVariant::Int64(1));
  EXPECT_NE(TPlatformVariant::Double(2), TPlatformVariant::Date(2));
  EXPECT_NE(TPlatformVariant::Null(), TPlatformVariant());
  EXPECT_NE(TPlatformVariant::Boolean(true), TPlatformVariant::Boolean(false));
  EXPECT_NE(TPlatformVariant::Unknown(MakeK<TThing>()), TPlatformVariant::Unknown(MakeK<TThing>()));
}

TEST(TPlatformVariantTest, WideningReadsAcceptOnlyNumbers) {
  EXPECT_EQ(TPlatformVariant::LongWord(4294967295u).ToInt64(), 4294967295);
  EXPECT_EQ(TPlatformVariant::ShortInt(-5).ToDouble(), -5.0);
  EXPECT_EQ(TPlatformVariant::Currency(TCurrency::FromDouble(2.5)).ToDouble(), 2.5);
  EXPECT_THROW(TPlatformVariant::Double(1).ToInt64(), EVariantError);
  EXPECT_THROW(TPlatformVariant::Boolean(true).ToInt64(), EVariantError);
  EXPECT_THROW(TPlatformVariant::String("1").ToDouble(), EVariantError);
}

TEST(TPlatformVariantTest, NumberConversionsCheckTheRange) {
  struct Case {
    TPlatformVariant value;
    TVarType type{};
    TPlatformVariant expected; // empty when the conversion must fail
  };
  const Case cases[] = {
      {TPlatformVariant::Integer(255), varByte, TPlatformVariant::Byte(255)},
      {TPlatformVariant::Integer(256), varByte, {}},
      {TPlatformVariant::Integer(-1), varLongWord, {}},
      {TPlatformVariant::Int64(-32768), varSmallint, TPlatformVariant::Smallint(-32768)},
      {TPlatformVariant::Double(2.5), varInteger, TPlatformVariant::Integer(2)},
      {TPlatformVariant::Double(3.5), varInteger, TPlatformVariant::Integer(4)},
      {TPlatformVariant::Double(1e300), varInt64, {}},
      {TPlatformVariant::Double(1e300), varSingle, {}},
      {TPlatformVariant::Double(1e300), varCurrency, {}},
      {TPlatformVariant::Word(7), varDouble, TPlatformVariant::Double(7)},
      {TPlatformVariant::Double(1.23456), varCurrency,
       TPlatformVariant::Currency(TCurrency{12346})},
      {TPlatformVariant(), varWord, TPlatformVariant::Word(0)},
      {TPlatformVariant::String("5"), varInteger, {}},
      {TPlatformVariant::Boolean(true), varInteger, {}},
      {TPlatformVariant::Null(), varInteger, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << VarType(c.value) << " -> " << c.type);
    if (VarIsEmpty(c.expected)) {
      EXPECT_THROW(VarAsType(c.value, c.type), EVariantError);
    } else {
      EXPECT_EQ(VarAsType(c.value, c.type), c.expected);
    }
  }
  TPlatformVariant text = TPlatformVariant::String("kept");
  EXPECT_EQ(VarAsType(text, varVariant), text);
  EXPECT_EQ(VarAsType(text, varString), text);
}

TEST(TPlatformVariantTest, ArraysKeepBoundsAndElementType) {
  // Both bounds are inclusive, so -2 to 1 makes four elements, which start at 0.
  TPlatformVariant array = VarArrayCreate(-2, 1, varInteger);
  EXPECT_TRUE(VarIsArray(array));
  EXPECT_EQ(VarType(array), varArray | varInteger);
  EXPECT_EQ(VarArrayDimCount(array), 1);
  EXPECT_EQ(VarArrayLowBound(array), -2);
  EXPECT_EQ(VarArrayHighBound(array), 1);
  EXPECT_EQ(VarArrayGet(array, -2), TPlatformVariant::Integer(0));

  VarArrayPut(array, TPlatformVariant::Byte(9), -2); // converted to the element type
  VarArrayPut(array, TPlatformVariant::Double(4.0), 1);
  EXPECT_EQ(VarArrayGet(array, -2), TPlatformVariant::Integer(9));
  EXPECT_EQ(VarArrayGet(array, 1), TPlatformVariant::Integer(4));
  EXPECT_THROW(VarArrayPut(array, TPlatformVariant::String("x"), 0), EVariantError);

  // One index just outside each bound.
  for (int32_t index : {-3, 2})
    EXPECT_THROW(VarArrayGet(array, index), EVariantError) << index;
  EXPECT_THROW(VarArrayPut(array, TPlatformVariant::Integer(1), 2), EVariantError);
  // The second argument is the dimension, counted from 1, and this array has just one.
  EXPECT_THROW(VarArrayLowBound(array, 2), EVariantError);

  // A copy has its own elements, so a change to it must not show in the original.
  TPlatformVariant copy = array;
  VarArrayPut(copy, TPlatformVariant::Integer(5), 0);
  EXPECT_NE(copy, array);
  EXPECT_EQ(VarArrayGet(array, 0), TPlatformVariant::Integer(0));
}

TEST(TPlatformVariantTest, ByteArraysExposeTheirBytes) {
  TPlatformVariant bytes = VarArrayCreate(0, 2, varByte);
  EXPECT_EQ(VarType(bytes), varArray | varByte);
  VarArrayPut(bytes, TPlatformVariant::Integer(200), 1);
  // The refused put leaves the element as it was: the bytes checked next still contain 200.
  EXPECT_THROW(VarArrayPut(bytes, TPlatformVariant::Integer(256), 1), EVariantError);
  EXPECT_EQ(VarArrayBytes(bytes), (std::vector<uint8_t>{0, 200, 0}));

  // The bytes are returned by reference, and the upper bound follows the vector's size: a fourth
  // byte moves it from 2 to 3.
  VarArrayBytes(bytes).push_back(7);
  EXPECT_EQ(VarArrayHighBound(bytes), 3);
  EXPECT_EQ(VarArrayGet(bytes, 3), TPlatformVariant::Byte(7));
  EXPECT_THROW(VarArrayBytes(VarArrayCreate(0, 0, varInteger)), EVariantError);
}

TEST(TPlatformVariantTest, VariantArraysHoldAnyValueIncludingArrays) {
  TPlatformVariant array = VarArrayOf({TPlatformVariant::Null(), TPlatformVariant::String("s")});
  EXPECT_EQ(VarType(array), varArray | varVariant);
  EXPECT_EQ(VarArrayLowBound(array), 0);
  EXPECT_EQ(VarArrayHighBound(array), 1);
  EXPECT_TRUE(VarIsNull(VarArrayGet(array, 0)));

  // Kept for comparison, since the next call passes the array as both target and value and must
  // not end up containing itself.
  TPlatformVariant before = array;
  VarArrayPut(array, array, 0); // the element is a copy of the array as it was
  EXPECT_EQ(VarArrayGet(array, 0), before);
  EXPECT_EQ(VarArrayGet(array, 1), TPlatformVariant::String("s"));

  // Elements of a new variant array start out empty, not Null.
  EXPECT_TRUE(VarIsEmpty(VarArrayGet(VarArrayCreate(1, 1, varVariant), 1)));
  // With no elements the upper bound is one below the lower, 0 - 1 = -1.
  EXPECT_EQ(VarArrayHighBound(VarArrayOf({})), -1);
}

// Covers an upper bound too far below the lower one, element types an array cannot have, and array
// calls on variants that are no arrays.
TEST(TPlatformVariantTest, BadArrayRequestsRaise) {
  const std::vector<std::function<void()>> requests = {
      [] { VarArrayCreate(0, -2, varVariant); },
      [] { VarArrayCreate(0, 1, varString); },
      [] { VarArrayCreate(0, 1, varEmpty); },
      [] { VarArrayLowBound(TPlatformVariant::Integer(1)); },
      [] { VarArrayHighBound(TPlatformVariant()); },
      [] { VarArrayGet(TPlatformVariant::String("abc"), 0); },
  };
  for (size_t i = 0; i < requests.size(); ++i)
    EXPECT_THROW(requests[i](), EVariantError) << "request " << i;
  // An upper bound exactly one below the lower is allowed and makes an empty array, unlike the 0
  // to -2 request above.
  EXPECT_EQ(VarArrayHighBound(VarArrayCreate(5, 4, varByte)), 4);
  // Asking for the dimension count is the array question a plain value may be asked: it answers 0
  // instead of raising.
  EXPECT_EQ(VarArrayDimCount(TPlatformVariant::Integer(1)), 0);
}

} // namespace
} // namespace kelvo
