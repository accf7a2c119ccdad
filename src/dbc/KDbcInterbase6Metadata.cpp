#include "kelvo/dbc/KDbcInterbase6Metadata.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcInterbase6Utils.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/ScopeExit.h"

namespace kelvo {

namespace {

// The limit is inclusive: 62 characters pass, 63 throw. NameCondition measures the pattern as
// given, so its escapes count too.
constexpr std::size_t kMaxPatternLength = 62;
constexpr std::size_t kMaxRemarksLength = 255;
constexpr char kEscape = '\\';

// Result column positions.
namespace cols {
constexpr int32_t kTableCat = 1, kTableSchem = 2, kTableName = 3, kColumnName = 4, kDataType = 5,
                  kTypeName = 6, kColumnSize = 7, kBufferLength = 8, kDecimalDigits = 9,
                  kNumPrecRadix = 10, kNullable = 11, kRemarks = 12, kColumnDef = 13,
                  kSqlDataType = 14, kSqlDatetimeSub = 15, kCharOctetLength = 16,
                  kOrdinalPosition = 17, kIsNullable = 18, kAutoIncrement = 19, kCaseSensitive = 20,
                  kSearchable = 21, kWritable = 22, kDefinitelyWritable = 23, kReadOnly = 24,
                  kDeclaredType = 25, kDomainName = 26, kComputedSource = 27;
} // namespace cols

// ---- Text helpers ----

bool IsBlank(char c) {
  // Control characters and NUL count as blank as well. Without the cast, bytes from 0x80 up would
  // be negative where char is signed, and letters outside ASCII would be trimmed away.
  return static_cast<unsigned char>(c) <= ' ';
}

// Works on a view and copies just once, at the end; text made of blanks alone comes back empty.
std::string Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return std::string(text);
}

std::string UpperCase(std::string text) {
  // Changes ASCII letters only and does not depend on the locale, so the bytes of multi-byte
  // characters pass through untouched.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool IsWildcard(char c) {
  return c == '_' || c == '%';
}

// text as an SQL string literal: in single quotes, each one inside doubled.
std::string Literal(const std::string& text) {
  std::string result = "'";
  for (char c : text) {
    // A'B becomes 'A''B'. Names reach the SQL text through this doubling, so a quote inside a name
    // cannot end the literal early.
    if (c == '\'') result += '\'';
    result += c;
  }
  return result + '\'';
}

// The name an escaped pattern stands for, or false when some wildcard in it
// is not escaped. A backslash makes the next character plain.
bool UnescapeExactName(const std::string& pattern, std::string& name) {
  // On a false return, name holds just the part before the wildcard and must not be used. MY\_TAB
  // gives MY_TAB and true, while MY_TAB stops at the underscore with false.
  name.clear();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // An escape at the very end has nothing to escape; it fails this test and is kept as a plain
    // backslash by the last branch.
    if (c == kEscape && i + 1 < pattern.size()) {
      name += pattern[++i];
    } else if (IsWildcard(c)) {
      return false;
    } else {
      name += c;
    }
  }
  return true;
}

// pattern for a LIKE with the backslash as its escape: an escape stays only
// before a wildcard or another escape (elsewhere it disappears, as in exact
// names), and a trailing one is made plain.
std::string LikeEscapedPattern(const std::string& pattern) {
  std::string result;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != kEscape) {
      result += c;
    } else if (i + 1 == pattern.size()) {
      // Two backslashes, an escaped escape. A single one would turn the "%" that NameCondition
      // appends into a literal percent sign.
      result += "\\\\";
    } else if (IsWildcard(pattern[i + 1]) || pattern[i + 1] == kEscape) {
      // Both characters are consumed together, so the second backslash of a pair is not taken for
      // the start of a new escape. A\_B stays A\_B. In A\B neither test holds, the backslash is
      // dropped and the next round adds B.
      result += c;
      result += pattern[++i];
    }
  }
  return result;
}

// conditions joined with " AND ", empty ones left out.
std::string JoinConditions(std::initializer_list<std::string> conditions) {
  // Skipping empty entries lets a caller pass the result of NameCondition straight in, whether or
  // not it restricts anything.
  std::string result;
  for (const std::string& condition : conditions) {
    if (condition.empty()) continue;
    if (!result.empty()) result += " AND ";
    result += condition;
  }
  return result;
}

// For queries that have no WHERE yet. With nothing to filter it adds nothing, and the query covers
// all rows.
std::string WherePart(std::initializer_list<std::string> conditions) {
  const std::string joined = JoinConditions(conditions);
  return joined.empty() ? std::string() : " WHERE " + joined;
}

// The counterpart of WherePart for queries whose text already ends inside a WHERE clause.
std::string AndPart(std::initializer_list<std::string> conditions) {
  const std::string joined = JoinConditions(conditions);
  return joined.empty() ? std::string() : " AND " + joined;
}

// The default clause's value: "DEFAULT 0" gives "0", "DEFAULT 'x'" gives 'x'.
std::string DefaultValueText(const std::string& source) {
  std::string text = Trim(source);
  // The keyword is recognised in any case, but the value is cut from the unchanged text, so the
  // case of 'x' survives; 7 is the length of "DEFAULT". Trim builds a new string before the
  // assignment, so the view into text is still valid when it is read. Text without the keyword is
  // just trimmed.
  if (UpperCase(text).starts_with("DEFAULT")) text = Trim(std::string_view(text).substr(7));
  return text;
}

// ---- Reading rows and writing answers ----

// text, or NULL when it is empty.
void PutTextOrNull(IKResultSet& dest, int32_t column, const std::string& text) {
  if (text.empty())
    dest.UpdateNull(column);
  else
    dest.UpdateString(column, text);
}

// Writes text, or NULL when the source value was NULL.
void PutText(IKResultSet& dest, int32_t column, IKResultSet& row, const char* name) {
  // WasNull refers to the value read last, so the read has to come before the test, with no other
  // read in between.
  const std::string value = row.GetStringByName(name);
  if (row.WasNull())
    dest.UpdateNull(column);
  else
    dest.UpdateString(column, value);
}

void PutRemarks(IKResultSet& dest, int32_t column, IKResultSet& row, const char* name) {
  // Same order of read and test as in PutText; the text is then cut to 255 chars, and shorter text
  // is left whole by substr.
  const std::string value = row.GetStringByName(name);
  if (row.WasNull())
    dest.UpdateNull(column);
  else
    dest.UpdateString(column, value.substr(0, kMaxRemarksLength));
}

void PutNulls(IKResultSet& dest, std::initializer_list<int32_t> columns) {
  for (int32_t column : columns)
    dest.UpdateNull(column);
}

int16_t ScaleDigits(int32_t scale) {
  // System tables store decimals as a negative scale: -2 means two digits and gives 2. Zero or a
  // positive scale gives 0.
  return static_cast<int16_t>(scale < 0 ? -scale : 0);
}

bool IsTextType(TKSQLType type) {
  // Text streams are not included: a text blob gets no octet length in UncachedGetColumns and no
  // quotes in UncachedGetTypeInfo.
  return type == stString || type == stUnicodeString;
}

// The name of a referential action as its JDBC rule number.
int16_t ReferentialRule(const std::string& rule) {
  static const std::pair<const char*, int16_t> rules[] = {
      {"CASCADE", 0}, {"RESTRICT", 1}, {"SET NULL", 2}, {"NO ACTION", 3}, {"SET DEFAULT", 4}};
  // The comparison is exact, including case. Text found in no entry falls through to 3, the number
  // of NO ACTION.
  for (const auto& [name, number] : rules)
    if (rule == name) return number;
  return 3;
}

std::string PrivilegeName(const std::string& letter) {
  static const std::pair<const char*, const char*> names[] = {
      {"S", "SELECT"}, {"I", "INSERT"}, {"U", "UPDATE"}, {"D", "DELETE"}, {"R", "REFERENCE"}};
  // A code that is not in the list yields an empty name; PutPrivilege still writes the row with
  // it.
  for (const auto& [code, name] : names)
    if (letter == code) return name;
  return {};
}

// The precision GetTypeInfo reports for a system-table type code.
int32_t TypePrecision(int32_t fieldType) {
  // Uses the same codes as ConvertFieldTypeCode. Dates, times, booleans, blobs and codes not
  // listed have no precision here and give 0.
  switch (fieldType) {
  case 7:
    return 5;
  case 8:
    return 10;
  case 9:
  case 16:
  case 45:
    return 19;
  case 10:
    return 7;
  case 11:
  case 27:
    return 15;
  case 14:
  case 15:
  case 37:
  case 38:
  case 40:
  case 41:
    return 32767;
  default:
    return 0;
  }
}

