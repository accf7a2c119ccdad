// The one catalogue of the texts that the library shows to users. Every
// error message is taken from here, so the texts can be replaced in one place.
#pragma once

namespace kelvo {

extern const char* const MsgConvertionError;
extern const char* const MsgUnsupportedParameterType;
extern const char* const MsgUnsupportedDataType;
extern const char* const MsgConversionErrorForField;
extern const char* const MsgFieldNotFound;
extern const char* const MsgLoginPromptNotFound;
extern const char* const MsgSqlQueryEmpty;
extern const char* const MsgMoreThanOneQuery;
extern const char* const MsgForwardOnly;
extern const char* const MsgReadOnly;
extern const char* const MsgClosedResultSet;
extern const char* const MsgNoMoreRecords;
extern const char* const MsgCanNotOpenResultSet;
extern const char* const MsgCircularLink;
extern const char* const MsgBookmarkNotFound;
extern const char* const MsgIncorrectSearchFieldsNumber;
extern const char* const MsgExplicitTransactionMode;
extern const char* const MsgIncorrectSymbolInFieldList;
extern const char* const MsgIncorrectTokenAfterColon;
extern const char* const MsgPatternTooLong;
extern const char* const MsgStatementNotAllowed;
extern const char* const MsgInvalidState;
extern const char* const MsgCannotUpdateQueryType;
extern const char* const MsgDriverNotFound;
// MsgDriverNotFound followed by what the registry could have offered.
extern const char* const MsgDriverNotFoundAmong; // "%s; registered protocols: %s"
extern const char* const MsgDriverNotFoundNone;  // "%s; no driver is registered"
extern const char* const MsgInputParamCountTooSmall;
extern const char* const MsgColumnNameNotFound;
extern const char* const MsgWrongBlobParamType;
extern const char* const MsgIncorrectConnectionUrl;
extern const char* const MsgNotInConnectionUrl;
extern const char* const MsgUnsupportedProtocol;
extern const char* const MsgConnectionNotOpened;
extern const char* const MsgInvalidOpInAutoCommit;
extern const char* const MsgInvalidOpInNonAutoCommit;
extern const char* const MsgPrepareTransactionMismatch;
extern const char* const MsgConnectionNotAssigned;
extern const char* const MsgNoDecodeSqlDate;
extern const char* const MsgNoDecodeSqlTime;
extern const char* const MsgNoDecodeSqlTimestamp;
extern const char* const MsgNoEncodeSqlDate;
extern const char* const MsgNoEncodeSqlTime;
extern const char* const MsgNoEncodeSqlTimestamp;
extern const char* const MsgCannotRetrieveResultSet;
extern const char* const MsgRowBufferNotAssigned;
extern const char* const MsgColumnIndexInvalid;
extern const char* const MsgConversionNotPossible;
extern const char* const MsgValueOutOfRange;
extern const char* const MsgTextTooLong;
extern const char* const MsgTextHoldsNul;
extern const char* const MsgBytesTooLong;
// The text an array column shows in place of its elements.
extern const char* const MsgArrayValue;
extern const char* const MsgCannotAccessBlob;
extern const char* const MsgRowDataNotAvailable;
extern const char* const MsgResultSetAlreadyOpen;
extern const char* const MsgCannotUpdateEmptyRow;
extern const char* const MsgCannotUpdateDeletedRow;
extern const char* const MsgCannotDeleteEmptyRow;
extern const char* const MsgCannotDeleteDeletedRow;
extern const char* const MsgRowChangedByAnotherUser;
extern const char* const MsgRowNotUnique;
extern const char* const MsgColumnTypeNotWritable;
extern const char* const MsgCannotUpdateComplexQuery;
extern const char* const MsgPendingUpdatesBeforeRefresh;
extern const char* const MsgPendingUpdatesBeforeSetting;
extern const char* const MsgParamTypeNotBindable;
extern const char* const MsgInternalError;
extern const char* const MsgInvalidVarByteArray;
extern const char* const MsgTypesMismatch;
extern const char* const MsgUnsupportedOperation;
extern const char* const MsgLibrariesNotFound;
extern const char* const MsgCloningNotSupported;
extern const char* const MsgCollectionNotChangeable;
// Besides direct use, this is the text an SQL error carries when ReraiseAsSqlError has nothing
// better to report.
extern const char* const MsgUnknownError;
extern const char* const MsgUpdateSqlNoResult;
extern const char* const MsgCannotConnectToServer;
extern const char* const MsgTableIsNotSpecified;
extern const char* const MsgLiveQueryNotSupported;
extern const char* const MsgIsolationNotSupported;
extern const char* const MsgCommitInAutoCommit;
extern const char* const MsgRollbackInAutoCommit;
extern const char* const MsgSqlError;
extern const char* const MsgSyntaxErrorNear;
extern const char* const MsgSyntaxError;
extern const char* const MsgUnknownSymbol;
extern const char* const MsgUnexpectedExprEnd;
extern const char* const MsgRightBraceExpected;
// Takes two integers, expected before found.
extern const char* const MsgParametersExpected;
extern const char* const MsgExpectedMoreParams;
extern const char* const MsgVariableAlreadyExists;
extern const char* const MsgStackIsEmpty;
extern const char* const MsgVariableWasNotFound;
extern const char* const MsgFunctionWasNotFound;

// Texts of the Firebird driver.
extern const char* const MsgIsolationLevelNotCapable;
// Takes a text, an integer code and a second text, in that order.
extern const char* const MsgInterbaseSqlError;
extern const char* const MsgInterbaseSqlPart;
extern const char* const MsgAttachNameTooLong;
extern const char* const MsgParameterValueTooLong;
// Takes two integers in bytes, the size needed and then the largest size accepted.
extern const char* const MsgParameterBlockTooLong;
extern const char* const MsgTableReservationNeedsName;
extern const char* const MsgOutOfRange;
extern const char* const MsgNullBlobId;
extern const char* const MsgQueryTimeoutExpired;
// Takes the rejected number of seconds as an integer.
extern const char* const MsgInvalidQueryTimeout;

// Texts of the PostgreSQL driver.
extern const char* const MsgPostgreSqlDetail;
extern const char* const MsgPostgreSqlHint;
extern const char* const MsgPostgreSqlSqlPart;
extern const char* const MsgPostgreSqlNoServerText;
extern const char* const MsgPostgreSqlTransactionAborted;
extern const char* const MsgPostgreSqlZeroByteInText;
extern const char* const MsgPostgreSqlValueOutOfRange;
extern const char* const MsgPostgreSqlCancelled;

// Texts of the expression engine.
extern const char* const MsgExpressionTooDeep;

// Texts of the text rules (collation and case).
extern const char* const MsgTextRulesFailed;

// Texts of the window.
extern const char* const MsgConnectionLost;
extern const char* const MsgEditedRowNotSaved;
extern const char* const MsgUpdateRowFailed;
extern const char* const MsgInsertRowFailed;
extern const char* const MsgDeleteRowFailed;
extern const char* const MsgQuaryFailed;
extern const char* const MsgErrorDetail;
extern const char* const MsgTextLongerThanColumn;

// Texts of kelvo-sql.
extern const char* const MsgSqlNeedsValue;
extern const char* const MsgSqlUnknownOption;
extern const char* const MsgSqlUnexpectedArgument;
extern const char* const MsgSqlBadFormat;
extern const char* const MsgSqlDatabaseAndSettings;
extern const char* const MsgSqlSqlAndInputFile;
extern const char* const MsgSqlPasswordTakesNoValue;
extern const char* const MsgSqlUrlHoldsPassword;
extern const char* const MsgSqlUserTwice;
extern const char* const MsgSqlDatabaseNeedsUrl;
extern const char* const MsgSqlUriNotTaken;
extern const char* const MsgSqlNoTerminalForPassword;
extern const char* const MsgSqlCannotRead;
extern const char* const MsgSqlStatementFailed;
extern const char* const MsgSqlStatementFailedState;
extern const char* const MsgSqlConnectionFailed;
extern const char* const MsgSqlConnectionFailedState;
extern const char* const MsgSqlSetNeedsOnOff;
extern const char* const MsgSqlAutoDdlHasNoEffect;
extern const char* const MsgSqlRollbackInAutoCommit;
extern const char* const MsgSqlUncommittedWork;
extern const char* const MsgSqlReadOnlySession;
extern const char* const MsgSqlTransactionOption;
extern const char* const MsgSqlShowUnknown;
extern const char* const MsgSqlShowNothing;
extern const char* const MsgSqlShowNoSuch;
extern const char* const MsgSqlInterruptHint;
extern const char* const MsgSqlRollingBack;
extern const char* const MsgSqlConnected;
extern const char* const MsgSqlUnknownTypeValue;

} // namespace kelvo
