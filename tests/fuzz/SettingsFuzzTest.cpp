// The settings file's text, fuzzed: hostile text is either parsed or refused
// with a message naming the file and line, and settings written out in any
// legal layout (blanks, comments, case, quotes) parse back to what was written.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/KFuzzGenerator.h"
#include "kelvo/component/KConnectionSettings.h"
#include "kelvo/platform/Exceptions.h"

namespace kelvo {
namespace {

using fuzz::Printable;
using fuzz::TFuzzGenerator;

// Passed to the parser as the file's name; it must come back in the settings and open each refusal
// message.
const std::string FileName = "fuzz.ini";

TEST(SettingsFuzzTest, HostileTextIsParsedOrRefusedWithFileAndLine) {
  const std::vector<std::string> seeds = {
      "; the demo's settings\n[Connection]\nProtocol=firebird-2.0\nHostName=\nPort=0\n"
      "Database=127.0.0.1:/var/lib/kelvo/test.fdb\nUser=SYSDBA\nPassword=\nReadOnly=true\n"
      "[Query]\nSQL=select * from mytest\n",
      "[connection]\r\n  port = 3050 \r\nreadonly=No\r\n# c\r\n[QUERY]\r\nsql=\"  x  \"\r\n",
      "[Connection]\nPassword=\" pa;ss=word \"\nUser=\"\"\n",
      "",
  };
  // "65536" is one above the highest port the test accepts and "2147483648" one above the largest
  // 32-bit int, so "Port=" joined with either probes the range check. The zero byte is built with
  // an explicit length, because the literal "\0" would become an empty string.
  const std::vector<std::string> dictionary = {"[",
                                               "]",
                                               "=",
                                               "\"",
                                               "\n",
                                               "\r\n",
                                               ";",
                                               "#",
                                               "[Connection]",
                                               "[Query]",
                                               "Port=",
                                               "ReadOnly=",
                                               "SQL=",
                                               "65536",
                                               "-1",
                                               "2147483648",
                                               "true",
                                               "yes",
                                               "0",
                                               std::string(1, '\0'),
                                               "\t",
                                               " "};
  TFuzzGenerator gen(11);
  int parsed = 0;
  for (int i = 0; i < fuzz::Iterations; ++i) {
    // With the limit of 200, the plain random inputs hold 0 to 200 bytes; mutated seeds and runs
    // of dictionary words are not bound by it.
    const std::string text = gen.Hostile(seeds, dictionary, 200);
    try {
      const TKConnectionSettings settings = ParseConnectionSettings(text, FileName);
      ++parsed;
      ASSERT_EQ(settings.FileName, FileName);
      // A text without a port leaves the field unset, which counts as 0 here and passes; a port
      // that was read must lie in 0 to 65535.
      ASSERT_TRUE(settings.Port.value_or(0) >= 0 && settings.Port.value_or(0) <= 65535);
    } catch (const Exception& e) {
      ASSERT_TRUE(e.Message.starts_with("Settings file " + FileName + ", line "))
          << e.Message << " for " << Printable(text);
    } catch (const std::exception& e) {
      FAIL() << "unexpected error " << e.what() << " for " << Printable(text);
    }
  }
  // More than 5000 of the 100000 inputs must parse. Without this floor a parser that refused
  // everything would pass the test.
  EXPECT_GT(parsed, fuzz::Iterations / 20) << "the mutations must keep some texts valid";
}

// Ties a written key to the field it fills. The member pointer lets one loop write the keys and
// another compare them, with no branch for each field.
struct TKey {
  const char* Section;
  const char* Name;
  std::optional<std::string> TKConnectionSettings::*Text;
};

// The text-valued keys only: Port and ReadOnly have their own branches in the round-trip test. A
// key added here is both written and checked, and its Section must be spelled exactly as the
// test's "Connection" or "Query" to be picked.
const std::vector<TKey> TextKeys = {
    {"Connection", "Protocol", &TKConnectionSettings::Protocol},
    {"Connection", "HostName", &TKConnectionSettings::HostName},
    {"Connection", "Database", &TKConnectionSettings::Database},
    {"Connection", "User", &TKConnectionSettings::User},
    {"Connection", "Password", &TKConnectionSettings::Password},
    {"Query", "SQL", &TKConnectionSettings::Sql},
};

// name in a random mix of upper and lower case.
std::string AnyCase(TFuzzGenerator& gen, std::string name) {
  // In ASCII the two cases of a letter differ only in bit 0x20, so 'P' (0x50) becomes 'p' (0x70).
  // Other characters are skipped, as the flip would turn them into different ones.
  for (char& c : name)
    if (std::isalpha(static_cast<unsigned char>(c)) && gen.Chance(30))
      c = static_cast<char>(c ^ 0x20);
  return name;
}

// Empty in about 60 of 100 calls, otherwise one to three spaces or tabs. It never gives a line
// break, so it can stand anywhere inside a line.
std::string Blanks(TFuzzGenerator& gen) {
  return gen.Chance(60) ? std::string() : gen.RandomText(" \t", 1, 3);
}

// A value as written: quoted when blanks at its ends or surrounding quotes
// would otherwise be lost, and sometimes quoted anyway.
std::string WriteValue(TFuzzGenerator& gen, const std::string& value) {
  // A trailing "\r" needs quotes because the line may end in "\n" and the two would read as one
  // line break. The size check keeps a lone quote character from counting as its own surrounding
  // pair.
  const bool needsQuotes =
      !value.empty() && (value.front() == ' ' || value.front() == '\t' || value.front() == '\r' ||
                         value.back() == ' ' || value.back() == '\t' || value.back() == '\r' ||
                         (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
  // Inner quotes are not escaped: the value "a" with its quotes is written as ""a"", and the
  // parser must take off just the outer pair.
  return needsQuotes || gen.Chance(20) ? '"' + value + '"' : value;
}

TEST(SettingsFuzzTest, WrittenSettingsParseBackToTheirValues) {
  // Any byte but a line break may stand in a value.
  std::string valueChars = " \t\r\"=;#[]abcXYZ09:/\\\xC3\xA9";
  // Appended separately, since building the string from a literal stops at the first zero byte.
  valueChars += '\0';
  TFuzzGenerator gen(12);
  for (int i = 0; i < fuzz::Iterations; ++i) {
    TKConnectionSettings expected;
    std::string text;
    auto line = [&](const std::string& content) {
      text += Blanks(gen) + content + Blanks(gen) + (gen.Chance(20) ? "\r\n" : "\n");
      // These extra lines must have no effect: "x=y" and "[z]" stand behind comment signs, so
      // reading them as a key or a section would be an error.
      if (gen.Chance(10)) text += gen.Pick({"\n", "; x=y\n", "# [z]\n"});
    };
    // Holds the plain spelling of the open section, not the random case written to the text. It
    // starts empty, so the first key gets a header, and a section may be opened again later.
    std::string section;
    for (int n = gen.Between(0, 12); n > 0; --n) {
      const int kind = gen.Below(10);
      const char* wanted = gen.Chance(70) ? "Connection" : "Query";
      if (section != wanted) {
        line("[" + Blanks(gen) + AnyCase(gen, wanted) + Blanks(gen) + "]");
        section = wanted;
      }
      const std::string eq = Blanks(gen) + "=" + Blanks(gen);
      if (section == "Connection" && kind == 0) {
        // The highest port is forced in about one case of ten. In the others 65536 to 70000 wrap
        // to 0 to 4464, so the result stays within the legal range.
        const int port = gen.Chance(10) ? 65535 : gen.Between(0, 70000) % 65536;
        expected.Port = port;
        line(AnyCase(gen, "Port") + eq + std::to_string(port));
      } else if (section == "Connection" && kind == 1) {
        const bool value = gen.Chance(50);
        const std::vector<std::string> yes = {"true", "yes", "1"}, no = {"false", "no", "0"};
        expected.ReadOnly = value;
        line(AnyCase(gen, "ReadOnly") + eq + AnyCase(gen, gen.Pick(value ? yes : no)));
      } else {
        // In "Query" only SQL is left, whatever kind was drawn. The list must not be empty,
        // because Pick needs at least one item.
        std::vector<TKey> keys;
        for (const TKey& key : TextKeys)
          if (section == key.Section) keys.push_back(key);
        const TKey& key = gen.Pick(keys);
        const std::string value = gen.RandomText(valueChars, 0, 12);
        // A key may be written several times, even in a reopened section; the last value replaces
        // the earlier ones, and the parser must do the same. An empty value still sets the field,
        // unlike a key that was never written.
        expected.*key.Text = value;
        line(AnyCase(gen, key.Name) + eq + WriteValue(gen, value));
      }
    }
    // Checked in a lambda: the input is printed only when a check fails.
    const auto check = [&] {
      TKConnectionSettings parsed;
      ASSERT_NO_THROW(parsed = ParseConnectionSettings(text, FileName));
      // Comparing the optionals also checks that keys absent from the text come back unset.
      for (const TKey& key : TextKeys)
        ASSERT_EQ(parsed.*key.Text, expected.*key.Text) << key.Name;
      ASSERT_EQ(parsed.Port, expected.Port);
      ASSERT_EQ(parsed.ReadOnly, expected.ReadOnly);
    };
    // A failed ASSERT inside the lambda only leaves the lambda; this wrapper ends the test at the
    // first failing input.
    ASSERT_NO_FATAL_FAILURE(check()) << Printable(text);
  }
}

} // namespace
} // namespace kelvo