bool IsIntegerCode(int32_t fieldType) {
  // The codes whose sub-type can turn them into a decimal in ConvertFieldTypeCode;
  // UncachedGetTypeInfo gives them a maximum scale of 18.
  return fieldType == 7 || fieldType == 8 || fieldType == 16;
}

// Each relation column (a) is joined to the domain that defines its type (b). The type name comes
// by LEFT JOIN, so a column whose type code has no entry in RDB$TYPES is still listed. Both tables
// have a RDB$DEFAULT_SOURCE, hence the alias for the domain's one, as rows are read by name. The
// text ends without a WHERE, which UncachedGetColumns adds.
const char* const kFirebirdColumnsQuery =
    " SELECT a.RDB$RELATION_NAME, a.RDB$FIELD_NAME, a.RDB$FIELD_POSITION, a.RDB$NULL_FLAG, "
    "a.RDB$DEFAULT_VALUE, b. RDB$FIELD_LENGTH, b.RDB$FIELD_SCALE, c.RDB$TYPE_NAME, "
    "b.RDB$FIELD_TYPE, b.RDB$FIELD_SUB_TYPE, b.RDB$DESCRIPTION, b.RDB$CHARACTER_LENGTH, "
    "b.RDB$FIELD_PRECISION, a.RDB$DEFAULT_SOURCE, b.RDB$DEFAULT_SOURCE as "
    "RDB$DEFAULT_SOURCE_DOMAIN FROM RDB$RELATION_FIELDS a JOIN RDB$FIELDS b ON "
    "(b.RDB$FIELD_NAME = a.RDB$FIELD_SOURCE) LEFT JOIN RDB$TYPES c ON (b.RDB$FIELD_TYPE = "
    "c.RDB$TYPE and c.RDB$FIELD_NAME = 'RDB$FIELD_TYPE')";

// Differs from the Firebird query in leaving out RDB$DEFAULT_VALUE and in giving the scale under
// the name RDB$FIELD_PRECISION. The names that UncachedGetColumns reads exist in both, so one row
// reader serves the two; a name it newly reads has to be added to both.
const char* const kInterbase5ColumnsQuery =
    "SELECT a.RDB$RELATION_NAME, a.RDB$FIELD_NAME, a.RDB$FIELD_POSITION, a.RDB$NULL_FLAG, b. "
    "RDB$FIELD_LENGTH, b.RDB$FIELD_SCALE, c.RDB$TYPE_NAME, b.RDB$FIELD_TYPE, "
    "b.RDB$FIELD_SUB_TYPE, b.RDB$DESCRIPTION, b.RDB$CHARACTER_LENGTH, b.RDB$FIELD_SCALE as "
    "RDB$FIELD_PRECISION, a.RDB$DEFAULT_SOURCE, b.RDB$DEFAULT_SOURCE as "
    "RDB$DEFAULT_SOURCE_DOMAIN FROM RDB$RELATION_FIELDS a JOIN RDB$FIELDS b ON "
    "(b.RDB$FIELD_NAME = a.RDB$FIELD_SOURCE) LEFT JOIN RDB$TYPES c ON b.RDB$FIELD_TYPE = "
    "c.RDB$TYPE and c.RDB$FIELD_NAME = 'RDB$FIELD_TYPE'";

// Its columns already have the shape of the primary key result, including the two NULL ones, so
// rows are copied without code for single columns. Segment positions start at 0 and KEY_SEQ at 1,
// hence the +1. It ends inside a WHERE clause, so conditions must follow through AndPart.
const char* const kPrimaryKeysQuery =
    " SELECT null as TABLE_CAT, null as TABLE_SCHEM, a.RDB$RELATION_NAME as TABLE_NAME, "
    "b.RDB$FIELD_NAME as COLUMN_NAME, b.RDB$FIELD_POSITION+1 as KEY_SEQ, a.RDB$INDEX_NAME as "
    "PK_NAME FROM RDB$RELATION_CONSTRAINTS a JOIN RDB$INDEX_SEGMENTS b ON (a.RDB$INDEX_NAME = "
    "b.RDB$INDEX_NAME) WHERE  RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'";

// Every reserved word of Firebird 3: a bare name equal to one of them is a
// syntax error, so generated SQL quotes it.
const char* const kFirebird3ReservedWords =
    "ADD,ADMIN,ALL,ALTER,AND,ANY,AS,AT,AVG,BEGIN,BETWEEN,BIGINT,BIT_LENGTH,BLOB,BOOLEAN,BOTH,BY,"
    "CASE,CAST,CHAR,CHAR_LENGTH,CHARACTER,CHARACTER_LENGTH,CHECK,CLOSE,COLLATE,COLUMN,COMMIT,"
    "CONNECT,CONSTRAINT,CORR,COUNT,COVAR_POP,COVAR_SAMP,CREATE,CROSS,CURRENT,CURRENT_CONNECTION,"
    "CURRENT_DATE,CURRENT_ROLE,CURRENT_TIME,CURRENT_TIMESTAMP,CURRENT_TRANSACTION,CURRENT_USER,"
    "CURSOR,DATE,DAY,DEC,DECIMAL,DECLARE,DEFAULT,DELETE,DELETING,DETERMINISTIC,DISCONNECT,"
    "DISTINCT,DOUBLE,DROP,ELSE,END,ESCAPE,EXECUTE,EXISTS,EXTERNAL,EXTRACT,FALSE,FETCH,FILTER,"
    "FLOAT,FOR,FOREIGN,FROM,FULL,FUNCTION,GDSCODE,GLOBAL,GRANT,GROUP,HAVING,HOUR,IN,INDEX,INNER,"
    "INSENSITIVE,INSERT,INSERTING,INT,INTEGER,INTO,IS,JOIN,LEADING,LEFT,LIKE,LONG,LOWER,MAX,"
    "MAXIMUM_SEGMENT,MERGE,MIN,MINUTE,MONTH,NATIONAL,NATURAL,NCHAR,NO,NOT,NULL,NUMERIC,"
    "OCTET_LENGTH,OF,OFFSET,ON,ONLY,OPEN,OR,ORDER,OUTER,OVER,PARAMETER,PLAN,POSITION,POST_EVENT,"
    "PRECISION,PRIMARY,PROCEDURE,RDB$DB_KEY,RDB$RECORD_VERSION,REAL,RECORD_VERSION,RECREATE,"
    "RECURSIVE,REFERENCES,REGR_AVGX,REGR_AVGY,REGR_COUNT,REGR_INTERCEPT,REGR_R2,REGR_SLOPE,"
    "REGR_SXX,REGR_SXY,REGR_SYY,RELEASE,RETURN,RETURNING_VALUES,RETURNS,REVOKE,RIGHT,ROLLBACK,"
    "ROW,ROW_COUNT,ROWS,SAVEPOINT,SCROLL,SECOND,SELECT,SENSITIVE,SET,SIMILAR,SMALLINT,SOME,"
    "SQLCODE,SQLSTATE,START,STDDEV_POP,STDDEV_SAMP,SUM,TABLE,THEN,TIME,TIMESTAMP,TO,TRAILING,"
    "TRIGGER,TRIM,TRUE,UNION,UNIQUE,UNKNOWN,UPDATE,UPDATING,UPPER,USER,USING,VALUE,VALUES,"
    "VAR_POP,VAR_SAMP,VARCHAR,VARIABLE,VARYING,VIEW,WHEN,WHERE,WHILE,WITH,YEAR";

bool IsInterbase5(const std::string& versionText) {
  // Looks anywhere in the text, with case respected. An empty version text is not Interbase 5, so
  // the Firebird variants are then used.
  return versionText.find("Interbase 5") != std::string::npos;
}

// The major version in a Firebird server's version text ("... Firebird 3.0");
// 0 when the text names none.
int FirebirdMajorVersion(const std::string& versionText) {
  static const std::string name = "Firebird ";
  const size_t at = versionText.find(name);
  if (at == std::string::npos) return 0;
  return std::atoi(versionText.c_str() + at + name.size());
}

