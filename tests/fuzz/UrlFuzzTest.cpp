// Connection URLs, fuzzed: hostile URLs either split or raise the library's
// own errors, and a URL built from parts (values escaped) splits back into
// exactly those parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/KFuzzGenerator.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Exceptions.h"

namespace kelvo {
namespace {

using fuzz::Printable;
using fuzz::TFuzzGenerator;

// Serves both as the list handed to ExtractUrlProtocol and as the choice of protocols for the
// built URLs.
const std::vector<std::string> Protocols = {"firebird-2.0", "interbase-6", "firebird-3.0"};

TEST(UrlFuzzTest, HostileUrlsSplitOrRaiseTheLibrarysErrors) {
  const std::vector<std::string> seeds = {
      "kdbc:firebird-2.0:///srv:/data/db.fdb?UID=a;PWD=b",
      "kdbc:firebird-2.0://server:3051/db",
      "kdbc:firebird-2.0:db",
      "kdbc:firebird-2.0://h/C:\\data\\x.fdb?UID=a%3Bb;;PWD=%25%3D%0A;",
      "kdbc:firebird-2.0://:0/db?username=u;password=p",
      "kdbc:interbase-6://127.0.0.1/db?",
  };
  const std::vector<std::string> dictionary = {
      "kdbc:",   "//",   "/",           ":",         "?",
      ";",       "=",    "%",           "%2",        "%3B",
      "%zz",     "UID=", "PWD=",        "username=", "password=",
      "65536",   "-1",   "99999999999", "\\",        std::string(1, '\0'),
      "\xC3\xA9"};
  // Extra lines handed to about half of the splits, so both a null and a filled info list are
  // exercised.
  TStringList info;
  info.Add("username=fromInfo");
  info.Add("password=secret");

  TFuzzGenerator gen(20261215);
  int parsed = 0;
  for (int i = 0; i < fuzz::Iterations; ++i) {
    const std::string url = gen.Hostile(seeds, dictionary);
    TStringList result;
    // Put in before the call to show that SplitConnectionUrl replaces what the list held instead
    // of adding to it.
    result.Add("stale line");
    try {
      const TKUrlParts parts = SplitConnectionUrl(url, gen.Chance(50) ? &info : nullptr, result);
      ++parsed;
      // What a split gives never reaches past the "?" nor loses a line.
      ASSERT_EQ(parts.Database.find('?'), std::string::npos) << Printable(url);
      // Empty pieces between semicolons must leave no line: "UID=a;;PWD=b" gives two lines, not
      // three.
      for (int line = 0; line < result.Count(); ++line)
        ASSERT_FALSE(result[line].empty()) << Printable(url);
      // Index 0 is where the old line would still be if the list had not been emptied.
      ASSERT_NE(result.IndexOf("stale line"), 0) << "the result list is emptied first";
    } catch (const EKSQLException&) {
    } catch (const EConvertError&) {
      // A port that is not a decimal integer, as the URL grammar says.
    } catch (const std::exception& e) {
      FAIL() << "unexpected error " << e.what() << " for " << Printable(url);
    }
    // Runs even when the split raised. Only EKSQLException is accepted here; a conversion error is
    // not.
    try {
      ExtractUrlProtocol(url, Protocols);
    } catch (const EKSQLException&) {
    } catch (const std::exception& e) {
      FAIL() << "unexpected error " << e.what() << " for " << Printable(url);
    }
  }
  // More than 10000 inputs must split, or the checks above would hardly have run.
  EXPECT_GT(parsed, fuzz::Iterations / 10) << "the mutations must keep some URLs valid";
}

// Any byte string survives escaping and unescaping; the escaped text holds
// none of the URL's parameter delimiters.
TEST(UrlFuzzTest, EscapingRoundTrips) {
  TFuzzGenerator gen(7);
  for (int i = 0; i < fuzz::Iterations; ++i) {
    // The second alphabet often yields text that already looks escaped. A raw "%0A" must come back
    // as those three characters, so the percent sign itself has to be escaped.
    const std::string value =
        gen.Chance(50) ? gen.RandomBytes(24) : gen.RandomText("%;=?/:abcF0A\r\n\x7F ", 0, 12);
    const std::string escaped = EscapeUrlParamValue(value);
    ASSERT_EQ(escaped.find_first_of(";=\r\n"), std::string::npos) << Printable(value);
    ASSERT_EQ(UnescapeUrlParamValue(escaped), value) << Printable(value);
    // Unescaping never fails, whatever it is given.
    UnescapeUrlParamValue(value);
  }
}

// One URL as parts, kept in two forms: Pieces is what BuildUrl writes, while Params holds the raw
// values that the split must return. The defaults "localhost" and 0 are what the split must report
// when the URL names no host or port.
struct TUrlModel {
  std::string Protocol;
  bool HasHost = false;
  std::string HostName = "localhost";
  int32_t Port = 0;
  // Kept apart from Port because ":0" and no port at all are different URLs that both read as 0.
  bool WritePort = false;
  std::string Database;
  std::vector<std::pair<std::string, std::string>> Params; // name, raw value
  std::vector<std::string> Pieces;                         // as written, empty ones included
  std::vector<std::string> InfoLines;
};

std::string BuildUrl(const TUrlModel& m) {
  std::string url = "kdbc:" + m.Protocol + ":";
  if (m.HasHost) {
    url += "//" + m.HostName;
    if (m.WritePort) url += ":" + std::to_string(m.Port);
    url += "/";
  }
  url += m.Database;
  if (!m.Pieces.empty()) {
    url += "?";
    for (size_t i = 0; i < m.Pieces.size(); ++i)
      url += (i ? ";" : "") + m.Pieces[i];
  }
  return url;
}

// The first value of name (ASCII case-insensitive) among lines, or "".
std::string ValueOf(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    const size_t eq = line.find('=');
    // The name must have the full length up to the first "=", so "UID" does not match "UIDX=1";
    // later equals signs belong to the value.
    if (eq == std::string::npos || eq != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < eq; ++k)
      same = same && std::tolower(static_cast<unsigned char>(line[k])) ==
                         std::tolower(static_cast<unsigned char>(name[k]));
    if (same) return line.substr(eq + 1);
  }
  return "";
}

TEST(UrlFuzzTest, UrlsBuiltFromPartsSplitBackIntoThem) {
  const std::string hostChars = "abcxyz019.-_[]@\\ ";
  const std::string databaseChars = "abcdef/\\:.-_ \xC3\xA9%;=";
  const std::vector<std::string> names = {"UID",      "PWD",  "uid",      "Pwd", "username",
                                          "password", "role", "lc_ctype", "x"};
  TFuzzGenerator gen(42);
  for (int i = 0; i < fuzz::Iterations; ++i) {
    TUrlModel m;
    m.Protocol = gen.Pick(Protocols);
    m.HasHost = gen.Chance(70);
    if (m.HasHost) {
      m.HostName = gen.RandomText(hostChars, 0, 12);
      m.WritePort = gen.Chance(50);
      if (m.WritePort) m.Port = gen.Between(0, 65535);
    }
    m.Database = gen.RandomText(databaseChars, 0, 20);
    // Without a host part the database must not look like one.
    if (!m.HasHost && m.Database.starts_with("//")) m.Database.insert(0, "x");
    for (int n = gen.Between(0, 5); n > 0; --n) {
      if (gen.Chance(15)) {
        m.Pieces.emplace_back("");
        continue;
      }
      const std::string name = gen.Pick(names);
      const std::string value =
          gen.Chance(30) ? gen.RandomBytes(10) : gen.RandomText("ab;=%?", 0, 6);
      m.Params.emplace_back(name, value);
      m.Pieces.push_back(name + "=" + EscapeUrlParamValue(value));
    }
    TStringList info;
    const bool withInfo = gen.Chance(30);
    if (withInfo) {
      m.InfoLines = {"username=iu" + std::to_string(i), "password=ip"};
      for (const std::string& line : m.InfoLines)
        info.Add(line);
    }

    const std::string url = BuildUrl(m);
    // Checked in a lambda: the input is printed only when a check fails.
    const auto check = [&] {
      TStringList result;
      TKUrlParts parts;
      ASSERT_NO_THROW(parts = SplitConnectionUrl(url, withInfo ? &info : nullptr, result));
      ASSERT_EQ(parts.HostName, m.HostName);
      ASSERT_EQ(parts.Port, m.Port);
      ASSERT_EQ(parts.Database, m.Database);

      std::vector<std::string> expected;
      for (const auto& [name, value] : m.Params)
        expected.push_back(name + "=" + value);
      expected.insert(expected.end(), m.InfoLines.begin(), m.InfoLines.end());
      ASSERT_EQ(result.Count(), static_cast<int>(expected.size()));
      for (size_t k = 0; k < expected.size(); ++k)
        ASSERT_EQ(result[static_cast<int>(k)], expected[k]) << "line " << k;

      std::string user = ValueOf(expected, "UID");
      if (user.empty()) user = ValueOf(expected, "username");
      std::string password = ValueOf(expected, "PWD");
      if (password.empty()) password = ValueOf(expected, "password");
      ASSERT_EQ(parts.User, user);
      ASSERT_EQ(parts.Password, password);
      ASSERT_EQ(ExtractUrlProtocol(url, Protocols), m.Protocol);
    };
    ASSERT_NO_FATAL_FAILURE(check()) << Printable(url);
  }
}

} // namespace
} // namespace kelvo
