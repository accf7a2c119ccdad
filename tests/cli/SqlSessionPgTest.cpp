// The real kelvo-sql program connecting to the local PostgreSQL server: by a
// URL, a postgresql:// URI or a settings file, with the password from each
// place it may come from, and how a failed connection reads; values in each
// layout; many rows streamed in flat memory.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "SqlProgramFixture.h"

namespace kelvo {
namespace {

using test::TProcessResult;

class SqlSessionPgTest : public TSqlPgProgramFixture {
protected:
  void SetUp() override {
    Execute({"CREATE TABLE t (id integer PRIMARY KEY, name varchar(30), price numeric(9,2), "
             "ok boolean, pic bytea, tags text[], at timestamp(3))",
             "INSERT INTO t VALUES (1, 'Anna', 12.5, true, '\\xcafe', '{a,b}', "
             "'2024-02-29 13:45:06.125')",
             "INSERT INTO t VALUES (2, NULL, NULL, false, NULL, NULL, NULL)",
             "INSERT INTO t VALUES (3, 'Zoë 日本', 7.25, NULL, '', '{}', '1999-12-31 23:59:59')"});
  }

  // The server's address in the client's own URI form, with user unless
  // it is empty.
  std::string Uri(const std::string& user) const {
    const TKPgTestServer& server = database_.Server();
    return "postgresql://" + (user.empty() ? "" : user + "@") + server.Host + ":" +
           std::to_string(server.Port) + "/" + database_.Name();
  }
};

TEST_F(SqlSessionPgTest, ValuesShowAsTheServerKeepsThemInEveryLayout) {
  const std::string query = "select id, name, price, ok, pic, tags, at from t order by id";
  const TProcessResult table = Run({Url(), query});
  EXPECT_EQ(table.Status, 0) << table.Stderr;
  EXPECT_EQ(table.Stdout,
            "id | name   |  price | ok     | pic    | tags   | at\n"
            "---+--------+--------+--------+--------+--------+-------------------------\n"
            " 1 | Anna   |  12.50 | TRUE   | CAFE   | {a,b}  | 2024-02-29 13:45:06.1250\n"
            " 2 | <null> | <null> | FALSE  | <null> | <null> | <null>\n"
            " 3 | Zoë 日本 |   7.25 | <null> |        | {}     | 1999-12-31 23:59:59\n"
            "(3 rows)\n");
  const TProcessResult csv = Run({Url(), "--format", "csv", query});
  EXPECT_EQ(csv.Status, 0) << csv.Stderr;
  EXPECT_EQ(csv.Stdout, "id,name,price,ok,pic,tags,at\r\n"
                        "1,Anna,12.50,TRUE,CAFE,\"{a,b}\",2024-02-29 13:45:06.1250\r\n"
                        "2,,,FALSE,,,\r\n"
                        "3,Zoë 日本,7.25,,\"\",{},1999-12-31 23:59:59\r\n");
  // Changes say how many rows they changed; definitions say nothing.
  const TProcessResult counts = Run({Url()}, "create table w (a integer);\n"
                                             "insert into w select id from t;\n"
                                             "update w set a = a + 1 where a > 5;\n"
                                             "drop table w;\n");
  EXPECT_EQ(counts.Status, 0) << counts.Stderr;
  EXPECT_EQ(counts.Stdout, "3 rows affected\n0 rows affected\n");
}

TEST_F(SqlSessionPgTest, ThePasswordComesFromEachPlaceButTheCommandLine) {
  const TKPgTestServer& server = database_.Server();
  const std::string query = "select count(*) as n from t";
  const std::string password = password_;
  // None in KELVO_PASSWORD from here on.
  password_.clear();
  struct TCase {
    const char* What;
    std::vector<std::string> Arguments;
    std::vector<std::string> Environment;
  };
  const std::string pgpass = server.Host + ":" + std::to_string(server.Port) + ":" +
                             database_.Name() + ":" + server.User + ":" + password + "\n";
  dir_.Write(".pgpass", pgpass, 0600);
  const auto settingsWith = [&](const std::string& name, const std::string& secret) {
    return dir_.Write(name, "[Connection]\nProtocol=postgresql\nHostName=" + server.Host +
                                "\nPort=" + std::to_string(server.Port) +
                                "\nDatabase=" + database_.Name() + "\nUser=" + server.User +
                                "\nPassword=" + secret + "\n");
  };
  const std::string settings = settingsWith("demo.ini", password);
  const std::vector<TCase> cases = {
      {"KELVO_PASSWORD", {Url(), query}, {"KELVO_PASSWORD=" + password, "PGPASSFILE=/nowhere"}},
      {"PGPASSWORD", {Uri(server.User), query}, {"PGPASSWORD=" + password, "PGPASSFILE=/nowhere"}},
      // The user from PGUSER, the password from ~/.pgpass, both read as the
      // server's own client reads them.
      {"~/.pgpass", {Uri(""), query}, {"PGUSER=" + server.User}},
      {"the settings file", {"--settings", settings, query}, {"PGPASSFILE=/nowhere"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TProcessResult run = Run(c.Arguments, {}, c.Environment);
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(run.Stdout, "n\n-\n3\n(1 row)\n");
  }

  // A wrong one is the server's to refuse, in its client's words.
  const TProcessResult wrong =
      Run({Url(), query}, {}, {"KELVO_PASSWORD=not-it", "PGPASSFILE=/nowhere"});
  EXPECT_EQ(wrong.Status, 1);
  EXPECT_TRUE(std::regex_match(
      wrong.Stderr,
      std::regex("kelvo-sql: error: connection to server at \"" + server.Host +
                 "\", port [0-9]+ failed: FATAL:  password authentication failed for user \"" +
                 server.User + "\"\n")))
      << wrong.Stderr;
  const TProcessResult wrongInFile =
      Run({"--settings", settingsWith("wrong.ini", "not-it"), query}, {}, {"PGPASSFILE=/nowhere"});
  EXPECT_EQ(wrongInFile.Status, 1);
  EXPECT_EQ(wrongInFile.Stderr, wrong.Stderr);
  // A URI that holds one is refused before anything is sent.
  const TProcessResult given = Run({Uri(server.User + ":" + password), query});
  EXPECT_EQ(given.Status, 1);
  EXPECT_EQ(given.Stderr,
            "kelvo-sql: the URL holds a password; pass it in KELVO_PASSWORD or a settings file\n");
  const TProcessResult twice = Run({"-u", "someone", Uri(server.User), query});
  EXPECT_EQ(twice.Status, 1);
  EXPECT_EQ(twice.Stderr, "kelvo-sql: the URL names the user (UID=...): leave out -u\n");
  password_ = password;
}

TEST_F(SqlSessionPgTest, ManyRowsStreamFromTheFirstPageInFlatMemory) {
  const std::string query = "select n as id, 'row ' || n as name from generate_series(1, %d) n";
  const auto rows = [&](int count) {
    std::string sql = query;
    return sql.replace(sql.find("%d"), 2, std::to_string(count));
  };
  // Fewer rows than on Firebird (the program's side is the same) keep the
  // test quick; kept, they would still take tens of megabytes.
  constexpr int Rows = 300000;
  auto program = Start({Url("application_name=kelvo-stream"), rows(Rows)}, false, LeanMemory());
  std::string line;
  ASSERT_TRUE(program->ReadLine(line));
  EXPECT_TRUE(std::regex_match(line, std::regex(" *id \\| name"))) << line;
  ASSERT_TRUE(program->ReadLine(line));
  ASSERT_TRUE(program->ReadLine(line));
  EXPECT_TRUE(std::regex_match(line, std::regex(" *1 \\| row 1"))) << line;
  // The program waits for the test to read on: the server still sends.
  EXPECT_EQ(Query("SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                  "'kelvo-stream' AND state = 'active'"),
            "1");
  const long many = ReadToTheEnd(*program, Rows);
  auto small = Start({Url(), rows(1000)}, false, LeanMemory());
  EXPECT_EQ(small->Wait(), 0) << small->ReadErrors();
  ExpectFlatMemory(many, small->PeakKilobytes(), Rows);
}

} // namespace
} // namespace kelvo