// The Firebird columns query, also telling which columns the server computes
// (COMPUTED BY) and how, which are arrays, and what a definition of the
// column writes: its domain and character set; from Firebird 3 on also which
// are identity columns and the bounds of arrays.
std::string FirebirdColumnsQuery(bool firebird3) {
  std::string sql = kFirebirdColumnsQuery;
  const std::string from = " FROM RDB$RELATION_FIELDS";
  std::string extra = ", b.RDB$COMPUTED_BLR as KELVO_COMPUTED, b.RDB$COMPUTED_SOURCE as "
                      "KELVO_COMPUTED_SOURCE, a.RDB$FIELD_SOURCE as KELVO_DOMAIN, "
                      "b.RDB$CHARACTER_SET_ID as KELVO_CHARSET, b.RDB$DIMENSIONS as "
                      "KELVO_DIMENSIONS";
  if (firebird3)
    extra += ", a.RDB$IDENTITY_TYPE as KELVO_IDENTITY, (SELECT LIST(d.RDB$LOWER_BOUND || ':' || "
             "d.RDB$UPPER_BOUND) FROM RDB$FIELD_DIMENSIONS d WHERE d.RDB$FIELD_NAME = "
             "b.RDB$FIELD_NAME) as KELVO_BOUNDS";
  sql.insert(sql.find(from), extra);
  return sql;
}

// The character set whose text is bytes.
constexpr int32_t kOctetsCharacterSet = 1;

// A column's type as a definition writes it, from its system-table codes;
// empty for a code this driver does not know. precision 0 is unknown (the
// type's full precision); characters is the length in characters, or 0 when
// the server does not say (then length, in bytes, stands for it).
std::string DeclaredTypeText(int32_t fieldType, int32_t subType, int32_t scale, int32_t precision,
                             int32_t length, int32_t characters, int32_t characterSet) {
  const auto exact = [&](const char* integer, int32_t fullPrecision) -> std::string {
    if (scale >= 0) return integer;
    return Format("%s(%d, %d)", subType == 2 ? "DECIMAL" : "NUMERIC",
                  precision > 0 ? precision : fullPrecision, -scale);
  };
  const auto text = [&](const char* name) {
    std::string result = Format("%s(%d)", name, characters > 0 ? characters : length);
    if (characterSet == kOctetsCharacterSet) result += " CHARACTER SET OCTETS";
    return result;
  };
  switch (fieldType) {
  case 7:
    return exact("SMALLINT", 4);
  case 8:
    return exact("INTEGER", 9);
  case 16:
    return exact("BIGINT", 18);
  case 26:
    return exact("INT128", 38);
  case 10:
    return "FLOAT";
  case 11:
  case 27:
    return "DOUBLE PRECISION";
  case 24:
    return "DECFLOAT(16)";
  case 25:
    return "DECFLOAT(34)";
  case 12:
    return "DATE";
  case 13:
    return "TIME";
  case 28:
    return "TIME WITH TIME ZONE";
  case 35:
    return "TIMESTAMP";
  case 29:
    return "TIMESTAMP WITH TIME ZONE";
  case 14:
    return text("CHAR");
  case 37:
    return text("VARCHAR");
  case 40:
    return text("CSTRING");
  case 17:
  case 23:
    return "BOOLEAN";
  case 261:
    if (subType == 0) return "BLOB SUB_TYPE BINARY";
    if (subType == 1) return "BLOB SUB_TYPE TEXT";
    return Format("BLOB SUB_TYPE %d", subType);
  default:
    return {};
  }
}

// Names the server gives the domains it makes for columns declared with a
// type of their own: "RDB$" and a number.
bool IsImplicitDomain(const std::string& name) {
  return name.size() > 4 && name.starts_with("RDB$") &&
         std::isdigit(static_cast<unsigned char>(name[4]));
}

// What a definition of the column of row writes: the type, the domain and
// the computed expression; Interbase 5 is asked for the type alone, and only
// Firebird 3 on for the bounds of an array.
void PutDefinition(IKResultSet& dest, IKResultSet& row, bool interbase5, bool firebird3) {
  int32_t precision = row.GetIntByName("RDB$FIELD_PRECISION");
  if (interbase5) precision = 0; // the query puts the scale there
  const int32_t characters = row.GetIntByName("RDB$CHARACTER_LENGTH");
  std::string type = DeclaredTypeText(
      row.GetIntByName("RDB$FIELD_TYPE"), row.GetIntByName("RDB$FIELD_SUB_TYPE"),
      row.GetIntByName("RDB$FIELD_SCALE"), precision, row.GetIntByName("RDB$FIELD_LENGTH"),
      characters, interbase5 ? 0 : row.GetIntByName("KELVO_CHARSET"));
  if (interbase5) {
    PutTextOrNull(dest, cols::kDeclaredType, type);
    PutNulls(dest, {cols::kDomainName, cols::kComputedSource});
    return;
  }
  if (!type.empty() && row.GetIntByName("KELVO_DIMENSIONS") > 0)
    type += firebird3 ? '[' + row.GetStringByName("KELVO_BOUNDS") + ']' : " ARRAY";
  PutTextOrNull(dest, cols::kDeclaredType, type);
  const std::string domain = Trim(row.GetStringByName("KELVO_DOMAIN"));
  PutTextOrNull(dest, cols::kDomainName, IsImplicitDomain(domain) ? std::string() : domain);
  PutTextOrNull(dest, cols::kComputedSource, Trim(row.GetStringByName("KELVO_COMPUTED_SOURCE")));
}

} // namespace

// ---- Free functions ----

TKSQLType ConvertFieldTypeCode(int32_t fieldType, int32_t subType) {
  // Integers hold NUMERIC (1) and DECIMAL (2) values by their sub-type.
  auto bySubType = [subType](std::array<TKSQLType, 3> types, TKSQLType other) {
    // The range is tested before the cast, so a negative sub-type selects the fallback instead of
    // indexing outside the array.
    return subType >= 0 && subType < 3 ? types[static_cast<std::size_t>(subType)] : other;
  };
  // NUMERIC and DECIMAL are carried as extended floats, as the result
  // descriptor does, so that 18 digits arrive exactly.
  switch (fieldType) {
  case 7:
    // A sub-type beyond 2 makes an integer code unknown rather than a guessed integer; the same
    // goes for codes 8 and 16.
    return bySubType({stShort, stBigDecimal, stBigDecimal}, stUnknown);
  case 8:
    return bySubType({stInteger, stBigDecimal, stBigDecimal}, stUnknown);
  case 16:
    return bySubType({stLong, stBigDecimal, stBigDecimal}, stUnknown);
  case 14:
  case 15:
    // Sub-type 3 needs its own test because the array covers just 0 to 2. Unlike the integers, any
    // other sub-type falls back to a plain string: 1 gives stBytes, 4 gives stString.
    return subType == 3 ? stUnicodeString : bySubType({stString, stBytes, stString}, stString);
  case 261:
    // Together with sub-type 1 below, these blobs are read as text. Sub-types 0 and 2 are binary;
    // the rest, negative ones among them, become stUnknown.
    if (subType == 3 || subType == 5 || subType == 6) return stAsciiStream;
    return bySubType({stBinaryStream, stAsciiStream, stBinaryStream}, stUnknown);
  case 9:
  case 45:
    // The sub-type has no influence on these codes or on the ones that follow.
    return stLong;
  case 10:
    return stFloat;
  case 11:
  case 27:
    return stDouble;
  case 12:
    return stDate;
  case 13:
    return stTime;
  case 17: // Interbase 7
  case 23: // Firebird 3
    return stBoolean;
  case 35:
    return stTimestamp;
  case 37:
  case 38:
  case 40:
  case 41:
    return stString;
  default:
    // stUnknown has consequences: UncachedGetColumns marks such a column as read-only and not
    // searchable.
    return stUnknown;
  }
}

TKSQLType ConvertFieldTypeCode(int32_t fieldType, int32_t subType, int32_t scale) {
  // What decides between an integer and a decimal is the scale, as for the
  // result descriptor: NUMERIC(9,0) is an integer, and a scaled column of
  // sub-type 0 (made in dialect 1) a decimal.
  if (fieldType == 7 || fieldType == 8 || fieldType == 16) {
    // Code 8 with sub-type 1 and scale 0 becomes sub-type 0 and so stInteger. Code 16 with
    // sub-type 0 and scale -2 becomes sub-type 1 and so stBigDecimal. A sub-type of 1 or 2 with a
    // scale is already right and stays.
    if (scale == 0)
      subType = 0;
    else if (subType == 0)
      subType = 1;
  }
  // For the other codes the scale plays no part, and the sub-type goes on as it came.
  return ConvertFieldTypeCode(fieldType, subType);
}

