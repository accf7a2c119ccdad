// kelvo-sql's command line: where the connection comes from, where the
// statements come from and how results are written.
#pragma once

#include <optional>
#include <string>

namespace kelvo {

enum class TSqlFormat { Table, List, Tsv, Csv };

struct TSqlOptions {
  std::string SettingsFile; // --settings FILE
  // A connection URL, a database path or host:path (a -d DB, or the first
  // argument when it looks like one), else the settings file's.
  std::string Database;
  std::string User;            // -u USER
  bool PromptPassword = false; // -p
  TSqlFormat Format = TSqlFormat::Table;
  std::optional<std::string> NullText; // --null TEXT
  bool Header = true;                  // --no-header
  std::optional<std::string> Sql;      // one statement, never split
  std::string InputFile;               // -i FILE (or -f FILE)
  bool ContinueOnError = false;
  bool ReadOnly = false;
  bool Help = false;
  bool Version = false;
};

// Whether an argument names a database rather than holding SQL: a URL, or a
// path (or host:path) without blanks, with a "/" in it or a database file's
// extension.
bool LooksLikeDatabase(const std::string& argument);

// Raises Exception for an unknown option, an option without its value, an
// unknown format, an argument too many, a value after -p, or choices that
// exclude each other (a database and --settings, SQL and -i).
TSqlOptions ParseSqlOptions(int argc, const char* const* argv);

extern const char* const SqlUsage;

} // namespace kelvo
