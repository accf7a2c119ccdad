// The pieces of the Interbase/Firebird driver that need no server: the
// database and transaction parameter blocks built from name=value lines, the
// attach name, and the check that turns a client status vector into a log
// report and an EKSQLException.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kelvo/core/KVariant.h"
#include "kelvo/dbc/KDbcLogging.h"
#include "kelvo/plain/KPlainInterbaseDriver.h"
#include "kelvo/platform/Classes.h"

namespace kelvo {

// The driver's own texts: its error messages and its log reports.
extern const char* const LogCreateDatabase;    // "CREATE DATABASE \"%s\" AS USER \"%s\""
extern const char* const LogConnectTo;         // "CONNECT TO \"%s\" AS USER \"%s\""
extern const char* const LogTransactionStart;  // "TRANSACTION STARTED."
extern const char* const LogTransactionCommit; // "TRANSACTION COMMIT"
extern const char* const LogTransactionRollback;
extern const char* const LogCommitOnClose;   // "COMMITT TRANSACTION \"%s\""
extern const char* const LogRollbackOnClose; // "ROLLBACK TRANSACTION \"%s\""
extern const char* const LogDisconnectFrom;  // "DISCONNECT FROM \"%s\""

// The port the client uses when none is given.
inline constexpr int32_t DefaultInterbasePort = 3050;

// The longest attach name the driver hands to the client.
inline constexpr size_t MaxAttachNameLength = 512;

// The database parameter block for the "isc_dpb_..." lines of parameters, in
// the order of the lines; other lines add nothing. A line splits at its first
// blank, "=", tab, line feed or carriage return into name and value.
// "isc_dpb_set_db_sql_dialect" adds nothing to the block: its value (0 when it
// is not a number) replaces dialect. Raises EConvertError for a numeric item
// whose value is not a number, and EKSQLException for a text value longer
// than 255 bytes or a block longer than the client accepts.
std::string BuildDatabaseParameterBlock(const TStrings& parameters, uint16_t& dialect);

// The transaction parameter block for whole lines naming transaction items
// ("isc_tpb_..."; case does not matter); other lines add nothing. A table
// reservation is written "isc_tpb_lock_read=TABLE" or
// "isc_tpb_lock_write=TABLE". Empty unless at least one isolation item
// (consistency, concurrency, read committed) is present: the client then
// starts its default transaction.
std::string BuildTransactionParameterBlock(const TStrings& lines);

// The lines a connection starts its transaction with: fixed ones for the
// isolation levels that name one, else every line of connectionParameters,
// so that transaction items set by the user take effect.
TStringList TransactionParameterLines(TKTransactIsolationLevel level,
                                      const TStrings& connectionParameters);

// "host:database" for the default port, "host/port:database" for another
// one, the database alone when there is no host. Raises EKSQLException when
// the result is longer than MaxAttachNameLength.
std::string BuildAttachName(const std::string& hostName, int32_t port, const std::string& database);

// Whether status reports that the attachment is gone: the network path is
// broken, the server shut it down or ended it, or the client no longer knows
// its handle. Every later call on it fails the same way.
bool IsConnectionLost(const ISC_STATUS* status);

// When status reports an error: reports it through the driver registry under
// category and raises EKSQLException "SQL Error: %s. Error Code: %d. %s"
// with the server's text, its SQL error code and explanation, followed by
// " The SQL: %s; " when sql is not empty, and the server's SQLSTATE as its
// StatusCode when the client can tell it. Otherwise does nothing. Passwords
// in sql are hidden (HidePasswords), in the server's text as well.
void CheckClientStatus(IKInterbasePlainDriver& binding, const ISC_STATUS* status,
                       TKLogKind category, const std::string& sql = std::string());

} // namespace kelvo