// Chooses the cheapest form that fits the pattern: no condition, an equality, or a LIKE. The name
// is compared in the case it was given, so a name that the server stored in upper case must be
// passed in upper case.
std::string NameCondition(const std::string& pattern, const std::string& column) {
  if (pattern.size() > kMaxPatternLength) throw EKSQLException(MsgPatternTooLong);
  // Both forms mean "no restriction". The empty string is dropped by WherePart and AndPart, so no
  // useless LIKE reaches the server.
  if (pattern.empty() || pattern == "%") return {};
  std::string name;
  // EMP\_1 becomes column = 'EMP_1'. No "%" is needed here, as SQL equality ignores the trailing
  // blanks of a CHAR value.
  if (UnescapeExactName(pattern, name)) return column + " = " + Literal(name);
  // The appended "%" absorbs the padding blanks of system-table names. An
  // escaped wildcard stays literal only when LIKE knows the escape.
  if (pattern.find(kEscape) == std::string::npos)
    return column + " || '' like " + Literal(pattern + "%");
  // A\_B% becomes like 'A\_B%%' ESCAPE '\': the underscore is literal, and the doubled percent
  // sign matches the same as one.
  return column + " || '' like " + Literal(LikeEscapedPattern(pattern) + "%") + " ESCAPE '\\'";
}

// ---- TKInterbase6DatabaseMetadata ----

TKInterbase6DatabaseMetadata::TKInterbase6DatabaseMetadata(IKInterbase6Connection* connection,
                                                           std::string url, const TStrings* info)
    : TKAbstractDatabaseMetadata(connection, std::move(url), info), FirebirdConnection(connection) {
}

std::string TKInterbase6DatabaseMetadata::GetDatabaseProductName() {
  return "Interbase/Firebird";
}
std::string TKInterbase6DatabaseMetadata::GetDatabaseProductVersion() {
  return "6.0+";
}
std::string TKInterbase6DatabaseMetadata::GetDriverName() {
  return "Kelvo Database Connectivity Driver for Interbase and Firebird";
}
bool TKInterbase6DatabaseMetadata::SupportsMixedCaseIdentifiers() {
  return true;
}
bool TKInterbase6DatabaseMetadata::StoresUpperCaseIdentifiers() {
  return true;
}
bool TKInterbase6DatabaseMetadata::StoresLowerCaseIdentifiers() {
  return false;
}
bool TKInterbase6DatabaseMetadata::StoresMixedCaseIdentifiers() {
  return false;
}
bool TKInterbase6DatabaseMetadata::SupportsMixedCaseQuotedIdentifiers() {
  return true;
}
bool TKInterbase6DatabaseMetadata::StoresUpperCaseQuotedIdentifiers() {
  return false;
}
bool TKInterbase6DatabaseMetadata::StoresLowerCaseQuotedIdentifiers() {
  return false;
}
bool TKInterbase6DatabaseMetadata::StoresMixedCaseQuotedIdentifiers() {
  return true;
}
std::string TKInterbase6DatabaseMetadata::GetSQLKeywords() {
  return "ACTIVE,AFTER,ASCENDING,BASE_NAME,BEFORE,BLOB,CACHE,CHECK_POINT_LENGTH,COMPUTED,"
         "CONDITIONAL,CONTAINING,CSTRING,DATABASE,RDB$DB_KEY,DEBUG,DESCENDING,DO,ENTRY_POINT,"
         "EXIT,FILE,FILTER,FUNCTION,GDSCODE,GENERATOR,GEN_ID,GROUP_COMMIT_WAIT_TIME,IF,"
         "INACTIVE,INPUT_TYPE,INDEX,LOGFILE,LOG_BUFFER_SIZE,MANUAL,MAXIMUM_SEGMENT,MERGE, "
         "MESSAGE,MODULE_NAME,NCHAR,NUM_LOG_BUFFERS,OUTPUT_TYPE,OVERFLOW,PAGE,PAGES,PAGE_SIZE,"
         "PARAMETER,PASSWORD,PLAN,POST_EVENT,PROTECTED,RAW_PARTITIONS,RESERV,RESERVING,RETAIN,"
         "RETURNING_VALUES,RETURNS,SEGMENT,SHADOW,SHARED,SINGULAR,SNAPSHOT,SORT,STABILITY,"
         "STARTS,STARTING,STATISTICS,SUB_TYPE,SUSPEND,TRIGGER,VARIABLE,RECORD_VERSION,WAIT,"
         "WHILE,WORK," +
         std::string(kFirebird3ReservedWords);
}
std::string TKInterbase6DatabaseMetadata::GetSearchStringEscape() {
  return std::string(1, kEscape);
}
std::string TKInterbase6DatabaseMetadata::GetExtraNameCharacters() {
  return "$";
}
bool TKInterbase6DatabaseMetadata::SupportsExpressionsInOrderBy() {
  return false;
}
bool TKInterbase6DatabaseMetadata::SupportsGroupByBeyondSelect() {
  return true;
}
std::string TKInterbase6DatabaseMetadata::GetSchemaTerm() {
  return {};
}
std::string TKInterbase6DatabaseMetadata::GetProcedureTerm() {
  return "PROCEDURE";
}
std::string TKInterbase6DatabaseMetadata::GetCatalogTerm() {
  return {};
}
std::string TKInterbase6DatabaseMetadata::GetCatalogSeparator() {
  return {};
}
bool TKInterbase6DatabaseMetadata::SupportsPositionedDelete() {
  return true;
}
bool TKInterbase6DatabaseMetadata::SupportsPositionedUpdate() {
  return true;
}
bool TKInterbase6DatabaseMetadata::SupportsSelectForUpdate() {
  return true;
}
bool TKInterbase6DatabaseMetadata::SupportsStoredProcedures() {
  return true;
}
bool TKInterbase6DatabaseMetadata::SupportsSubqueriesInComparisons() {
  return true;
}
bool TKInterbase6DatabaseMetadata::SupportsSubqueriesInExists() {
  return true;
}
bool TKInterbase6DatabaseMetadata::SupportsSubqueriesInQuantifieds() {
  return true;
}
bool TKInterbase6DatabaseMetadata::SupportsCorrelatedSubqueries() {
  return true;
}
bool TKInterbase6DatabaseMetadata::SupportsUnion() {
  return true;
}
bool TKInterbase6DatabaseMetadata::SupportsUnionAll() {
  return true;
}
int32_t TKInterbase6DatabaseMetadata::GetMaxCharLiteralLength() {
  return 1024;
}
int32_t TKInterbase6DatabaseMetadata::GetMaxColumnNameLength() {
  return 31;
}
int32_t TKInterbase6DatabaseMetadata::GetMaxColumnsInGroupBy() {
  return 16;
}
int32_t TKInterbase6DatabaseMetadata::GetMaxColumnsInIndex() {
  return 16;
}
int32_t TKInterbase6DatabaseMetadata::GetMaxColumnsInOrderBy() {
  return 16;
}
int32_t TKInterbase6DatabaseMetadata::GetMaxColumnsInSelect() {
  return 32767;
}
int32_t TKInterbase6DatabaseMetadata::GetMaxColumnsInTable() {
  return 32767;
}
int32_t TKInterbase6DatabaseMetadata::GetMaxCursorNameLength() {
  return 31;
}
int32_t TKInterbase6DatabaseMetadata::GetMaxIndexLength() {
  return 198;
}
int32_t TKInterbase6DatabaseMetadata::GetMaxCatalogNameLength() {
  return 27;
}
int32_t TKInterbase6DatabaseMetadata::GetMaxRowSize() {
  return 32664;
}
bool TKInterbase6DatabaseMetadata::DoesMaxRowSizeIncludeBlobs() {
  return false;
}
int32_t TKInterbase6DatabaseMetadata::GetMaxStatementLength() {
  return 640;
}
int32_t TKInterbase6DatabaseMetadata::GetMaxTableNameLength() {
  return 31;
}
int32_t TKInterbase6DatabaseMetadata::GetMaxTablesInSelect() {
  return 16;
}
int32_t TKInterbase6DatabaseMetadata::GetMaxUserNameLength() {
  return 31;
}
TKTransactIsolationLevel TKInterbase6DatabaseMetadata::GetDefaultTransactionIsolation() {
  return tiSerializable;
}
bool TKInterbase6DatabaseMetadata::SupportsTransactionIsolationLevel(
    TKTransactIsolationLevel level) {
  return level == tiReadCommitted || level == tiRepeatableRead || level == tiSerializable;
}
bool TKInterbase6DatabaseMetadata::SupportsResultSetType(TKCursorKind type) {
  return type == ckScrollable;
}
bool TKInterbase6DatabaseMetadata::SupportsResultSetConcurrency(TKCursorKind type,
                                                                TKCursorAccess concurrency) {
  return type == ckScrollable && concurrency == caReadOnly;
}

