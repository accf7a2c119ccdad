#include "kelvo/dbc/KDbcMetadata.h"

#include <cstddef>
#include <utility>

#include "kelvo/core/KVariant.h"
#include "kelvo/dbc/KDbcCachedResultSet.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

namespace {

// ---- Column definitions ----

constexpr int32_t kTextLength = 255;

TKMetadataColumnDef S(const char* name) {
  return {name, stString, kTextLength};
}
TKMetadataColumnDef H(const char* name) {
  return {name, stShort, 0};
}
TKMetadataColumnDef I(const char* name) {
  return {name, stInteger, 0};
}
TKMetadataColumnDef B(const char* name) {
  return {name, stBoolean, 0};
}
TKMetadataColumnDef L(const char* name) {
  return {name, stLong, 0};
}
// Text of any length (source code, a default), which a 255-byte column would cut.
TKMetadataColumnDef T(const char* name) {
  return {name, stAsciiStream, 0};
}

// Column positions read by the best row identifier search.
constexpr int32_t kPrimaryKeyColumnName = 4;
// Positions count from 1 and follow the order of IndexInfoColumnDefs, where INDEX_NAME is the
// sixth entry and COLUMN_NAME the ninth. Moving an entry there without changing these makes the
// search read another column, and the compiler will not notice.
constexpr int32_t kIndexInfoIndexName = 6;
constexpr int32_t kIndexInfoColumnName = 9;
// These follow ColumnsColumnDefs, from COLUMN_NAME as the fourth entry to DECIMAL_DIGITS as the
// ninth.
constexpr int32_t kColumnsColumnName = 4;
constexpr int32_t kColumnsDataType = 5;
constexpr int32_t kColumnsTypeName = 6;
constexpr int32_t kColumnsColumnSize = 7;
constexpr int32_t kColumnsBufferLength = 8;
constexpr int32_t kColumnsDecimalDigits = 9;

// Best row identifier columns.
constexpr int32_t kBestRowScope = 1;
// Positions 1 to 8 cover the whole of BestRowIdentifierColumnDefs, and the search fills each of
// them in a row it inserts.
constexpr int32_t kBestRowColumnName = 2;
constexpr int32_t kBestRowDataType = 3;
constexpr int32_t kBestRowTypeName = 4;
constexpr int32_t kBestRowColumnSize = 5;
constexpr int32_t kBestRowBufferLength = 6;
constexpr int32_t kBestRowDecimalDigits = 7;
constexpr int32_t kBestRowPseudoColumn = 8;

// Written as SCOPE and PSEUDO_COLUMN into each best row, whatever the table and the requested
// scope.
constexpr int16_t kBestRowSession = 2;
constexpr int16_t kBestRowNotPseudo = 1;

// ---- Text helpers ----

char AsciiLower(char c) {
  // Changes ASCII letters only and ignores the locale, so the bytes of a multi-byte character pass
  // through as they are. The arithmetic is done in int, hence the cast back: 'D' is 68, and 68 -
  // 65 + 97 = 100, which is 'd'.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// Unlike std::isdigit and its relatives, these range tests accept a negative char, which a byte
// above 127 becomes where char is signed.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

// Works on its own copy of the argument, so the caller's string keeps its case.
std::string LowerCase(std::string text) {
  for (char& c : text)
    c = AsciiLower(c);
  return text;
}

std::string UpperCase(std::string text) {
  for (char& c : text)
    c = AsciiUpper(c);
  return text;
}

// ---- Cache keys ----

// A ":" or "\" inside an argument would let two argument lists share a key.
std::string KeyPart(const std::string& text) {
  // The part a:b becomes a\:b, and each backslash is doubled. A colon in the finished key that is
  // not escaped is therefore a separator.
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c == ':' || c == '\\') result += '\\';
    result += c;
  }
  return result;
}

// Within this class the two texts only need to differ, but code that clears a single entry by its
// key has to spell a flag the same way.
std::string BoolKeyPart(bool value) {
  return value ? "-1" : "0";
}

// Puts a colon before each part, empty ones included, so an argument keeps its place: an empty
// catalog, schema app and table emp give get-primary-keys::app:emp. The kind in front keeps
// different queries with equal arguments apart.
std::string MakeKey(const char* kind, std::initializer_list<std::string> parts) {
  std::string key = kind;
  for (const std::string& part : parts)
    key += ':' + KeyPart(part);
  return key;
}

// ---- Copying values ----

// Copies one value between columns of the same type, NULL included.
void CopyValue(IKResultSet& source, int32_t sourceColumn, IKResultSet& dest, int32_t destColumn,
               TKSQLType type) {
  // A stream's or an unknown type's value goes as its text, which every column takes.
  if (!VisitColumnCalls(type, [&](auto calls) {
        (dest.*calls.Update)(destColumn, (source.*calls.Get)(sourceColumn));
      }))
    dest.UpdateString(destColumn, source.GetString(sourceColumn));
  if (source.WasNull()) dest.UpdateNull(destColumn);
}

// One length serves as display size and as precision. CloneResult passes the source's precision
// here, so the display size of a copy is that precision too.
TKColumnInfo ColumnInfoOf(const std::string& label, TKSQLType type, int32_t length) {
  TKColumnInfo info;
  info.ColumnLabel = label;
  info.ColumnType = type;
  info.ColumnDisplaySize = length;
  info.Precision = length;
  return info;
}

// A result must be updatable before rows can be inserted, and scrollable so that BeforeFirst can
// rewind it once it is filled.
KPtr<IKVirtualResultSet> NewVirtualResult(const TKColumnInfoList& columns) {
  auto result = MakeK<TKVirtualResultSet>(columns, std::string());
  result->SetType(ckScrollable);
  result->SetConcurrency(caUpdatable);
  return result;
}

} // namespace

// ---- Column definitions ----

const TKMetadataColumnDefs& ProceduresColumnDefs() {
  static const TKMetadataColumnDefs defs{
      S("PROCEDURE_CAT"), S("PROCEDURE_SCHEM"), S("PROCEDURE_NAME"),
      S("RESERVED1"),     S("RESERVED2"),       S("RESERVED3"),
      S("REMARKS"),       H("PROCEDURE_TYPE"),  T("PROCEDURE_SOURCE")};
  return defs;
}

const TKMetadataColumnDefs& ProcedureColumnsColumnDefs() {
  static const TKMetadataColumnDefs defs{
      S("PROCEDURE_CAT"), S("PROCEDURE_SCHEM"), S("PROCEDURE_NAME"), S("COLUMN_NAME"),
      H("COLUMN_TYPE"),   H("DATA_TYPE"),       S("TYPE_NAME"),      I("PRECISION"),
      I("LENGTH"),        H("SCALE"),           H("RADIX"),          H("NULLABLE"),
      S("REMARKS"),       S("DECLARED_TYPE")};
  return defs;
}

