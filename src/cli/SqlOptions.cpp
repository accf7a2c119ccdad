#include "kelvo/cli/SqlOptions.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcPasswords.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

const char* const SqlUsage =
    "usage: kelvo-sql [options] [DATABASE] [SQL]\n"
    "       kelvo-sql --version\n"
    "Runs SQL (one statement, never split), else the statements of -i FILE or of\n"
    "standard input one by one as they are read; with a terminal on standard\n"
    "input it prompts (SQL>, CON> inside a statement) with line editing and a\n"
    "history kept in $XDG_STATE_HOME/kelvo/sql_history (~/.local/state/...).\n"
    "\n"
    "DATABASE is a URL, a Firebird database file or host:path through a Firebird\n"
    "server, or a PostgreSQL URI:\n"
    "  kdbc:firebird-2.0:////var/lib/kelvo/test.fdb?UID=SYSDBA   (embedded engine)\n"
    "  kdbc:firebird-2.0:///127.0.0.1:/var/lib/kelvo/test.fdb?UID=SYSDBA\n"
    "  /var/lib/kelvo/test.fdb      127.0.0.1:/var/lib/kelvo/test.fdb\n"
    "  kdbc:postgresql://127.0.0.1:5432/shop?UID=anna;sslmode=require\n"
    "  postgresql://anna@127.0.0.1:5432/shop?sslmode=require\n"
    "Without one the connection comes from the settings file: --settings FILE,\n"
    "else $KELVO_DEMO_SETTINGS, else $XDG_CONFIG_HOME/kelvo/demo.ini (Protocol=\n"
    "firebird-2.0 or postgresql).\n"
    "The password comes from -p (asked for, never given), else $KELVO_PASSWORD,\n"
    "else the settings file (mode 600), else $ISC_PASSWORD (Firebird), or\n"
    "$PGPASSWORD, then ~/.pgpass (PostgreSQL); never from the command line. The\n"
    "user: the URL's UID (the URI's user), -u, the settings file, $ISC_USER or\n"
    "$PGUSER, else SYSDBA (Firebird) or the login name (PostgreSQL).\n"
    "\n"
    "Options:\n"
    "  -d, --database DB      the database, when it does not look like one\n"
    "  -u, --user USER        the user, when the URL does not name one\n"
    "  -p, --password-prompt  ask for the password (without echo)\n"
    "  --settings FILE        the settings file to connect with\n"
    "  -i, -f, --input FILE   run the statements of FILE\n"
    "  --continue-on-error    go on after a failed statement (exit 1 at the end)\n"
    "  --read-only            every transaction read-only: writes fail\n"
    "  --format FORMAT        table (default), list, tsv or csv\n"
    "  --null TEXT            how NULL shows (default <null>; empty in tsv, csv)\n"
    "  --no-header            no column titles and no row count\n"
    "  -h, --help, --version\n"
    "\n"
    "Statements end with \";\". On Firebird SET TERM changes it, and procedure and\n"
    "trigger bodies and EXECUTE BLOCK run whole; on PostgreSQL bodies in $$...$$\n"
    "or $tag$...$tag$ (functions, DO blocks) run whole, and statements go to the\n"
    "server as written. Each statement is committed (auto-commit) until SET\n"
    "AUTOCOMMIT OFF, or on PostgreSQL in a BEGIN ... COMMIT/ROLLBACK block; then\n"
    "COMMIT, ROLLBACK, SAVEPOINT and SET TRANSACTION ... work on one explicit\n"
    "transaction. Errors print as isql-fb (Firebird) or psql (PostgreSQL, with\n"
    "the SQLSTATE) prints them, after FILE:LINE. Commands: SHOW TABLES, SHOW TABLE\n"
    "name, SHOW VIEWS, SHOW PROCEDURES, SHOW PROCEDURE name, SHOW GENERATORS, SHOW\n"
    "INDEX [name], SET LIST, SET HEADING, SET COUNT, SET BAIL (each ON or OFF), SET\n"
    "NULL text, HELP, EXIT (commits), QUIT (rolls back); end of input is EXIT.\n"
    "\n"
    "Ctrl+C cancels the running statement; a second Ctrl+C while nothing runs\n"
    "ends kelvo-sql. SIGTERM (and SIGHUP) end it at any time; both roll an\n"
    "uncommitted explicit transaction back, and the exit status is 128 plus the\n"
    "signal's number. Otherwise: 0; 1 after a failed statement (a script stops at\n"
    "the first unless --continue-on-error), connection or settings file; 2 for a\n"
    "bad command line.\n";