const std::string& TKInterbase6DatabaseMetadata::GetServerVersionText() {
  if (serverVersionRead_) return ServerVersionText;
  if (FirebirdConnection->IsClosed()) FirebirdConnection->Open();
  const KPtr<IKInterbasePlainDriver> binding = FirebirdConnection->GetClientBinding();
  const ISC_SCHAR items[] = {isc_info_version, isc_info_end};
  std::array<ISC_SCHAR, 1024> buffer{};
  ISC_STATUS_ARRAY status = {};
  binding->DatabaseInfo(status, FirebirdConnection->GetDatabaseHandle(), sizeof(items), items,
                        static_cast<short>(buffer.size()), buffer.data());
  CheckClientStatus(*binding, status, lkOther);

  // The item, its 16-bit length (low byte first), the count of texts, then
  // each text after its length byte.
  std::string text;
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(buffer[i]); };
  if (byteAt(0) == isc_info_version) {
    const std::size_t end = 3 + static_cast<std::size_t>(byteAt(1) | (byteAt(2) << 8));
    std::size_t position = 4;
    for (unsigned count = byteAt(3); count > 0 && position < end && end <= buffer.size(); --count) {
      const std::size_t length = byteAt(position++);
      if (position + length > end) break;
      if (!text.empty()) text += '\n';
      text.append(buffer.data() + position, length);
      position += length;
    }
  }
  ServerVersionText = std::move(text);
  serverVersionRead_ = true;
  return ServerVersionText;
}

void TKInterbase6DatabaseMetadata::RunSystemQuery(const std::string& sql,
                                                  const std::function<void(IKResultSet&)>& read) {
  const KPtr<IKStatement> statement = GetConnection()->CreateStatement();
  TKScopeExit close([&] { statement->Close(); });
  {
    const KPtr<IKResultSet> rows = statement->ExecuteQuery(sql);
    read(*rows);
    rows->Close();
  }
  close.Run();
}

void TKInterbase6DatabaseMetadata::ForEachRow(const std::string& sql,
                                              const std::function<void(IKResultSet&)>& visit) {
  RunSystemQuery(sql, [&](IKResultSet& rows) {
    // Next comes before the first visit, as the cursor starts in front of the first row. Without
    // rows, visit is not called and the caller's result stays empty.
    while (rows.Next())
      visit(rows);
  });
}

// For arguments that are one table's name and no pattern: MY_TAB finds just MY_TAB, where
// NameCondition would let the underscore match any character.
std::string TKInterbase6DatabaseMetadata::ExactNameCondition(const std::string& name,
                                                             const std::string& column) {
  // The same condition as for the name with its wildcards escaped, without
  // letting the escapes count against the length limit.
  if (name.size() > kMaxPatternLength) throw EKSQLException(MsgPatternTooLong);
  // An empty name gives no condition, so the calling query then covers all tables.
  return name.empty() ? std::string() : column + " = " + Literal(name);
}

// ---- Columns and primary keys ----

KPtr<IKResultSet>
TKInterbase6DatabaseMetadata::UncachedGetColumns(const std::string&, const std::string&,
                                                 const std::string& tableNamePattern,
                                                 const std::string& columnNamePattern) {
  const std::string version = GetServerVersionText();
  const bool interbase5 = IsInterbase5(version);
  const bool firebird3 = !interbase5 && FirebirdMajorVersion(version) >= 3;
  const std::string where = WherePart({NameCondition(tableNamePattern, "a.RDB$RELATION_NAME"),
                                       NameCondition(columnNamePattern, "a.RDB$FIELD_NAME")});
  const std::string sql =
      (interbase5 ? std::string(kInterbase5ColumnsQuery) : FirebirdColumnsQuery(firebird3)) +
      where + " ORDER BY a.RDB$RELATION_NAME, a.RDB$FIELD_POSITION";

  KPtr<IKVirtualResultSet> result = NewMetadataResult(ColumnsColumnDefs());
  ForEachRow(sql, [&](IKResultSet& row) {
    using namespace cols;
    // An array holds values of its field type, but is none itself.
    const bool array = !interbase5 && row.GetIntByName("KELVO_DIMENSIONS") > 0;
    const TKSQLType type = array ? stUnknown
                                 : ConvertFieldTypeCode(row.GetIntByName("RDB$FIELD_TYPE"),
                                                        row.GetIntByName("RDB$FIELD_SUB_TYPE"),
                                                        row.GetIntByName("RDB$FIELD_SCALE"));
    const std::string columnName = row.GetStringByName("RDB$FIELD_NAME");
    const int32_t length = row.GetIntByName("RDB$FIELD_LENGTH");
    const bool notNull = row.GetIntByName("RDB$NULL_FLAG") != 0;
    const bool nullFlagIsNull = row.WasNull();
    std::string defaultSource = row.GetStringByName("RDB$DEFAULT_SOURCE");
    if (Trim(defaultSource).empty())
      defaultSource = row.GetStringByName("RDB$DEFAULT_SOURCE_DOMAIN");

    result->MoveToInsertRow();
    PutNulls(*result, {kTableCat, kTableSchem, kBufferLength, kSqlDataType, kSqlDatetimeSub,
                       kAutoIncrement});
    result->UpdateString(kTableName, row.GetStringByName("RDB$RELATION_NAME"));
    result->UpdateString(kColumnName, columnName);
    result->UpdateShort(kDataType, static_cast<int16_t>(type));
    PutText(*result, kTypeName, row, "RDB$TYPE_NAME");
    result->UpdateInt(kColumnSize, length);
    result->UpdateInt(kDecimalDigits, ScaleDigits(row.GetIntByName("RDB$FIELD_SCALE")));
    result->UpdateInt(kNumPrecRadix, 10);
    result->UpdateInt(kNullable, notNull ? 0 : 1);
    PutRemarks(*result, kRemarks, row, "RDB$DESCRIPTION");
    const std::string defaultText = DefaultValueText(defaultSource);
    if (defaultText.empty())
      result->UpdateNull(kColumnDef);
    else
      result->UpdateString(kColumnDef, defaultText);
    // The most bytes a text value takes; other types have no octet length.
    if (IsTextType(type))
      result->UpdateInt(kCharOctetLength, length);
    else
      result->UpdateNull(kCharOctetLength);
    result->UpdateInt(kOrdinalPosition, row.GetIntByName("RDB$FIELD_POSITION") + 1);
    result->UpdateString(kIsNullable, nullFlagIsNull ? "YES" : "NO");
    result->UpdateBoolean(kCaseSensitive, columnName != UpperCase(columnName));
    // A value of a type this library does not know could only be written
    // back as NULL: such a column is read-only, and no key either. The
    // server refuses values for computed columns and for identities it
    // always generates (0 = GENERATED ALWAYS).
    const bool known = type != stUnknown;
    bool generated = false;
    if (!interbase5) {
      row.GetStringByName("KELVO_COMPUTED");
      generated = !row.WasNull();
      if (firebird3) {
        const int32_t identity = row.GetIntByName("KELVO_IDENTITY");
        generated = generated || (!row.WasNull() && identity == 0);
      }
    }
    const bool writable = known && !generated;
    // A computed value changes with the other columns, so it cannot find a
    // row by the value read before an edit.
    result->UpdateBoolean(kSearchable, writable);
    result->UpdateBoolean(kWritable, writable);
    result->UpdateBoolean(kDefinitelyWritable, writable);
    result->UpdateBoolean(kReadOnly, !writable);
    PutDefinition(*result, row, interbase5, firebird3);
    result->InsertRow();
  });
  result->BeforeFirst();
  return result;
}