const TKMetadataColumnDefs& TablesColumnDefs() {
  static const TKMetadataColumnDefs defs{S("TABLE_CAT"), S("TABLE_SCHEM"), S("TABLE_NAME"),
                                         S("TABLE_TYPE"), S("REMARKS")};
  return defs;
}

const TKMetadataColumnDefs& SchemasColumnDefs() {
  static const TKMetadataColumnDefs defs{S("TABLE_SCHEM")};
  return defs;
}

const TKMetadataColumnDefs& CatalogsColumnDefs() {
  static const TKMetadataColumnDefs defs{S("TABLE_CAT")};
  return defs;
}

const TKMetadataColumnDefs& TableTypesColumnDefs() {
  static const TKMetadataColumnDefs defs{S("TABLE_TYPE")};
  return defs;
}

const TKMetadataColumnDefs& ColumnsColumnDefs() {
  static const TKMetadataColumnDefs defs{
      S("TABLE_CAT"),          S("TABLE_SCHEM"),        S("TABLE_NAME"),
      S("COLUMN_NAME"),        H("DATA_TYPE"),          S("TYPE_NAME"),
      I("COLUMN_SIZE"),        I("BUFFER_LENGTH"),      I("DECIMAL_DIGITS"),
      I("NUM_PREC_RADIX"),     I("NULLABLE"),           S("REMARKS"),
      T("COLUMN_DEF"),         I("SQL_DATA_TYPE"),      I("SQL_DATETIME_SUB"),
      I("CHAR_OCTET_LENGTH"),  I("ORDINAL_POSITION"),   S("IS_NULLABLE"),
      B("AUTO_INCREMENT"),     B("CASE_SENSITIVE"),     B("SEARCHABLE"),
      B("WRITABLE"),           B("DEFINITELYWRITABLE"), B("READONLY"),
      S("DECLARED_TYPE"),      S("DOMAIN_NAME"),        T("COMPUTED_SOURCE"),
      S("IDENTITY_GENERATION")};
  return defs;
}

const TKMetadataColumnDefs& ColumnPrivilegesColumnDefs() {
  static const TKMetadataColumnDefs defs{S("TABLE_CAT"),   S("TABLE_SCHEM"), S("TABLE_NAME"),
                                         S("COLUMN_NAME"), S("GRANTOR"),     S("GRANTEE"),
                                         S("PRIVILEGE"),   S("IS_GRANTABLE")};
  return defs;
}

const TKMetadataColumnDefs& TablePrivilegesColumnDefs() {
  static const TKMetadataColumnDefs defs{S("TABLE_CAT"),   S("TABLE_SCHEM"), S("TABLE_NAME"),
                                         S("GRANTOR"),     S("GRANTEE"),     S("PRIVILEGE"),
                                         S("IS_GRANTABLE")};
  return defs;
}

// Also the layout of the version columns answer. DECIMAL_DIGITS is a short here but an integer in
// ColumnsColumnDefs, which matters when the value is copied across.
const TKMetadataColumnDefs& BestRowIdentifierColumnDefs() {
  static const TKMetadataColumnDefs defs{H("SCOPE"),          S("COLUMN_NAME"),  H("DATA_TYPE"),
                                         S("TYPE_NAME"),      I("COLUMN_SIZE"),  I("BUFFER_LENGTH"),
                                         H("DECIMAL_DIGITS"), H("PSEUDO_COLUMN")};
  return defs;
}

// COLUMN_NAME has to stay the fourth entry as long as kPrimaryKeyColumnName is 4.
const TKMetadataColumnDefs& PrimaryKeysColumnDefs() {
  static const TKMetadataColumnDefs defs{S("TABLE_CAT"),   S("TABLE_SCHEM"), S("TABLE_NAME"),
                                         S("COLUMN_NAME"), H("KEY_SEQ"),     S("PK_NAME")};
  return defs;
}

// One layout serves imported keys, exported keys and cross references. Entries 1 to 4 describe the
// primary key side, entries 5 to 8 the foreign key side.
const TKMetadataColumnDefs& ForeignKeysColumnDefs() {
  static const TKMetadataColumnDefs defs{S("PKTABLE_CAT"),   S("PKTABLE_SCHEM"), S("PKTABLE_NAME"),
                                         S("PKCOLUMN_NAME"), S("FKTABLE_CAT"),   S("FKTABLE_SCHEM"),
                                         S("FKTABLE_NAME"),  S("FKCOLUMN_NAME"), H("KEY_SEQ"),
                                         H("UPDATE_RULE"),   H("DELETE_RULE"),   S("FK_NAME"),
                                         S("PK_NAME"),       H("DEFERRABILITY")};
  return defs;
}

const TKMetadataColumnDefs& TypeInfoColumnDefs() {
  static const TKMetadataColumnDefs defs{
      S("TYPE_NAME"),        H("DATA_TYPE"),          I("PRECISION"),        S("LITERAL_PREFIX"),
      S("LITERAL_SUFFIX"),   S("CREATE_PARAMS"),      H("NULLABLE"),         B("CASE_SENSITIVE"),
      H("SEARCHABLE"),       B("UNSIGNED_ATTRIBUTE"), B("FIXED_PREC_SCALE"), B("AUTO_INCREMENT"),
      S("LOCAL_TYPE_NAME"),  H("MINIMUM_SCALE"),      H("MAXIMUM_SCALE"),    I("SQL_DATA_TYPE"),
      I("SQL_DATETIME_SUB"), I("NUM_PREC_RADIX")};
  return defs;
}

// The best row search reads INDEX_NAME and COLUMN_NAME from this layout by position.
const TKMetadataColumnDefs& IndexInfoColumnDefs() {
  static const TKMetadataColumnDefs defs{
      S("TABLE_CAT"),       S("TABLE_SCHEM"), S("TABLE_NAME"),  B("NON_UNIQUE"),
      S("INDEX_QUALIFIER"), S("INDEX_NAME"),  H("TYPE"),        H("ORDINAL_POSITION"),
      S("COLUMN_NAME"),     S("ASC_OR_DESC"), I("CARDINALITY"), I("PAGES"),
      S("FILTER_CONDITION")};
  return defs;
}

const TKMetadataColumnDefs& GeneratorsColumnDefs() {
  static const TKMetadataColumnDefs defs{S("SEQUENCE_CAT"), S("SEQUENCE_SCHEM"), S("SEQUENCE_NAME"),
                                         L("START_VALUE"), I("INCREMENT")};
  return defs;
}

const TKMetadataColumnDefs& UDTsColumnDefs() {
  static const TKMetadataColumnDefs defs{S("TYPE_CAT"),   S("TYPE_SCHEM"), S("TYPE_NAME"),
                                         S("CLASS_NAME"), H("DATA_TYPE"),  S("REMARKS")};
  return defs;
}

// ---- TKAbstractDatabaseMetadata ----

