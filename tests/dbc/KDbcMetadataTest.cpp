// The database metadata framework: capability defaults, the identifier
// convertor, wildcard escaping, the cached catalogue answers (keys, copies,
// failures, clearing), in-memory copies and the generic best row identifier.
// Test subclasses stand in for a driver and answer from in-memory results.
#include "kelvo/dbc/KDbcMetadata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/dbc/KDbcCachedResultSet.h"
#include "kelvo/dbc/KDbcConnection.h"
#include "kelvo/platform/Classes.h"

namespace kelvo {
namespace {

// Fills the driver argument that the connection's constructor takes. The tests here do not open
// their connections, so a protocol list is all it has to offer.
class TFakeDriver : public TKAbstractDriver {
public:
  std::vector<std::string> ListProtocols() const override { return {"fake"}; }
};

// A connection that owns a metadata object of class M.
template <class M> class TTestConnection : public TKAbstractConnection {
public:
  // Without info the connection starts with no parameters from the test; the user name test passes
  // a list to control what the metadata finds there.
  explicit TTestConnection(const TStrings* info = nullptr)
      : TKAbstractConnection(MakeK<TFakeDriver>(), "host", 0, "db", "", "", info) {
    // The metadata gets the plain address of this connection and of its parameters, not counted
    // references. It relies on being owned by the connection, which AdoptMetadata below arranges.
    auto metadata = std::make_unique<M>(static_cast<IKConnection*>(this), "kdbc:fake://host/db",
                                        &GetParameters());
    // Taken before the move, which leaves the local pointer empty. The tests need the concrete
    // class M to reach its extra members, while GetMetadata hands out the interface.
    Metadata = metadata.get();
    AdoptMetadata(std::move(metadata));
  }
  // Does not own the object: it stays valid as long as the connection does, so a test has to hold
  // the connection while using it.
  M* Metadata;
};

// ---- Capability defaults ----

using TBoolCapability = bool (IKDatabaseMetadata::*)();
using TTextCapability = std::string (IKDatabaseMetadata::*)();
using TNumberCapability = int32_t (IKDatabaseMetadata::*)();

TEST(KDbcMetadataTest, CapabilityDefaults) {
  auto connection = MakeK<TTestConnection<TKAbstractDatabaseMetadata>>();
  // Calls go through the interface, so the member pointers in the tables below dispatch to
  // whatever the metadata class overrides.
  IKDatabaseMetadata& md = *connection->Metadata;

  const std::vector<std::pair<TTextCapability, std::string>> texts = {
      {&IKDatabaseMetadata::GetURL, "kdbc:fake://host/db"},
      {&IKDatabaseMetadata::GetDatabaseProductName, ""},
      {&IKDatabaseMetadata::GetDatabaseProductVersion, ""},
      {&IKDatabaseMetadata::GetDriverName, "Kelvo Database Connectivity Driver"},
      {&IKDatabaseMetadata::GetDriverVersion, "1.0"},
      {&IKDatabaseMetadata::GetIdentifierQuoteString, "\""},
      {&IKDatabaseMetadata::GetSQLKeywords, ""},
      {&IKDatabaseMetadata::GetNumericFunctions, ""},
      {&IKDatabaseMetadata::GetStringFunctions, ""},
      {&IKDatabaseMetadata::GetSystemFunctions, ""},
      {&IKDatabaseMetadata::GetTimeDateFunctions, ""},
      {&IKDatabaseMetadata::GetSearchStringEscape, "%"},
      {&IKDatabaseMetadata::GetExtraNameCharacters, ""},
      {&IKDatabaseMetadata::GetSchemaTerm, "Schema"},
      {&IKDatabaseMetadata::GetProcedureTerm, "Procedure"},
      {&IKDatabaseMetadata::GetCatalogTerm, "Catalog"},
      {&IKDatabaseMetadata::GetCatalogSeparator, "."},
  };
  // The index in the message is what identifies a failing entry, as member pointers cannot be
  // printed by name. It counts from 0: #11 is GetSearchStringEscape.
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ((md.*texts[i].first)(), texts[i].second) << "text capability #" << i;

  const std::vector<TNumberCapability> limits = {
      &IKDatabaseMetadata::GetMaxBinaryLiteralLength,
      &IKDatabaseMetadata::GetMaxCharLiteralLength,
      &IKDatabaseMetadata::GetMaxColumnNameLength,
      &IKDatabaseMetadata::GetMaxColumnsInGroupBy,
      &IKDatabaseMetadata::GetMaxColumnsInIndex,
      &IKDatabaseMetadata::GetMaxColumnsInOrderBy,
      &IKDatabaseMetadata::GetMaxColumnsInSelect,
      &IKDatabaseMetadata::GetMaxColumnsInTable,
      &IKDatabaseMetadata::GetMaxConnections,
      &IKDatabaseMetadata::GetMaxCursorNameLength,
      &IKDatabaseMetadata::GetMaxIndexLength,
      &IKDatabaseMetadata::GetMaxSchemaNameLength,
      &IKDatabaseMetadata::GetMaxProcedureNameLength,
      &IKDatabaseMetadata::GetMaxCatalogNameLength,
      &IKDatabaseMetadata::GetMaxRowSize,
      &IKDatabaseMetadata::GetMaxStatementLength,
      &IKDatabaseMetadata::GetMaxStatements,
      &IKDatabaseMetadata::GetMaxTableNameLength,
      &IKDatabaseMetadata::GetMaxTablesInSelect,
      &IKDatabaseMetadata::GetMaxUserNameLength,
  };
  for (size_t i = 0; i < limits.size(); ++i)
    EXPECT_EQ((md.*limits[i])(), 0) << "limit #" << i;
  // The driver version numbers have the same signature as the limits but sit outside that list,
  // since the major one is not 0.
  EXPECT_EQ(md.GetDriverMajorVersion(), 1);
  EXPECT_EQ(md.GetDriverMinorVersion(), 0);
  EXPECT_EQ(md.GetDefaultTransactionIsolation(), tiReadCommitted);

  const std::vector<TBoolCapability> falses = {
      &IKDatabaseMetadata::IsReadOnly,
      &IKDatabaseMetadata::NullsAreSortedHigh,
      &IKDatabaseMetadata::NullsAreSortedLow,
      &IKDatabaseMetadata::NullsAreSortedAtStart,
      &IKDatabaseMetadata::NullsAreSortedAtEnd,
      &IKDatabaseMetadata::UsesLocalFilePerTable,
      &IKDatabaseMetadata::SupportsMixedCaseIdentifiers,
      &IKDatabaseMetadata::StoresUpperCaseQuotedIdentifiers,
      &IKDatabaseMetadata::StoresLowerCaseQuotedIdentifiers,
      &IKDatabaseMetadata::StoresMixedCaseQuotedIdentifiers,
      &IKDatabaseMetadata::SupportsConvert,
      &IKDatabaseMetadata::SupportsDifferentTableCorrelationNames,
      &IKDatabaseMetadata::SupportsGroupByBeyondSelect,
      &IKDatabaseMetadata::SupportsIntegrityEnhancementFacility,
      &IKDatabaseMetadata::IsCatalogAtStart,
      &IKDatabaseMetadata::SupportsSchemasInDataManipulation,
      &IKDatabaseMetadata::SupportsSchemasInProcedureCalls,
      &IKDatabaseMetadata::SupportsSchemasInTableDefinitions,
      &IKDatabaseMetadata::SupportsSchemasInIndexDefinitions,
      &IKDatabaseMetadata::SupportsSchemasInPrivilegeDefinitions,
      &IKDatabaseMetadata::SupportsCatalogsInDataManipulation,
      &IKDatabaseMetadata::SupportsCatalogsInProcedureCalls,
      &IKDatabaseMetadata::SupportsCatalogsInTableDefinitions,
      &IKDatabaseMetadata::SupportsCatalogsInIndexDefinitions,
      &IKDatabaseMetadata::SupportsCatalogsInPrivilegeDefinitions,
      &IKDatabaseMetadata::SupportsPositionedDelete,
      &IKDatabaseMetadata::SupportsPositionedUpdate,
      &IKDatabaseMetadata::SupportsSelectForUpdate,
      &IKDatabaseMetadata::SupportsStoredProcedures,
      &IKDatabaseMetadata::SupportsSubqueriesInComparisons,
      &IKDatabaseMetadata::SupportsSubqueriesInExists,
      &IKDatabaseMetadata::SupportsSubqueriesInIns,
      &IKDatabaseMetadata::SupportsSubqueriesInQuantifieds,
      &IKDatabaseMetadata::SupportsCorrelatedSubqueries,
      &IKDatabaseMetadata::SupportsUnion,
      &IKDatabaseMetadata::SupportsUnionAll,
      &IKDatabaseMetadata::SupportsOpenCursorsAcrossCommit,
      &IKDatabaseMetadata::SupportsOpenCursorsAcrossRollback,
      &IKDatabaseMetadata::SupportsDataManipulationTransactionsOnly,
      &IKDatabaseMetadata::DataDefinitionIgnoredInTransactions,
  };
  for (size_t i = 0; i < falses.size(); ++i)
    EXPECT_FALSE((md.*falses[i])()) << "false capability #" << i;
  // Takes two types as arguments, so it does not fit the table of member pointers without
  // parameters and is called by itself.
  EXPECT_FALSE(md.SupportsConvertForTypes(stInteger, stString));

  // The defaults claim upper, lower and mixed case storage for unquoted names all at once, and
  // none of the three for quoted names. They do not describe a real server, so a test of case
  // folding has to override all six answers, as TRulesMetadata does.
  const std::vector<TBoolCapability> trues = {
      &IKDatabaseMetadata::AllProceduresAreCallable,
      &IKDatabaseMetadata::AllTablesAreSelectable,
      &IKDatabaseMetadata::UsesLocalFiles,
      &IKDatabaseMetadata::StoresUpperCaseIdentifiers,
      &IKDatabaseMetadata::StoresLowerCaseIdentifiers,
      &IKDatabaseMetadata::StoresMixedCaseIdentifiers,
      &IKDatabaseMetadata::SupportsMixedCaseQuotedIdentifiers,
      &IKDatabaseMetadata::SupportsAlterTableWithAddColumn,
      &IKDatabaseMetadata::SupportsAlterTableWithDropColumn,
      &IKDatabaseMetadata::SupportsColumnAliasing,
      &IKDatabaseMetadata::NullPlusNonNullIsNull,
      &IKDatabaseMetadata::SupportsTableCorrelationNames,
      &IKDatabaseMetadata::SupportsExpressionsInOrderBy,
      &IKDatabaseMetadata::SupportsOrderByUnrelated,
      &IKDatabaseMetadata::SupportsGroupBy,
      &IKDatabaseMetadata::SupportsGroupByUnrelated,
      &IKDatabaseMetadata::SupportsLikeEscapeClause,
      &IKDatabaseMetadata::SupportsMultipleResultSets,
      &IKDatabaseMetadata::SupportsMultipleTransactions,
      &IKDatabaseMetadata::SupportsNonNullableColumns,
      &IKDatabaseMetadata::SupportsMinimumSQLGrammar,
      &IKDatabaseMetadata::SupportsCoreSQLGrammar,
      &IKDatabaseMetadata::SupportsExtendedSQLGrammar,
      &IKDatabaseMetadata::SupportsANSI92EntryLevelSQL,
      &IKDatabaseMetadata::SupportsANSI92IntermediateSQL,
      &IKDatabaseMetadata::SupportsANSI92FullSQL,
      &IKDatabaseMetadata::SupportsOuterJoins,
      &IKDatabaseMetadata::SupportsFullOuterJoins,
      &IKDatabaseMetadata::SupportsLimitedOuterJoins,
      &IKDatabaseMetadata::SupportsOpenStatementsAcrossCommit,
      &IKDatabaseMetadata::SupportsOpenStatementsAcrossRollback,
      &IKDatabaseMetadata::DoesMaxRowSizeIncludeBlobs,
      &IKDatabaseMetadata::SupportsTransactions,
      &IKDatabaseMetadata::SupportsDataDefinitionAndDataManipulationTransactions,
      &IKDatabaseMetadata::DataDefinitionCausesTransactionCommit,
      &IKDatabaseMetadata::SupportsBatchUpdates,
  };
  for (size_t i = 0; i < trues.size(); ++i)
    EXPECT_TRUE((md.*trues[i])()) << "true capability #" << i;
  // These three take arguments and are called directly, with a single sample each.
  EXPECT_TRUE(md.SupportsTransactionIsolationLevel(tiSerializable));
  EXPECT_TRUE(md.SupportsResultSetType(ckForwardOnly));
  EXPECT_TRUE(md.SupportsResultSetConcurrency(ckScrollable, caUpdatable));
}

TEST(KDbcMetadataTest, UserNameComesFromUidElseUsername) {
  // UID wins when it has a value. A UID line that is present but blank counts as missing, so the
  // third case falls through to username.
  const struct {
    const char* lines;
    const char* user;
  } cases[] = {
      {"UID=a\nusername=b", "a"},
      {"username=b", "b"},
      {"uid=\nusername=b", "b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    TStringList info;
    // SetText splits the text at its line breaks, which turns each case into separate name=value
    // lines.
    info.SetText(c.lines);
    auto connection = MakeK<TTestConnection<TKAbstractDatabaseMetadata>>(&info);
    EXPECT_EQ(connection->Metadata->GetUserName(), c.user) << c.lines;
  }
}

TEST(KDbcMetadataTest, ConnectionAndConvertorShareTheConnectionsLifetime) {
  auto connection = MakeK<TTestConnection<TKAbstractDatabaseMetadata>>();
  KPtr<IKDatabaseMetadata> metadata = connection->GetMetadata();
  EXPECT_TRUE(metadata->GetConnection() == KPtr<IKConnection>(connection));
  KPtr<IKIdentifierConvertor> convertor = metadata->GetNameConvertor();
  // Two calls give two convertor objects, so a caller must not rely on comparing them.
  EXPECT_FALSE(convertor == metadata->GetNameConvertor());
  // After both resets the convertor is the only object the test still holds. Quote has to ask the
  // metadata for its rules, so it would fail if the convertor did not keep the connection alive.
  metadata.reset();
  connection.reset();
  // The convertor keeps the connection and its metadata alive.
  EXPECT_EQ(convertor->Quote("select"), "\"select\"");
}

// ---- Identifier convertor ----

// Identifier rules set by the test.
class TRulesMetadata : public TKAbstractDatabaseMetadata {
public:
  using TKAbstractDatabaseMetadata::TKAbstractDatabaseMetadata;

  // The answers come from public fields, so a test can change the rules after the convertor was
  // made. The convertor must therefore ask again on later calls instead of remembering the first
  // answer.
  bool StoresUpperCaseIdentifiers() override { return Upper; }
  bool StoresLowerCaseIdentifiers() override { return Lower; }
  bool StoresMixedCaseIdentifiers() override { return Mixed; }
  bool StoresUpperCaseQuotedIdentifiers() override { return QuotedUpper; }
  bool StoresLowerCaseQuotedIdentifiers() override { return QuotedLower; }
  bool StoresMixedCaseQuotedIdentifiers() override { return QuotedMixed; }
  std::string GetIdentifierQuoteString() override { return QuoteString; }
  std::string GetSQLKeywords() override { return Keywords; }
  std::string GetSearchStringEscape() override { return Escape; }

  // The rules of a server that stores unquoted names upper-cased and keeps
  // the case of quoted ones.
  bool Upper = true, Lower = false, Mixed = false;
  bool QuotedUpper = false, QuotedLower = false, QuotedMixed = true;
  std::string QuoteString = "\"";
  // Comma-separated, as the convertor expects it. The quoting test uses the first, middle and last
  // word to catch a split that loses an end of the list.
  std::string Keywords = "ACTIVE,PLAN,WORK";
  std::string Escape = "\\";
};

class KDbcConvertorTest : public ::testing::Test {
protected:
  // The three members depend on each other in this order: the rules are a reference into the
  // connection, and the convertor is obtained from the rules. Reordering the declarations would
  // use a member before it is initialized.
  KPtr<TTestConnection<TRulesMetadata>> connection_ = MakeK<TTestConnection<TRulesMetadata>>();
  TRulesMetadata& rules_ = *connection_->Metadata;
  KPtr<IKIdentifierConvertor> convertor_ = rules_.GetNameConvertor();
};

TEST_F(KDbcConvertorTest, QuotesWhatCannotBeWrittenBare) {
  // A name goes bare when it consists of upper-case ASCII letters, digits and underscores, does
  // not start with a digit and is no keyword. Keywords match as whole words, so PLAN is quoted and
  // PLANS is not. Quoting doubles an inner quote before wrapping, which keeps the text after it
  // inside the identifier: the DROP TABLE case remains one name.
  const struct {
    const char* name;
    const char* quoted;
  } cases[] = {
      {"MYTEST", "MYTEST"},
      {"MY_TEST_2", "MY_TEST_2"},
      {"mytest", "\"mytest\""},
      {"MyTest", "\"MyTest\""},
      {"ORDER", "\"ORDER\""},   // built-in keyword
      {"order", "\"order\""},   // keyword in any case (and lower case anyway)
      {"Select", "\"Select\""}, // mixed case and keyword
      {"INSERT", "\"INSERT\""}, // first and last of the built-in keywords
      {"NUMBER", "\"NUMBER\""},
      {"PLAN", "\"PLAN\""},     // the database's own keyword
      {"ACTIVE", "\"ACTIVE\""}, // first and last of the database's keywords
      {"WORK", "\"WORK\""},
      {"plans", "\"plans\""},
      {"PLANS", "PLANS"},
      {"1ABC", "\"1ABC\""},
      {"MY TABLE", "\"MY TABLE\""},
      {"A-B", "\"A-B\""},
      {"A\"B", "\"A\"\"B\""}, // a quote inside is doubled
      {"\"", "\"\"\"\""},
      {"X\"; DROP TABLE T; --", "\"X\"\"; DROP TABLE T; --\""},
      {"CAF\xC3\x89", "\"CAF\xC3\x89\""}, // not an ASCII letter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convertor_->Quote(c.name), c.quoted) << c.name;
    // No separate column is needed for this: quoting is required exactly where the quoted form
    // differs from the name.
    EXPECT_EQ(convertor_->NeedsQuoting(c.name), std::string(c.name) != c.quoted) << c.name;
  }
}

TEST_F(KDbcConvertorTest, UnquoteStripsQuotesAndFoldsToTheStoredCase) {
  // Unquoted text folds to upper case, the stored case under these rules, while quoted text keeps
  // its case and has doubled quotes reduced to one. Malformed input does not throw: an opening
  // quote without its partner is dropped and the rest is still treated as quoted, so abc stays in
  // lower case.
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"\"MyTest\"", "MyTest"},
      {"MyTest", "MYTEST"},
      {"mytest", "MYTEST"},
      {"\"A\"\"B\"", "A\"B"},
      {"\"a b\"", "a b"},
      {"\"\"", ""},
      {"\"", ""},
      {"\"abc", "abc"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(convertor_->Unquote(c.text), c.name) << c.text;
  // Whatever Quote writes, Unquote reads back.
  for (const char* name : {"MyTest", "A\"B", "\"", "X\"\"Y", "ORDER"})
    EXPECT_EQ(convertor_->Unquote(convertor_->Quote(name)), name) << name;
}

TEST_F(KDbcConvertorTest, FollowsOtherCaseRulesAndQuoteStrings) {
  // Lower-case storage, quoted names folded too, bracket quotes.
  rules_.Upper = false;
  // With lower-case storage the test for a bare name turns around: mytest now goes unquoted and
  // MYTEST needs quotes.
  rules_.Lower = true;
  rules_.QuotedMixed = false;
  rules_.QuotedLower = true;
  // Of two quote characters the first opens and the second closes. The closing one is the one
  // doubled inside a name, so a]b becomes [a]]b].
  rules_.QuoteString = "[]";
  EXPECT_EQ(convertor_->Quote("mytest"), "mytest");
  EXPECT_EQ(convertor_->Quote("MYTEST"), "[MYTEST]");
  EXPECT_EQ(convertor_->Quote("a]b"), "[a]]b]");
  EXPECT_TRUE(convertor_->IsQuoted("[X]"));
  EXPECT_FALSE(convertor_->IsQuoted("\"X\""));
  // Three steps show here: the brackets go, the doubled closing bracket becomes one, and the
  // result folds to lower case because quoted names are folded too under these rules.
  EXPECT_EQ(convertor_->Unquote("[My]]Name]"), "my]name");
  EXPECT_EQ(convertor_->Unquote("MyName"), "myname");

  // No quote string: nothing can be quoted.
  rules_.QuoteString = "";
  EXPECT_EQ(convertor_->Quote("MY TABLE"), "MY TABLE");
  EXPECT_FALSE(convertor_->IsQuoted("\"X\""));

  // Upper-case quoted storage.
  rules_.QuoteString = "\"";
  rules_.QuotedLower = false;
  rules_.QuotedUpper = true;
  // The same fold for quoted names in the other direction: with QuotedUpper set, quotes no longer
  // protect the letter case.
  EXPECT_EQ(convertor_->Unquote("\"MyName\""), "MYNAME");
}

// ---- Wildcards ----

TEST_F(KDbcConvertorTest, EscapeWildcardsMakesEveryWildcardLiteral) {
  // The escape goes in front of each underscore, each percent sign and each occurrence of the
  // escape itself. The text must be read once from left to right: replacing one character after
  // another would escape the escapes just added. With a percent sign as escape, percent and
  // underscore become percent percent, percent underscore.
  const struct {
    const char* escape;
    const char* pattern;
    const char* escaped;
  } cases[] = {
      {"\\", "MY_TABLE", "MY\\_TABLE"},
      {"\\", "A%B", "A\\%B"},
      {"\\", "A\\B", "A\\\\B"},
      {"\\", "\\_%", "\\\\\\_\\%"},
      {"\\", "PLAIN", "PLAIN"},
      // An escape that is itself a wildcard is escaped once, not twice.
      {"%", "MY_TABLE", "MY%_TABLE"},
      {"%", "A%B", "A%%B"},
      {"%", "%_", "%%%_"},
      {"", "MY_TABLE", "MY_TABLE"},
  };
  for (const auto& c : cases) {
    // The metadata object stays the same for all cases, so EscapeWildcards has to read the current
    // escape on each call.
    rules_.Escape = c.escape;
    EXPECT_EQ(rules_.EscapeWildcards(c.pattern), c.escaped) << c.escape << " " << c.pattern;
  }
  EXPECT_EQ(rules_.WildcardSet(), (std::set<char>{'_', '%'}));
}

// ---- Catalogue queries and the cache ----

// Answers primary keys, unique indexes and columns of one table from lists
// the test fills, counting how often each question reaches it.
class TCatalogMetadata : public TKAbstractDatabaseMetadata {
public:
  using TKAbstractDatabaseMetadata::TKAbstractDatabaseMetadata;

  // One row of the pretended system table. The fields feed columns 4 to 9 of the column answer,
  // and the best row test compares its result with them.
  struct TColumn {
    std::string Name;
    TKSQLType Type;
    std::string TypeName;
    int32_t Size;
    int32_t BufferLength;
    int32_t Digits;
  };

  // Listed in key order: the position in the vector plus one becomes the key sequence number in
  // column 5.
  std::vector<std::string> PrimaryKey;
  std::vector<std::pair<std::string, std::string>> UniqueIndexColumns; // index, column
  std::vector<TColumn> Columns;
  // Counts by kind of question and table name, as in "columns:MYTEST". The counters sit in the
  // uncached methods, so an answer served from the cache leaves them unchanged.
  std::map<std::string, int> Calls;
  // The number of coming column queries that fail. It counts down by itself, so a test sets 1 and
  // the query after the failed one works again.
  int ColumnFailures = 0;

  std::vector<std::string> CacheKeys() const {
    std::vector<std::string> keys;
    KPtr<IKCollection> collection = ResultCache()->GetKeys();
    // The cache holds its keys as boxed values, which have to be unboxed to get plain strings for
    // comparison.
    for (int i = 0; i < collection->GetCount(); ++i)
      keys.push_back(QueryInterface<IKBoxedValue>(collection->Get(i))->GetString());
    return keys;
  }

protected:
  KPtr<IKResultSet> UncachedGetPrimaryKeys(const std::string&, const std::string&,
                                           const std::string& table) override {
    ++Calls["keys:" + table];
    KPtr<IKVirtualResultSet> result = NewMetadataResult(PrimaryKeysColumnDefs());
    for (size_t i = 0; i < PrimaryKey.size(); ++i) {
      // One pass of move, update and insert makes one row. Column numbers count from 1, as the
      // update methods of a result set expect.
      result->MoveToInsertRow();
      result->UpdateString(3, table);
      result->UpdateString(4, PrimaryKey[i]);
      result->UpdateShort(5, static_cast<int16_t>(i + 1));
      result->InsertRow();
    }
    return result;
  }

  KPtr<IKResultSet> UncachedGetIndexInfo(const std::string&, const std::string&,
                                         const std::string& table, bool unique,
                                         bool approximate) override {
    // Checks what the caller asks for: the best row search must request unique indexes and exact
    // information, or its choice of row identifier could rest on an index that permits duplicates.
    EXPECT_TRUE(unique);
    EXPECT_FALSE(approximate);
    ++Calls["indexes:" + table];
    KPtr<IKVirtualResultSet> result = NewMetadataResult(IndexInfoColumnDefs());
    for (const auto& [index, column] : UniqueIndexColumns) {
      result->MoveToInsertRow();
      result->UpdateString(3, table);
      // In the JDBC layout of index information, which these column numbers follow, column 4 says
      // whether the index is non-unique, so false marks a unique one.
      result->UpdateBoolean(4, false);
      result->UpdateString(6, index);
      result->UpdateString(9, column);
      result->InsertRow();
    }
    return result;
  }

  KPtr<IKResultSet> UncachedGetColumns(const std::string&, const std::string&,
                                       const std::string& table, const std::string&) override {
    ++Calls["columns:" + table];
    // The call was already counted above, so a failed query raises the counter like a successful
    // one. Throwing before the result is built leaves nothing that could be cached.
    if (ColumnFailures > 0) {
      --ColumnFailures;
      throw EKSQLException("system table query failed");
    }
    KPtr<IKVirtualResultSet> result = NewMetadataResult(ColumnsColumnDefs());
    for (size_t i = 0; i < Columns.size(); ++i) {
      const TColumn& column = Columns[i];
      result->MoveToInsertRow();
      result->UpdateString(3, table);
      result->UpdateString(4, column.Name);
      result->UpdateShort(5, static_cast<int16_t>(column.Type));
      result->UpdateString(6, column.TypeName);
      result->UpdateInt(7, column.Size);
      result->UpdateInt(8, column.BufferLength);
      result->UpdateInt(9, column.Digits);
      // The position of the column in the table, counted from 1.
      result->UpdateInt(17, static_cast<int32_t>(i + 1));
      result->InsertRow();
    }
    return result;
  }
};

class KDbcMetadataCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    // DATA and RAW have the two binary types, which the best row search must leave out when it
    // falls back to plain columns. CODE comes after NAME, so a result in table order can be told
    // from one in index order.
    catalog_.Columns = {
        {"ID", stInteger, "INTEGER", 4, 4, 0},     {"NAME", stString, "VARCHAR", 20, 20, 0},
        {"DATA", stBinaryStream, "BLOB", 8, 8, 0}, {"RAW", stBytes, "CHAR", 16, 16, 0},
        {"CODE", stString, "CHAR", 3, 3, 0},
    };
  }

