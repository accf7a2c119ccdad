// What kelvo-sql does differently for each kind of server: how its SQL is cut
// into statements, how a database is named, how transactions are made
// read-only or set up, and how errors are printed. The rest of kelvo-sql goes
// through the library's interfaces alone.
#pragma once

#include <string>
#include <string_view>

#include "kelvo/cli/SqlCommands.h"
#include "kelvo/cli/SqlSplitter.h"

namespace kelvo {

class EKSQLThrowable;
class IKConnection;
class TKLoggingEvent;
class TStrings;

class TSqlDialect {
public:
  virtual ~TSqlDialect() = default;

  virtual TSqlSplitterRules SplitterRules() const = 0;
  // What of the shell's commands the server's SQL has as its own.
  virtual TSqlCommandRules CommandRules() const { return {}; }
  // The connection URL of a database named otherwise than by a "kdbc:" URL,
  // with the user when the name gives none; raises Exception for a name a
  // URL cannot carry, and for one that holds a password.
  virtual std::string DatabaseUrl(const std::string& database, const std::string& user) const = 0;
  // The environment variables the server's own tools read the user and the
  // password from.
  virtual const char* UserVariable() const = 0;
  virtual const char* PasswordVariable() const = 0;
  // The user when nothing names one.
  virtual std::string DefaultUser() const = 0;
  // Adds to a connection's properties what makes each of its transactions
  // read-only.
  virtual void MakeReadOnly(TStrings& properties) const = 0;
  // Sets up the session just opened on connection (read-only when
  // readOnly).
  virtual void SessionStarted(IKConnection& /*connection*/, bool /*readOnly*/) const {}
  // Raises Exception for a statement that would let the transactions of a
  // read-only session write.
  virtual void CheckReadOnly(std::string_view /*sql*/) const {}
  // Whether statements go to the server as they are written (a plain
  // statement) rather than prepared, which reads "?" and ":name" as
  // parameters.
  virtual bool SendsTextAsWritten() const { return false; }
  // Whether sql sets up the transactions of the connection (the shell takes
  // it instead of the server); then TransactionSettings replaces the
  // transaction lines of the connection's parameters with its options.
  // Raises Exception for options it cannot take, and for one that would
  // write when readOnly.
  virtual bool IsTransactionSetting(std::string_view sql) const = 0;
  virtual void TransactionSettings(std::string_view sql, TStrings& parameters,
                                   bool readOnly) const = 0;
  // Whether a log event of the driver's is a notice the server sent while a
  // statement ran (a warning, RAISE NOTICE), which its own tools show.
  virtual bool IsServerNotice(const TKLoggingEvent& /*event*/) const { return false; }
  // An error as the server's own tools print it: failed ("Statement
  // failed", "Connection failed") with the SQLSTATE, then the server's text.
  virtual std::string ErrorText(const EKSQLThrowable& error, bool connecting) const = 0;
};

// The dialect for a connection protocol ("firebird-2.0", "postgresql").
const TSqlDialect& DialectForProtocol(const std::string& protocol);
// The dialect for a database as the command line names it: by a "kdbc:" URL's
// protocol, PostgreSQL's for a "postgresql://" or "postgres://" URI, else
// Firebird's (a path or host:path).
const TSqlDialect& DialectForDatabase(const std::string& database);

} // namespace kelvo
