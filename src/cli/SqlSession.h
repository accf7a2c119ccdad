// kelvo-sql's work: the connection its options name, and running statements
// into a writer.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "kelvo/cli/SqlOptions.h"
#include "kelvo/cli/SqlOutput.h"
#include "kelvo/dbc/KDbcIntfs.h"

namespace kelvo {

class TKConnection;

// An open connection, from a URL or from a settings file (through the
// connection component, as the window does). Text is exchanged as UTF-8
// unless the URL names another "codepage". Each statement is committed.
class TSqlSession {
public:
  // Raises Exception for bad settings or a URL that holds a password, and the
  // driver's errors when the connection cannot be opened.
  explicit TSqlSession(const TSqlOptions& options);
  TSqlSession(const TSqlSession&) = delete;
  TSqlSession& operator=(const TSqlSession&) = delete;
  ~TSqlSession();

  // Runs one statement: a query's rows go to writer, else the count of
  // changed rows, when the statement has one.
  void Run(const std::string& sql, TSqlWriter& writer);

private:
  std::unique_ptr<TKConnection> component_;
  KPtr<IKConnection> connection_;
};

// The whole program: parses argv, reads statements from in when no SQL is
// given, writes results to out and errors to err. Exit status: 0, 1 after
// an error of the settings, the connection or a statement (the statements
// after it do not run), 2 for a bad command line.
int RunSqlTool(int argc, const char* const* argv, std::istream& in, std::ostream& out,
               std::ostream& err);

} // namespace kelvo
