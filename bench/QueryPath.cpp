// The query component: TKQuery walked over the benchmark's table through its
// fields, the window's "Quary" (open, count, first screen) on a table with and
// without a text blob, and the edits a grid makes (Edit, a new field value,
// Post) written back by the dataset's resolver.
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "BenchPaths.h"
#include "kelvo/component/KConnection.h"
#include "kelvo/component/KDataset.h"
#include "kelvo/dbc/KDbcIntfs.h"
#include "kelvo/platform/Format.h"
#include "support/KFbTestSql.h"

namespace kelvo::bench {

namespace {

constexpr double UnixEpochDay = 25569.0;

std::unique_ptr<TKConnection> Connect(const TBenchTarget& target) {
  auto connection = std::make_unique<TKConnection>(nullptr);
  if (target.PostgreSql) {
    connection->SetProtocol("postgresql");
    connection->SetHostName(target.HostName);
    connection->SetPort(target.Port);
    connection->Properties().SetValue("gssencmode", "disable"); // as the other paths
  } else {
    connection->SetProtocol("firebird-2.0");
  }
  connection->SetDatabase(target.DatabaseName);
  connection->SetUser(target.User);
  connection->SetPassword(target.Password);
  connection->Connect();
  return connection;
}

// Opens TKQuery over the table as the window opens a query and hands its
// fields to onRow at every row, First...Eof.
template <class F> void WalkTable(TKConnection& connection, F&& onRow) {
  TKQuery query(nullptr);
  query.SetConnection(&connection);
  query.SetSQLText(SelectAllRows);
  query.Open();
  TFields& fields = query.Fields();
  if (fields.Count() != 6) throw std::runtime_error("unexpected field count");
  for (query.First(); !query.Eof(); query.Next())
    onRow(fields);
  query.Close();
}

class TQueryReader : public TBenchReader {
public:
  explicit TQueryReader(const TBenchTarget& target) : connection_(Connect(target)) {}

  TBenchSums ReadAll() override {
    TBenchSums sums;
    WalkTable(*connection_, [&](TFields& fields) {
      const int32_t id = fields[0]->AsInteger();
      const std::string name = fields[1]->AsString();
      const double amount = fields[2]->AsFloat();
      const double ratio = fields[3]->AsFloat();
      const double stamp = fields[4]->AsDateTime();
      const bool optionIsNull = fields[5]->IsNull();
      const int32_t option = fields[5]->AsInteger();
      sums.AddRow(id, name.size(), std::llround(amount * 100), ratio,
                  std::llround((stamp - UnixEpochDay) * 86400), optionIsNull, option);
    });
    return sums;
  }

private:
  std::unique_ptr<TKConnection> connection_;
};

class TQueryTextReader : public TBenchTextReader {
public:
  explicit TQueryTextReader(const TBenchTarget& target) : connection_(Connect(target)) {}

  TBenchTexts ReadAllTexts() override {
    TBenchTexts texts;
    std::string values[TBenchTexts::Columns];
    WalkTable(*connection_, [&](TFields& fields) {
      for (int i = 0; i < TBenchTexts::Columns; ++i)
        values[i] = fields[i]->AsString();
      const std::string_view views[TBenchTexts::Columns] = {values[0], values[1], values[2],
                                                            values[3], values[4], values[5]};
      texts.AddRow(views);
    });
    return texts;
  }

private:
  std::unique_ptr<TKConnection> connection_;
};

// A program that keys in new rows and saves them at once: cached updates,
// Append and Post for each, one ApplyUpdates, one transaction.
class TQueryInserter : public TBenchInserter {
public:
  explicit TQueryInserter(const TBenchTarget& target) : connection_(Connect(target)) {
    query_.SetConnection(connection_.get());
    query_.SetSQLText("SELECT ID, NAME, AMOUNT, RATIO, STAMP, OPT FROM " +
                      std::string(InsertTable));
    query_.SetCachedUpdates(true);
    query_.Open();
  }
  ~TQueryInserter() override {
    try {
      query_.Close();
      connection_->Disconnect();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kelvo-bench: closing failed: %s\n", e.what());
    }
  }

  void InsertAll(int32_t count) override {
    TField* id = query_.FieldByName("ID");
    TField* name = query_.FieldByName("NAME");
    TField* amount = query_.FieldByName("AMOUNT");
    TField* ratio = query_.FieldByName("RATIO");
    TField* stamp = query_.FieldByName("STAMP");
    TField* option = query_.FieldByName("OPT");
    connection_->StartTransaction();
    for (int32_t key = 1; key <= count; ++key) {
      MakeRow(key, row_);
      query_.Append();
      id->SetAsInteger(row_.Id);
      name->SetAsString(row_.Name);
      amount->SetAsCurrency(TCurrency{row_.AmountCents * 100});
      ratio->SetAsFloat(row_.Ratio);
      stamp->SetAsDateTime(UnixEpochDay + static_cast<double>(row_.StampSeconds) / 86400);
      if (row_.OptionIsNull)
        option->Clear();
      else
        option->SetAsInteger(row_.Option);
      query_.Post();
    }
    query_.ApplyUpdates();
    connection_->Commit();
  }

private:
  std::unique_ptr<TKConnection> connection_;
  TKQuery query_{nullptr};
  TBenchRow row_;
};

// What the window's grid does on "Quary": open the query, count the rows to
// size its scroll bar, then show the first screen, each cell's text (a text
// blob's content).
class TQuaryScreen : public TQuaryRun {
public:
  TQuaryScreen(const TBenchTarget& target, const std::string& table)
      : connection_(Connect(target)), sql_("select * from " + table) {}

