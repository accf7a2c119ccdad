#include "kelvo/component/KConnectionSettings.h"

#include <gtest/gtest.h>

#include "kelvo/component/KConnection.h"
#include "kelvo/platform/Exceptions.h"
#include "support/KTestEnv.h"

namespace kelvo {
namespace {

using test::TEnvGuard;
using test::TTempDir;

// A read that succeeds gives "", so a case that expects a refusal fails on the comparison instead
// of passing unnoticed.
std::string ErrorOf(const std::string& file) {
  try {
    ReadConnectionSettings(file);
  } catch (const Exception& error) {
    return error.Message;
  }
  return "";
}

TEST(KConnectionSettingsTest, FileIsFoundInTheDocumentedOrder) {
  // The optionals let a case tell a variable holding an empty string from one with no value; the
  // third row shows that an empty one is passed over as well.
  struct Case {
    std::string commandLine;
    std::optional<std::string> settingsEnv, xdg, home;
    std::string expected;
  };
  // The first four rows knock out the winners one after another: command line,
  // KELVO_DEMO_SETTINGS, XDG_CONFIG_HOME, and HOME as the last resort.
  const std::vector<Case> cases = {
      {"/cl.ini", "/env.ini", "/xdg", "/home/u", "/cl.ini"},
      {"", "/env.ini", "/xdg", "/home/u", "/env.ini"},
      {"", "", "/xdg", "/home/u", "/xdg/kelvo/demo.ini"},
      {"", std::nullopt, std::nullopt, "/home/u", "/home/u/.config/kelvo/demo.ini"},
      // A relative XDG_CONFIG_HOME is not valid and is passed over.
      {"", std::nullopt, "relative", "/home/u", "/home/u/.config/kelvo/demo.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TEnvGuard env;
    env.Set("KELVO_DEMO_SETTINGS", c.settingsEnv);
    env.Set("XDG_CONFIG_HOME", c.xdg);
    env.Set("HOME", c.home);
    EXPECT_EQ(ResolveSettingsFile(c.commandLine), c.expected);
  }
}

TEST(KConnectionSettingsTest, KeysReachTheComponentAndMissingKeysKeepItsDefaults) {
  TTempDir dir;
  TEnvGuard env;
  // A password in the environment outranks the one in the file, so a value left set on the
  // developer's machine would break the password check below.
  env.Set("KELVO_PASSWORD", std::nullopt);
  // One text gathers what the reader tolerates: both comment signs, a key in lower case, blanks
  // around key and value, a line ending in CR LF, and a quoted value.
  const std::string full = dir.Write("full.ini", "; the demo's settings\n"
                                                 "[Connection]\n"
                                                 "Protocol=firebird-2.0\n"
                                                 "  hostname = server \n"
                                                 "Port=3050\r\n"
                                                 "Database=127.0.0.1:/var/lib/kelvo/test.fdb\n"
                                                 "User=SYSDBA\n"
                                                 "Password=\" pa;ss=word \"\n"
                                                 "ReadOnly=true\n"
                                                 "# the query\n"
                                                 "[Query]\n"
                                                 "SQL=select * from mytest\n");
  TKConnectionSettings settings = ReadConnectionSettings(full);
  EXPECT_EQ(settings.Sql, "select * from mytest");
  TKConnection connection(nullptr);
  settings.ApplyTo(connection);
  EXPECT_EQ(connection.Protocol(), "firebird-2.0");
  EXPECT_EQ(connection.HostName(), "server");
  EXPECT_EQ(connection.Port(), 3050);
  EXPECT_EQ(connection.Database(), "127.0.0.1:/var/lib/kelvo/test.fdb");
  EXPECT_EQ(connection.User(), "SYSDBA");
  // The quotes go, but the blanks inside them stay, and neither the ";" nor the second "=" cuts
  // the value short.
  EXPECT_EQ(connection.Password(), " pa;ss=word ");
  EXPECT_TRUE(connection.ReadOnly());

  // The user set beforehand must survive, so ApplyTo has to tell a key that was absent from one
  // that was given.
  TKConnection untouched(nullptr);
  untouched.SetUser("kept");
  ReadConnectionSettings(dir.Write("empty.ini", "[Connection]\n[Query]\n")).ApplyTo(untouched);
  EXPECT_EQ(untouched.User(), "kept");
  EXPECT_EQ(untouched.Port(), 0);
  EXPECT_FALSE(untouched.ReadOnly());
}

TEST(KConnectionSettingsTest, BadContentIsRefusedNamingFileAndLine) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"[Connection]\nPasword=x\n", "line 2: unknown key \"Pasword\" in section [Connection]"},
      {"[Conection]\n", "line 1: unknown section [Conection]"},
      {"User=x\n", "line 1: a key stands before any section"},
      {"[Connection]\nPort=abc\n", "line 2: Port \"abc\" is not a port number (0 to 65535)"},
      {"[Connection]\nPort=70000\n", "line 2: Port \"70000\" is not a port number (0 to 65535)"},
      {"[Connection]\n\nReadOnly=maybe\n", "line 3: ReadOnly \"maybe\" is not true or false"},
      {"[Connection]\nUser\n", "line 2: expected a line of the form key=value"},
      {"[Connection\n", "line 1: a section name lacks its \"]\""},
  };
  TTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string file = dir.Write("bad.ini", c.text);
    EXPECT_EQ(ErrorOf(file), "Settings file " + file + ", " + c.expected);
  }
  // These fail for the file as a whole, so the message has no line number and a colon follows the
  // path.
  EXPECT_EQ(ErrorOf(dir / "none.ini"), "Settings file " + (dir / "none.ini") + ": does not exist");
  EXPECT_EQ(ErrorOf(dir.Path()), "Settings file " + dir.Path() + ": is not a regular file");
}

TEST(KConnectionSettingsTest, APasswordIsOnlyTakenFromAPrivateFile) {
  struct Case {
    mode_t mode;
    std::string passwordLine;
    std::optional<std::string> environment;
    bool accepted;
    std::string password;
  };
  // Read permission for the group (0640) or for others (0604) is enough for a refusal, even when
  // the environment supplies a password. An empty Password= counts as holding none, so 0644 is
  // accepted there.
  const std::vector<Case> cases = {
      {0600, "Password=secret", std::nullopt, true, "secret"},
      {0644, "Password=secret", std::nullopt, false, ""},
      {0640, "Password=secret", std::nullopt, false, ""},
      {0604, "Password=secret", "fromenv", false, ""},
      {0644, "Password=", std::nullopt, true, ""},
      {0644, "", "fromenv", true, "fromenv"},
      {0600, "Password=secret", "fromenv", true, "fromenv"},
  };
  TTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode << " " << c.passwordLine);
    TEnvGuard env;
    env.Set("KELVO_PASSWORD", c.environment);
    const std::string file =
        dir.Write("demo.ini", "[Connection]\n" + c.passwordLine + "\n", c.mode);
    if (c.accepted) {
      EXPECT_EQ(ReadConnectionSettings(file).Password.value_or(""), c.password);
    } else {
      const std::string error = ErrorOf(file);
      // Searching backwards from position 0 can match only at the start, so this is a prefix test
      // that leaves the rest of the message open.
      EXPECT_EQ(error.rfind(
                    "Settings file " + file + ": holds a password but other users can read it", 0),
                0u)
          << error;
    }
  }
}

} // namespace
} // namespace kelvo