KPtr<IKResultSet> TKInterbase6DatabaseMetadata::UncachedGetPrimaryKeys(const std::string&,
                                                                       const std::string&,
                                                                       const std::string& table) {
  // Rows are sorted by column name, not by place in the key. For a key on (B, A), A comes first
  // with KEY_SEQ 2; callers that need the key order must use KEY_SEQ.
  const std::string sql = kPrimaryKeysQuery +
                          AndPart({ExactNameCondition(table, "a.RDB$RELATION_NAME")}) +
                          " ORDER BY a.RDB$RELATION_NAME, b.RDB$FIELD_NAME";
  KPtr<IKResultSet> result;
  RunSystemQuery(sql, [&](IKResultSet& rows) {
    // The copy has to be made inside the callback, because RunSystemQuery closes the rows as soon
    // as it returns.
    result = CopyIntoMemoryResult(rows, NewMetadataResult(PrimaryKeysColumnDefs()));
  });
  return result;
}

// ---- Tables, indexes and the other catalogue queries ----

KPtr<IKResultSet>
TKInterbase6DatabaseMetadata::UncachedGetProcedures(const std::string&, const std::string&,
                                                    const std::string& procedureNamePattern) {
  const std::string sql =
      "SELECT a.RDB$PROCEDURE_NAME, a.RDB$PROCEDURE_OUTPUTS, a.RDB$DESCRIPTION, "
      "a.RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES a" +
      WherePart({NameCondition(procedureNamePattern, "a.RDB$PROCEDURE_NAME")}) +
      " ORDER BY a.RDB$PROCEDURE_NAME";
  KPtr<IKVirtualResultSet> result = NewMetadataResult(ProceduresColumnDefs());
  ForEachRow(sql, [&](IKResultSet& row) {
    result->MoveToInsertRow();
    PutNulls(*result, {1, 2, 4, 5, 6});
    result->UpdateString(3, row.GetStringByName("RDB$PROCEDURE_NAME"));
    PutRemarks(*result, 7, row, "RDB$DESCRIPTION");
    // 1: returns no result, 2: returns a result. Servers write 0 outputs
    // as well as NULL for a procedure without any.
    const int32_t outputs = row.GetIntByName("RDB$PROCEDURE_OUTPUTS");
    result->UpdateShort(8, static_cast<int16_t>(row.WasNull() || outputs == 0 ? 1 : 2));
    PutText(*result, 9, row, "RDB$PROCEDURE_SOURCE");
    result->InsertRow();
  });
  result->BeforeFirst();
  return result;
}

KPtr<IKResultSet>
TKInterbase6DatabaseMetadata::UncachedGetProcedureColumns(const std::string&, const std::string&,
                                                          const std::string& procedureNamePattern,
                                                          const std::string& columnNamePattern) {
  // Interbase 5 knows no precision of its own.
  const char* const precision = IsInterbase5(GetServerVersionText())
                                    ? "f.RDB$FIELD_SCALE AS RDB$FIELD_PRECISION"
                                    : "f.RDB$FIELD_PRECISION";
  const std::string sql =
      std::string("SELECT p.RDB$PROCEDURE_NAME, pp.RDB$PARAMETER_NAME, pp.RDB$PARAMETER_TYPE, "
                  "f.RDB$FIELD_TYPE, f.RDB$FIELD_SUB_TYPE, f.RDB$FIELD_LENGTH, "
                  "f.RDB$FIELD_SCALE, f.RDB$NULL_FLAG, pp.RDB$DESCRIPTION, t.RDB$TYPE_NAME, "
                  "f.RDB$CHARACTER_LENGTH, f.RDB$CHARACTER_SET_ID, ") +
      precision +
      " FROM RDB$PROCEDURES p JOIN RDB$PROCEDURE_PARAMETERS pp ON "
      "(pp.RDB$PROCEDURE_NAME = p.RDB$PROCEDURE_NAME) JOIN RDB$FIELDS f ON "
      "(f.RDB$FIELD_NAME = pp.RDB$FIELD_SOURCE) LEFT JOIN RDB$TYPES t ON "
      "(t.RDB$TYPE = f.RDB$FIELD_TYPE AND t.RDB$FIELD_NAME = 'RDB$FIELD_TYPE')" +
      WherePart({NameCondition(procedureNamePattern, "p.RDB$PROCEDURE_NAME"),
                 NameCondition(columnNamePattern, "pp.RDB$PARAMETER_NAME")}) +
      " ORDER BY p.RDB$PROCEDURE_NAME, pp.RDB$PARAMETER_TYPE DESC, pp.RDB$PARAMETER_NUMBER";
  KPtr<IKVirtualResultSet> result = NewMetadataResult(ProcedureColumnsColumnDefs());
  ForEachRow(sql, [&](IKResultSet& row) {
    const int32_t length = row.GetIntByName("RDB$FIELD_LENGTH");
    const int32_t declaredPrecision = std::max(row.GetIntByName("RDB$FIELD_PRECISION"), 0);
    const int32_t digits = declaredPrecision > 0 ? declaredPrecision : length;
    result->MoveToInsertRow();
    PutNulls(*result, {1, 2});
    result->UpdateString(3, row.GetStringByName("RDB$PROCEDURE_NAME"));
    result->UpdateString(4, row.GetStringByName("RDB$PARAMETER_NAME"));
    // 1: input, 4: output.
    result->UpdateShort(5,
                        static_cast<int16_t>(row.GetIntByName("RDB$PARAMETER_TYPE") == 0 ? 1 : 4));
    result->UpdateShort(
        6, static_cast<int16_t>(ConvertFieldTypeCode(row.GetIntByName("RDB$FIELD_TYPE"),
                                                     row.GetIntByName("RDB$FIELD_SUB_TYPE"))));
    PutText(*result, 7, row, "RDB$TYPE_NAME");
    result->UpdateInt(8, digits);
    result->UpdateInt(9, length);
    result->UpdateShort(10, ScaleDigits(row.GetIntByName("RDB$FIELD_SCALE")));
    result->UpdateShort(11, 10);
    result->UpdateShort(12, static_cast<int16_t>(row.GetIntByName("RDB$NULL_FLAG") != 0 ? 0 : 1));
    PutRemarks(*result, 13, row, "RDB$DESCRIPTION");
    PutTextOrNull(*result, 14,
                  DeclaredTypeText(row.GetIntByName("RDB$FIELD_TYPE"),
                                   row.GetIntByName("RDB$FIELD_SUB_TYPE"),
                                   row.GetIntByName("RDB$FIELD_SCALE"), declaredPrecision, length,
                                   row.GetIntByName("RDB$CHARACTER_LENGTH"),
                                   row.GetIntByName("RDB$CHARACTER_SET_ID")));
    result->InsertRow();
  });
  result->BeforeFirst();
  return result;
}

KPtr<IKResultSet>
TKInterbase6DatabaseMetadata::UncachedGetTables(const std::string&, const std::string&,
                                                const std::string& tableNamePattern,
                                                const std::vector<std::string>& types) {
  // Only relations with columns; a view is a relation with a definition.
  const std::string sql =
      "SELECT a.RDB$RELATION_NAME, a.RDB$SYSTEM_FLAG, CASE WHEN a.RDB$VIEW_BLR IS NULL THEN 0 "
      "ELSE 1 END AS IS_VIEW, a.RDB$DESCRIPTION FROM RDB$RELATIONS a WHERE EXISTS (SELECT 1 "
      "FROM RDB$RELATION_FIELDS b WHERE b.RDB$RELATION_NAME = a.RDB$RELATION_NAME)" +
      AndPart({NameCondition(tableNamePattern, "a.RDB$RELATION_NAME")}) +
      " ORDER BY a.RDB$RELATION_NAME";
  KPtr<IKVirtualResultSet> result = NewMetadataResult(TablesColumnDefs());
  ForEachRow(sql, [&](IKResultSet& row) {
    // The system flag is tested first, so a view that belongs to the system counts as "SYSTEM
    // TABLE" and not as "VIEW".
    const char* type = row.GetIntByName("RDB$SYSTEM_FLAG") != 0 ? "SYSTEM TABLE"
                       : row.GetIntByName("IS_VIEW") != 0       ? "VIEW"
                                                                : "TABLE";
    // No list of types means one row per relation. With a list, a relation appears as often as its
    // type is named: {"VIEW", "VIEW"} gives each view twice, and a type not named gives no row.
    // The comparison respects case.
    std::size_t copies = 1;
    if (!types.empty()) {
      copies = 0;
      for (const std::string& wanted : types)
        if (wanted == type) ++copies;
    }
    for (; copies > 0; --copies) {
      result->MoveToInsertRow();
      PutNulls(*result, {1, 2});
      result->UpdateString(3, row.GetStringByName("RDB$RELATION_NAME"));
      result->UpdateString(4, type);
      PutRemarks(*result, 5, row, "RDB$DESCRIPTION");
      result->InsertRow();
    }
  });
  result->BeforeFirst();
  return result;
}