  int32_t FirstScreen(int rows) override {
    TKQuery query(nullptr);
    query.SetConnection(connection_.get());
    query.SetSQLText(sql_);
    query.Open();
    const int32_t count = query.RecordCount();
    query.First();
    int shown = 0;
    for (; shown < rows && !query.Eof(); ++shown, query.Next())
      for (TField* field : query.Fields())
        if (!field->IsNull() && field->AsString().empty())
          throw std::runtime_error("a cell of " + sql_ + " read as empty");
    query.Close();
    if (shown < rows) throw std::runtime_error(sql_ + " showed too few rows");
    return count;
  }

private:
  std::unique_ptr<TKConnection> connection_;
  std::string sql_;
};

class TQueryWriter : public TBenchWriter {
public:
  explicit TQueryWriter(const TBenchTarget& target) : connection_(Connect(target)) {
    query_.SetConnection(connection_.get()); // auto-commit, the component's default
  }
  ~TQueryWriter() override {
    try {
      query_.Close();
      connection_->Disconnect();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kelvo-bench: closing failed: %s\n", e.what());
    }
  }

  // The rows are read before the clock: what is measured is the write-back.
  void Prepare(int32_t count) override {
    query_.SetSQLText(std::string(SelectAllRows) + " WHERE ID <= " + std::to_string(count) +
                      " ORDER BY ID");
    query_.Open();
    query_.Last();
    if (query_.FieldByName("ID")->AsInteger() != count)
      throw std::runtime_error("the query writer did not find its rows");
    query_.First();
  }

  void WriteAll(int32_t count, const std::string& prefix) override {
    for (int32_t id = 1; id <= count; ++id, query_.Next()) {
      query_.Edit();
      query_.FieldByName("NAME")->SetAsString(prefix + std::to_string(id));
      query_.Post();
    }
  }

private:
  std::unique_ptr<TKConnection> connection_;
  TKQuery query_{nullptr};
};

} // namespace

const char* const QuaryTableWithBlob = "QUARY_NOTES";
const char* const QuaryTableWithoutBlob = "QUARY_PLAIN";

void CreateQuaryTables(IKConnection& connection, int32_t rowCount) {
  for (const bool withBlob : {true, false}) {
    const std::string table = withBlob ? QuaryTableWithBlob : QuaryTableWithoutBlob;
    ExecuteSql(connection, "CREATE TABLE " + table +
                               " (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), "
                               "AMOUNT NUMERIC(9,2), STAMP TIMESTAMP" +
                               (withBlob ? ", NOTES BLOB SUB_TYPE TEXT)" : ")"));
    connection.Commit();
    // A note of a few hundred bytes over several lines, as a user writes one.
    ExecuteSql(connection,
               Format("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN "
                      "WHILE (I <= %d) DO BEGIN "
                      "INSERT INTO %s VALUES (:I, 'name ' || :I, MOD(:I * 37, 1000000) * 0.01, "
                      "DATEADD(:I SECOND TO TIMESTAMP '2026-01-01 00:00:00')%s); "
                      "I = I + 1; END END",
                      rowCount, table.c_str(),
                      withBlob ? ", 'note of row ' || :I || ASCII_CHAR(10) || "
                                 "LPAD('', 200 + MOD(:I, 100), 'x') || ASCII_CHAR(10) || 'end'"
                               : ""));
    connection.Commit();
  }
}

std::unique_ptr<TBenchReader> MakeQueryReader(const TBenchTarget& target) {
  return std::make_unique<TQueryReader>(target);
}

std::unique_ptr<TBenchTextReader> MakeQueryTextReader(const TBenchTarget& target) {
  return std::make_unique<TQueryTextReader>(target);
}

std::unique_ptr<TBenchInserter> MakeQueryInserter(const TBenchTarget& target) {
  return std::make_unique<TQueryInserter>(target);
}

std::unique_ptr<TBenchWriter> MakeQueryWriter(const TBenchTarget& target) {
  return std::make_unique<TQueryWriter>(target);
}

std::unique_ptr<TQuaryRun> MakeQuaryRun(const TBenchTarget& target, bool withBlob) {
  return std::make_unique<TQuaryScreen>(target,
                                        withBlob ? QuaryTableWithBlob : QuaryTableWithoutBlob);
}

} // namespace kelvo::bench
