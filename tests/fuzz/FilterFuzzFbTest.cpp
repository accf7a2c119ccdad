// Filter expressions over a query on a real Firebird table, fuzzed.
// Generated predicates (comparisons, arithmetic, functions, LIKE, IS NULL and
// the logical operators) are also evaluated here on the table's rows, and the
// query must show exactly the rows that pass. Hostile filter texts must
// either filter or raise an error of the library's exception tree, and leave
// the query usable.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/KFuzzGenerator.h"
#include "kelvo/component/KConnection.h"
#include "kelvo/component/KDataset.h"
#include "kelvo/platform/Exceptions.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo {
namespace {

using fuzz::Printable;
using fuzz::TFuzzGenerator;

struct TRow {
  int Id;
  // Empty stands for SQL NULL. It is the only column that may be NULL.
  std::optional<int> N;
  int M;
  std::string Name;
};

// Kept in ID order, since expected results are collected in this order and compared with a query
// sorted by ID. The names contain no single quote, because they go unescaped into SQL and filter
// literals. "alpha" and "ALPHA" separate comparisons that respect case from those that don't, and
// "a?b" puts a wildcard character into the data.
const std::vector<TRow> Rows = {
    {1, 5, -2, "alpha"}, {2, std::nullopt, 0, "Bravo"},  {3, 0, 7, "charlie"}, {4, -3, 3, "ab"},
    {5, 12, 5, ""},      {6, std::nullopt, -7, "ALPHA"}, {7, 1, 1, "a?b"},     {8, 9, 10, "zz top"},
};

// "*" any run, "?" one character; both sides lower-cased (ASCII here).
bool Like(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  // The star either matches nothing or takes one character and stays in force. For "ab" and "*b",
  // matching nothing leaves "ab" against "b", which fails; taking the "a" leaves "b" against "*b",
  // which succeeds. The branching stays cheap because patterns have at most four characters here.
  if (pattern[0] == '*')
    return Like(text, pattern.substr(1)) || (!text.empty() && Like(text.substr(1), pattern));
  // The pattern still needs a character, and even "?" can't match the end of the text.
  if (text.empty()) return false;
  const auto lower = [](char c) { return static_cast<char>(std::tolower(c)); };
  if (pattern[0] != '?' && lower(pattern[0]) != lower(text[0])) return false;
  return Like(text.substr(1), pattern.substr(1));
}

// A generated expression: its text and its value on a row.
template <class T> struct TExpr {
  std::string Text;
  // Holds copies of the evaluators it is built from, so an expression stays valid after its parts
  // are gone.
  std::function<T(const TRow&)> Eval;
};
using TInt = TExpr<int64_t>;
using TBool = TExpr<bool>;

// Builds random predicates by recursive descent, making the filter text and a matching C++
// evaluator in the same step, so both must be changed together. Depth falls with nesting and ends
// the recursion. Column N appears only in null tests, because the evaluators compute with plain
// integers and have no rule for NULL in a comparison or sum.
class TPredicateGenerator {
public:
  explicit TPredicateGenerator(TFuzzGenerator& gen) : gen_(gen) {}

  // A top-level predicate; sometimes a chain of AND, OR and XOR without
  // brackets, which the engine groups from the left on one level.
  TBool Predicate() {
    if (!gen_.Chance(30)) return Bool(3);
    TBool result = Operand(2);
    // Wraps the result so far as the left side, giving ((a op b) op c). "TRUE OR TRUE AND FALSE"
    // is thus expected to be false, while binding AND first would make it true.
    for (int n = gen_.Between(1, 3); n > 0; --n)
      result = Logical(result, Operand(2));
    return result;
  }

private:
  TBool Logical(const TBool& a, const TBool& b) {
    const int op = gen_.Below(3);
    const char* words[] = {" AND ", " OR ", " XOR "};
    // Copied because a and b may be temporaries that are gone by the time the lambda runs.
    auto ea = a.Eval, eb = b.Eval;
    return {a.Text + AnyCase(words[op]) + b.Text, [=](const TRow& r) {
              // Both sides are computed first, as XOR needs both. The evaluators have no side
              // effects, so this doesn't alter AND or OR.
              const bool x = ea(r), y = eb(r);
              return op == 0 ? x && y : op == 1 ? x || y : x != y;
            }};
  }

