#include "kelvo/sql/KSelectSchema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/SysUtils.h"
#include "kelvo/sql/KInterbaseAnalyser.h"
#include "kelvo/sql/KInterbaseToken.h"

namespace kelvo {
namespace {

// Folds names the way a server that stores upper-case names does: a
// double-quoted name loses its quotes and keeps its case, a bare one is
// upper-cased.
class TUpperCaseConvertor : public TKAbstractObject, public virtual IKIdentifierConvertor {
public:
  // True as soon as the value holds a lower-case ASCII letter, because folding would change it:
  // Mixed needs quotes, MIXED does not.
  bool NeedsQuoting(const std::string& value) const override {
    return value != AsciiUpperCase(value);
  }
  // Looks at the first character only, so a name with just an opening quote counts as quoted too.
  bool IsQuoted(const std::string& value) const override {
    return !value.empty() && value.front() == '"';
  }
  std::string Quote(const std::string& value) const override {
    return NeedsQuoting(value) ? "\"" + value + "\"" : value;
  }
  std::string Unquote(const std::string& value) const override {
    // The size check covers a lone quote character, where size() - 2 would wrap around. Mixed with
    // its quotes has size 7, and the 5 characters from index 1 remain.
    if (IsQuoted(value)) return value.size() >= 2 ? value.substr(1, value.size() - 2) : "";
    return AsciiUpperCase(value);
  }
};

class KSelectSchemaTest : public ::testing::Test {
protected:
  KPtr<IKQuerySchema> Schema(const std::string& sql) const {
    KPtr<IKQuerySchema> schema = analyser->SchemaFromSQL(*tokenizer, sql);
    // This is EXPECT because the ASSERT macros return without a value and do not compile in a
    // function that returns one. A null schema is handed on to the caller.
    EXPECT_TRUE(schema) << sql;
    return schema;
  }
  KPtr<IKQuerySchema> Linked(const std::string& sql, const IKIdentifierConvertor* convertor) const {
    KPtr<IKQuerySchema> schema = Schema(sql);
    // Skips linking after a failed parse, which Schema has already reported. With a null convertor
    // the names are compared as written.
    if (schema) schema->ResolveReferences(convertor);
    return schema;
  }

