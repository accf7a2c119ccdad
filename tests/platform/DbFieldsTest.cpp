#include "kelvo/platform/DbFieldTypes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MemDataSet.h"
#include "kelvo/platform/DbUtils.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo::test {
namespace {

// One record with a column of every field type, in dsEdit.
class TFieldsFixture : public ::testing::Test {
protected:
  void SetUp() override {
    dataSet.Open();
    // Appending makes the record editable; without it the fields would refuse values.
    dataSet.Append();
  }
  TField* F(const char* name) { return dataSet.FieldByName(name); }

  // The third entry is a length for text and byte columns but the number of decimal places for
  // ftBCD.
  TMemDataSet dataSet{std::vector<TMemColumn>{{"S", ftString, 5},
                                              {"W", ftWideString, 4},
                                              {"SI", ftSmallint},
                                              {"I", ftInteger},
                                              {"WO", ftWord},
                                              {"AI", ftAutoInc},
                                              {"LI", ftLargeint},
                                              {"F", ftFloat},
                                              {"C", ftCurrency},
                                              {"B2", ftBCD, 2},
                                              {"B4", ftBCD, 4},
                                              {"BO", ftBoolean},
                                              {"D", ftDate},
                                              {"T", ftTime},
                                              {"DT", ftDateTime},
                                              {"BY", ftBytes, 4},
                                              {"VB", ftVarBytes, 8},
                                              {"BL", ftBlob},
                                              {"M", ftMemo}}};
};

struct TTextCase {
  const char* Field;
  const char* Input;
  const char* Text;  // AsString afterwards, when no error
  const char* Error; // the message, or null
};

TEST_F(TFieldsFixture, TextTypedIntoAFieldIsParsedOrRefusedClearly) {
  const std::vector<TTextCase> cases = {
      {"S", "abc", "abc", nullptr},
      {"S", "abcde", "abcde", nullptr},
      // Never cut: a longer text is refused whole (each byte is a character here).
      {"S", "abcdefgh", nullptr,
       "Text of 8 characters is too long for field 'S', which holds 5 characters in 5 bytes"},
      {"S", "\xC3\xA9\xC3\xA9\xC3\xA9", nullptr,
       "Text of 6 characters is too long for field 'S', which holds 5 characters in 5 bytes"},
      {"W", "h\xC3\xA9ll", "h\xC3\xA9ll", nullptr},
      {"W", "h\xC3\xA9llo!", nullptr,
       "Text of 6 characters is too long for field 'W', which holds 4 characters in 8 bytes"},
      {"SI", " -32768 ", "-32768", nullptr},
      {"SI", "40000", nullptr,
       "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
      {"I", "42", "42", nullptr},
      {"I", "abc", nullptr, "'abc' is not a valid integer value"},
      {"I", "4.5", nullptr, "'4.5' is not a valid integer value"},
      {"I", "99999999999", nullptr,
       "99999999999 is not a valid value for field 'I'. The allowed range is -2147483648 to "
       "2147483647"},
      {"I", "", "", nullptr},
      {"WO", "65535", "65535", nullptr},
      {"WO", "-1", nullptr,
       "-1 is not a valid value for field 'WO'. The allowed range is 0 to 65535"},
      {"AI", "7", "7", nullptr},
      {"LI", "-9223372036854775808", "-9223372036854775808", nullptr},
      {"LI", "9223372036854775808", nullptr, "'9223372036854775808' is not a valid integer value"},
      {"F", "1.5", "1.5", nullptr},
      {"F", "-2.5E3", "-2500", nullptr},
      {"F", "1,5", nullptr, "'1,5' is not a valid floating point value"},
      {"C", "12.25", "12.25", nullptr},
      {"B4", "12.3456", "12.3456", nullptr},
      {"B4", "-0.00005", "-0.0001", nullptr},
      {"B4", "922337203685477.5807", "922337203685477.5807", nullptr},
      {"B2", "1.005", "1.01", nullptr},
      {"B2", "x1", nullptr, "'x1' is not a valid BCD value"},
      {"BO", "t", "True", nullptr},
      {"BO", "FALSE", "False", nullptr},
      {"BO", "yes", nullptr, "'yes' is not a valid boolean value"},
      {"D", "2024-02-29", "2024-02-29", nullptr},
      {"D", "2023-02-29", nullptr, "'2023-02-29' is not a valid date"},
      {"D", "2024-02-01 10:00", nullptr, "'2024-02-01 10:00' is not a valid date"},
      {"T", "13:45:30.25", "13:45:30.250", nullptr},
      {"T", "25:00", nullptr, "'25:00' is not a valid time"},
      {"DT", "1999-12-31 23:59:59.999", "1999-12-31 23:59:59.999", nullptr},
      {"DT", "1850-06-01 06:00", "1850-06-01 06:00:00", nullptr},
      {"DT", "2000-01-01", "2000-01-01 00:00:00", nullptr},
      {"DT", "tomorrow", nullptr, "'tomorrow' is not a valid date and time"},
      {"BY", "ab", "ab", nullptr},
      {"BY", "abcdef", "abcd", nullptr},
      {"M", "line 1\r\nline 2", "line 1\r\nline 2", nullptr},
  };
  for (const TTextCase& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " <- " + c.Input);
    TField* field = F(c.Field);
    field->Clear();
    try {
      field->SetText(c.Input);
      if (c.Error) {
        ADD_FAILURE() << "accepted, reads " << field->AsString();
        continue;
      }
      EXPECT_EQ(field->AsString(), c.Text);
      EXPECT_EQ(field->IsNull(), std::string(c.Text).empty());
    } catch (const Exception& e) {
      if (!c.Error) {
        ADD_FAILURE() << "refused: " << e.what();
        continue;
      }
      EXPECT_STREQ(e.what(), c.Error);
      EXPECT_TRUE(field->IsNull()); // a refused text leaves the value alone
    }
  }
}

TEST_F(TFieldsFixture, TypedAccessorsConvertBetweenTheTypes) {
  F("I")->SetAsFloat(2.5);
  EXPECT_EQ(F("I")->AsInteger(), 3); // rounded half away from zero
  EXPECT_EQ(F("I")->AsFloat(), 3.0);
  EXPECT_EQ(F("I")->AsLargeInt(), 3);
  F("LI")->SetAsLargeInt(INT64_MAX);
  EXPECT_EQ(F("LI")->AsLargeInt(), INT64_MAX);
  // A value beyond 32 bits raises instead of being cut down.
  EXPECT_THROW(F("LI")->AsInteger(), EDatabaseError);
  EXPECT_EQ(F("LI")->Value(), TPlatformVariant::Int64(INT64_MAX));
  // A string field converts numbers both ways, but reading "x" as a number is a conversion error.
  F("S")->SetAsInteger(123);
  EXPECT_EQ(F("S")->AsInteger(), 123);
  F("S")->SetAsString("x");
  EXPECT_THROW(F("S")->AsInteger(), EConvertError);
  // 12345 ten-thousandths are 1.2345; likewise 0.1 in the four-place field below comes back as
  // 1000 units.
  F("F")->SetAsCurrency(TCurrency{12345});
  EXPECT_DOUBLE_EQ(F("F")->AsFloat(), 1.2345);
  F("B4")->SetAsFloat(0.1);
  EXPECT_EQ(F("B4")->AsCurrency().Units, 1000);
  EXPECT_EQ(F("B4")->Value(), TPlatformVariant::Currency(TCurrency{1000}));
  F("BO")->SetAsBoolean(true);
  EXPECT_EQ(F("BO")->Value(), TPlatformVariant::Boolean(true));
  F("W")->SetAsVariant(TPlatformVariant::OleStr(u"\u00e9t\u00e9"));
  EXPECT_EQ(F("W")->AsString(), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(static_cast<TWideStringField*>(F("W"))->AsWideString(), u"\u00e9t\u00e9");
  double date = 0;
  ASSERT_TRUE(TryEncodeDate(2001, 2, 3, date));
  F("D")->SetAsDateTime(date + 0.75); // the time is dropped
  EXPECT_EQ(F("D")->AsDateTime(), date);
  // Half a day is noon, so the text below shows 12:00:00.
  F("DT")->SetValue(TPlatformVariant::Date(date + 0.5));
  EXPECT_EQ(F("DT")->Value(), TPlatformVariant::Date(date + 0.5));
  EXPECT_EQ(F("DT")->AsString(), "2001-02-03 12:00:00");

  // Both bounds are inclusive, giving three elements.
  TPlatformVariant bytes = VarArrayCreate(0, 2, varByte);
  VarArrayBytes(bytes) = {1, 2, 3};
  F("VB")->SetValue(bytes);
  EXPECT_EQ(F("VB")->Value(), bytes);
  // Binary fields show their type name instead of their content.
  EXPECT_EQ(F("VB")->DisplayText(), "(VarBytes)");
  EXPECT_THROW(F("VB")->SetValue(TPlatformVariant::Integer(1)), EDatabaseError);

  // A null variant clears the field. Typed reads then give 0 and "", so only IsNull or Value can
  // tell null from a real zero.
  F("I")->SetValue(TPlatformVariant::Null());
  EXPECT_TRUE(F("I")->IsNull());
  EXPECT_EQ(F("I")->AsInteger(), 0);
  EXPECT_TRUE(VarIsNull(F("I")->Value()));
  EXPECT_EQ(F("I")->AsString(), "");
  // A string variant is parsed into the field's own type.
  F("I")->SetValue(TPlatformVariant::String("17"));
  EXPECT_EQ(F("I")->AsInteger(), 17);

  try {
    F("BO")->AsDateTime();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot access field 'BO' as type DateTime");
  }
}

// A short field reads its text through a buffer of its own, a long one
// through the result: either way the text comes back whole, to its last byte.
TEST(DbFieldsTest, TextsOfEveryFieldSizeReadBackWhole) {
  for (const int size : {1, 20, 254, 255, 256, 300, 1000}) {
    SCOPED_TRACE(size);
    TMemDataSet dataSet{std::vector<TMemColumn>{{"S", ftString, size}}};
    dataSet.Open();
    dataSet.Append();
    TField* field = dataSet.FieldByName("S");
    std::string full;
    for (int i = 0; i < size; ++i)
      full += static_cast<char>('a' + i % 26);
    field->SetAsString(full);
    EXPECT_EQ(field->AsString(), full);
    field->SetAsString("b");
    EXPECT_EQ(field->AsString(), "b");
    field->Clear();
    EXPECT_EQ(field->AsString(), "");
  }
}

TEST_F(TFieldsFixture, NativeBuffersHoldTheValuesAsTheDataSetsExpect) {
  F("S")->SetAsString("ab");
  char text[6];
  // Filling the buffer first proves that GetData writes the terminator itself. That is why
  // DataSize is 6 for a column of 5.
  std::memset(text, 'x', sizeof text);
  ASSERT_TRUE(F("S")->GetData(text));
  EXPECT_EQ(F("S")->DataSize(), 6);
  EXPECT_STREQ(text, "ab");

  F("BO")->SetAsBoolean(true);
  // A boolean takes 16 bits, and a reader should test for nonzero rather than for 1.
  int16_t flag = 0;
  ASSERT_TRUE(F("BO")->GetData(&flag));
  EXPECT_NE(flag, 0);
  EXPECT_EQ(F("BO")->DataSize(), 2);

  F("SI")->SetAsInteger(-2);
  int16_t small = 0;
  F("SI")->GetData(&small);
  EXPECT_EQ(small, -2);

  double date = 0, time = 0;
  // This is one day after the zero date 1899-12-30, so the native day number is DateDelta + 1.
  ASSERT_TRUE(TryEncodeDate(1899, 12, 31, date));
  ASSERT_TRUE(TryEncodeTime(0, 0, 1, 500, time));
  F("D")->SetAsDateTime(date);
  int32_t day = 0;
  F("D")->GetData(&day);
  EXPECT_EQ(day, DateDelta + 1);
  F("T")->SetAsDateTime(time);
  int32_t ms = 0;
  F("T")->GetData(&ms);
  // Native times are milliseconds since midnight: 1 second and 500 ms make 1500.
  EXPECT_EQ(ms, 1500);
  F("DT")->SetAsDateTime(date + time);
  double total = 0;
  F("DT")->GetData(&total);
  // A native date-time is one double counting milliseconds: whole days times MSecsPerDay, plus the
  // time of day.
  EXPECT_EQ(total, (DateDelta + 1) * MSecsPerDay + 1500);
  double back = 0;
  // Passing false skips the native form and yields the plain day-and-fraction value.
  F("DT")->GetData(&back, false);
  EXPECT_DOUBLE_EQ(back, date + time);

  // A native write is read back through the typed accessor.
  const int32_t leapDay = DateDelta + 36585; // 2000-02-29
  F("D")->SetData(&leapDay);
  EXPECT_EQ(F("D")->AsString(), "2000-02-29");
  // Without a buffer GetData only reports whether there is a value, so its answer must be the
  // opposite of IsNull.
  EXPECT_FALSE(F("D")->GetData(nullptr) == F("D")->IsNull());
}

TEST_F(TFieldsFixture, BlobFieldsGoThroughTheDataSetsBlobStreams) {
  TField* memo = F("M");
  EXPECT_TRUE(memo->IsBlob());
  // A null memo shows its type name in lower case, one with data in upper case. Text, unlike
  // DisplayText, gives the content.
  EXPECT_EQ(memo->DisplayText(), "(memo)");
  memo->SetAsString("some text");
  EXPECT_EQ(memo->AsString(), "some text");
  EXPECT_EQ(memo->DisplayText(), "(MEMO)");
  EXPECT_EQ(memo->Text(), "some text");
  EXPECT_EQ(static_cast<TBlobField*>(memo)->BlobSize(), 9);
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  TStringStream stream(std::string("\0\1\2\3", 4));
  static_cast<TBlobField*>(F("BL"))->LoadFromStream(stream);
  EXPECT_EQ(F("BL")->AsString(), std::string("\0\1\2\3", 4));
  EXPECT_EQ(F("BL")->DisplayText(), "(BLOB)");
  dataSet.Post();
  EXPECT_EQ(F("BL")->Value(), TPlatformVariant::String(std::string("\0\1\2\3", 4)));
  EXPECT_EQ(memo->AsString(), "some text");
  // Post ended the editing state, so the write is refused although the value can still be read.
  EXPECT_THROW(memo->SetAsString("x"), EDatabaseError); // browsing
}

TEST_F(TFieldsFixture, ValidateSeesTheNewValueAndCanRefuseIt) {
  TField* field = F("I");
  std::vector<int> seen;
  // During validation the sender already reads as the new value, though it is not yet final.
  // Throwing from the handler restores 5 and keeps OnChange from firing, so seen has two entries
  // and changes only one.
  field->OnValidate = [&](TField* sender) {
    seen.push_back(sender->AsInteger());
    if (sender->AsInteger() < 0) throw EDatabaseError("negative");
  };
  int changes = 0;
  field->OnChange = [&](TField*) { ++changes; };
  field->SetAsInteger(5);
  EXPECT_THROW(field->SetAsInteger(-1), EDatabaseError);
  EXPECT_EQ(field->AsInteger(), 5);
  EXPECT_EQ(seen, (std::vector<int>{5, -1}));
  EXPECT_EQ(changes, 1);
}

TEST_F(TFieldsFixture, TextEventsAndDisplayPropertiesReplaceTheDefaults) {
  TField* field = F("I");
  field->SetAsInteger(3);
  field->OnGetText = [](TField* sender, std::string& text, bool display) {
    text = std::to_string(sender->AsInteger());
    if (display) text.insert(0, 1, '#');
  };
  field->OnSetText = [](TField* sender, const std::string& text) {
    sender->SetAsInteger(static_cast<int32_t>(text.size()));
  };
  EXPECT_EQ(field->DisplayText(), "#3");
  EXPECT_EQ(field->Text(), "3");
  field->SetText("abcd");
  EXPECT_EQ(field->AsInteger(), 4);
  EXPECT_EQ(field->DisplayName(), "I");
  field->SetDisplayLabel("Number");
  EXPECT_EQ(field->DisplayName(), "Number");
  EXPECT_EQ(F("S")->DisplayWidth(), 5);
  static_cast<TBooleanField*>(F("BO"))->SetDisplayValues("Yes;No");
  F("BO")->SetAsString("n");
  EXPECT_EQ(F("BO")->AsString(), "No");
  EXPECT_EQ(F("BO")->DisplayWidth(), 3);
}

// An editor starts from a text that reads back as the very same value; the
// display keeps its shorter form.
TEST_F(TFieldsFixture, EditorTextReadsBackAsTheSameValue) {
  for (const double value : {0.1, 1234567.89, 1.0 / 3, -2.5e-7, 1e21, 123456789012345678.0,
                             4.9406564584124654e-324, 1.7976931348623157e308}) {
    SCOPED_TRACE(value);
    F("F")->SetAsFloat(value);
    const std::string text = F("F")->Text();
    double back = 0;
    ASSERT_TRUE(DbUtils::TryParseDouble(text, back)) << text;
    EXPECT_EQ(back, value) << text;
    F("F")->SetText(text);
    EXPECT_EQ(F("F")->AsFloat(), value);
  }
  F("F")->SetAsFloat(1.0 / 3);
  EXPECT_EQ(F("F")->Text(), "0.3333333333333333");
  EXPECT_EQ(F("F")->DisplayText(), "0.333333333333333");
  F("F")->SetAsFloat(0.1);
  EXPECT_EQ(F("F")->Text(), "0.1");
  F("F")->Clear();
  EXPECT_EQ(F("F")->Text(), "");
  F("DT")->SetAsString("2024-02-29 10:00:00.25");
  EXPECT_EQ(F("DT")->Text(), "2024-02-29 10:00:00.250");
}

// Times to the server's 1/10,000 s: the exact text has the fourth digit, the
// display text the three of before, and four digits parse.
TEST(DbFields, DateTimeTextsToATenthOfAMillisecond) {
  struct TCase {
    const char* Input;
    TFieldType Type;
    const char* Exact;
    const char* Display;
  } cases[] = {
      {"2026-01-05 09:30:00.1234", ftDateTime, "2026-01-05 09:30:00.1234",
       "2026-01-05 09:30:00.123"},
      {"2026-01-05 09:30:00.12", ftDateTime, "2026-01-05 09:30:00.120", "2026-01-05 09:30:00.120"},
      {"1850-06-01 23:59:59.9999", ftDateTime, "1850-06-01 23:59:59.9999", "1850-06-02 00:00:00"},
      {"10:11:12.5678", ftTime, "10:11:12.5678", "10:11:12.568"},
      {"10:11:12", ftTime, "10:11:12", "10:11:12"},
      {"2024-02-29", ftDate, "2024-02-29", "2024-02-29"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Input);
    double value = 0;
    ASSERT_TRUE(TryTextToDateTime(c.Input, c.Type, value));
    EXPECT_EQ(ExactDateTimeText(value, c.Type), c.Exact);
    EXPECT_EQ(DateTimeText(value, c.Type), c.Display);
    double back = 0;
    ASSERT_TRUE(TryTextToDateTime(ExactDateTimeText(value, c.Type), c.Type, back));
    EXPECT_EQ(ExactDateTimeText(back, c.Type), c.Exact);
  }
  double value = 0;
  EXPECT_FALSE(TryTextToDateTime("10:11:12.56789", ftTime, value)) << "finer than the server";
}

TEST(DbFields, TypeNamesAndTimeStamps) {
  EXPECT_STREQ(FieldTypeName(ftString), "String");
  EXPECT_STREQ(FieldTypeName(ftLargeint), "LargeInt");
  EXPECT_STREQ(FieldTypeName(ftWideString), "WideString");
  EXPECT_STREQ(FieldTypeName(ftFMTBcd), "FMTBcd");
  EXPECT_TRUE(IsBlobFieldType(ftMemo));
  EXPECT_FALSE(IsBlobFieldType(ftBytes));

  // For a negative value the fraction still counts forward from midnight: -1.25 is the day before
  // the zero date at 06:00, or 21600000 ms. 0.9999999999 rounds up to a full day and has to carry
  // into the date instead of leaving a time of 86400000.
  struct TCase {
    double DateTime;
    int32_t Date, Time;
  } cases[] = {{0.0, DateDelta, 0},
               {1.5, DateDelta + 1, 43200000},
               {-1.25, DateDelta - 1, 21600000},
               {0.9999999999, DateDelta + 1, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.DateTime);
    const TTimeStamp stamp = DateTimeToTimeStamp(c.DateTime);
    EXPECT_EQ(stamp.Date, c.Date);
    EXPECT_EQ(stamp.Time, c.Time);
    // The round trip passes through whole milliseconds, so it can only be close; 1e-8 of a day is
    // a little under one millisecond.
    EXPECT_NEAR(TimeStampToDateTime(MSecsToTimeStamp(TimeStampToMSecs(stamp))), c.DateTime, 1e-8);
  }
  EXPECT_THROW(MSecsToTimeStamp(0), EConvertError);
}

TEST(DbFields, Utf8AndUtf16TextConvertBothWays) {
  // The four characters take one, two, three and four bytes in UTF-8, and the last is a surrogate
  // pair in UTF-16.
  const std::u16string wide = u"a\u00e9\u20ac\U0001F600";
  const std::string narrow = Utf16ToUtf8(wide);
  EXPECT_EQ(narrow, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUtf16(narrow), wide);
  // In order: a sequence cut short, an overlong form of '/', an encoded surrogate and a five-byte
  // form. None is valid UTF-8, and each is refused rather than replaced.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80"})
    EXPECT_THROW(Utf8ToUtf16(bad), EConvertError) << bad;
}

TEST(DbFields, FieldDefinitionsMakeTheFieldsTheyDescribe) {
  TMemDataSet dataSet({});
  TFieldDefs& defs = dataSet.FieldDefs();
  struct TCase {
    TFieldType Type;
    int Size;
    const char* Class; // a field of that class results
  } cases[] = {{ftString, 7, "S"}, {ftInteger, 0, "I"},    {ftLargeint, 0, "L"}, {ftMemo, 0, "M"},
               {ftBytes, 3, "Y"},  {ftWideString, 9, "W"}, {ftDateTime, 0, "T"}, {ftBCD, 2, "B"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(FieldTypeName(c.Type));
    TFieldDef* def = defs.Add(std::string("F") + FieldTypeName(c.Type), c.Type, c.Size);
    // Both settings are made before CreateField, which carries them over to the new field.
    def->SetAttributes(faReadonly);
    def->SetRequired(true);
    TField* field = def->CreateField(&dataSet, &dataSet);
    EXPECT_EQ(field->DataType(), c.Type);
    EXPECT_EQ(field->FieldName(), def->Name());
    EXPECT_EQ(field->Size(), c.Size);
    EXPECT_TRUE(field->Required());
    EXPECT_TRUE(field->ReadOnly());
    EXPECT_EQ(field->DataSet(), &dataSet);
    // The letter picks the expected class; the cast fails with null when the definition built
    // another kind of field.
    const bool rightClass = (c.Class[0] == 'S' && dynamic_cast<TStringField*>(field)) ||
                            (c.Class[0] == 'I' && dynamic_cast<TIntegerField*>(field)) ||
                            (c.Class[0] == 'L' && dynamic_cast<TLargeintField*>(field)) ||
                            (c.Class[0] == 'M' && dynamic_cast<TMemoField*>(field)) ||
                            (c.Class[0] == 'Y' && dynamic_cast<TBytesField*>(field)) ||
                            (c.Class[0] == 'W' && dynamic_cast<TWideStringField*>(field)) ||
                            (c.Class[0] == 'T' && dynamic_cast<TDateTimeField*>(field)) ||
                            (c.Class[0] == 'B' && dynamic_cast<TBCDField*>(field));
    EXPECT_TRUE(rightClass);
  }
  // Field numbers start at 1, while Items counts from 0.
  EXPECT_EQ(defs.Items(1)->FieldNo(), 2);
  EXPECT_EQ(dataSet.FieldCount(), 8);
  try {
    // No field class exists for this type. The failed call must leave nothing behind, so the count
    // below is still 8.
    defs.Add("ODD", ftADT)->CreateField(&dataSet, &dataSet);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'ODD' is of an unknown type");
  }
  EXPECT_EQ(dataSet.FieldCount(), 8);
  defs.Clear();
  EXPECT_EQ(defs.Count(), 0);
  EXPECT_FALSE(defs.Updated());
}

} // namespace
} // namespace kelvo::test
