#include "kelvo/cli/SqlOutput.h"

#include <gtest/gtest.h>

#include <sstream>

#include "kelvo/platform/SysUtils.h"

namespace kelvo {
namespace {

std::string Write(TSqlFormat format) {
  std::ostringstream out;
  TSqlOutputOptions options;
  options.Format = format;
  std::unique_ptr<TSqlWriter> writer = MakeSqlWriter(options, out);
  writer->Begin({"ID", "NAME"}, {true, false});
  writer->Row({TSqlValue("7"), TSqlValue("Zoë, \"the\"\nsecond")});
  writer->Row({TSqlValue("12"), TSqlValue()});
  writer->Row({TSqlValue(), TSqlValue("")});
  writer->End();
  writer->Count(1);
  writer->Count(3);
  return out.str();
}

TEST(SqlOutputTest, EachFormatWritesTitlesRowsNullsAndCounts) {
  // ID is six wide because <null> is its longest value. The last column is not padded, and its
  // line break is shown as a backslash and an n to keep one row on one line.
  EXPECT_EQ(Write(TSqlFormat::Table), "    ID | NAME\n"
                                      "-------+-------------------\n"
                                      "     7 | Zoë, \"the\"\\nsecond\n"
                                      "    12 | <null>\n"
                                      "<null> | \n"
                                      "(3 rows)\n"
                                      "1 row affected\n"
                                      "3 rows affected\n");
  // TSV writes a null and an empty text alike, as nothing between the tabs.
  EXPECT_EQ(Write(TSqlFormat::Tsv), "ID\tNAME\n"
                                    "7\tZoë, \"the\"\\nsecond\n"
                                    "12\t\n"
                                    "\t\n"
                                    "1 row affected\n"
                                    "3 rows affected\n");
  // CSV tells them apart: a null is nothing, an empty text is a pair of quotes. Records end in CR
  // LF, while the count lines end in LF alone.
  EXPECT_EQ(Write(TSqlFormat::Csv), "ID,NAME\r\n"
                                    "7,\"Zoë, \"\"the\"\"\nsecond\"\r\n"
                                    "12,\r\n"
                                    ",\"\"\r\n"
                                    "1 row affected\n"
                                    "3 rows affected\n");
}

TEST(SqlOutputTest, ListsWriteAColumnPerLine) {
  EXPECT_EQ(Write(TSqlFormat::List), "ID                              7\n"
                                     "NAME                            Zoë, \"the\"\\nsecond\n"
                                     "\n"
                                     "ID                              12\n"
                                     "NAME                            <null>\n"
                                     "\n"
                                     "ID                              <null>\n"
                                     "NAME                            \n"
                                     "\n"
                                     "(3 rows)\n"
                                     "1 row affected\n"
                                     "3 rows affected\n");
}

// A table writes its first page once it is measured, then every row at
// once, cut to the page's widths.
TEST(SqlOutputTest, TablesStreamAfterTheirFirstPage) {
  std::ostringstream out;
  TSqlOutputOptions options;
  options.PageRows = 2;
  std::unique_ptr<TSqlWriter> writer = MakeSqlWriter(options, out);
  writer->Begin({"N", "TEXT"}, {true, false});
  writer->Row({TSqlValue("1"), TSqlValue("ab")});
  EXPECT_EQ(out.str(), "");
  writer->Row({TSqlValue("22"), TSqlValue("abcd")});
  const std::string page = " N | TEXT\n"
                           "---+-----\n"
                           " 1 | ab\n"
                           "22 | abcd\n";
  EXPECT_EQ(out.str(), page);
  writer->Row({TSqlValue("333"), TSqlValue("Zoë 日本 and more")});
  writer->Row({TSqlValue(), TSqlValue("é")});
  writer->End();
  EXPECT_EQ(out.str(), page + "3… | Zoë…\n"
                              "<… | é\n"
                              "(4 rows)\n");
}

TEST(SqlOutputTest, TheNullMarkerAndTheHeaderAreOptions) {
  struct TCase {
    TSqlFormat Format;
    std::optional<std::string> NullText;
    bool Header;
    std::string Expected;
  };
  const std::vector<TCase> cases = {
      {TSqlFormat::Table, "-", true, "A | B\n--+--\n- | x\n(1 row)\n"},
      {TSqlFormat::Table, std::nullopt, false, "<null> | x\n"},
      {TSqlFormat::Tsv, "NULL", false, "NULL\tx\n"},
      {TSqlFormat::Csv, "\\N", true, "A,B\r\n\\N,x\r\n"},
      {TSqlFormat::Csv, std::nullopt, false, ",x\r\n"},
      {TSqlFormat::List, "(nothing)", false,
       "A                               (nothing)\n"
       "B                               x\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    std::ostringstream out;
    TSqlOutputOptions options;
    options.Format = c.Format;
    options.NullText = c.NullText;
    options.Header = c.Header;
    std::unique_ptr<TSqlWriter> writer = MakeSqlWriter(options, out);
    writer->Begin({"A", "B"}, {true, false});
    writer->Row({TSqlValue(), TSqlValue("x")});
    writer->End();
    EXPECT_EQ(out.str(), c.Expected);
  }
}

TEST(SqlOutputTest, FieldsAreQuotedOrEscapedOnlyWhereNeeded) {
  struct TCase {
    TSqlValue value;
    std::string csv, tsv;
  };
  const std::vector<TCase> cases = {
      {TSqlValue("plain"), "plain", "plain"},
      {TSqlValue(), "", ""},
      {TSqlValue(""), "\"\"", ""},
      {TSqlValue("a,b"), "\"a,b\"", "a,b"},
      {TSqlValue("say \"hi\""), "\"say \"\"hi\"\"\"", "say \"hi\""},
      {TSqlValue("one\r\ntwo"), "\"one\r\ntwo\"", "one\\r\\ntwo"},
      {TSqlValue("tab\there \\"), "tab\there \\", "tab\\there \\\\"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.csv);
    EXPECT_EQ(CsvField(c.value), c.csv);
    EXPECT_EQ(TsvField(c.value), c.tsv);
  }
}

TEST(SqlOutputTest, DateTimesAndDecimalsKeepWhatTheServerKeeps) {
  double day = 0, time = 0;
  ASSERT_TRUE(TryEncodeDate(2026, 1, 5, day));
  ASSERT_TRUE(TryEncodeTime(9, 30, 7, 0, time));
  // One ten-thousandth of a second as a fraction of a day, the finest step a Firebird time holds.
  const double tenThousandth = 1.0 / (24.0 * 60 * 60 * 10000);
  EXPECT_EQ(FormatDateTime(day, stDate), "2026-01-05");
  EXPECT_EQ(FormatDateTime(day + time, stTimestamp), "2026-01-05 09:30:07");
  EXPECT_EQ(FormatDateTime(time + 1234 * tenThousandth, stTime), "09:30:07.1234");
  // A quarter step before midnight would round up to 24:00:00; the result has to stay within the
  // same day.
  EXPECT_EQ(FormatDateTime(1 - tenThousandth / 4, stTime), "23:59:59.9999");
  // Before 1899-12-30 the time of day still counts forward.
  ASSERT_TRUE(TryEncodeDate(1850, 6, 1, day));
  EXPECT_EQ(FormatDateTime(day - 0.25, stTimestamp), "1850-06-01 06:00:00");

  // The sign must survive when the whole part is 0, and the 19 digits of the last value are more
  // than a double can hold, hence the long double literals.
  EXPECT_EQ(FormatScaled(12.5L, 2), "12.50");
  EXPECT_EQ(FormatScaled(-0.0001L, 4), "-0.0001");
  EXPECT_EQ(FormatScaled(123456789012345.6789L, 4), "123456789012345.6789");
}

TEST(SqlOutputTest, WidthCountsCharactersNotBytes) {
  EXPECT_EQ(DisplayWidth("abc"), 3u);
  EXPECT_EQ(DisplayWidth("Zoë"), 3u);
  EXPECT_EQ(DisplayWidth("日本"), 2u);
  EXPECT_EQ(DisplayWidth(""), 0u);
  EXPECT_EQ(FirstCharacters("Zoë日本", 3), "Zoë");
  EXPECT_EQ(FirstCharacters("日本", 1), "日");
  EXPECT_EQ(FirstCharacters("ab", 5), "ab");
  EXPECT_EQ(FirstCharacters("ab", 0), "");
}

TEST(SqlOutputTest, BytesAreWrittenInHex) {
  EXPECT_EQ(HexText(std::string("\x00\x01\xAB\xff", 4)), "0001ABFF");
  EXPECT_EQ(HexText(""), "");
}

} // namespace
} // namespace kelvo
