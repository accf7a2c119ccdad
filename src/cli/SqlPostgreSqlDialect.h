// kelvo-sql with PostgreSQL: dollar-quoted bodies, E'' strings and nested
// comments when splitting, databases as "postgresql://" URIs too, read-only
// sessions, transaction blocks and SHOW as the server has them, statements
// sent as written, and errors as the server's own client prints them.
#pragma once

#include "kelvo/cli/SqlDialect.h"

namespace kelvo {

class TSqlPostgreSqlDialect : public TSqlDialect {
public:
  TSqlSplitterRules SplitterRules() const override;
  // BEGIN/START TRANSACTION blocks; SHOW of a setting goes to the server.
  TSqlCommandRules CommandRules() const override;
  // "kdbc:postgresql://host:port/database?UID=user" for a
  // "postgresql://[user@]host[:port]/database[?keyword=value&...]" URI (also
  // "postgres://"), its %XX escapes decoded; raises Exception for any other
  // name, and for a URI with a password (user:password@ or password=).
  std::string DatabaseUrl(const std::string& database, const std::string& user) const override;
  // PGUSER and PGPASSWORD.
  const char* UserVariable() const override;
  const char* PasswordVariable() const override;
  // The login name, as the client takes it.
  std::string DefaultUser() const override;
  // Nothing: the session is made read-only once it is open.
  void MakeReadOnly(TStrings& properties) const override;
  // SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY.
  void SessionStarted(IKConnection& connection, bool readOnly) const override;
  // Refuses READ WRITE in SET TRANSACTION, SET SESSION CHARACTERISTICS,
  // BEGIN and START TRANSACTION, and SET or RESET of
  // default_transaction_read_only or transaction_read_only, RESET ALL and
  // DISCARD ALL, which would undo the session's setting.
  void CheckReadOnly(std::string_view sql) const override;
  // SET TRANSACTION goes to the server, which applies it to the transaction
  // under way: never the shell's.
  bool IsTransactionSetting(std::string_view sql) const override;
  void TransactionSettings(std::string_view sql, TStrings& parameters,
                           bool readOnly) const override;
  // The client's notices ("NOTICE:  ...", "WARNING:  ..."), which the driver
  // reports as plain messages ending in a line end.
  bool IsServerNotice(const TKLoggingEvent& event) const override;
  // "?" is an operator of the server's.
  bool SendsTextAsWritten() const override;
  // "ERROR:  23505: message" with the server's DETAIL, HINT and CONTEXT lines
  // after it; for a connection, "error: " and the client's text.
  std::string ErrorText(const EKSQLThrowable& error, bool connecting) const override;
};

} // namespace kelvo
