// The messages of the generic dataset machinery (the platform's own texts).
#pragma once

namespace kelvo::DbConsts {

inline constexpr const char* FieldNotFound = "Field '%s' not found";
inline constexpr const char* DuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* FieldRequired = "Field '%s' must have a value";
inline constexpr const char* FieldTypeMismatch =
    "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* FieldSizeMismatch =
    "Size mismatch for field '%s', expecting: %d actual: %d";
inline constexpr const char* FieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* FieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* FieldTextTooLong =
    "Text of %s characters is too long for field '%s', which holds %s characters in %s bytes";
inline constexpr const char* FieldTextHoldsNul = "Field '%s' cannot hold a NUL character";
// The rejected value comes first and the field second, the reverse of the other field messages,
// followed by the lowest and highest allowed values. The limits are passed as text, so one message
// serves integers and decimals alike.
inline constexpr const char* FieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* UnknownFieldType = "Field '%s' is of an unknown type";
// Raised by blob fields, whose content is reached through a stream that the dataset creates.
inline constexpr const char* DataSetMissing = "Field '%s' has no dataset";
// This message and the conversion messages down to InvalidTime quote the rejected text, not the
// field's name, as their one argument.
inline constexpr const char* InvalidIntegerValue = "'%s' is not a valid integer value";
inline constexpr const char* InvalidFloatValue = "'%s' is not a valid floating point value";
inline constexpr const char* InvalidBcdValue = "'%s' is not a valid BCD value";
inline constexpr const char* InvalidBoolValue = "'%s' is not a valid boolean value";
inline constexpr const char* InvalidDateTime = "'%s' is not a valid date and time";
inline constexpr const char* InvalidDate = "'%s' is not a valid date";
inline constexpr const char* InvalidTime = "'%s' is not a valid time";
inline constexpr const char* InvalidTimeStamp = "Invalid time stamp";
inline constexpr const char* InvalidUtf8 = "Invalid UTF-8 text";
// Raised when a blob is written while the dataset is neither editing or inserting nor in one of
// the key, calculation or filter states that may write.
inline constexpr const char* NotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* DataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* DataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* DataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* DataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* DataSetUnidirectional =
    "Operation not allowed on a unidirectional dataset";
inline constexpr const char* RecordNotFound = "Record not found";
inline constexpr const char* FieldValueCount = "Wrong number of values for the fields %s";
inline constexpr const char* CircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* DataSourceFixed = "The data source of this link cannot be changed";
inline constexpr const char* ParamNotFound = "Parameter '%s' not found";
inline constexpr const char* ProviderExecuteNotSupported = "Provider does not support executing";
inline constexpr const char* ProviderSQLNotSupported = "SQL not supported";
inline constexpr const char* UnknownError = "Unknown error";
inline constexpr const char* BlobNotSupported = "Field '%s' has no blob data";
// The data grid's question before it deletes the current record.
inline constexpr const char* DeleteRecordQuestion = "Delete record?";

} // namespace kelvo::DbConsts