TKAbstractDatabaseMetadata::TKAbstractDatabaseMetadata(IKConnection* connection, std::string url,
                                                       const TStrings* info)
    : TContainedObject(connection), connection_(connection), url_(std::move(url)), info_(info),
      resultCache_(MakeK<TKHashMap>()) {
  // While this constructor runs, the object is not yet one of a derived class, so the call reaches
  // this class's version. A derived class with other wildcards has to set them in its own
  // constructor.
  InitWildcards();
}

// The members are destroyed after this body, so the cache lets go of its results while the rest of
// the object is still whole.
TKAbstractDatabaseMetadata::~TKAbstractDatabaseMetadata() {
  resultCache_->Clear();
}

// EscapeWildcards and WildcardSet read this list. An entry is a single char, so a wildcard of
// several characters cannot be expressed.
void TKAbstractDatabaseMetadata::InitWildcards() {
  wildcards_ = {'_', '%'};
}

// From here to SupportsBatchUpdates the answers are constants, apart from the URL, the user name
// and the driver version. None of them touches the connection or the cache.
bool TKAbstractDatabaseMetadata::AllProceduresAreCallable() {
  return true;
}
bool TKAbstractDatabaseMetadata::AllTablesAreSelectable() {
  return true;
}
std::string TKAbstractDatabaseMetadata::GetURL() {
  return url_;
}

// A UID entry that is not empty wins over username. Without connection info the name is empty.
std::string TKAbstractDatabaseMetadata::GetUserName() {
  if (!info_) return {};
  std::string user = info_->Values("UID");
  return user.empty() ? info_->Values("username") : user;
}

