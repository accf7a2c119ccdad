#include "kelvo/cli/SqlOptions.h"

#include <string_view>

#include "kelvo/dbc/KDbcPasswords.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

const char* const SqlUsage =
    "usage: kelvo-sql [--settings FILE | URL] [--format table|tsv|csv] [SQL]\n"
    "       kelvo-sql --version\n"
    "Runs SQL, or each statement read from standard input (separated by \";\"), and\n"
    "prints the rows of a query or the number of rows a statement changed.\n"
    "URL: kdbc:firebird-2.0:///path/to/db.fdb?UID=SYSDBA (no password in it).\n"
    "Without a URL the settings file is --settings FILE, else $KELVO_DEMO_SETTINGS,\n"
    "else $XDG_CONFIG_HOME/kelvo/demo.ini (~/.config/kelvo/demo.ini).\n"
    "The password comes from the settings file (mode 600) or $KELVO_PASSWORD.\n";

namespace {

TSqlFormat ParseFormat(const std::string& text) {
  if (text == "table") return TSqlFormat::Table;
  if (text == "tsv") return TSqlFormat::Tsv;
  if (text == "csv") return TSqlFormat::Csv;
  throw Exception(Format("--format %s: use table, tsv or csv", text));
}

} // namespace

TSqlOptions ParseSqlOptions(int argc, const char* const* argv) {
  TSqlOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc || argv[i + 1][0] == '\0')
        throw Exception(Format("%s needs a value", argument));
      return argv[++i];
    };
    if (argument == "--settings") {
      options.SettingsFile = value();
    } else if (argument == "--format") {
      options.Format = ParseFormat(value());
    } else if (argument == "--help" || argument == "-h") {
      options.Help = true;
    } else if (argument == "--version") {
      options.Version = true;
    } else if (argument.size() > 1 && argument.front() == '-') {
      throw Exception(Format("unknown option %s", argument));
    } else if (argument.rfind("kdbc:", 0) == 0 && options.Url.empty() && !options.Sql) {
      options.Url = argument;
    } else if (!options.Sql) {
      options.Sql = argument;
    } else {
      // A second URL may carry a password in its parameters.
      const std::string shown =
          argument.rfind("kdbc:", 0) == 0 ? HideUrlParameters(argument) : argument;
      throw Exception(Format("unexpected argument %s (put the SQL in one argument)", shown));
    }
  }
  if (!options.Url.empty() && !options.SettingsFile.empty())
    throw Exception("give either a URL or --settings, not both");
  return options;
}

} // namespace kelvo