KPtr<IKResultSet> TKInterbase6DatabaseMetadata::UncachedGetTableTypes() {
  KPtr<IKVirtualResultSet> result = NewMetadataResult(TableTypesColumnDefs());
  // These texts must stay equal to the ones UncachedGetTables compares with, since callers hand
  // them back as its filter.
  for (const char* type : {"TABLE", "VIEW", "SYSTEM TABLE"}) {
    result->MoveToInsertRow();
    result->UpdateString(1, type);
    result->InsertRow();
  }
  result->BeforeFirst();
  return result;
}

namespace {

// Object types are picked by their names in RDB$TYPES instead of by number, which keeps grants on
// procedures and other objects out. The text ends inside a WHERE clause, so further conditions
// follow through AndPart.
const char* const kPrivilegesQuery =
    "SELECT a.RDB$RELATION_NAME, a.RDB$FIELD_NAME, a.RDB$GRANTOR, a.RDB$USER, a.RDB$PRIVILEGE, "
    "a.RDB$GRANT_OPTION FROM RDB$USER_PRIVILEGES a JOIN RDB$TYPES t ON "
    "(t.RDB$FIELD_NAME = 'RDB$OBJECT_TYPE' AND t.RDB$TYPE = a.RDB$OBJECT_TYPE) WHERE "
    "t.RDB$TYPE_NAME IN ('RELATION', 'VIEW', 'COMPUTED_FIELD', 'FIELD')";

// Writes grantor, grantee, privilege and grantability from column first on.
void PutPrivilege(IKResultSet& dest, int32_t first, IKResultSet& row) {
  // Fills four neighbouring columns. Column privileges start at 5, after the column name, and
  // table privileges at 4.
  dest.UpdateString(first, row.GetStringByName("RDB$GRANTOR"));
  dest.UpdateString(first + 1, row.GetStringByName("RDB$USER"));
  dest.UpdateString(first + 2, PrivilegeName(row.GetStringByName("RDB$PRIVILEGE")));
  dest.UpdateString(first + 3, row.GetIntByName("RDB$GRANT_OPTION") != 0 ? "YES" : "NO");
}

} // namespace

KPtr<IKResultSet>
TKInterbase6DatabaseMetadata::UncachedGetColumnPrivileges(const std::string&, const std::string&,
                                                          const std::string& table,
                                                          const std::string& columnNamePattern) {
  const std::string sql = kPrivilegesQuery +
                          AndPart({ExactNameCondition(table, "a.RDB$RELATION_NAME"),
                                   NameCondition(columnNamePattern, "a.RDB$FIELD_NAME")}) +
                          " ORDER BY a.RDB$FIELD_NAME, a.RDB$PRIVILEGE";
  KPtr<IKVirtualResultSet> result = NewMetadataResult(ColumnPrivilegesColumnDefs());
  ForEachRow(sql, [&](IKResultSet& row) {
    result->MoveToInsertRow();
    PutNulls(*result, {1, 2});
    result->UpdateString(3, row.GetStringByName("RDB$RELATION_NAME"));
    // A grant on the whole table has no field name and is written as NULL. It appears only while
    // the column pattern does not restrict: a pattern such as A% compares with NULL, which is
    // never true, and drops it.
    PutText(*result, 4, row, "RDB$FIELD_NAME");
    PutPrivilege(*result, 5, row);
    result->InsertRow();
  });
  result->BeforeFirst();
  return result;
}

KPtr<IKResultSet>
TKInterbase6DatabaseMetadata::UncachedGetTablePrivileges(const std::string&, const std::string&,
                                                         const std::string& tableNamePattern) {
  // Grants on single columns are column privileges.
  const std::string sql = kPrivilegesQuery +
                          AndPart({"a.RDB$FIELD_NAME IS NULL",
                                   NameCondition(tableNamePattern, "a.RDB$RELATION_NAME")}) +
                          " ORDER BY a.RDB$RELATION_NAME, a.RDB$PRIVILEGE";
  // Table privileges have no column name, which is why their last four positions lie one lower
  // than in UncachedGetColumnPrivileges.
  KPtr<IKVirtualResultSet> result = NewMetadataResult(TablePrivilegesColumnDefs());
  ForEachRow(sql, [&](IKResultSet& row) {
    result->MoveToInsertRow();
    PutNulls(*result, {1, 2});
    result->UpdateString(3, row.GetStringByName("RDB$RELATION_NAME"));
    PutPrivilege(*result, 4, row);
    result->InsertRow();
  });
  result->BeforeFirst();
  return result;
}

KPtr<IKResultSet> TKInterbase6DatabaseMetadata::UncachedGetVersionColumns(const std::string&,
                                                                          const std::string&,
                                                                          const std::string&) {
  // The row locator every table has, as a pseudo column of eight bytes.
  KPtr<IKVirtualResultSet> result = NewMetadataResult(BestRowIdentifierColumnDefs());
  // One fixed row, built without a query and the same for whatever table is named; the table's
  // existence is not checked.
  result->MoveToInsertRow();
  PutNulls(*result, {1, 7});
  result->UpdateString(2, "ctid");
  result->UpdateShort(3, static_cast<int16_t>(stBytes));
  result->UpdateString(4, "CHAR");
  result->UpdateInt(5, 8);
  result->UpdateInt(6, 8);
  result->UpdateShort(8, 2);
  result->InsertRow();
  result->BeforeFirst();
  return result;
}

// Both directions share one query. It goes from the foreign key's constraint through
// RDB$REF_CONSTRAINTS to the constraint it refers to, and from both to their index segments,
// paired by position. A key of two columns therefore gives two rows, with sequence numbers 1 and
// 2. For imported keys the table is the referring side, for exported keys the referred one, and
// the rows are sorted by the table at the other end.
KPtr<IKResultSet> TKInterbase6DatabaseMetadata::ForeignKeys(const std::string& table,
                                                            bool imported) {
  const std::string sql =
      "SELECT pk.RDB$RELATION_NAME AS PK_TABLE, ps.RDB$FIELD_NAME AS PK_COLUMN, "
      "fk.RDB$RELATION_NAME AS FK_TABLE, fs.RDB$FIELD_NAME AS FK_COLUMN, fs.RDB$FIELD_POSITION, "
      "rc.RDB$UPDATE_RULE, rc.RDB$DELETE_RULE, fk.RDB$CONSTRAINT_NAME AS FK_NAME, "
      "pk.RDB$CONSTRAINT_NAME AS PK_NAME FROM RDB$RELATION_CONSTRAINTS fk JOIN "
      "RDB$REF_CONSTRAINTS rc ON (rc.RDB$CONSTRAINT_NAME = fk.RDB$CONSTRAINT_NAME) JOIN "
      "RDB$RELATION_CONSTRAINTS pk ON (pk.RDB$CONSTRAINT_NAME = rc.RDB$CONST_NAME_UQ) JOIN "
      "RDB$INDEX_SEGMENTS fs ON (fs.RDB$INDEX_NAME = fk.RDB$INDEX_NAME) JOIN "
      "RDB$INDEX_SEGMENTS ps ON (ps.RDB$INDEX_NAME = pk.RDB$INDEX_NAME AND "
      "ps.RDB$FIELD_POSITION = fs.RDB$FIELD_POSITION) WHERE fk.RDB$CONSTRAINT_TYPE = "
      "'FOREIGN KEY'" +
      AndPart(
          {ExactNameCondition(table, imported ? "fk.RDB$RELATION_NAME" : "pk.RDB$RELATION_NAME")}) +
      (imported ? " ORDER BY pk.RDB$RELATION_NAME, fs.RDB$FIELD_POSITION"
                : " ORDER BY fk.RDB$RELATION_NAME, fs.RDB$FIELD_POSITION");
  KPtr<IKVirtualResultSet> result = NewMetadataResult(ForeignKeysColumnDefs());
  ForEachRow(sql, [&](IKResultSet& row) {
    result->MoveToInsertRow();
    PutNulls(*result, {1, 2, 5, 6});
    result->UpdateString(3, row.GetStringByName("PK_TABLE"));
    result->UpdateString(4, row.GetStringByName("PK_COLUMN"));
    result->UpdateString(7, row.GetStringByName("FK_TABLE"));
    result->UpdateString(8, row.GetStringByName("FK_COLUMN"));
    // Segment positions start at 0, key sequence numbers at 1.
    result->UpdateShort(9, static_cast<int16_t>(row.GetIntByName("RDB$FIELD_POSITION") + 1));
    result->UpdateShort(10, ReferentialRule(row.GetStringByName("RDB$UPDATE_RULE")));
    result->UpdateShort(11, ReferentialRule(row.GetStringByName("RDB$DELETE_RULE")));
    result->UpdateString(12, row.GetStringByName("FK_NAME"));
    result->UpdateString(13, row.GetStringByName("PK_NAME"));
    result->UpdateShort(14, 7); // not deferrable
    result->InsertRow();
  });
  result->BeforeFirst();
  return result;
}