namespace {

TSqlFormat ParseFormat(const std::string& text) {
  if (text == "table") return TSqlFormat::Table;
  if (text == "list") return TSqlFormat::List;
  if (text == "tsv") return TSqlFormat::Tsv;
  if (text == "csv") return TSqlFormat::Csv;
  throw Exception(Format(MsgSqlBadFormat, text));
}

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  return SameText(text.substr(text.size() - end.size()), end);
}

} // namespace

bool LooksLikeDatabase(const std::string& argument) {
  if (argument.rfind("kdbc:", 0) == 0) return true;
  if (argument.empty() || std::any_of(argument.begin(), argument.end(), [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) != 0;
      }))
    return false;
  return argument.find('/') != std::string::npos || EndsWithNoCase(argument, ".fdb") ||
         EndsWithNoCase(argument, ".gdb");
}

TSqlOptions ParseSqlOptions(int argc, const char* const* argv) {
  TSqlOptions options;
  bool afterPasswordPrompt = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc || argv[i + 1][0] == '\0')
        throw Exception(Format(MsgSqlNeedsValue, argument));
      return argv[++i];
    };
    const bool passwordBefore = std::exchange(afterPasswordPrompt, false);
    if (argument == "--settings") {
      options.SettingsFile = value();
    } else if (argument == "-d" || argument == "--database") {
      options.Database = value();
    } else if (argument == "-u" || argument == "--user") {
      options.User = value();
    } else if (argument == "-p" || argument == "--password-prompt") {
      options.PromptPassword = true;
      afterPasswordPrompt = true;
    } else if (argument == "-i" || argument == "-f" || argument == "--input") {
      options.InputFile = value();
    } else if (argument == "--format") {
      options.Format = ParseFormat(value());
    } else if (argument == "--null") {
      if (i + 1 >= argc) throw Exception(Format(MsgSqlNeedsValue, argument));
      options.NullText = argv[++i];
    } else if (argument == "--no-header") {
      options.Header = false;
    } else if (argument == "--continue-on-error") {
      options.ContinueOnError = true;
    } else if (argument == "--read-only") {
      options.ReadOnly = true;
    } else if (argument == "--help" || argument == "-h") {
      options.Help = true;
    } else if (argument == "--version") {
      options.Version = true;
    } else if (argument.size() > 1 && argument.front() == '-') {
      throw Exception(Format(MsgSqlUnknownOption, argument));
    } else if (passwordBefore && !LooksLikeDatabase(argument) &&
               argument.find_first_of(" \t\n") == std::string::npos) {
      // Most likely a password given the way other tools take one: never
      // run it as SQL, where it would end up in messages.
      throw Exception(MsgSqlPasswordTakesNoValue);
    } else if (options.Database.empty() && !options.Sql && LooksLikeDatabase(argument)) {
      options.Database = argument;
    } else if (!options.Sql) {
      options.Sql = argument;
    } else {
      // A second URL may carry a password in its parameters.
      const std::string shown =
          argument.rfind("kdbc:", 0) == 0 ? HideUrlParameters(argument) : argument;
      throw Exception(Format(MsgSqlUnexpectedArgument, shown));
    }
  }
  if (!options.Database.empty() && !options.SettingsFile.empty())
    throw Exception(MsgSqlDatabaseAndSettings);
  if (options.Sql && !options.InputFile.empty()) throw Exception(MsgSqlSqlAndInputFile);
  return options;
}

} // namespace kelvo
