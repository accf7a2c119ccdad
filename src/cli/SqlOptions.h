// kelvo-sql's command line: where the connection comes from, the output
// format and the SQL to run.
#pragma once

#include <optional>
#include <string>

namespace kelvo {

enum class TSqlFormat { Table, Tsv, Csv };

struct TSqlOptions {
  std::string SettingsFile; // --settings FILE
  std::string Url;          // a connection URL instead of a settings file
  TSqlFormat Format = TSqlFormat::Table;
  std::optional<std::string> Sql; // else the statements come from standard input
  bool Help = false;
  bool Version = false;
};

// Raises Exception for an unknown option, an option without its value, an
// unknown format, a second URL or SQL text, or both a URL and --settings.
TSqlOptions ParseSqlOptions(int argc, const char* const* argv);

extern const char* const SqlUsage;

} // namespace kelvo