KPtr<IKResultSet> TKInterbase6DatabaseMetadata::UncachedGetImportedKeys(const std::string&,
                                                                        const std::string&,
                                                                        const std::string& table) {
  return ForeignKeys(table, true);
}

KPtr<IKResultSet> TKInterbase6DatabaseMetadata::UncachedGetExportedKeys(const std::string&,
                                                                        const std::string&,
                                                                        const std::string& table) {
  return ForeignKeys(table, false);
}

KPtr<IKResultSet> TKInterbase6DatabaseMetadata::UncachedGetTypeInfo() {
  const std::string sql = "SELECT RDB$TYPE, RDB$TYPE_NAME FROM RDB$TYPES WHERE RDB$FIELD_NAME = "
                          "'RDB$FIELD_TYPE' ORDER BY RDB$TYPE";
  KPtr<IKVirtualResultSet> result = NewMetadataResult(TypeInfoColumnDefs());
  ForEachRow(sql, [&](IKResultSet& row) {
    const int32_t code = row.GetIntByName("RDB$TYPE");
    // There is no column here to take a sub-type from, so each code is shown in its basic form: 8
    // as an integer, 14 as a string, 261 as a binary stream. Codes that are not known are still
    // listed, as stUnknown.
    const TKSQLType type = ConvertFieldTypeCode(code, 0);
    const bool text = IsTextType(type);
    const bool quoted = text || type == stDate || type == stTime || type == stTimestamp;
    result->MoveToInsertRow();
    result->UpdateString(1, row.GetStringByName("RDB$TYPE_NAME"));
    result->UpdateShort(2, static_cast<int16_t>(type));
    result->UpdateInt(3, TypePrecision(code));
    // The prefix and suffix around a literal. Types written without quotes get NULL for both
    // instead of an empty text.
    if (quoted) {
      result->UpdateString(4, "'");
      result->UpdateString(5, "'");
    } else {
      PutNulls(*result, {4, 5});
    }
    PutNulls(*result, {6, 13, 16, 17});
    result->UpdateShort(7, 1); // nullable
    result->UpdateBoolean(8, text);
    // 3: searchable with any operator; 0: blobs, with none.
    result->UpdateShort(9, static_cast<int16_t>(code == 261 ? 0 : 3));
    result->UpdateBoolean(10, false);
    result->UpdateBoolean(11, false);
    result->UpdateBoolean(12, false);
    result->UpdateShort(14, 0);
    // 18 digits is the most that a scaled integer can carry; the other types report no scale.
    result->UpdateShort(15, static_cast<int16_t>(IsIntegerCode(code) ? 18 : 0));
    result->UpdateInt(18, 10);
    result->InsertRow();
  });
  result->BeforeFirst();
  return result;
}

KPtr<IKResultSet> TKInterbase6DatabaseMetadata::UncachedGetIndexInfo(const std::string&,
                                                                     const std::string&,
                                                                     const std::string& table,
                                                                     bool unique, bool) {
  // ORDER BY 2 means the second selected column, UNIQUE_FLAG, and lists unique indexes first;
  // moving columns in the SELECT changes the sort. COALESCE makes a missing flag 0, so it sorts
  // and compares as "not unique". The page count belongs to the table and is the same for all its
  // indexes. Without a table name and without unique, no WHERE is added.
  const std::string sql =
      "SELECT a.RDB$RELATION_NAME, COALESCE(a.RDB$UNIQUE_FLAG, 0) AS UNIQUE_FLAG, "
      "a.RDB$INDEX_NAME, b.RDB$FIELD_POSITION, b.RDB$FIELD_NAME, COALESCE(a.RDB$INDEX_TYPE, 0) "
      "AS INDEX_TYPE, (SELECT COUNT(*) FROM RDB$PAGES p WHERE p.RDB$RELATION_ID = "
      "r.RDB$RELATION_ID) AS PAGE_COUNT FROM RDB$INDICES a JOIN RDB$INDEX_SEGMENTS b ON "
      "(b.RDB$INDEX_NAME = a.RDB$INDEX_NAME) JOIN RDB$RELATIONS r ON "
      "(r.RDB$RELATION_NAME = a.RDB$RELATION_NAME)" +
      WherePart({ExactNameCondition(table, "a.RDB$RELATION_NAME"),
                 unique ? "a.RDB$UNIQUE_FLAG = 1" : ""}) +
      " ORDER BY 2 DESC, a.RDB$INDEX_NAME, b.RDB$FIELD_POSITION";
  KPtr<IKVirtualResultSet> result = NewMetadataResult(IndexInfoColumnDefs());
  ForEachRow(sql, [&](IKResultSet& row) {
    result->MoveToInsertRow();
    PutNulls(*result, {1, 2, 5, 11, 13});
    result->UpdateString(3, row.GetStringByName("RDB$RELATION_NAME"));
    // The result asks for "non-unique", so the flag is turned round.
    result->UpdateBoolean(4, row.GetIntByName("UNIQUE_FLAG") == 0);
    result->UpdateString(6, row.GetStringByName("RDB$INDEX_NAME"));
    result->UpdateShort(7, 3); // an ordinary index
    result->UpdateShort(8, static_cast<int16_t>(row.GetIntByName("RDB$FIELD_POSITION") + 1));
    result->UpdateString(9, row.GetStringByName("RDB$FIELD_NAME"));
    // Index type 1 is descending; a NULL type was made 0 by the query and counts as ascending.
    result->UpdateString(10, row.GetIntByName("INDEX_TYPE") == 1 ? "D" : "A");
    result->UpdateInt(12, row.GetIntByName("PAGE_COUNT"));
    result->InsertRow();
  });
  result->BeforeFirst();
  return result;
}

KPtr<IKResultSet>
TKInterbase6DatabaseMetadata::UncachedGetGenerators(const std::string&, const std::string&,
                                                    const std::string& sequenceNamePattern) {
  // Firebird 3 keeps how a sequence starts and steps.
  const bool withSteps = FirebirdMajorVersion(GetServerVersionText()) >= 3;
  const std::string sql =
      std::string("SELECT a.RDB$GENERATOR_NAME") +
      (withSteps ? ", a.RDB$INITIAL_VALUE, a.RDB$GENERATOR_INCREMENT" : "") +
      " FROM RDB$GENERATORS a WHERE (a.RDB$SYSTEM_FLAG IS NULL OR a.RDB$SYSTEM_FLAG = 0)" +
      AndPart({NameCondition(sequenceNamePattern, "a.RDB$GENERATOR_NAME")}) +
      " ORDER BY a.RDB$GENERATOR_NAME";
  KPtr<IKVirtualResultSet> result = NewMetadataResult(GeneratorsColumnDefs());
  ForEachRow(sql, [&](IKResultSet& row) {
    result->MoveToInsertRow();
    PutNulls(*result, {1, 2});
    result->UpdateString(3, row.GetStringByName("RDB$GENERATOR_NAME"));
    if (withSteps) {
      result->UpdateLong(4, row.GetLongByName("RDB$INITIAL_VALUE"));
      result->UpdateInt(5, row.GetIntByName("RDB$GENERATOR_INCREMENT"));
    } else {
      PutNulls(*result, {4, 5});
    }
    result->InsertRow();
  });
  result->BeforeFirst();
  return result;
}

} // namespace kelvo