  TBool Bool(int depth) {
    if (depth > 0 && gen_.Chance(40)) {
      TBool combined = Logical(Bool(depth - 1), Bool(depth - 1));
      // The brackets keep the combination together when it becomes part of a larger one. The value
      // needs no change, as the evaluator is already nested that way.
      return {"(" + combined.Text + ")", combined.Eval};
    }
    return Operand(depth);
  }

  // What may stand between logical operators without brackets.
  TBool Operand(int depth) {
    // Cases 6 to 8 fall to the default, so comparisons are the most frequent operand.
    switch (gen_.Below(9)) {
    case 0: {
      // At depth 0 a comparison of simple values ends the nesting.
      TBool inner = depth > 0 ? Bool(depth - 1) : Comparison(0);
      auto e = inner.Eval;
      return {AnyCase("NOT ") + "(" + inner.Text + ")", [=](const TRow& r) { return !e(r); }};
    }
    case 1: {
      // NOT without brackets must negate the whole comparison: "NOT ID = 1" is expected to pass
      // rows 2 to 8.
      TBool inner = Comparison(depth);
      auto e = inner.Eval;
      return {AnyCase("NOT ") + inner.Text, [=](const TRow& r) { return !e(r); }};
    }
    case 2: {
      const bool isNull = gen_.Chance(50);
      // Forms 0 and 1 write IS NULL or IS NOT NULL as drawn. Form 2 writes EMPTY(N) and ignores
      // the draw, since it always asks for NULL.
      const int form = gen_.Below(3);
      std::string text = form == 2 ? AnyCase("EMPTY") + "(N)"
                                   : "N" + AnyCase(isNull ? " IS NULL" : " IS NOT NULL");
      const bool wantNull = form == 2 || isNull;
      // Zero is a value: row 3 has N = 0, so neither IS NULL nor EMPTY may pass it.
      return {text, [=](const TRow& r) { return r.N.has_value() != wantNull; }};
    }
    case 3: {
      // Mostly a name from the table, because random text would seldom equal one. Its case is left
      // alone, since "=" is expected to respect case: 'ALPHA' matches row 6 but not row 1.
      const std::string literal =
          gen_.Chance(60) ? gen_.Pick(Names()) : gen_.RandomText("abAB", 0, 3);
      const bool equal = gen_.Chance(50);
      return {AnyCase("NAME") + (equal ? " = '" : " <> '") + literal + "'",
              [=](const TRow& r) { return (r.Name == literal) == equal; }};
    }
    case 4: {
      // An empty pattern is possible and matches only the empty name of row 5.
      const std::string pattern = gen_.RandomText("abcAHz*?*", 0, 4);
      const bool negated = gen_.Chance(30);
      return {"NAME" + AnyCase(negated ? " NOT LIKE '" : " LIKE '") + pattern + "'",
              [=](const TRow& r) { return Like(r.Name, pattern) != negated; }};
    }
    case 5: {
      const bool value = gen_.Chance(50);
      return {AnyCase(value ? "TRUE" : "FALSE"), [=](const TRow&) { return value; }};
    }
    default:
      return Comparison(depth);
    }
  }

