#include "kelvo/cli/SqlOutput.h"

#include <gtest/gtest.h>

#include <sstream>

#include "kelvo/platform/SysUtils.h"

namespace kelvo {
namespace {

std::string Write(TSqlFormat format) {
  std::ostringstream out;
  std::unique_ptr<TSqlWriter> writer = MakeSqlWriter(format, out);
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
  EXPECT_EQ(Write(TSqlFormat::Table), "    ID | NAME\n"
                                      "-------+-------------------\n"
                                      "     7 | Zoë, \"the\"\\nsecond\n"
                                      "    12 | <null>\n"
                                      "<null> | \n"
                                      "(3 rows)\n"
                                      "1 row affected\n"
                                      "3 rows affected\n");
  EXPECT_EQ(Write(TSqlFormat::Tsv), "ID\tNAME\n"
                                    "7\tZoë, \"the\"\\nsecond\n"
                                    "12\t\n"
                                    "\t\n"
                                    "1 row affected\n"
                                    "3 rows affected\n");
  EXPECT_EQ(Write(TSqlFormat::Csv), "ID,NAME\r\n"
                                    "7,\"Zoë, \"\"the\"\"\nsecond\"\r\n"
                                    "12,\r\n"
                                    ",\"\"\r\n"
                                    "1 row affected\n"
                                    "3 rows affected\n");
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
  const double tenThousandth = 1.0 / (24.0 * 60 * 60 * 10000);
  EXPECT_EQ(FormatDateTime(day, stDate), "2026-01-05");
  EXPECT_EQ(FormatDateTime(day + time, stTimestamp), "2026-01-05 09:30:07");
  EXPECT_EQ(FormatDateTime(time + 1234 * tenThousandth, stTime), "09:30:07.1234");
  EXPECT_EQ(FormatDateTime(1 - tenThousandth / 4, stTime), "23:59:59.9999");
  // Before 1899-12-30 the time of day still counts forward.
  ASSERT_TRUE(TryEncodeDate(1850, 6, 1, day));
  EXPECT_EQ(FormatDateTime(day - 0.25, stTimestamp), "1850-06-01 06:00:00");

  EXPECT_EQ(FormatScaled(12.5L, 2), "12.50");
  EXPECT_EQ(FormatScaled(-0.0001L, 4), "-0.0001");
  EXPECT_EQ(FormatScaled(123456789012345.6789L, 4), "123456789012345.6789");
}

TEST(SqlOutputTest, WidthCountsCharactersNotBytes) {
  EXPECT_EQ(DisplayWidth("abc"), 3u);
  EXPECT_EQ(DisplayWidth("Zoë"), 3u);
  EXPECT_EQ(DisplayWidth("日本"), 2u);
  EXPECT_EQ(DisplayWidth(""), 0u);
}

} // namespace
} // namespace kelvo
