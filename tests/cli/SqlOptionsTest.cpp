#include "kelvo/cli/SqlOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo/cli/SqlDialect.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Exceptions.h"

namespace kelvo {
namespace {

TSqlOptions Parse(const std::vector<const char*>& arguments) {
  std::vector<const char*> argv{"kelvo-sql"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return ParseSqlOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(SqlOptionsTest, ConnectionFormatAndSqlAreRead) {
  TSqlOptions url = Parse({"kdbc:firebird-2.0:///db", "--format", "csv", "select 1"});
  EXPECT_EQ(url.Database, "kdbc:firebird-2.0:///db");
  EXPECT_EQ(url.Format, TSqlFormat::Csv);
  EXPECT_EQ(url.Sql, "select 1");
  EXPECT_TRUE(url.SettingsFile.empty());

  TSqlOptions settings = Parse({"--settings", "my.ini", "--format", "tsv"});
  EXPECT_EQ(settings.SettingsFile, "my.ini");
  EXPECT_EQ(settings.Format, TSqlFormat::Tsv);
  EXPECT_FALSE(settings.Sql);

  TSqlOptions none = Parse({});
  EXPECT_EQ(none.Format, TSqlFormat::Table);
  EXPECT_TRUE(none.Database.empty());
  EXPECT_TRUE(none.Header);
  EXPECT_FALSE(none.NullText);
  EXPECT_TRUE(Parse({"--version"}).Version);
  // SQL text that happens to start like a URL is SQL once the URL is given.
  EXPECT_EQ(Parse({"kdbc:a:///x", "kdbc:b"}).Sql, "kdbc:b");

  TSqlOptions script =
      Parse({"-u", "ANNA", "-p", "127.0.0.1:/data/shop.fdb", "-i", "a.sql", "--continue-on-error",
             "--read-only", "--format", "list", "--null", "", "--no-header"});
  EXPECT_EQ(script.User, "ANNA");
  EXPECT_TRUE(script.PromptPassword);
  EXPECT_EQ(script.Database, "127.0.0.1:/data/shop.fdb");
  EXPECT_EQ(script.InputFile, "a.sql");
  EXPECT_TRUE(script.ContinueOnError);
  EXPECT_TRUE(script.ReadOnly);
  EXPECT_EQ(script.Format, TSqlFormat::List);
  EXPECT_EQ(script.NullText, "");
  EXPECT_FALSE(script.Header);
  EXPECT_EQ(Parse({"-f", "b.sql"}).InputFile, "b.sql");
  EXPECT_EQ(Parse({"-d", "localhost:employee", "commit"}).Database, "localhost:employee");
}

TEST(SqlOptionsTest, DatabasesAreToldFromSql) {
  struct TCase {
    const char* Argument;
    bool Database;
  };
  const TCase cases[] = {
      {"kdbc:firebird-2.0:///x", true},
      {"/var/lib/kelvo/test.fdb", true},
      {"127.0.0.1:/data/a.fdb", true},
      {"shop.FDB", true},
      {"old.gdb", true},
      {"data/shop", true},
      {"select 1 from t", false},
      {"commit", false},
      {"select a/b from t", false},
      {"", false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(LooksLikeDatabase(c.Argument), c.Database) << c.Argument;
}

TEST(SqlOptionsTest, BadCommandLinesAreRefused) {
  const std::vector<std::vector<const char*>> cases = {
      {"--format", "xml"},
      {"--format"},
      {"--settings"},
      {"--password", "x"},
      {"--settings", "a.ini", "kdbc:firebird-2.0:///db"},
      {"--settings", "a.ini", "-d", "db.fdb"},
      {"select 1", "select 2"},
      {"-i", "a.sql", "select 1"},
      {"-i"},
      // A value after -p is most likely a password: refused, not run as SQL.
      {"-p", "secret", "db.fdb"},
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

// The URLs the help shows name what they say: an absolute file, or one
// through the server.
TEST(SqlOptionsTest, TheHelpsUrlsOpenWhatTheySay) {
  const std::string usage = SqlUsage;
  const std::vector<std::pair<std::string, std::string>> urls = {
      {"kdbc:firebird-2.0:////var/lib/kelvo/test.fdb?UID=SYSDBA", "/var/lib/kelvo/test.fdb"},
      {"kdbc:firebird-2.0:///127.0.0.1:/var/lib/kelvo/test.fdb?UID=SYSDBA",
       "127.0.0.1:/var/lib/kelvo/test.fdb"}};
  for (const auto& [url, database] : urls) {
    SCOPED_TRACE(url);
    EXPECT_NE(usage.find(url), std::string::npos);
    TStringList lines;
    const TKUrlParts parts = SplitConnectionUrl(url, nullptr, lines);
    EXPECT_EQ(parts.HostName, "");
    EXPECT_EQ(parts.Database, database);
    EXPECT_EQ(parts.User, "SYSDBA");
  }
  // The PostgreSQL URL, and the URI that names the same.
  const std::string url = "kdbc:postgresql://127.0.0.1:5432/shop?UID=anna;sslmode=require";
  const std::string uri = "postgresql://anna@127.0.0.1:5432/shop?sslmode=require";
  EXPECT_NE(usage.find(url), std::string::npos);
  EXPECT_NE(usage.find(uri), std::string::npos);
  EXPECT_TRUE(LooksLikeDatabase(uri));
  EXPECT_EQ(DialectForDatabase(uri).DatabaseUrl(uri, "someone"), url);
  TStringList lines;
  const TKUrlParts parts = SplitConnectionUrl(url, nullptr, lines);
  EXPECT_EQ(parts.HostName, "127.0.0.1");
  EXPECT_EQ(parts.Port, 5432);
  EXPECT_EQ(parts.Database, "shop");
  EXPECT_EQ(parts.User, "anna");
}

} // namespace
} // namespace kelvo