  TBool Comparison(int depth) {
    // The depth is passed on unchanged. The recursion still ends, because Int lowers it before it
    // nests.
    const TInt a = Int(depth), b = Int(depth);
    const int op = gen_.Below(6);
    const char* symbols[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
    auto ea = a.Eval, eb = b.Eval;
    return {a.Text + symbols[op] + b.Text, [=](const TRow& r) {
              const int64_t x = ea(r), y = eb(r);
              switch (op) {
              case 0:
                return x == y;
              case 1:
                return x != y;
              case 2:
                return x < y;
              case 3:
                return x > y;
              case 4:
                return x <= y;
              default:
                return x >= y;
              }
            }};
  }

  TInt Int(int depth) {
    // At depth 0 only kinds 0 to 3 remain, the columns and constants, which need no further call.
    const int kind = depth > 0 ? gen_.Below(10) : gen_.Below(4);
    switch (kind) {
    case 0:
      return {"ID", [](const TRow& r) { return int64_t(r.Id); }};
    case 1:
      return {AnyCase("m"), [](const TRow& r) { return int64_t(r.M); }};
    case 2:
    case 3: {
      // Negative constants also put a sign straight after an operator, as in "(ID - -4)".
      const int value = gen_.Between(-4, 12);
      return {std::to_string(value), [=](const TRow&) { return int64_t(value); }};
    }
    case 4:
    case 5: {
      const TInt a = Int(depth - 1), b = Int(depth - 1);
      const int op = gen_.Below(3);
      const char* symbols[] = {" + ", " - ", " * "};
      auto ea = a.Eval, eb = b.Eval;
      // Always bracketed, so the expected value doesn't depend on operator precedence. Values stay
      // small: simple ones reach at most 12 in size, and three levels of multiplication give at
      // most 12 to the 8th power, 429981696, far inside 64 bits.
      return {"(" + a.Text + symbols[op] + b.Text + ")", [=](const TRow& r) {
                const int64_t x = ea(r), y = eb(r);
                return op == 0 ? x + y : op == 1 ? x - y : x * y;
              }};
    }
    case 6: {
      const TInt a = Int(depth - 1);
      auto ea = a.Eval;
      return {AnyCase("ABS") + "(" + a.Text + ")", [=](const TRow& r) { return std::abs(ea(r)); }};
    }
    case 7:
    case 8: {
      const int function = gen_.Below(3);
      const char* names[] = {"MIN", "MAX", "SUM"};
      std::vector<TInt> arguments;
      std::string text = AnyCase(names[function]) + "(";
      for (int n = gen_.Between(2, 3); n > 0; --n) {
        arguments.push_back(Int(depth - 1));
        // The argument is already in the list, so a size above one means that a comma is due.
        text += (arguments.size() > 1 ? ", " : "") + arguments.back().Text;
      }
      return {text + ")", [=](const TRow& r) {
                // Starts from the first argument, which suits all three functions. SUM(2, ID, 3)
                // on row 4 gives 2 + 4 + 3 = 9.
                int64_t result = arguments[0].Eval(r);
                for (size_t k = 1; k < arguments.size(); ++k) {
                  const int64_t v = arguments[k].Eval(r);
                  result = function == 0   ? std::min(result, v)
                           : function == 1 ? std::max(result, v)
                                           : result + v;
                }
                return result;
              }};
    }
    default: {
      const TBool condition = Bool(depth - 1);
      const TInt a = Int(depth - 1), b = Int(depth - 1);
      auto ec = condition.Eval;
      auto ea = a.Eval, eb = b.Eval;
      // Needs no outer brackets, since the call already encloses its arguments.
      return {AnyCase("IIF") + "(" + condition.Text + ", " + a.Text + ", " + b.Text + ")",
              [=](const TRow& r) { return ec(r) ? ea(r) : eb(r); }};
    }
    }
  }

  static const std::vector<std::string>& Names() {
    // Built from the table on the first call and then reused, so literals follow any change to the
    // rows.
    static const std::vector<std::string> names = [] {
      std::vector<std::string> result;
      for (const TRow& row : Rows)
        result.push_back(row.Name);
      return result;
    }();
    return names;
  }

  // Meant for keywords, function names and column names. Quoted text must not pass through here,
  // because a change of case there would change the expected value.
  std::string AnyCase(std::string text) {
    if (gen_.Chance(70)) return text;
    // Upper and lower case of an ASCII letter differ only in bit 0x20: 'N' is 0x4E and 'n' is
    // 0x6E. Blanks and quotes are skipped, as flipping that bit would turn them into other
    // characters.
    for (char& c : text)
      if (std::isalpha(static_cast<unsigned char>(c)) && gen_.Chance(50))
        c = static_cast<char>(c ^ 0x20);
    return text;
  }

  // Shared with the test, which must keep it alive as long as this object. Predicates and hostile
  // texts then draw from one sequence.
  TFuzzGenerator& gen_;
};

// The query with its visible rows in reach: reading them from the list is
// much cheaper than scrolling through the records, which a fuzz test pays
// for on every input.
class TFuzzQuery : public TKQuery {
public:
  using TKQuery::TKQuery;
  using TKQuery::VisibleRow;
  using TKQuery::VisibleRowCount;
};

class FilterFuzzFbTest : public ::testing::Test {
protected:
  void SetUp() override {
    database_ = MakeTestDatabase(TKFbMode::Embedded);
    // Without a database the other members stay null. Each test therefore checks database_ first
    // and returns without testing anything.
    if (!database_) return;
    KPtr<IKConnection> setup = database_->Connect();
    setup->Open();
    ExecuteSql(*setup, "CREATE TABLE FUZZ (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER, "
                       "M INTEGER NOT NULL, NAME VARCHAR(12) NOT NULL)");
    // Firebird lets rows go into a new table only once its creation is committed, so this can't be
    // merged with the commit after the inserts.
    setup->Commit();
    for (const TRow& row : Rows)
      ExecuteSql(*setup, "INSERT INTO FUZZ VALUES (" + std::to_string(row.Id) + ", " +
                             (row.N ? std::to_string(*row.N) : "NULL") + ", " +
                             std::to_string(row.M) + ", '" + row.Name + "')");
    setup->Commit();
    setup->Close();

    connection_ = std::make_unique<TKConnection>(nullptr);
    connection_->SetProtocol("firebird-2.0");
    connection_->SetDatabase(database_->DatabaseName());
    connection_->SetUser("SYSDBA");
    query_ = std::make_unique<TFuzzQuery>(nullptr);
    query_->SetConnection(connection_.get());
    // The sort order is part of the checks: the tests compare IDs as ordered lists.
    query_->SetSQLText("select ID, N, M, NAME from FUZZ order by ID");
    query_->Open();
    // Every row fetched, so that a filter re-tests them all; the ID of each row number.
    for (query_->First(); !query_->Eof(); query_->Next())
      idOfRow_.push_back(query_->FieldByName("ID")->AsInteger());
    // Switched on only after the loop, so that the loop sees every row and the list of IDs is
    // complete. From here on, each SetFilter takes effect at once.
    query_->SetFiltered(true);
  }