  std::vector<std::string> ColumnNames(const KPtr<IKResultSet>& result, int32_t column) {
    std::vector<std::string> names;
    // Reads from the present position to the end, not from the start. A result already standing on
    // its first row yields the names from the second row on, and afterwards it is used up.
    while (result->Next())
      names.push_back(result->GetString(column));
    return names;
  }

  KPtr<TTestConnection<TCatalogMetadata>> connection_ = MakeK<TTestConnection<TCatalogMetadata>>();
  TCatalogMetadata& catalog_ = *connection_->Metadata;
};

TEST_F(KDbcMetadataCacheTest, EveryQueryAnswersWithItsColumnsUnderItsKey) {
  using TQuery = std::function<KPtr<IKResultSet>(IKDatabaseMetadata&)>;
  const struct {
    TQuery query;
    const char* key;
    const TKMetadataColumnDefs& columns;
  } cases[] = {
      {[](auto& m) { return m.GetProcedures("c", "s", "P%"); }, "get-procedures:c:s:P%",
       ProceduresColumnDefs()},
      {[](auto& m) { return m.GetProcedureColumns("", "", "P", "C"); },
       "get-procedure-columns:::P:C", ProcedureColumnsColumnDefs()},
      {[](auto& m) {
         return m.GetTables("", "", "T%", {"TABLE", "VIEW"});
       },
       "get-tables:::T%::TABLE:VIEW", TablesColumnDefs()},
      {[](auto& m) { return m.GetTables("", "", "T", {}); }, "get-tables:::T:", TablesColumnDefs()},
      {[](auto& m) { return m.GetSchemas(); }, "get-schemas", SchemasColumnDefs()},
      {[](auto& m) { return m.GetCatalogs(); }, "get-catalogs", CatalogsColumnDefs()},
      {[](auto& m) { return m.GetTableTypes(); }, "get-table-types", TableTypesColumnDefs()},
      {[](auto& m) { return m.GetColumns("", "", "MYTEST", ""); },
       "get-columns:::MYTEST:", ColumnsColumnDefs()},
      {[](auto& m) { return m.GetColumnPrivileges("a", "b", "c", "d"); },
       "get-column-privileges:a:b:c:d", ColumnPrivilegesColumnDefs()},
      {[](auto& m) { return m.GetTablePrivileges("", "", "T"); }, "get-table-privileges:::T",
       TablePrivilegesColumnDefs()},
      {[](auto& m) { return m.GetVersionColumns("", "", "T"); }, "get-version-columns:::T",
       BestRowIdentifierColumnDefs()},
      {[](auto& m) { return m.GetPrimaryKeys("", "", "MYTEST"); }, "get-primary-keys:::MYTEST",
       PrimaryKeysColumnDefs()},
      {[](auto& m) { return m.GetImportedKeys("", "", "T"); }, "get-imported-keys:::T",
       ForeignKeysColumnDefs()},
      {[](auto& m) { return m.GetExportedKeys("", "", "T"); }, "get-exported-keys:::T",
       ForeignKeysColumnDefs()},
      {[](auto& m) { return m.GetCrossReference("a", "b", "c", "d", "e", "f"); },
       "get-cross-reference:a:b:c:d:e:f", ForeignKeysColumnDefs()},
      {[](auto& m) { return m.GetTypeInfo(); }, "get-type-info", TypeInfoColumnDefs()},
      {[](auto& m) { return m.GetIndexInfo("", "", "T", true, false); }, "get-index-info:::T:-1:0",
       IndexInfoColumnDefs()},
      {[](auto& m) { return m.GetGenerators("", "", "G%"); }, "get-sequences:::G%",
       GeneratorsColumnDefs()},
      {[](auto& m) {
         return m.GetUDTs("", "", "U", {1, 2});
       },
       "get-udts:::U:1:2", UDTsColumnDefs()},
      {[](auto& m) { return m.GetBestRowIdentifier("", "", "T", 2, true); },
       "get-best-row-identifier:::T:2:-1", BestRowIdentifierColumnDefs()},
      // A ":" or "\" inside a name cannot make two questions share a key.
      {[](auto& m) { return m.GetPrimaryKeys("", "A:B", "C"); }, "get-primary-keys::A\\:B:C",
       PrimaryKeysColumnDefs()},
      {[](auto& m) { return m.GetPrimaryKeys("", "A", "B:C"); }, "get-primary-keys::A:B\\:C",
       PrimaryKeysColumnDefs()},
      {[](auto& m) { return m.GetPrimaryKeys("", "", "A\\"); }, "get-primary-keys:::A\\\\",
       PrimaryKeysColumnDefs()},
  };
  catalog_.Columns.clear();
  for (const auto& c : cases) {
    catalog_.ClearMetadataCache();
    KPtr<IKResultSet> result = c.query(catalog_);
    const std::vector<std::string> keys = catalog_.CacheKeys();
    EXPECT_NE(std::find(keys.begin(), keys.end(), c.key), keys.end()) << c.key;
    KPtr<IKResultSetMetadata> metadata = result->GetMetadata();
    ASSERT_EQ(metadata->GetColumnCount(), static_cast<int32_t>(c.columns.size())) << c.key;
    for (int32_t i = 1; i <= metadata->GetColumnCount(); ++i) {
      const TKMetadataColumnDef& def = c.columns[static_cast<size_t>(i - 1)];
      EXPECT_EQ(metadata->GetColumnLabel(i), def.ColName) << c.key;
      EXPECT_EQ(metadata->GetColumnType(i), def.ColType) << c.key;
    }
    EXPECT_FALSE(result->Next()) << c.key;
  }
  EXPECT_EQ(catalog_.Calls["keys:C"], 1);
  EXPECT_EQ(catalog_.Calls["keys:B:C"], 1);
}

TEST_F(KDbcMetadataCacheTest, RepeatedQuestionsGetIndependentCopies) {
  KPtr<IKResultSet> first = catalog_.GetColumns("", "", "MYTEST", "");
  KPtr<IKResultSet> second = catalog_.GetColumns("", "", "MYTEST", "");
  KPtr<IKResultSet> third = catalog_.GetColumns("", "", "MYTEST", "");
  // Three questions, one query: the second and third were answered from the cache.
  EXPECT_EQ(catalog_.Calls["columns:MYTEST"], 1);
  EXPECT_FALSE(second == third);
  EXPECT_EQ(second->GetConcurrency(), caReadOnly);

  // Changing the first answer reaches neither the cache nor the other copies.
  ASSERT_TRUE(first->Next());
  // The answer to the first question can still be changed, while later ones are read-only copies.
  // That makes it the one that could damage the cache if it shared rows with it.
  first->UpdateString(4, "CHANGED");
  first->UpdateRow();
  // Makes sure that the change took hold. Otherwise the unchanged rows found later would prove
  // nothing.
  EXPECT_EQ(first->GetString(4), "CHANGED");
  first->Close();

  // Moving and closing one copy leaves the other where it was.
  ASSERT_TRUE(second->Next());
  ASSERT_TRUE(second->Next());
  EXPECT_EQ(second->GetString(4), "NAME");
  ASSERT_TRUE(third->Next());
  EXPECT_EQ(third->GetString(4), "ID");
  second->Close();
  // The third copy already stands on ID, so four names remain, and closing the second copy must
  // not take them away.
  EXPECT_EQ(ColumnNames(third, 4), (std::vector<std::string>{"NAME", "DATA", "RAW", "CODE"}));

  // A new copy still begins with ID and not with CHANGED, so the stored rows were not touched by
  // the update.
  EXPECT_EQ(ColumnNames(catalog_.GetColumns("", "", "MYTEST", ""), 4),
            (std::vector<std::string>{"ID", "NAME", "DATA", "RAW", "CODE"}));
  EXPECT_EQ(catalog_.Calls["columns:MYTEST"], 1);
}

TEST_F(KDbcMetadataCacheTest, AFailingQueryCachesNothing) {
  catalog_.ColumnFailures = 1;
  EXPECT_THROW(catalog_.GetColumns("", "", "MYTEST", ""), EKSQLException);
  EXPECT_TRUE(catalog_.CacheKeys().empty());

  // This question has to reach the source again, since the failure stored nothing; the one after
  // it comes from the cache. Together with the failed query that makes the 2 calls expected below.
  EXPECT_EQ(ColumnNames(catalog_.GetColumns("", "", "MYTEST", ""), 4).size(), 5u);
  EXPECT_EQ(ColumnNames(catalog_.GetColumns("", "", "MYTEST", ""), 4).size(), 5u);
  EXPECT_EQ(catalog_.Calls["columns:MYTEST"], 2);

  // A failing catalogue question inside the best row search caches no answer either.
  catalog_.ColumnFailures = 1;
  // OTHER has not been asked about before, so the search cannot take its columns from the cache
  // and runs into the failure.
  EXPECT_THROW(catalog_.GetBestRowIdentifier("", "", "OTHER", 2, false), EKSQLException);
  const std::vector<std::string> keys = catalog_.CacheKeys();
  // Looks for the search's own key alone: answers to other questions that succeeded on the way may
  // stay cached.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "get-best-row-identifier:::OTHER:2:0"), 0);
}

TEST_F(KDbcMetadataCacheTest, ClearingDropsEntriesSoTheNextQuestionAsksAgain) {
  catalog_.GetPrimaryKeys("", "", "MYTEST");
  catalog_.GetPrimaryKeys("", "", "OTHER");
  catalog_.GetColumns("", "", "MYTEST", "");

  // Takes the full key as the cache stores it, not just a table name. The entries for OTHER and
  // for the columns of MYTEST have to survive.
  catalog_.ClearMetadataCacheEntry("get-primary-keys:::MYTEST");
  catalog_.GetPrimaryKeys("", "", "MYTEST");
  catalog_.GetPrimaryKeys("", "", "OTHER");
  catalog_.GetColumns("", "", "MYTEST", "");
  // Only the cleared entry was asked for a second time; the other two counters stay at 1.
  EXPECT_EQ(catalog_.Calls["keys:MYTEST"], 2);
  EXPECT_EQ(catalog_.Calls["keys:OTHER"], 1);
  EXPECT_EQ(catalog_.Calls["columns:MYTEST"], 1);

  catalog_.ClearMetadataCache();
  EXPECT_TRUE(catalog_.CacheKeys().empty());
  catalog_.GetPrimaryKeys("", "", "OTHER");
  catalog_.GetColumns("", "", "MYTEST", "");
  // Both entries that survived the single clearing are gone now, so each of these counters rises
  // from 1 to 2.
  EXPECT_EQ(catalog_.Calls["keys:OTHER"], 2);
  EXPECT_EQ(catalog_.Calls["columns:MYTEST"], 2);
}

TEST_F(KDbcMetadataCacheTest, BestRowIdentifierPrefersKeyThenUniqueIndexThenPlainColumns) {
  // The key "id" finds the column ID in spite of its case, and the unique index beside it is
  // ignored. In the second case UQ2 plays no part, and the columns of UQ1 come back as NAME, CODE,
  // the order of the table and not that of the index. In the last case DATA and RAW drop out for
  // their binary types.
  const struct {
    const char* name;
    std::vector<std::string> primaryKey;
    std::vector<std::pair<std::string, std::string>> uniqueIndexes;
    std::vector<std::string> expected;
  } cases[] = {
      {"primary key, any letter case", {"id"}, {{"UQ", "CODE"}}, {"ID"}},
      {"first unique index only",
       {},
       {{"UQ1", "CODE"}, {"UQ1", "NAME"}, {"UQ2", "ID"}},
       {"NAME", "CODE"}},
      {"no key: every column that is not binary", {}, {}, {"ID", "NAME", "CODE"}},
  };
  for (const auto& c : cases) {
    // All cases ask the same question, so without clearing the second would get the answer of the
    // first.
    catalog_.ClearMetadataCache();
    catalog_.PrimaryKey = c.primaryKey;
    catalog_.UniqueIndexColumns = c.uniqueIndexes;
    KPtr<IKResultSet> result = catalog_.GetBestRowIdentifier("", "", "T", 0, true);
    std::vector<std::string> names;
    while (result->Next()) {
      const std::string name = result->GetString(2);
      names.push_back(name);
      // The dereference needs a match: a name that is not in the fixture's columns would make it
      // read past the end. The names come from those same columns, so a match exists as long as
      // the search copies them faithfully.
      const auto& column = *std::find_if(catalog_.Columns.begin(), catalog_.Columns.end(),
                                         [&](const auto& col) { return col.Name == name; });
      // The first column is 2 although the question passed 0 as its scope, so the answer does not
      // simply echo the argument.
      EXPECT_EQ(result->GetShort(1), 2) << c.name;
      EXPECT_EQ(result->GetShort(3), column.Type) << c.name;
      EXPECT_EQ(result->GetString(4), column.TypeName) << c.name;
      EXPECT_EQ(result->GetInt(5), column.Size) << c.name;
      EXPECT_EQ(result->GetInt(6), column.BufferLength) << c.name;
      EXPECT_EQ(result->GetShort(7), column.Digits) << c.name;
      EXPECT_EQ(result->GetShort(8), 1) << c.name;
    }
    EXPECT_EQ(names, c.expected) << c.name;
  }
  // The search's answer is cached like any other.
  const int columnQueries = catalog_.Calls["columns:T"];
  // The last case left neither a key nor an index, so the stored answer has the three plain
  // columns. An unchanged counter shows that the search did not run again.
  EXPECT_EQ(ColumnNames(catalog_.GetBestRowIdentifier("", "", "T", 0, true), 2).size(), 3u);
  EXPECT_EQ(catalog_.Calls["columns:T"], columnQueries);
}

// ---- In-memory copies ----

TEST(KDbcMetadataMemoryTest, CloneCopiesEveryTypeAndNullAndLeavesTheSourceAtTheStart) {
  const TKMetadataColumnDefs defs = {
      {"B", stBoolean, 0},        {"Y", stByte, 0},       {"H", stShort, 0},
      {"I", stInteger, 0},        {"L", stLong, 0},       {"F", stFloat, 0},
      {"D", stDouble, 0},         {"M", stBigDecimal, 0}, {"S", stString, 30},
      {"U", stUnicodeString, 30}, {"X", stBytes, 8},      {"DA", stDate, 0},
      {"TI", stTime, 0},          {"TS", stTimestamp, 0}, {"A", stAsciiStream, 0},
  };
  KPtr<IKVirtualResultSet> source = TKAbstractDatabaseMetadata::NewMetadataResult(defs);
  source->MoveToInsertRow();
  source->UpdateBoolean(1, true);
  source->UpdateByte(2, -7);
  source->UpdateShort(3, -300);
  source->UpdateInt(4, 70000);
  source->UpdateLong(5, 5000000000LL);
  source->UpdateFloat(6, 1.5f);
  source->UpdateDouble(7, 2.25);
  source->UpdateBigDecimal(8, 12.125L);
  source->UpdateString(9, "text");
  source->UpdateUnicodeString(10, u"wide \u00e9");
  source->UpdateBytes(11, TByteDynArray{1, 0, 255});
  source->UpdateDate(12, 45000);
  source->UpdateTime(13, 0.5);
  source->UpdateTimestamp(14, 45000.25);
  source->UpdateString(15, "long text");
  source->InsertRow();
  source->MoveToInsertRow();
  for (int32_t i = 1; i <= static_cast<int32_t>(defs.size()); ++i)
    source->UpdateNull(i);
  source->InsertRow();
  source->BeforeFirst();
  ASSERT_TRUE(source->Next());

  KPtr<IKResultSet> copy = TKAbstractDatabaseMetadata::CloneResult(*source);
  EXPECT_TRUE(source->IsBeforeFirst());
  EXPECT_EQ(copy->GetType(), ckScrollable);
  EXPECT_EQ(copy->GetConcurrency(), caReadOnly);
  EXPECT_TRUE(copy->IsBeforeFirst());
  KPtr<IKResultSetMetadata> metadata = copy->GetMetadata();
  ASSERT_EQ(metadata->GetColumnCount(), static_cast<int32_t>(defs.size()));
  for (int32_t i = 1; i <= metadata->GetColumnCount(); ++i) {
    const TKMetadataColumnDef& def = defs[static_cast<size_t>(i - 1)];
    EXPECT_EQ(metadata->GetColumnLabel(i), def.ColName);
    EXPECT_EQ(metadata->GetColumnType(i), def.ColType);
  }

  ASSERT_TRUE(copy->Next());
  EXPECT_TRUE(copy->GetBoolean(1));
  EXPECT_EQ(copy->GetByte(2), -7);
  EXPECT_EQ(copy->GetShort(3), -300);
  EXPECT_EQ(copy->GetInt(4), 70000);
  EXPECT_EQ(copy->GetLong(5), 5000000000LL);
  EXPECT_EQ(copy->GetFloat(6), 1.5f);
  EXPECT_EQ(copy->GetDouble(7), 2.25);
  EXPECT_EQ(copy->GetBigDecimal(8), 12.125L);
  EXPECT_EQ(copy->GetString(9), "text");
  EXPECT_EQ(copy->GetUnicodeString(10), u"wide \u00e9");
  EXPECT_EQ(copy->GetBytes(11), (TByteDynArray{1, 0, 255}));
  EXPECT_EQ(copy->GetDate(12), 45000);
  EXPECT_EQ(copy->GetTime(13), 0.5);
  EXPECT_EQ(copy->GetTimestamp(14), 45000.25);
  EXPECT_EQ(copy->GetString(15), "long text");
  for (int32_t i = 1; i <= metadata->GetColumnCount(); ++i)
    EXPECT_FALSE(copy->IsNull(i)) << i;
  ASSERT_TRUE(copy->Next());
  for (int32_t i = 1; i <= metadata->GetColumnCount(); ++i)
    EXPECT_TRUE(copy->IsNull(i)) << i;
  EXPECT_FALSE(copy->Next());
}

TEST(KDbcMetadataMemoryTest, CopyIntoMemoryResultAppendsAndTurnsTheTargetReadOnly) {
  const TKMetadataColumnDefs defs = {{"NAME", stString, 10}};
  KPtr<IKVirtualResultSet> source = TKAbstractDatabaseMetadata::NewMetadataResult(defs);
  for (const char* name : {"A", "B"}) {
    source->MoveToInsertRow();
    source->UpdateString(1, name);
    source->InsertRow();
  }
  source->BeforeFirst();
  KPtr<IKVirtualResultSet> dest = TKAbstractDatabaseMetadata::NewMetadataResult(defs);
  // The target already has a row, which tells appending from replacing: FIRST has to remain in
  // front of A and B.
  dest->MoveToInsertRow();
  dest->UpdateString(1, "FIRST");
  dest->InsertRow();

  KPtr<IKResultSet> result = TKAbstractDatabaseMetadata::CopyIntoMemoryResult(*source, dest);
  // The same object comes back and no new one is made, so the caller's own pointer to the target
  // becomes read-only as well.
  EXPECT_TRUE(result == dest);
  EXPECT_EQ(result->GetConcurrency(), caReadOnly);
  // The result is rewound after the copy, so the loop below starts with the row that was there
  // before.
  EXPECT_TRUE(result->IsBeforeFirst());
  std::vector<std::string> names;
  while (result->Next())
    names.push_back(result->GetString(1));
  EXPECT_EQ(names, (std::vector<std::string>{"FIRST", "A", "B"}));
}

} // namespace
} // namespace kelvo
