// kelvo-sql with Firebird: SET TERM, Q'' literals and procedural bodies when
// splitting, databases as paths or host:path, isc_tpb_ lines for read-only
// use and SET TRANSACTION, and errors as isql-fb prints them.
#pragma once

#include "kelvo/cli/SqlDialect.h"

namespace kelvo {

class TSqlFirebirdDialect : public TSqlDialect {
public:
  TSqlSplitterRules SplitterRules() const override;
  // "kdbc:firebird-2.0:///" with the database as the client takes it.
  std::string DatabaseUrl(const std::string& database, const std::string& user) const override;
  // ISC_USER and ISC_PASSWORD.
  const char* UserVariable() const override;
  const char* PasswordVariable() const override;
  // SYSDBA.
  std::string DefaultUser() const override;
  // The line "isc_tpb_read".
  void MakeReadOnly(TStrings& properties) const override;
  // SET TRANSACTION [READ {ONLY | WRITE}] [[NO] WAIT] [IGNORE LIMBO]
  // [[ISOLATION LEVEL] {SNAPSHOT [TABLE STABILITY] | SERIALIZABLE |
  // READ COMMITTED [[NO] RECORD_VERSION]}], in any order; what is not given
  // is as the server has it (SNAPSHOT, WAIT, READ WRITE).
  bool IsTransactionSetting(std::string_view sql) const override;
  void TransactionSettings(std::string_view sql, TStrings& parameters,
                           bool readOnly) const override;
  // "Statement failed, SQLSTATE = 23000", then the server's lines, every one
  // after the first starting with "-".
  std::string ErrorText(const EKSQLThrowable& error, bool connecting) const override;
};

} // namespace kelvo