  KPtr<TKInterbaseTokenizer> tokenizer = MakeK<TKInterbaseTokenizer>();
  KPtr<TKInterbaseStatementAnalyser> analyser = MakeK<TKInterbaseStatementAnalyser>();
  KPtr<TUpperCaseConvertor> upperCase = MakeK<TUpperCaseConvertor>();
};

TEST_F(KSelectSchemaTest, StarIsLinkedToEveryTable) {
  KPtr<IKQuerySchema> one = Linked("select * from mytest", nullptr);
  ASSERT_EQ(one->FieldRefCount(), 1);
  EXPECT_EQ(one->FieldRefAt(0)->Field, "*");
  EXPECT_EQ(one->FieldRefAt(0)->Table, "mytest");
  EXPECT_EQ(one->FieldRefAt(0)->OwnerTable, one->TableRefAt(0));

  // The star is replaced by one star field for each table, in table order, and x moves behind
  // them: a list of two items becomes three fields.
  KPtr<IKQuerySchema> two = Linked("select *, x from s.a, b", nullptr);
  ASSERT_EQ(two->FieldRefCount(), 3);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(two->FieldRefAt(i)->Field, "*");
    EXPECT_EQ(two->FieldRefAt(i)->OwnerTable, two->TableRefAt(i));
  }
  EXPECT_EQ(two->FieldRefAt(0)->Schema, "s");
  EXPECT_EQ(two->FieldRefAt(1)->Table, "b");
  EXPECT_EQ(two->FieldRefAt(2)->Field, "x");
  // x names no table and two are on offer, so it gets no link.
  EXPECT_EQ(two->FieldRefAt(2)->OwnerTable, nullptr);
}

TEST_F(KSelectSchemaTest, LinkingFindsTablesByAliasNameAndSchema) {
  KPtr<IKQuerySchema> schema =
      Linked("select distinct a.x as ax, count(*) as n, t2.y, s.t3.z, q.w, v from t1 a, t2 b, s.t3",
             nullptr);
  ASSERT_EQ(schema->FieldRefCount(), 6);
  ASSERT_EQ(schema->TableRefCount(), 3);
  struct Expected {
    std::string schema, table, field;
    int owner; // table index, -1 for none
  };
  const std::vector<Expected> expected = {
      {"", "t1", "x", 0}, // through its alias, and the table's own name replaces the alias
      {"", "", "", -1},   // the expression stays as it was
      {"", "t2", "y", 1}, // by table name when no alias matches
      {"s", "t3", "z", 2}, {"", "q", "w", -1}, // unknown table: the parts stay, no link
      {"", "", "v", -1},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    const TKFieldRef& ref = *schema->FieldRefAt(static_cast<int>(i));
    EXPECT_EQ(ref.Schema, expected[i].schema) << i;
    EXPECT_EQ(ref.Table, expected[i].table) << i;
    EXPECT_EQ(ref.Field, expected[i].field) << i;
    EXPECT_EQ(ref.OwnerTable,
              expected[i].owner < 0 ? nullptr : schema->TableRefAt(expected[i].owner))
        << i;
  }
  EXPECT_EQ(schema->FieldRefAt(0)->Alias, "ax");
  EXPECT_FALSE(schema->FieldRefAt(1)->IsColumn);
  EXPECT_EQ(schema->FieldRefAt(1)->Alias, "n");
}

TEST_F(KSelectSchemaTest, ConvertorFoldsEveryNameBeforeLinking) {
  KPtr<IKQuerySchema> schema =
      Linked("select \"Mixed\".id as \"Id\", m2.name from \"Mixed\", mixed m2", upperCase.get());
  ASSERT_EQ(schema->TableRefCount(), 2);
  EXPECT_EQ(schema->TableRefAt(0)->Table, "Mixed");
  EXPECT_EQ(schema->TableRefAt(1)->Table, "MIXED");
  EXPECT_EQ(schema->TableRefAt(1)->Alias, "M2");

  const TKFieldRef& id = *schema->FieldRefAt(0);
  EXPECT_EQ(id.Field, "ID");
  EXPECT_EQ(id.Alias, "Id");
  EXPECT_EQ(id.OwnerTable, schema->TableRefAt(0));
  const TKFieldRef& name = *schema->FieldRefAt(1);
  EXPECT_EQ(name.Field, "NAME");
  EXPECT_EQ(name.Table, "MIXED");
  EXPECT_EQ(name.OwnerTable, schema->TableRefAt(1));
}

TEST_F(KSelectSchemaTest, TableLookUps) {
  KPtr<IKQuerySchema> schema = Schema("select a from s1.t, t u, s2.t v, w");
  const std::vector<TKTableRef*> tables = {schema->TableRefAt(0), schema->TableRefAt(1),
                                           schema->TableRefAt(2), schema->TableRefAt(3)};
  // The catalog is not compared; an unqualified table answers for any schema.
  EXPECT_EQ(schema->TableByQualifiedName("any", "s2", "t"), tables[2]);
  // No table has the schema s3, so the unqualified t answers. In the look-up before, the exact
  // match s2.t wins although the unqualified t stands earlier in the list.
  EXPECT_EQ(schema->TableByQualifiedName("", "s3", "t"), tables[1]);
  EXPECT_EQ(schema->TableByQualifiedName("", "s3", "x"), nullptr);
  // Aliases come before table names; comparisons are exact.
  EXPECT_EQ(schema->TableByShortName("v"), tables[2]);
  // t is nobody's alias, and of the three tables with that name the first one is returned.
  EXPECT_EQ(schema->TableByShortName("t"), tables[0]);
  EXPECT_EQ(schema->TableByShortName("w"), tables[3]);
  EXPECT_EQ(schema->TableByShortName("W"), nullptr);
  // An empty name finds nothing, although s1.t and w have an empty alias that would equal it.
  EXPECT_EQ(schema->TableByShortName(""), nullptr);

  EXPECT_EQ(tables[0]->QualifiedName(), "s1.t");
  TKTableRef full{"c", "s", "t", ""};
  TKTableRef catalogOnly{"c", "", "t", ""};
  EXPECT_EQ(full.QualifiedName(), "c.s.t");
  EXPECT_EQ(catalogOnly.QualifiedName(), "c.t");
}

TEST_F(KSelectSchemaTest, FieldByShortNamePrefersAliases) {
  KPtr<IKQuerySchema> schema = Schema("select x as y, y, z from t");
  // y is the alias of the first field and the name of the second, and the alias wins.
  EXPECT_EQ(schema->FieldByShortName("y"), schema->FieldRefAt(0));
  EXPECT_EQ(schema->FieldByShortName("z"), schema->FieldRefAt(2));
  EXPECT_EQ(schema->FieldByShortName("q"), nullptr);
  EXPECT_EQ(schema->FieldByShortName(""), nullptr);
}

TEST_F(KSelectSchemaTest, ClaimFieldForColumn) {
  const std::string sql = "select a.id, b.id, name as label, c.x, y as x from a, b, c";
  struct Claim {
    int column;
    std::string name;
    int expected; // field index, -1 for none
  };
  const std::vector<std::vector<Claim>> sequences = {
      // Columns matched by position.
      {{1, "ID", 0}, {2, "ID", 1}, {3, "LABEL", 2}, {4, "X", 3}, {5, "X", 4}},
      // Without positions a label serves the next unclaimed reference of that name.
      {{-1, "ID", 0}, {-1, "ID", 1}, {-1, "ID", -1}},
      // A position whose reference does not match falls back to the name.
      {{3, "ID", 0}, {1, "ID", 1}},
      // Aliases come before table-qualified names, which come before plain fields.
      {{-1, "X", 4}, {-1, "X", 3}, {-1, "X", -1}},
      {{-1, "C.X", 3}, {-1, "B.ID", 1}, {-1, "NAME", 2}},
      {{-1, "NOPE", -1}, {0, "", -1}, {99, "ID", 0}},
  };
  for (const auto& sequence : sequences) {
    KPtr<IKQuerySchema> schema = Linked(sql, upperCase.get());
    for (const Claim& claim : sequence) {
      TKFieldRef* expected = claim.expected < 0 ? nullptr : schema->FieldRefAt(claim.expected);
      EXPECT_EQ(schema->ClaimFieldForColumn(claim.column, claim.name), expected)
          << claim.column << " " << claim.name;
    }
  }
}

TEST_F(KSelectSchemaTest, ClaimThroughTableAlias) {
  KPtr<IKQuerySchema> schema = Linked("select p.id, q.id from t p, t q", upperCase.get());
  EXPECT_EQ(schema->ClaimFieldForColumn(-1, "Q.ID"), schema->FieldRefAt(1));
  EXPECT_EQ(schema->ClaimFieldForColumn(-1, "T.ID"), schema->FieldRefAt(0));
  EXPECT_TRUE(schema->FieldRefAt(0)->Claimed);
}

TEST_F(KSelectSchemaTest, EditingTheFieldList) {
  KPtr<IKQuerySchema> schema = Linked("select * from t", nullptr);
  TKTableRef* table = schema->TableRefAt(0);
  TKFieldRef* star = schema->FieldRefAt(0);
  for (const char* column : {"ID", "NAME"}) {
    auto ref = std::make_unique<TKFieldRef>();
    ref->IsColumn = true;
    ref->Table = table->Table;
    ref->Field = column;
    ref->OwnerTable = table;
    // The index one below the count puts the new field just before the star, which stays last: the
    // list grows from * to ID, * and then to ID, NAME, *. The schema takes over ownership of the
    // new field.
    schema->InsertFieldRef(schema->FieldRefCount() - 1, std::move(ref));
  }
  schema->RemoveFieldRef(star);
  ASSERT_EQ(schema->FieldRefCount(), 2);
  EXPECT_EQ(schema->FieldRefAt(0)->Field, "ID");
  EXPECT_EQ(schema->FieldRefAt(1)->Field, "NAME");

  TKFieldRef foreign;
  // A reference that is not in the list is ignored. This one lives on the stack, so the schema
  // must not delete it.
  schema->RemoveFieldRef(&foreign);
  EXPECT_EQ(schema->FieldRefCount(), 2);

  // Valid indexes are 0 and 1 here. Insertion also accepts the count itself, so 2 appends and 3
  // throws.
  EXPECT_THROW(schema->FieldRefAt(2), EInvalidOperation);
  EXPECT_THROW(schema->TableRefAt(-1), EInvalidOperation);
  EXPECT_THROW(schema->InsertFieldRef(3, std::make_unique<TKFieldRef>()), EInvalidOperation);
  EXPECT_THROW(schema->AppendFieldRef(nullptr), EInvalidOperation);
  schema->InsertFieldRef(2, std::make_unique<TKFieldRef>());
  EXPECT_EQ(schema->FieldRefCount(), 3);
}

} // namespace
} // namespace kelvo
