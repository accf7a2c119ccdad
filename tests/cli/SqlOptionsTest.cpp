#include "kelvo/cli/SqlOptions.h"

#include <gtest/gtest.h>

#include "kelvo/platform/Exceptions.h"

namespace kelvo {
namespace {

TSqlOptions Parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "kelvo-sql");
  return ParseSqlOptions(static_cast<int>(arguments.size()), arguments.data());
}

TEST(SqlOptionsTest, ConnectionFormatAndSqlAreRead) {
  TSqlOptions url = Parse({"kdbc:firebird-2.0:///db", "--format", "csv", "select 1"});
  EXPECT_EQ(url.Url, "kdbc:firebird-2.0:///db");
  EXPECT_EQ(url.Format, TSqlFormat::Csv);
  EXPECT_EQ(url.Sql, "select 1");
  EXPECT_TRUE(url.SettingsFile.empty());

  TSqlOptions settings = Parse({"--settings", "my.ini", "--format", "tsv"});
  EXPECT_EQ(settings.SettingsFile, "my.ini");
  EXPECT_EQ(settings.Format, TSqlFormat::Tsv);
  EXPECT_FALSE(settings.Sql);

  TSqlOptions none = Parse({});
  EXPECT_EQ(none.Format, TSqlFormat::Table);
  EXPECT_TRUE(none.Url.empty());
  EXPECT_TRUE(Parse({"--version"}).Version);
  // SQL text that happens to start like a URL is SQL once the URL is given.
  EXPECT_EQ(Parse({"kdbc:a:///x", "kdbc:b"}).Sql, "kdbc:b");
}

TEST(SqlOptionsTest, BadCommandLinesAreRefused) {
  const std::vector<std::vector<const char*>> cases = {
      {"--format", "xml"},
      {"--format"},
      {"--settings"},
      {"--password", "x"},
      {"--settings", "a.ini", "kdbc:firebird-2.0:///db"},
      {"select 1", "select 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.front());
    EXPECT_THROW(Parse(c), Exception);
  }
}

TEST(SqlOptionsTest, AnUnexpectedUrlIsShownWithoutItsParameters) {
  try {
    Parse({"kdbc:a:///x", "select 1", "kdbc:b:///y?UID=u;PWD=secret"});
    FAIL() << "took a third argument";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "unexpected argument kdbc:b:///y?... (put the SQL in one argument)");
  }
}

} // namespace
} // namespace kelvo
