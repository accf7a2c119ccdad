#include "kelvo/platform/DbParams.h"

#include <gtest/gtest.h>

#include "MemDataSet.h"

namespace kelvo::test {
namespace {

TEST(DbParams, TypedSettersSetTheTypeAndGettersConvert) {
  // Text is the form AsString must give after Set, whatever type the parameter then has.
  struct TCase {
    const char* Name;
    std::function<void(TParam&)> Set;
    TFieldType Type;
    const char* Text;
  };
  // A TCurrency counts ten-thousandths, so -12345 reads as -1.2345 and 10000 as 1. Dates count
  // days from 1899-12-30, so 1.0 is 1899-12-31 and the .25 in 1.25 adds six hours.
  const std::vector<TCase> cases = {
      {"string", [](TParam& p) { p.SetAsString("12"); }, ftString, "12"},
      {"smallint", [](TParam& p) { p.SetAsSmallInt(-3); }, ftSmallint, "-3"},
      {"integer", [](TParam& p) { p.SetAsInteger(42); }, ftInteger, "42"},
      {"largeint", [](TParam& p) { p.SetAsLargeInt(INT64_MIN); }, ftLargeint,
       "-9223372036854775808"},
      {"float", [](TParam& p) { p.SetAsFloat(0.5); }, ftFloat, "0.5"},
      {"currency", [](TParam& p) { p.SetAsCurrency(TCurrency{-12345}); }, ftCurrency, "-1.2345"},
      {"bcd", [](TParam& p) { p.SetAsBCD(TCurrency{10000}); }, ftBCD, "1"},
      {"boolean", [](TParam& p) { p.SetAsBoolean(true); }, ftBoolean, "True"},
      {"date", [](TParam& p) { p.SetAsDate(1.0); }, ftDate, "1899-12-31"},
      {"time", [](TParam& p) { p.SetAsTime(0.25); }, ftTime, "06:00:00"},
      {"datetime", [](TParam& p) { p.SetAsDateTime(1.25); }, ftDateTime, "1899-12-31 06:00:00"},
      {"memo", [](TParam& p) { p.SetAsMemo("long text"); }, ftMemo, "long text"},
      {"blob", [](TParam& p) { p.SetAsBlob(std::string("\0\xff", 2)); }, ftBlob, "\0\xff"},
      {"bytes",
       [](TParam& p) {
         p.SetAsBytes({'a', 'b'});
       },
       ftBytes, "ab"},
      {"wide", [](TParam& p) { p.SetAsWideString(u"\u00e9"); }, ftWideString, "\xC3\xA9"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TParam param("P", ptInput);
    EXPECT_TRUE(param.IsNull());
    EXPECT_FALSE(param.Bound());
    c.Set(param);
    EXPECT_EQ(param.DataType(), c.Type);
    EXPECT_FALSE(param.IsNull());
    EXPECT_TRUE(param.Bound());
    // The blob starts with a zero byte, so comparing it with a const char* would stop at once. The
    // string built with an explicit length of 2 keeps both bytes.
    if (c.Type == ftBlob) {
      EXPECT_EQ(param.AsBlob(), std::string("\0\xff", 2));
    } else {
      EXPECT_EQ(param.AsString(), c.Text);
    }
    // Clearing drops the value but keeps the type that the setter gave.
    param.Clear();
    EXPECT_TRUE(param.IsNull());
    EXPECT_EQ(param.DataType(), c.Type);
  }

  TParam param;
  param.SetAsString("17");
  EXPECT_EQ(param.AsInteger(), 17);
  EXPECT_EQ(param.AsFloat(), 17.0);
  param.SetAsString("x");
  try {
    param.AsInteger();
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
  }
  // Reading 2.5 as an integer rounds it to 3 rather than cutting it to 2.
  param.SetValue(TPlatformVariant::Double(2.5));
  EXPECT_EQ(param.AsInteger(), 3);
  param.SetDataType(ftInteger); // the value converts with the type
  EXPECT_EQ(param.Value(), TPlatformVariant::Integer(3));
  // The setter turns the type back to string, which gives the next type change a text it cannot
  // convert.
  param.SetAsString("abc");
  param.SetDataType(ftInteger); // ... or is dropped
  EXPECT_TRUE(param.IsNull());
}

TEST(DbParams, ValueOfAnUntypedParameterGivesItsType) {
  struct TCase {
    TPlatformVariant Value;
    TFieldType Type{};
  } cases[] = {{TPlatformVariant::String("a"), ftString},
               {TPlatformVariant::Integer(1), ftInteger},
               {TPlatformVariant::Int64(1), ftLargeint},
               {TPlatformVariant::Double(1), ftFloat},
               {TPlatformVariant::Boolean(true), ftBoolean},
               {TPlatformVariant::Date(1), ftDateTime},
               {TPlatformVariant::Currency(TCurrency{1}), ftCurrency},
               {TPlatformVariant::Null(), ftUnknown}};
  for (const TCase& c : cases) {
    TParam param;
    param.SetValue(c.Value);
    EXPECT_EQ(param.DataType(), c.Type);
    EXPECT_TRUE(param.Bound());
  }
}

TEST(DbParams, TheCollectionFindsCopiesAndReassignsByName) {
  TParams params;
  params.CreateParam(ftInteger, "ID", ptInput)->SetAsInteger(1);
  params.CreateParam(ftString, "Name", ptInput)->SetAsString("x");
  params.CreateParam(ftUnknown, "OUT", ptOutput);
  EXPECT_EQ(params.Count(), 3);
  // Lookup ignores case, so "name" finds "Name". For an unknown name FindParam returns null, while
  // ParamByName throws.
  EXPECT_EQ(params.FindParam("name"), params[1]);
  EXPECT_EQ(params[1]->Index(), 1);
  EXPECT_EQ(params.FindParam("nope"), nullptr);
  try {
    params.ParamByName("nope");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Parameter 'nope' not found");
  }
  // The names are split at the semicolon, and the array elements follow the order of that list.
  const TPlatformVariant both = params.ParamValues("ID;NAME");
  EXPECT_EQ(VarArrayGet(both, 0), TPlatformVariant::Integer(1));
  EXPECT_EQ(VarArrayGet(both, 1), TPlatformVariant::String("x"));
  params.SetParamValues("ID;Name",
                        VarArrayOf({TPlatformVariant::Integer(2), TPlatformVariant::String("y")}));
  EXPECT_EQ(params.ParamByName("ID")->AsInteger(), 2);

  // What a dataset does when its SQL changes: copy, rebuild, reassign by name.
  const TParams saved = params;
  EXPECT_TRUE(saved.IsEqual(params));
  params.Clear();
  // "NAME" matches the saved "Name" despite its case and takes over both value and type. "NEW" has
  // no saved counterpart and stays null.
  params.CreateParam(ftUnknown, "NAME", ptUnknown);
  params.CreateParam(ftUnknown, "NEW", ptUnknown);
  params.AssignValues(saved);
  EXPECT_EQ(params.ParamByName("NAME")->AsString(), "y");
  EXPECT_EQ(params.ParamByName("NAME")->DataType(), ftString);
  EXPECT_TRUE(params.ParamByName("NEW")->IsNull());
  EXPECT_FALSE(saved.IsEqual(params));
  // The copied items belong to the copy, not to the collection they came from.
  EXPECT_EQ(saved[0]->Collection(), &saved);

  params.RemoveParam(params[0]);
  EXPECT_EQ(params.Count(), 1);
  // Unlike AssignValues, this replaces the whole list, so "NEW" goes and the three saved
  // parameters return.
  params.Assign(saved);
  EXPECT_TRUE(params.IsEqual(saved));
}

TEST(DbParams, AssignFieldTakesTheFieldsNameTypeAndValue) {
  TMemDataSet dataSet({{"ID", ftAutoInc}, {"NOTE", ftMemo}, {"AMOUNT", ftFloat}});
  dataSet.Open();
  dataSet.AppendRecord(
      {TPlatformVariant::Integer(5), TPlatformVariant(), TPlatformVariant::Double(1.5)});
  // Fields accept values only in an edit or insert state.
  dataSet.Edit();
  dataSet.FieldByName("NOTE")->SetAsString("memo text");
  TParam param;
  param.AssignField(dataSet.FieldByName("ID"));
  EXPECT_EQ(param.Name(), "ID");
  // An auto-increment field gives a plain integer parameter.
  EXPECT_EQ(param.DataType(), ftInteger);
  EXPECT_EQ(param.AsInteger(), 5);
  param.AssignField(dataSet.FieldByName("NOTE"));
  EXPECT_EQ(param.DataType(), ftMemo);
  EXPECT_EQ(param.AsMemo(), "memo text");
  dataSet.FieldByName("AMOUNT")->Clear();
  param.AssignField(dataSet.FieldByName("AMOUNT"));
  EXPECT_TRUE(param.IsNull());
  // Taking a null from a field still binds the parameter.
  EXPECT_TRUE(param.Bound());

  TParam value("V");
  // The text is converted by the target field, so the float field receives 2.25.
  value.SetAsString("2.25");
  value.AssignToField(dataSet.FieldByName("AMOUNT"));
  EXPECT_EQ(dataSet.FieldByName("AMOUNT")->AsFloat(), 2.25);
  value.Clear();
  value.AssignToField(dataSet.FieldByName("AMOUNT"));
  EXPECT_TRUE(dataSet.FieldByName("AMOUNT")->IsNull());
  dataSet.Cancel();
}

} // namespace
} // namespace kelvo::test