  void TearDown() override {
    // The query refers to the connection, so it has to go first.
    query_.reset();
    connection_.reset();
  }

  // The IDs of the visible rows, from the visible row list; now and then
  // also by scrolling through the records, which must agree.
  std::vector<int> VisibleIds() {
    std::vector<int> ids;
    // Positions and row numbers both count from 1, while the ID list counts from 0. With "ID > 6"
    // the visible rows are 7 and 8, read from indexes 6 and 7. A row number out of range throws
    // instead of reading past the end.
    for (int pos = 1; pos <= query_->VisibleRowCount(); ++pos)
      ids.push_back(idOfRow_.at(static_cast<size_t>(query_->VisibleRow(pos) - 1)));
    // The counter belongs to the fixture object, and each test gets a new one, so the first scroll
    // comes with a test's 500th read.
    if (++reads_ % 500 == 0) {
      std::vector<int> scrolled;
      for (query_->First(); !query_->Eof(); query_->Next())
        scrolled.push_back(query_->FieldByName("ID")->AsInteger());
      EXPECT_EQ(scrolled, ids);
    }
    return ids;
  }

  // Members are destroyed in reverse order, so the database outlives the connection and the query.
  std::unique_ptr<TKTestDatabase> database_;
  std::unique_ptr<TKConnection> connection_;
  std::unique_ptr<TFuzzQuery> query_;
  // The ID of row number r is at index r - 1.
  std::vector<int> idOfRow_;
  int reads_ = 0;
};

std::string Join(const std::vector<int>& ids) {
  std::string text;
  for (int id : ids) {
    if (!text.empty()) text += ',';
    text += std::to_string(id);
  }
  return text;
}

TEST_F(FilterFuzzFbTest, FilteredRowsAgreeWithThePredicateEvaluatedHere) {
  if (!database_) return;
  TFuzzGenerator gen(8086);
  TPredicateGenerator predicates(gen);
  int nonEmpty = 0;
  for (int i = 0; i < fuzz::Iterations; ++i) {
    const TBool predicate = predicates.Predicate();
    std::vector<int> expected;
    for (const TRow& row : Rows)
      if (predicate.Eval(row)) expected.push_back(row.Id);
    // Counts the predicates that pass some rows but not all. One that passes no row or every row
    // says little about the filter.
    nonEmpty += !expected.empty() && expected.size() < Rows.size();
    try {
      query_->SetFilter(predicate.Text);
      // Compared as text, so a failure shows both ID lists next to the predicate.
      ASSERT_EQ(Join(VisibleIds()), Join(expected)) << predicate.Text;
    } catch (const Exception& e) {
      FAIL() << e.Message << " for " << predicate.Text;
    }
  }
  // More than a quarter of the predicates must split the table, or agreement on the rest would
  // prove little.
  EXPECT_GT(nonEmpty, fuzz::Iterations / 4) << "the predicates must tell rows apart";
}

TEST_F(FilterFuzzFbTest, HostileFiltersFilterOrRaiseTheLibrarysErrors) {
  if (!database_) return;
  TFuzzGenerator gen(6502);
  TPredicateGenerator predicates(gen);
  // These use functions that the generator doesn't produce, such as SUBSTR and ROUND. No result is
  // worked out for them, so the checks below are general ones.
  const std::vector<std::string> seeds = {
      "NAME LIKE 'A*' AND (ID * 2 > 10 OR IIF(M > 0, 1, 0) = 1)",
      "SUBSTR(NAME, 2, 3) = 'lph' OR STRPOS(NAME, 'b') > 0",
      "CONCAT(NAME, ID) <> 'x' XOR N IS NOT NULL",
      "ROUND(M / 3) = CEIL(1.5) AND SQR(ABS(M)) < 3.0e0",
      "UPPER(NAME) = 'ALPHA' AND LOG(ID) >= 0 AND N % 2 = 1",
      "MIN(ID, M, N) <= MAX(1, 2) AND -N ^ 2 < 100 AND EMPTY(N) = FALSE",
  };
  const std::vector<std::string> dictionary = {
      "(",          ")",      "[",      "]",        ",",
      "'",          "\"",     "NOT",    "LIKE",     "IS",
      "NULL",       " AND ",  " OR ",   "XOR",      "*",
      "/",          "%",      "^",      "-",        "+",
      "=",          "<>",     "!=",     ".",        "1e9",
      "2147483648", "0",      "/*",     "//",       "ID",
      "N",          "NAME",   "NOSUCH", "IIF(",     "MIN(",
      "SUBSTR(",    "TIME()", "RND()",  "\xC3\xA9", std::string(1, '\0')};
  int filtered = 0;
  for (int i = 0; i < fuzz::Iterations; ++i) {
    // A new copy each round, so the pool holds the fixed seeds and one generated predicate and
    // doesn't grow.
    std::vector<std::string> pool = seeds;
    pool.push_back(predicates.Predicate().Text);
    const std::string text = gen.Hostile(pool, dictionary, 40);
    try {
      query_->SetFilter(text);
      const std::vector<int> ids = VisibleIds();
      // Reached only if both setting the filter and reading the rows went through without an
      // error.
      ++filtered;
      // The result of a mutated text can't be predicted, but a filter may only hide rows: the IDs
      // must still ascend and can't outnumber the table.
      ASSERT_TRUE(std::is_sorted(ids.begin(), ids.end())) << Printable(text);
      ASSERT_LE(ids.size(), Rows.size()) << Printable(text);
    } catch (const Exception&) {
      // A parse, evaluation or conversion error of the library.
    } catch (const std::exception& e) {
      FAIL() << "unexpected error " << e.what() << " for " << Printable(text);
    }
    // Checked after success and failure alike, as a refused filter must not close the query.
    ASSERT_TRUE(query_->Active()) << Printable(text);
  }
  EXPECT_GT(filtered, fuzz::Iterations / 10);
  // Still usable after every failure.
  query_->SetFilter("ID > 6");
  // Rows 7 and 8 are the only ones with an ID above 6, so leftovers of an earlier failed filter
  // would show here.
  EXPECT_EQ(Join(VisibleIds()), "7,8");
}

} // namespace
} // namespace kelvo