bool TKAbstractDatabaseMetadata::IsReadOnly() {
  return false;
}
bool TKAbstractDatabaseMetadata::NullsAreSortedHigh() {
  return false;
}
bool TKAbstractDatabaseMetadata::NullsAreSortedLow() {
  return false;
}
bool TKAbstractDatabaseMetadata::NullsAreSortedAtStart() {
  return false;
}
bool TKAbstractDatabaseMetadata::NullsAreSortedAtEnd() {
  return false;
}
std::string TKAbstractDatabaseMetadata::GetDatabaseProductName() {
  return {};
}
std::string TKAbstractDatabaseMetadata::GetDatabaseProductVersion() {
  return {};
}
std::string TKAbstractDatabaseMetadata::GetDriverName() {
  return "Kelvo Database Connectivity Driver";
}
// Put together from the two number methods, 1 and 0 giving 1.0, so a new version number belongs
// there.
std::string TKAbstractDatabaseMetadata::GetDriverVersion() {
  return Format("%d.%d", GetDriverMajorVersion(), GetDriverMinorVersion());
}
int32_t TKAbstractDatabaseMetadata::GetDriverMajorVersion() {
  return 1;
}
int32_t TKAbstractDatabaseMetadata::GetDriverMinorVersion() {
  return 0;
}
bool TKAbstractDatabaseMetadata::UsesLocalFiles() {
  return true;
}
bool TKAbstractDatabaseMetadata::UsesLocalFilePerTable() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsMixedCaseIdentifiers() {
  return false;
}
// This and the next two answers steer TKDefaultIdentifierConvertor. As all three say yes, letter
// case alone does not make a name need quotes, and Unquote leaves an unquoted name as written
// because it asks about mixed case first. A class that answers no to one of them can change both
// results.
bool TKAbstractDatabaseMetadata::StoresUpperCaseIdentifiers() {
  return true;
}
bool TKAbstractDatabaseMetadata::StoresLowerCaseIdentifiers() {
  return true;
}
bool TKAbstractDatabaseMetadata::StoresMixedCaseIdentifiers() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsMixedCaseQuotedIdentifiers() {
  return true;
}
// With all three answers for quoted names at no, Unquote falls through to its last return and
// keeps the case found between the quotes.
bool TKAbstractDatabaseMetadata::StoresUpperCaseQuotedIdentifiers() {
  return false;
}
bool TKAbstractDatabaseMetadata::StoresLowerCaseQuotedIdentifiers() {
  return false;
}
bool TKAbstractDatabaseMetadata::StoresMixedCaseQuotedIdentifiers() {
  return false;
}
// The convertor takes the first character as the opening quote and the second, if there is one, as
// the closing quote. Here one character serves both ends; a pair such as [] would work too. An
// empty string switches quoting off.
std::string TKAbstractDatabaseMetadata::GetIdentifierQuoteString() {
  return "\"";
}
// The convertor adds these names to its built-in keywords. It expects them separated by commas;
// their case and any blanks around them do not matter.
std::string TKAbstractDatabaseMetadata::GetSQLKeywords() {
  return {};
}
std::string TKAbstractDatabaseMetadata::GetNumericFunctions() {
  return {};
}
std::string TKAbstractDatabaseMetadata::GetStringFunctions() {
  return {};
}
std::string TKAbstractDatabaseMetadata::GetSystemFunctions() {
  return {};
}
std::string TKAbstractDatabaseMetadata::GetTimeDateFunctions() {
  return {};
}
// The percent sign is also one of the wildcards set by InitWildcards, so a percent sign in a name
// comes out of EscapeWildcards doubled.
std::string TKAbstractDatabaseMetadata::GetSearchStringEscape() {
  return "%";
}
std::string TKAbstractDatabaseMetadata::GetExtraNameCharacters() {
  return {};
}
bool TKAbstractDatabaseMetadata::SupportsAlterTableWithAddColumn() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsAlterTableWithDropColumn() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsColumnAliasing() {
  return true;
}
bool TKAbstractDatabaseMetadata::NullPlusNonNullIsNull() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsConvert() {
  return false;
}
// Looks at neither type, in line with the general no of SupportsConvert. A class that changes one
// answer has to look at the other.
bool TKAbstractDatabaseMetadata::SupportsConvertForTypes(TKSQLType, TKSQLType) {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsTableCorrelationNames() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsDifferentTableCorrelationNames() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsExpressionsInOrderBy() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsOrderByUnrelated() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsGroupBy() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsGroupByUnrelated() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsGroupByBeyondSelect() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsLikeEscapeClause() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsMultipleResultSets() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsMultipleTransactions() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsNonNullableColumns() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsMinimumSQLGrammar() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsCoreSQLGrammar() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsExtendedSQLGrammar() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsANSI92EntryLevelSQL() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsANSI92IntermediateSQL() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsANSI92FullSQL() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsIntegrityEnhancementFacility() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsOuterJoins() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsFullOuterJoins() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsLimitedOuterJoins() {
  return true;
}
std::string TKAbstractDatabaseMetadata::GetSchemaTerm() {
  return "Schema";
}
std::string TKAbstractDatabaseMetadata::GetProcedureTerm() {
  return "Procedure";
}
std::string TKAbstractDatabaseMetadata::GetCatalogTerm() {
  return "Catalog";
}
bool TKAbstractDatabaseMetadata::IsCatalogAtStart() {
  return false;
}
std::string TKAbstractDatabaseMetadata::GetCatalogSeparator() {
  return ".";
}
bool TKAbstractDatabaseMetadata::SupportsSchemasInDataManipulation() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsSchemasInProcedureCalls() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsSchemasInTableDefinitions() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsSchemasInIndexDefinitions() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsSchemasInPrivilegeDefinitions() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsCatalogsInDataManipulation() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsCatalogsInProcedureCalls() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsCatalogsInTableDefinitions() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsCatalogsInIndexDefinitions() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsCatalogsInPrivilegeDefinitions() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsPositionedDelete() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsPositionedUpdate() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsSelectForUpdate() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsStoredProcedures() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsSubqueriesInComparisons() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsSubqueriesInExists() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsSubqueriesInIns() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsSubqueriesInQuantifieds() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsCorrelatedSubqueries() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsUnion() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsUnionAll() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsOpenCursorsAcrossCommit() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsOpenCursorsAcrossRollback() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsOpenStatementsAcrossCommit() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsOpenStatementsAcrossRollback() {
  return true;
}
// The GetMax methods from here on return 0, which by JDBC custom means no limit or an unknown one,
// not that nothing is allowed. A caller has to test for 0 before comparing a length with the
// answer.
int32_t TKAbstractDatabaseMetadata::GetMaxBinaryLiteralLength() {
  return 0;
}
int32_t TKAbstractDatabaseMetadata::GetMaxCharLiteralLength() {
  return 0;
}
int32_t TKAbstractDatabaseMetadata::GetMaxColumnNameLength() {
  return 0;
}
int32_t TKAbstractDatabaseMetadata::GetMaxColumnsInGroupBy() {
  return 0;
}
int32_t TKAbstractDatabaseMetadata::GetMaxColumnsInIndex() {
  return 0;
}
int32_t TKAbstractDatabaseMetadata::GetMaxColumnsInOrderBy() {
  return 0;
}
int32_t TKAbstractDatabaseMetadata::GetMaxColumnsInSelect() {
  return 0;
}
int32_t TKAbstractDatabaseMetadata::GetMaxColumnsInTable() {
  return 0;
}
int32_t TKAbstractDatabaseMetadata::GetMaxConnections() {
  return 0;
}
int32_t TKAbstractDatabaseMetadata::GetMaxCursorNameLength() {
  return 0;
}
int32_t TKAbstractDatabaseMetadata::GetMaxIndexLength() {
  return 0;
}
int32_t TKAbstractDatabaseMetadata::GetMaxSchemaNameLength() {
  return 0;
}
int32_t TKAbstractDatabaseMetadata::GetMaxProcedureNameLength() {
  return 0;
}
int32_t TKAbstractDatabaseMetadata::GetMaxCatalogNameLength() {
  return 0;
}
int32_t TKAbstractDatabaseMetadata::GetMaxRowSize() {
  return 0;
}
bool TKAbstractDatabaseMetadata::DoesMaxRowSizeIncludeBlobs() {
  return true;
}
int32_t TKAbstractDatabaseMetadata::GetMaxStatementLength() {
  return 0;
}
int32_t TKAbstractDatabaseMetadata::GetMaxStatements() {
  return 0;
}
int32_t TKAbstractDatabaseMetadata::GetMaxTableNameLength() {
  return 0;
}
int32_t TKAbstractDatabaseMetadata::GetMaxTablesInSelect() {
  return 0;
}
int32_t TKAbstractDatabaseMetadata::GetMaxUserNameLength() {
  return 0;
}
TKTransactIsolationLevel TKAbstractDatabaseMetadata::GetDefaultTransactionIsolation() {
  return tiReadCommitted;
}
bool TKAbstractDatabaseMetadata::SupportsTransactions() {
  return true;
}
// The level is not looked at, so each one is reported as supported.
bool TKAbstractDatabaseMetadata::SupportsTransactionIsolationLevel(TKTransactIsolationLevel) {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsDataDefinitionAndDataManipulationTransactions() {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsDataManipulationTransactionsOnly() {
  return false;
}
bool TKAbstractDatabaseMetadata::DataDefinitionCausesTransactionCommit() {
  return true;
}
bool TKAbstractDatabaseMetadata::DataDefinitionIgnoredInTransactions() {
  return false;
}
bool TKAbstractDatabaseMetadata::SupportsResultSetType(TKCursorKind) {
  return true;
}
// Both arguments are ignored, so each pairing of cursor kind and access is reported as supported.
bool TKAbstractDatabaseMetadata::SupportsResultSetConcurrency(TKCursorKind, TKCursorAccess) {
  return true;
}
bool TKAbstractDatabaseMetadata::SupportsBatchUpdates() {
  return true;
}

// ---- Catalogue queries ----

KPtr<IKResultSet>
TKAbstractDatabaseMetadata::GetProcedures(const std::string& catalog,
                                          const std::string& schemaPattern,
                                          const std::string& procedureNamePattern) {
  // Each argument that shapes the answer has to be in the key; one left out would let two
  // different requests share a result. The lambda captures by reference, which works because
  // CachedQuery runs it, if at all, before this call returns. The other queries follow the same
  // pattern.
  return CachedQuery(
      MakeKey("get-procedures", {catalog, schemaPattern, procedureNamePattern}),
      [&] { return UncachedGetProcedures(catalog, schemaPattern, procedureNamePattern); });
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::GetProcedureColumns(
    const std::string& catalog, const std::string& schemaPattern,
    const std::string& procedureNamePattern, const std::string& columnNamePattern) {
  return CachedQuery(MakeKey("get-procedure-columns",
                             {catalog, schemaPattern, procedureNamePattern, columnNamePattern}),
                     [&] {
                       return UncachedGetProcedureColumns(catalog, schemaPattern,
                                                          procedureNamePattern, columnNamePattern);
                     });
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::GetTables(const std::string& catalog,
                                                        const std::string& schemaPattern,
                                                        const std::string& tableNamePattern,
                                                        const std::vector<std::string>& types) {
  // The type list is its own part: every type preceded by ":".
  std::string key = MakeKey("get-tables", {catalog, schemaPattern, tableNamePattern}) + ':';
  // Table EMP with types TABLE and VIEW, and no catalog or schema, gives
  // get-tables:::EMP::TABLE:VIEW; without types the key ends after EMP and one colon. The order of
  // the types counts, so VIEW before TABLE is a separate entry.
  for (const std::string& type : types)
    key += ':' + KeyPart(type);
  return CachedQuery(
      key, [&] { return UncachedGetTables(catalog, schemaPattern, tableNamePattern, types); });
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::GetSchemas() {
  // Without arguments the bare kind is the whole key, and one entry serves each call.
  return CachedQuery("get-schemas", [&] { return UncachedGetSchemas(); });
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::GetCatalogs() {
  return CachedQuery("get-catalogs", [&] { return UncachedGetCatalogs(); });
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::GetTableTypes() {
  return CachedQuery("get-table-types", [&] { return UncachedGetTableTypes(); });
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::GetColumns(const std::string& catalog,
                                                         const std::string& schemaPattern,
                                                         const std::string& tableNamePattern,
                                                         const std::string& columnNamePattern) {
  // Patterns are keyed as they were given. EMP and EMP% are two entries, even where they match the
  // same tables.
  return CachedQuery(
      MakeKey("get-columns", {catalog, schemaPattern, tableNamePattern, columnNamePattern}), [&] {
        return UncachedGetColumns(catalog, schemaPattern, tableNamePattern, columnNamePattern);
      });
}

KPtr<IKResultSet>
TKAbstractDatabaseMetadata::GetColumnPrivileges(const std::string& catalog,
                                                const std::string& schema, const std::string& table,
                                                const std::string& columnNamePattern) {
  return CachedQuery(
      MakeKey("get-column-privileges", {catalog, schema, table, columnNamePattern}),
      [&] { return UncachedGetColumnPrivileges(catalog, schema, table, columnNamePattern); });
}

KPtr<IKResultSet>
TKAbstractDatabaseMetadata::GetTablePrivileges(const std::string& catalog,
                                               const std::string& schemaPattern,
                                               const std::string& tableNamePattern) {
  return CachedQuery(
      MakeKey("get-table-privileges", {catalog, schemaPattern, tableNamePattern}),
      [&] { return UncachedGetTablePrivileges(catalog, schemaPattern, tableNamePattern); });
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::GetBestRowIdentifier(const std::string& catalog,
                                                                   const std::string& schema,
                                                                   const std::string& table,
                                                                   int32_t scope, bool nullable) {
  // Numbers and flags become text to fit into the key: table emp, scope 2 and nullable true, with
  // no catalog or schema, give get-best-row-identifier:::emp:2:-1. The build runs other cached
  // queries, so one miss here can add up to four entries to the cache.
  return CachedQuery(
      MakeKey("get-best-row-identifier",
              {catalog, schema, table, std::to_string(scope), BoolKeyPart(nullable)}),
      [&] { return UncachedGetBestRowIdentifier(catalog, schema, table, scope, nullable); });
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::GetVersionColumns(const std::string& catalog,
                                                                const std::string& schema,
                                                                const std::string& table) {
  return CachedQuery(MakeKey("get-version-columns", {catalog, schema, table}),
                     [&] { return UncachedGetVersionColumns(catalog, schema, table); });
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::GetPrimaryKeys(const std::string& catalog,
                                                             const std::string& schema,
                                                             const std::string& table) {
  return CachedQuery(MakeKey("get-primary-keys", {catalog, schema, table}),
                     [&] { return UncachedGetPrimaryKeys(catalog, schema, table); });
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::GetImportedKeys(const std::string& catalog,
                                                              const std::string& schema,
                                                              const std::string& table) {
  return CachedQuery(MakeKey("get-imported-keys", {catalog, schema, table}),
                     [&] { return UncachedGetImportedKeys(catalog, schema, table); });
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::GetExportedKeys(const std::string& catalog,
                                                              const std::string& schema,
                                                              const std::string& table) {
  // Takes the same arguments as GetImportedKeys; only the kind at the front keeps the two entries
  // apart.
  return CachedQuery(MakeKey("get-exported-keys", {catalog, schema, table}),
                     [&] { return UncachedGetExportedKeys(catalog, schema, table); });
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::GetCrossReference(const std::string& primaryCatalog,
                                                                const std::string& primarySchema,
                                                                const std::string& primaryTable,
                                                                const std::string& foreignCatalog,
                                                                const std::string& foreignSchema,
                                                                const std::string& foreignTable) {
  // The primary side comes before the foreign side in the key, so asking with the two tables
  // swapped is a different entry.
  return CachedQuery(MakeKey("get-cross-reference", {primaryCatalog, primarySchema, primaryTable,
                                                     foreignCatalog, foreignSchema, foreignTable}),
                     [&] {
                       return UncachedGetCrossReference(primaryCatalog, primarySchema, primaryTable,
                                                        foreignCatalog, foreignSchema,
                                                        foreignTable);
                     });
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::GetTypeInfo() {
  return CachedQuery("get-type-info", [&] { return UncachedGetTypeInfo(); });
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::GetIndexInfo(const std::string& catalog,
                                                           const std::string& schema,
                                                           const std::string& table, bool unique,
                                                           bool approximate) {
  // The best row search asks with unique true and approximate false, which ends the key in :-1:0.
  // It shares that entry with any other caller who asks the same.
  return CachedQuery(
      MakeKey("get-index-info",
              {catalog, schema, table, BoolKeyPart(unique), BoolKeyPart(approximate)}),
      [&] { return UncachedGetIndexInfo(catalog, schema, table, unique, approximate); });
}

KPtr<IKResultSet>
TKAbstractDatabaseMetadata::GetGenerators(const std::string& catalog,
                                          const std::string& schemaPattern,
                                          const std::string& sequenceNamePattern) {
  // The kind says sequences although the method says generators. Code that clears this entry by
  // its key has to use get-sequences.
  return CachedQuery(MakeKey("get-sequences", {catalog, schemaPattern, sequenceNamePattern}), [&] {
    return UncachedGetGenerators(catalog, schemaPattern, sequenceNamePattern);
  });
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::GetUDTs(const std::string& catalog,
                                                      const std::string& schemaPattern,
                                                      const std::string& typeNamePattern,
                                                      const std::vector<int32_t>& types) {
  std::string key = MakeKey("get-udts", {catalog, schemaPattern, typeNamePattern});
  // Digits and a minus sign need no escaping, so the numbers go in as they are. Exactly three
  // parts come before them, which keeps them apart from the names: type name T with types 1 and 2
  // gives get-udts:::T:1:2.
  for (int32_t type : types)
    key += ':' + std::to_string(type);
  return CachedQuery(
      key, [&] { return UncachedGetUDTs(catalog, schemaPattern, typeNamePattern, types); });
}

// ---- Uncached answers ----

KPtr<IKResultSet> TKAbstractDatabaseMetadata::UncachedGetProcedures(const std::string&,
                                                                    const std::string&,
                                                                    const std::string&) {
  // This and the other one-line answers below give a result with columns but no rows. A caller can
  // loop over it or read its column information without a special case.
  return NewMetadataResult(ProceduresColumnDefs());
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::UncachedGetProcedureColumns(const std::string&,
                                                                          const std::string&,
                                                                          const std::string&,
                                                                          const std::string&) {
  return NewMetadataResult(ProcedureColumnsColumnDefs());
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::UncachedGetTables(const std::string&,
                                                                const std::string&,
                                                                const std::string&,
                                                                const std::vector<std::string>&) {
  return NewMetadataResult(TablesColumnDefs());
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::UncachedGetSchemas() {
  return NewMetadataResult(SchemasColumnDefs());
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::UncachedGetCatalogs() {
  return NewMetadataResult(CatalogsColumnDefs());
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::UncachedGetTableTypes() {
  return NewMetadataResult(TableTypesColumnDefs());
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::UncachedGetColumns(const std::string&,
                                                                 const std::string&,
                                                                 const std::string&,
                                                                 const std::string&) {
  return NewMetadataResult(ColumnsColumnDefs());
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::UncachedGetColumnPrivileges(const std::string&,
                                                                          const std::string&,
                                                                          const std::string&,
                                                                          const std::string&) {
  return NewMetadataResult(ColumnPrivilegesColumnDefs());
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::UncachedGetTablePrivileges(const std::string&,
                                                                         const std::string&,
                                                                         const std::string&) {
  return NewMetadataResult(TablePrivilegesColumnDefs());
}

KPtr<IKResultSet>
TKAbstractDatabaseMetadata::UncachedGetBestRowIdentifier(const std::string& catalog,
                                                         const std::string& schema,
                                                         const std::string& table, int32_t, bool) {
  // The columns are chosen in three steps: the primary key, else the first index the index query
  // lists, else the columns that are not binary or stream types. Only names are gathered here; the
  // column query further down supplies types and sizes. The scope and nullable arguments play no
  // part.
  std::vector<std::string> keyColumns;
  {
    // This goes through the cache, but what comes back is not the stored object, so reading and
    // closing it leaves the cached entry as it was.
    KPtr<IKResultSet> keys = GetPrimaryKeys(catalog, schema, table);
    while (keys->Next())
      keyColumns.push_back(keys->GetString(kPrimaryKeyColumnName));
    keys->Close();
  }
  if (keyColumns.empty()) {
    // The first flag asks for unique indexes only, as an index with repeated values could not
    // identify a row.
    KPtr<IKResultSet> indexes = GetIndexInfo(catalog, schema, table, true, false);
    // The first Next reaches the row whose index name is used, and the do loop handles that row
    // before it moves on. Rows of other indexes are skipped without ending the loop, so the rows
    // need not be grouped: UX1 with A, UX2 with C, UX1 with B gives A and B.
    if (indexes->Next()) {
      const std::string indexName = indexes->GetString(kIndexInfoIndexName);
      do {
        if (indexes->GetString(kIndexInfoIndexName) == indexName)
          keyColumns.push_back(indexes->GetString(kIndexInfoColumnName));
      } while (indexes->Next());
    }
    indexes->Close();
  }

  // The comparison ignores ASCII case, so a key column reported as ID also finds the column Id.
  auto isKeyColumn = [&](const std::string& name) {
    for (const std::string& key : keyColumns)
      if (SameText(key, name)) return true;
    return false;
  };
  // DATA_TYPE holds the number of a TKSQLType value, which is why a short can be compared with
  // these constants. The two text stream types count as binary here too.
  auto isBinary = [](int32_t type) {
    return type == stBytes || type == stAsciiStream || type == stUnicodeStream ||
           type == stBinaryStream;
  };

  // Rows are added in the order in which GetColumns lists the columns, not in the order of the
  // key.
  KPtr<IKVirtualResultSet> result = NewMetadataResult(BestRowIdentifierColumnDefs());
  // GetColumns takes patterns, while schema and table are exact names here. Without the escapes, a
  // table named A_B could also bring in the columns of AXB. The catalog is not a pattern and goes
  // in unchanged.
  KPtr<IKResultSet> columns =
      GetColumns(catalog, EscapeWildcards(schema), EscapeWildcards(table), "");
  while (columns->Next()) {
    // With key columns known, exactly those are kept, binary ones included. The type test applies
    // only when neither a primary key nor an index was found.
    const bool keep = keyColumns.empty() ? !isBinary(columns->GetShort(kColumnsDataType))
                                         : isKeyColumn(columns->GetString(kColumnsColumnName));
    if (!keep) continue;
    // The updates below go into a new row, which joins the result only with InsertRow. A column
    // left out here would not get its value from the source.
    result->MoveToInsertRow();
    result->UpdateShort(kBestRowScope, kBestRowSession);
    CopyValue(*columns, kColumnsColumnName, *result, kBestRowColumnName, stString);
    CopyValue(*columns, kColumnsDataType, *result, kBestRowDataType, stShort);
    CopyValue(*columns, kColumnsTypeName, *result, kBestRowTypeName, stString);
    CopyValue(*columns, kColumnsColumnSize, *result, kBestRowColumnSize, stInteger);
    CopyValue(*columns, kColumnsBufferLength, *result, kBestRowBufferLength, stInteger);
    // The source column is declared as an integer and the target as a short. Naming stShort makes
    // both the read and the write use the narrower type.
    CopyValue(*columns, kColumnsDecimalDigits, *result, kBestRowDecimalDigits, stShort);
    result->UpdateShort(kBestRowPseudoColumn, kBestRowNotPseudo);
    result->InsertRow();
  }
  columns->Close();
  // Filling has moved the cursor. After the rewind, the caller's first Next lands on the first
  // row.
  result->BeforeFirst();
  return result;
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::UncachedGetVersionColumns(const std::string&,
                                                                        const std::string&,
                                                                        const std::string&) {
  // Version columns share the best row layout, so a change to that definition changes this answer
  // as well.
  return NewMetadataResult(BestRowIdentifierColumnDefs());
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::UncachedGetPrimaryKeys(const std::string&,
                                                                     const std::string&,
                                                                     const std::string&) {
  return NewMetadataResult(PrimaryKeysColumnDefs());
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::UncachedGetImportedKeys(const std::string&,
                                                                      const std::string&,
                                                                      const std::string&) {
  return NewMetadataResult(ForeignKeysColumnDefs());
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::UncachedGetExportedKeys(const std::string&,
                                                                      const std::string&,
                                                                      const std::string&) {
  return NewMetadataResult(ForeignKeysColumnDefs());
}

KPtr<IKResultSet>
TKAbstractDatabaseMetadata::UncachedGetCrossReference(const std::string&, const std::string&,
                                                      const std::string&, const std::string&,
                                                      const std::string&, const std::string&) {
  return NewMetadataResult(ForeignKeysColumnDefs());
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::UncachedGetTypeInfo() {
  return NewMetadataResult(TypeInfoColumnDefs());
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::UncachedGetIndexInfo(const std::string&,
                                                                   const std::string&,
                                                                   const std::string&, bool, bool) {
  return NewMetadataResult(IndexInfoColumnDefs());
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::UncachedGetGenerators(const std::string&,
                                                                    const std::string&,
                                                                    const std::string&) {
  return NewMetadataResult(GeneratorsColumnDefs());
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::UncachedGetUDTs(const std::string&,
                                                              const std::string&,
                                                              const std::string&,
                                                              const std::vector<int32_t>&) {
  return NewMetadataResult(UDTsColumnDefs());
}

// ---- Connection, convertor and cache ----

KPtr<IKConnection> TKAbstractDatabaseMetadata::GetConnection() {
  return KPtr<IKConnection>(connection_);
}

KPtr<IKIdentifierConvertor> TKAbstractDatabaseMetadata::GetNameConvertor() {
  // Each call makes a new convertor, which reads the keyword list for itself when it first needs
  // it. Code that handles many names does better to keep one convertor than to ask for one per
  // name.
  return MakeK<TKDefaultIdentifierConvertor>(KPtr<IKDatabaseMetadata>(this));
}

// Entries do not age. After a table is created, altered or dropped, earlier answers keep being
// returned until they are cleared here or one by one by key.
void TKAbstractDatabaseMetadata::ClearMetadataCache() {
  resultCache_->Clear();
}

// The key must equal the stored one character for character, escapes included: a table named a:b
// appears in it as a\:b.
void TKAbstractDatabaseMetadata::ClearMetadataCacheEntry(const std::string& key) {
  resultCache_->Remove(MakeK<TKAnyValue>(key));
}

// Stores a copy, so the caller can go on reading or close its own result. The result passed in
// must not be null and must be scrollable, because CloneResult rewinds it; its cursor position is
// lost.
void TKAbstractDatabaseMetadata::StoreInCache(const std::string& key,
                                              const KPtr<IKResultSet>& resultSet) {
  resultCache_->Put(MakeK<TKAnyValue>(key), CloneResult(*resultSet));
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::TakeFromCache(const std::string& key) {
  // The cache holds general objects, so the entry is asked for its result set interface. An empty
  // pointer from here is what CachedQuery takes as a miss.
  const auto cached = QueryInterface<IKResultSet>(resultCache_->Get(MakeK<TKAnyValue>(key)));
  if (!cached) return {};
  // A result set has a single cursor. If callers shared the stored object, one of them moving
  // through the rows would move the position of the others.
  return CloneResult(*cached);
}

KPtr<IKResultSet>
TKAbstractDatabaseMetadata::CachedQuery(const std::string& key,
                                        const std::function<KPtr<IKResultSet>()>& build) {
  // The test is on the pointer, not on the rows. An answer without rows counts as a hit, so a
  // table without keys is not asked about again.
  if (KPtr<IKResultSet> cached = TakeFromCache(key)) return cached;
  // A failing build raises before anything is stored.
  KPtr<IKResultSet> answer = build();
  // Copying reads the answer to its end and rewinds it, so the caller receives it positioned
  // before the first row, just like a copy from the cache.
  StoreInCache(key, answer);
  return answer;
}

// ---- In-memory results ----

KPtr<IKVirtualResultSet>
TKAbstractDatabaseMetadata::NewMetadataResult(const TKMetadataColumnDefs& columnDefs) {
  // Definitions are taken over one for one, so the first entry becomes column 1 and so on. The
  // result stays updatable, which lets the caller add rows to it.
  TKColumnInfoList columns;
  columns.reserve(columnDefs.size());
  for (const TKMetadataColumnDef& def : columnDefs)
    columns.push_back(ColumnInfoOf(def.ColName, def.ColType, def.ColLength));
  return NewVirtualResult(columns);
}

KPtr<IKResultSet>
TKAbstractDatabaseMetadata::CopyIntoMemoryResult(IKResultSet& source,
                                                 const KPtr<IKVirtualResultSet>& dest) {
  // These settings are needed for the inserts and the rewind below, however dest was made. Its
  // columns must match those of the source in number and type, since values are copied from
  // position to position.
  dest->SetType(ckScrollable);
  dest->SetConcurrency(caUpdatable);
  const KPtr<IKResultSetMetadata> metadata = source.GetMetadata();
  const int32_t columnCount = metadata->GetColumnCount();
  // Types are read once, before the rows. The vector counts from 0 and columns count from 1, hence
  // the column - 1 in the loop.
  std::vector<TKSQLType> types;
  for (int32_t column = 1; column <= columnCount; ++column)
    types.push_back(metadata->GetColumnType(column));
  // Copying starts after the source's current position, so rows already passed are left out. A
  // caller who wants all of them has to rewind first, as CloneResult does.
  while (source.Next()) {
    dest->MoveToInsertRow();
    for (int32_t column = 1; column <= columnCount; ++column)
      CopyValue(source, column, *dest, column, types[static_cast<std::size_t>(column - 1)]);
    dest->InsertRow();
  }
  dest->BeforeFirst();
  // Comes after the last insert, because inserting needs an updatable result. Results that come
  // out of the cache are read-only for this reason.
  dest->SetConcurrency(caReadOnly);
  return dest;
}

KPtr<IKResultSet> TKAbstractDatabaseMetadata::CloneResult(IKResultSet& resultSet) {
  // The columns are rebuilt from label, type and precision alone; other properties of the source
  // columns do not reach the copy.
  const KPtr<IKResultSetMetadata> metadata = resultSet.GetMetadata();
  TKColumnInfoList columns;
  for (int32_t column = 1; column <= metadata->GetColumnCount(); ++column)
    columns.push_back(ColumnInfoOf(metadata->GetColumnLabel(column),
                                   metadata->GetColumnType(column),
                                   metadata->GetPrecision(column)));
  // Without this rewind, a result that was partly read would lose its first rows in the copy. The
  // second rewind leaves the source ready to be read from the start, which CachedQuery relies on.
  resultSet.BeforeFirst();
  KPtr<IKResultSet> copy = CopyIntoMemoryResult(resultSet, NewVirtualResult(columns));
  resultSet.BeforeFirst();
  return copy;
}

// ---- Wildcards ----

std::string TKAbstractDatabaseMetadata::EscapeWildcards(const std::string& pattern) {
  // Turns an exact name into a pattern that matches only itself. With % as the escape and _ and %
  // as wildcards, A_B% becomes A%_B%%. Without an escape or wildcards the text comes back
  // unchanged.
  const std::string escape = GetSearchStringEscape();
  if (wildcards_.empty() || escape.empty()) return pattern;
  // One pass, so an escape that is itself a wildcard is not escaped twice.
  std::string result;
  // Enough room when each character needs a one-character escape; with a longer escape the string
  // simply grows.
  result.reserve(pattern.size() * 2);
  for (std::size_t i = 0; i < pattern.size();) {
    // The escape is tested before the wildcards and is doubled and passed over as a whole, so the
    // characters of a longer escape are not examined one by one. Near the end, compare uses only
    // what is left of the pattern, and a cut-off escape does not match.
    if (pattern.compare(i, escape.size(), escape) == 0) {
      result += escape;
      result += escape;
      i += escape.size();
      continue;
    }
    // Adds the escape only; the character itself follows after the loop. The break keeps the
    // escape single even if the list holds the same wildcard twice.
    for (char wildcard : wildcards_)
      if (pattern[i] == wildcard) {
        result += escape;
        break;
      }
    result += pattern[i++];
  }
  return result;
}

// Returns a sorted copy without duplicates, so changes to it do not reach the list used for
// escaping.
std::set<char> TKAbstractDatabaseMetadata::WildcardSet() const {
  return {wildcards_.begin(), wildcards_.end()};
}

// ---- TKDefaultIdentifierConvertor ----

namespace {

// The commas at both ends put each word between two commas, which the loop in NeedsQuoting depends
// on. Words must be in lower case, because this part is not converted and the lookup uses the
// lower-case name; one with capitals would not be found.
const char* const kBaseKeywords = ",insert,update,delete,select,drop,create,from,set,values,where,"
                                  "order,group,by,having,into,as,table,index,primary,key,on,is,"
                                  "null,char,varchar,integer,number,";

// The closing quote character, doubled inside a quoted name.
char ClosingQuote(const std::string& quote) {
  // The quote string must not be empty; both callers check that first. For [] the answer is ], and
  // for a single character it is that character.
  return quote.size() >= 2 ? quote[1] : quote[0];
}

} // namespace

// Keywords are not read here but in the first NeedsQuoting call that gets as far as looking for
// them.
TKDefaultIdentifierConvertor::TKDefaultIdentifierConvertor(KPtr<IKDatabaseMetadata> metadata)
    : metadata_(std::move(metadata)) {}

// Checks the characters and their case first and the keywords last. A name that already fails the
// first check returns before the keyword list is needed.
bool TKDefaultIdentifierConvertor::NeedsQuoting(const std::string& value) const {
  if (!value.empty()) {
    bool allLower = true;
    bool allUpper = true;
    // A leading digit is enough: 2nd needs quotes and n2 does not. In the loop, a blank, a quote
    // character or a byte of an accented letter sets it as well.
    bool special = IsDigit(value[0]);
    for (char c : value) {
      // Digits and underscores fit either case, so emp_1 counts as all lower and EMP_1 as all
      // upper. A name without letters, such as _1, counts as both and is judged by the lower-case
      // rule, which is tested first.
      const bool plain = IsDigit(c) || c == '_';
      allLower = allLower && (plain || IsLower(c));
      allUpper = allUpper && (plain || IsUpper(c));
      special = special || !(plain || IsLower(c) || IsUpper(c));
    }
    bool result;
    // A plain name needs quotes when the metadata says its kind of spelling is not kept. If only
    // upper case is stored, EMP can stay bare, while emp and Emp have to be quoted.
    if (special)
      result = true;
    else if (allLower)
      result = !metadata_->StoresLowerCaseIdentifiers();
    else if (allUpper)
      result = !metadata_->StoresUpperCaseIdentifiers();
    else
      result = !metadata_->StoresMixedCaseIdentifiers();
    if (result) return true;
  }
  // The list is read once for this convertor and then kept, so a later change in what
  // GetSQLKeywords returns is not seen.
  if (!keywordsRead_) {
    // Every field between two commas of the list, empty ones included.
    const std::string list = kBaseKeywords + LowerCase(metadata_->GetSQLKeywords()) + ',';
    // Starting at 1 steps over the leading comma. In ,insert,update, the next comma is at 7, which
    // gives insert, and start moves on to 8. The loop ends when no comma follows.
    for (std::size_t start = 1, comma; (comma = list.find(',', start)) != std::string::npos;
         start = comma + 1) {
      // Blanks around a name do not belong to it.
      std::string name = list.substr(start, comma - start);
      // For a field of blanks only, this empties the name. The search in the next line then
      // returns npos, npos + 1 wraps round to 0, and erasing from 0 in an empty string changes
      // nothing.
      name.erase(0, name.find_first_not_of(' '));
      name.erase(name.find_last_not_of(' ') + 1);
      // An empty field puts the empty name into the set, and an empty value then counts as needing
      // quotes.
      keywords_.insert(std::move(name));
    }
    // Set after the loop, so a read broken off by an exception is repeated on the next call.
    keywordsRead_ = true;
  }
  // Looked up in lower case, so order, Order and ORDER are all found.
  return keywords_.count(LowerCase(value)) != 0;
}

bool TKDefaultIdentifierConvertor::IsQuoted(const std::string& value) const {
  const std::string quote = metadata_->GetIdentifierQuoteString();
  // Only the first character is tested, so a name whose closing quote is missing still counts as
  // quoted. Without a quote string, no name does.
  return !quote.empty() && !value.empty() && value[0] == quote[0];
}

std::string TKDefaultIdentifierConvertor::Quote(const std::string& value) const {
  const std::string quote = metadata_->GetIdentifierQuoteString();
  // Expects a bare name. One that already has quotes contains a special character, so it would be
  // quoted a second time.
  if (quote.empty() || !NeedsQuoting(value)) return value;
  const char closing = ClosingQuote(quote);
  std::string result(1, quote[0]);
  for (char c : value) {
    // Doubling keeps the character from ending the name early: a"b becomes "a""b", and with [] as
    // quotes a]b becomes [a]]b]. An opening bracket inside the name needs no doubling.
    if (c == closing) result += closing;
    result += c;
  }
  result += closing;
  return result;
}

std::string TKDefaultIdentifierConvertor::Unquote(const std::string& value) const {
  // Removes the quotes and then applies the case rules for quoted names, which are separate from
  // those for bare names at the end.
  if (IsQuoted(value)) {
    const char closing = ClosingQuote(metadata_->GetIdentifierQuoteString());
    std::size_t end = value.size();
    // The length test keeps a lone quote character from being taken as its own closing quote; it
    // yields an empty name. If the closing quote is missing, the text is kept to its end.
    if (end >= 2 && value[end - 1] == closing) --end;
    std::string name;
    for (std::size_t i = 1; i < end; ++i) {
      name += value[i];
      // Keeps one character of a doubled pair and skips the other, undoing what Quote did. In
      // "a""b" end is 5: a is copied, the quote at 2 is copied and the one at 3 skipped, then b
      // follows, giving a"b.
      if (value[i] == closing && i + 1 < end && value[i + 1] == closing) ++i;
    }
    // The order matters when several answers are yes: mixed case wins and keeps the name as
    // written, then lower case comes before upper case.
    if (metadata_->StoresMixedCaseQuotedIdentifiers()) return name;
    if (metadata_->StoresLowerCaseQuotedIdentifiers()) return LowerCase(name);
    if (metadata_->StoresUpperCaseQuotedIdentifiers()) return UpperCase(name);
    return name;
  }
  // A bare name takes the case in which the metadata says it is stored. If only the upper-case
  // answer is yes, emp becomes EMP; if mixed case is kept as well, it stays emp.
  if (metadata_->StoresMixedCaseIdentifiers()) return value;
  if (metadata_->StoresLowerCaseIdentifiers()) return LowerCase(value);
  if (metadata_->StoresUpperCaseIdentifiers()) return UpperCase(value);
  return value;
}

} // namespace kelvo
