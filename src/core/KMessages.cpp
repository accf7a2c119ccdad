#include "kelvo/core/KMessages.h"

namespace kelvo {

const char* const MsgConvertionError = "Convertion error";
const char* const MsgUnsupportedParameterType = "Unsupported parameter type";
const char* const MsgUnsupportedDataType = "Unsupported data type";
const char* const MsgConversionErrorForField =
    "Conversion error for field \"%s\" to SQLType \"%s\"";
const char* const MsgFieldNotFound = "Field \"%s\" was not found";
const char* const MsgLoginPromptNotFound = "Can not find default login prompt dialog. Please add "
                                           "DBLogDlg to the uses section of your main file.";
const char* const MsgSqlQueryEmpty = "SQL Query is empty";
const char* const MsgMoreThanOneQuery = "Cannot execute more then one query";
const char* const MsgForwardOnly = "Operation is not allowed in FORWARD ONLY mode";
const char* const MsgReadOnly = "Operation is not allowed in READ ONLY mode";
const char* const MsgClosedResultSet = "Operation is not allowed for closed dataset";
const char* const MsgNoMoreRecords = "No more records in the Resultset";
const char* const MsgCanNotOpenResultSet = "Can not open a Resultset";
const char* const MsgCircularLink = "Datasource makes a circular link";
const char* const MsgBookmarkNotFound = "Bookmark was not found";
const char* const MsgIncorrectSearchFieldsNumber = "Incorrect number of search field values";
const char* const MsgExplicitTransactionMode = "Invalid operation in explicit transaction mode";
const char* const MsgIncorrectSymbolInFieldList = "Incorrect symbol in field list \"%s\".";
const char* const MsgIncorrectTokenAfterColon = "Incorrect token followed by \":\"";
const char* const MsgPatternTooLong = "Pattern is too long";
const char* const MsgStatementNotAllowed = "Statement is not allowed";
const char* const MsgInvalidState = "Invalid state";
const char* const MsgCannotUpdateQueryType = "Cannot update this query type";
const char* const MsgDriverNotFound = "Requested database driver was not found";
const char* const MsgDriverNotFoundAmong = "%s; registered protocols: %s";
const char* const MsgDriverNotFoundNone = "%s; no driver is registered";
const char* const MsgInputParamCountTooSmall = "Input parameter count is less then expected";
const char* const MsgColumnNameNotFound = "Column with name \"%s\" was not found";
const char* const MsgWrongBlobParamType = "Wrong type for Blob parameter";
const char* const MsgIncorrectConnectionUrl = "Incorrect connection URL: %s";
const char* const MsgUnsupportedProtocol = "Unsupported protocol: %s";
const char* const MsgNotInConnectionUrl =
    "The %s \"%s\" contains \"%s\", which a connection URL cannot carry";
const char* const MsgConnectionNotOpened = "Connection is not opened yet";
const char* const MsgInvalidOpInAutoCommit = "Invalid operation in AutoCommit mode";
const char* const MsgInvalidOpInNonAutoCommit = "Invalid operation in non AutoCommit mode";
const char* const MsgPrepareTransactionMismatch =
    "Prepare transaction only possible on matching first(!) Starttransaction";
const char* const MsgConnectionNotAssigned = "Database connection component is not assigned";
const char* const MsgNoDecodeSqlDate = "This version does not support isc_decode_sql_date";
const char* const MsgNoDecodeSqlTime = "This version does not support isc_decode_sql_time";
const char* const MsgNoDecodeSqlTimestamp =
    "This version does not support isc_decode_sql_timestamp";
const char* const MsgNoEncodeSqlDate = "This version does not support isc_encode_sql_date";
const char* const MsgNoEncodeSqlTime = "This version does not support isc_encode_sql_time";
const char* const MsgNoEncodeSqlTimestamp =
    "This version does not support isc_encode_sql_timestamp";
const char* const MsgCannotRetrieveResultSet = "Cannot retrieve Resultset data";
const char* const MsgRowBufferNotAssigned = "Row buffer is not assigned";
const char* const MsgColumnIndexInvalid = "Column with index %d is not accessable";
const char* const MsgConversionNotPossible =
    "Convertion is not possible for column %d from %s to %s";
const char* const MsgValueOutOfRange = "Value %s of column \"%s\" is out of range for %s";
const char* const MsgTextTooLong =
    "Text of %d characters is too long for column \"%s\", which holds %d characters in %d bytes";
const char* const MsgTextHoldsNul = "Column \"%s\" cannot hold a NUL character";
const char* const MsgBytesTooLong =
    "A value of %d bytes is too long for column \"%s\", which holds %d bytes";
const char* const MsgArrayValue = "(ARRAY)";
const char* const MsgCannotAccessBlob = "Cannot access blob record in column %d with type %s";
const char* const MsgRowDataNotAvailable = "Row data is not available";
const char* const MsgResultSetAlreadyOpen = "Resultset is already open";
const char* const MsgCannotUpdateEmptyRow = "Cannot update an empty row";
const char* const MsgCannotUpdateDeletedRow = "Cannot update a deleted row";
const char* const MsgCannotDeleteEmptyRow = "Cannot delete an empty row";
const char* const MsgCannotDeleteDeletedRow = "Cannot delete a deleted row";
const char* const MsgRowChangedByAnotherUser =
    "The row was changed or deleted by another user; nothing was written";
const char* const MsgRowNotUnique =
    "The row is not unique: %d rows would have been changed; nothing was written";
const char* const MsgColumnTypeNotWritable =
    "Column %d (%s) has a type that cannot be written back";
const char* const MsgCannotUpdateComplexQuery =
    "Cannot update a complex query with more then one table";
const char* const MsgPendingUpdatesBeforeRefresh =
    "Cached updates are pending: apply or cancel them before Refresh";
const char* const MsgPendingUpdatesBeforeSetting =
    "Cached updates are pending: apply or cancel them before %s changes";
const char* const MsgParamTypeNotBindable = "Parameter \"%s\" of type %s cannot be bound";
const char* const MsgInternalError = "Internal error";
const char* const MsgInvalidVarByteArray = "Invalid VarByte array";
const char* const MsgTypesMismatch = "Types mismatch";
const char* const MsgUnsupportedOperation = "Unsupported operation";
const char* const MsgLibrariesNotFound = "None of the dynamic libraries can be found: %s";
const char* const MsgCloningNotSupported = "Clonning is not supported by this class";
const char* const MsgCollectionNotChangeable =
    "The operation is not allowed on not changeable collections";
const char* const MsgUnknownError = "Unknown error";
const char* const MsgUpdateSqlNoResult = "Update Refresh SQL delivered no resultset";
const char* const MsgCannotConnectToServer = "Cannot connect to SQL server";
const char* const MsgTableIsNotSpecified = "Table is not specified";
const char* const MsgLiveQueryNotSupported = "Live query is not supported by this class";
const char* const MsgIsolationNotSupported = "Transaction isolation level is not supported";
const char* const MsgCommitInAutoCommit = "You cannot use COMMIT in AUTOCOMMIT mode";
const char* const MsgRollbackInAutoCommit = "You cannot use ROLLBACK in AUTOCOMMIT mode";
const char* const MsgSqlError = "SQL Error: %s";
const char* const MsgSyntaxErrorNear = "Syntax error near \"%s\"";
const char* const MsgSyntaxError = "Syntax error";
const char* const MsgUnknownSymbol = "Unknown symbol \"%s\"";
const char* const MsgUnexpectedExprEnd = "Unexpected end of expression";
const char* const MsgRightBraceExpected = ") expected";
const char* const MsgParametersExpected = "%d parameters were expected but %d were found";
const char* const MsgExpectedMoreParams = "More than two parameters are expected";
const char* const MsgVariableAlreadyExists = "Variable \"%s\" already exists";
const char* const MsgStackIsEmpty = "Stack is empty";
const char* const MsgVariableWasNotFound = "Variable \"%s\" was not found";
const char* const MsgFunctionWasNotFound = "Function \"%s\" was not found";

const char* const MsgIsolationLevelNotCapable = "Isolation level do not capable";
const char* const MsgInterbaseSqlError = "SQL Error: %s. Error Code: %d. %s";
const char* const MsgInterbaseSqlPart = " The SQL: %s; ";
const char* const MsgAttachNameTooLong =
    "The attach name \"%s\" is %d characters long; the client takes at most %d";
const char* const MsgParameterValueTooLong =
    "The value of \"%s\" is %d bytes long; a parameter value takes at most 255";
const char* const MsgParameterBlockTooLong =
    "The database parameters take %d bytes; the client takes at most %d";
const char* const MsgTableReservationNeedsName = "\"%s\" needs a table name: write it as %s=TABLE";
const char* const MsgOutOfRange = "Out of Range.";
const char* const MsgNullBlobId = "Invalid State.";
const char* const MsgQueryTimeoutExpired = "Query timeout of %d seconds expired; %s";
const char* const MsgInvalidQueryTimeout = "Invalid query timeout: %d seconds";
const char* const MsgPostgreSqlDetail = " Detail: %s";
const char* const MsgPostgreSqlHint = " Hint: %s";
const char* const MsgPostgreSqlSqlPart = " The SQL: %s; ";
const char* const MsgPostgreSqlNoServerText = "the connection to the server was lost";
const char* const MsgPostgreSqlTransactionAborted =
    "The transaction was ended by an earlier error and has been rolled back; nothing of it "
    "was committed";
const char* const MsgPostgreSqlZeroByteInText = "A PostgreSQL text cannot hold a zero byte";
const char* const MsgPostgreSqlValueOutOfRange = "The value %s of column %d does not fit a %s";
// The server's own words for a cancelled statement.
const char* const MsgPostgreSqlCancelled = "canceling statement due to user request";
const char* const MsgExpressionTooDeep = "Expression is nested deeper than %d levels";
const char* const MsgTextRulesFailed = "The Unicode text rules failed: %s";

const char* const MsgConnectionLost =
    "The connection to the database was lost; \"connect\" or \"Quary\" connects again.";
const char* const MsgEditedRowNotSaved = "The row being edited was not saved.";
const char* const MsgUpdateRowFailed = "Updating the row failed.";
const char* const MsgInsertRowFailed = "Adding the row failed.";
const char* const MsgDeleteRowFailed = "Deleting the row failed.";
const char* const MsgQuaryFailed = "\"Quary\" failed.";
const char* const MsgErrorDetail = "Detail: %s";
const char* const MsgTextLongerThanColumn =
    "The text was not pasted: field '%s' holds at most %d characters.";

const char* const MsgSqlNeedsValue = "%s needs a value";
const char* const MsgSqlUnknownOption = "unknown option %s";
const char* const MsgSqlUnexpectedArgument = "unexpected argument %s (put the SQL in one argument)";
const char* const MsgSqlBadFormat = "--format %s: use table, list, tsv or csv";
const char* const MsgSqlDatabaseAndSettings = "give either a database or --settings, not both";
const char* const MsgSqlSqlAndInputFile = "give either SQL or -i FILE, not both";
const char* const MsgSqlPasswordTakesNoValue =
    "-p takes no value: kelvo-sql asks for the password and never takes one on the command line";
const char* const MsgSqlUrlHoldsPassword =
    "the URL holds a password; pass it in KELVO_PASSWORD or a settings file";
const char* const MsgSqlUserTwice = "the URL names the user (UID=...): leave out -u";
const char* const MsgSqlDatabaseNeedsUrl =
    "database %s: a name holding \"?\" can only be given as a URL";
const char* const MsgSqlUriNotTaken =
    "database %s: kelvo-sql takes postgresql://[user@]host[:port]/database[?keyword=value&...]; "
    "give anything else as a kdbc:postgresql:// URL";
const char* const MsgSqlNoTerminalForPassword =
    "-p: there is no terminal to ask for the password on; pass it in KELVO_PASSWORD";
const char* const MsgSqlCannotRead = "%s: %s";
const char* const MsgSqlStatementFailed = "Statement failed";
const char* const MsgSqlStatementFailedState = "Statement failed, SQLSTATE = %s";
const char* const MsgSqlConnectionFailed = "Connection failed";
const char* const MsgSqlConnectionFailedState = "Connection failed, SQLSTATE = %s";
const char* const MsgSqlSetNeedsOnOff = "SET %s: use ON or OFF";
const char* const MsgSqlAutoDdlHasNoEffect =
    "SET AUTODDL has no effect: kelvo-sql commits every statement, or with SET AUTOCOMMIT OFF "
    "only on COMMIT";
const char* const MsgSqlRollbackInAutoCommit =
    "ROLLBACK: auto-commit is on, so the statements before were committed already (SET "
    "AUTOCOMMIT OFF keeps them in a transaction)";
const char* const MsgSqlUncommittedWork =
    "%s: the transaction holds uncommitted work; COMMIT or ROLLBACK first";
const char* const MsgSqlReadOnlySession = "%s: kelvo-sql runs read-only (--read-only)";
const char* const MsgSqlTransactionOption = "SET TRANSACTION: %s is not supported";
const char* const MsgSqlShowUnknown =
    "SHOW %s: kelvo-sql shows TABLES, TABLE name, VIEWS, VIEW name, PROCEDURES, PROCEDURE name, "
    "GENERATORS, GENERATOR name, INDEX [name]";
const char* const MsgSqlShowNothing = "There are no %s in this database";
const char* const MsgSqlShowNoSuch = "There is no %s %s in this database";
const char* const MsgSqlInterruptHint = "(Ctrl+C again, EXIT; or Ctrl+D leaves)";
const char* const MsgSqlRollingBack = "Rolling back the uncommitted transaction.";
const char* const MsgSqlConnected =
    "Database: %s, User: %s\nType HELP; for the commands, EXIT; or Ctrl+D to leave.";
const char* const MsgSqlUnknownTypeValue = "<unknown type>";

} // namespace kelvo
