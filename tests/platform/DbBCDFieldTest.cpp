#include "kelvo/platform/DbFieldTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MemDataSet.h"
#include "kelvo/platform/DbParams.h"
#include "kelvo/platform/Exceptions.h"

namespace kelvo::test {
namespace {

// Decimal fields of the widths a NUMERIC column can have, in one record.
class TBCDFieldFixture : public ::testing::Test {
protected:
  void SetUp() override {
    dataSet.Open();
    dataSet.Append();
  }
  // A field of another type fails the test with std::bad_cast.
  TBCDField& F(const char* name) { return dynamic_cast<TBCDField&>(*dataSet.FieldByName(name)); }

  // The number is the count of decimal places, not the total of digits.
  TMemDataSet dataSet{std::vector<TMemColumn>{
      {"N186", ftBCD, 6}, {"N182", ftBCD, 2}, {"N184", ftBCD, 4}, {"N92", ftBCD, 2}}};
};

struct TDecimalCase {
  const char* Field;
  const char* Text;
  long double Value;
  double Float;
};

TEST_F(TBCDFieldFixture, KeepsEveryDigitThroughTextAndNativeData) {
  const TDecimalCase cases[] = {
      {"N186", "123456789012.345678", 123456789012345678.0L / 1000000.0L, 123456789012.345678},
      {"N182", "1234567890123456.78", 123456789012345678.0L / 100.0L, 1234567890123456.78},
      {"N184", "-12345678901234.5678", -123456789012345678.0L / 10000.0L, -12345678901234.5678},
      {"N92", "0.05", 5.0L / 100.0L, 0.05},
  };
  for (const TDecimalCase& c : cases) {
    SCOPED_TRACE(c.Field);
    TBCDField& field = F(c.Field);
    EXPECT_EQ(field.DataSize(), static_cast<int>(sizeof(long double)));
    field.SetAsString(c.Text);
    EXPECT_EQ(field.AsString(), c.Text);
    EXPECT_EQ(field.DisplayText(), c.Text);
    EXPECT_EQ(field.AsDecimal(), c.Value);
    long double native = 0;
    ASSERT_TRUE(field.GetData(&native));
    EXPECT_EQ(native, c.Value);
    EXPECT_DOUBLE_EQ(field.AsFloat(), c.Float);
    // The native value written back reads as the same text.
    field.Clear();
    field.SetData(&native);
    EXPECT_EQ(field.AsString(), c.Text);
    // Through a parameter, as a statement would receive it.
    TParam param;
    param.AssignField(&field);
    EXPECT_EQ(param.DataType(), ftBCD);
    EXPECT_EQ(param.AsString(), c.Text);
  }
}

TEST_F(TBCDFieldFixture, RoundsToItsPlacesAndConverts) {
  F("N92").SetAsString("1.005");
  EXPECT_EQ(F("N92").AsString(), "1.01");
  F("N92").SetAsString("-0.004");
  EXPECT_EQ(F("N92").AsString(), "0.00");
  F("N92").SetAsString("7");
  EXPECT_EQ(F("N92").AsString(), "7.00");
  F("N186").SetAsFloat(0.1);
  EXPECT_EQ(F("N186").AsString(), "0.100000");
  F("N184").SetAsCurrency(TCurrency{-123456789});
  EXPECT_EQ(F("N184").AsString(), "-12345.6789");
  EXPECT_EQ(F("N184").AsCurrency().Units, -123456789);
  EXPECT_EQ(F("N184").AsLargeInt(), -12346);
  F("N182").SetAsLargeInt(9007199254740993LL); // no double holds it
  EXPECT_EQ(F("N182").AsString(), "9007199254740993.00");
  EXPECT_EQ(F("N182").AsLargeInt(), 9007199254740993LL);
  F("N182").SetAsString("1234567890123456.78");
  EXPECT_THROW(F("N182").AsCurrency(), EDatabaseError); // beyond a currency's range
  EXPECT_THROW(F("N182").AsInteger(), EDatabaseError);
}

TEST_F(TBCDFieldFixture, RefusesTextThatIsNoNumberAndKeepsTheValue) {
  F("N92").SetAsString("2.50");
  for (const char* text : {"x1", "1.2.3", "12a", "-", "1,5e"}) {
    SCOPED_TRACE(text);
    try {
      F("N92").SetAsString(text);
      ADD_FAILURE() << "accepted, reads " << F("N92").AsString();
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + text + "' is not a valid BCD value");
    }
    EXPECT_EQ(F("N92").AsString(), "2.50");
  }
  F("N92").SetAsString("  ");
  EXPECT_TRUE(F("N92").IsNull());
}

} // namespace
} // namespace kelvo::test
