// Several connections on several threads at once, one connection per thread,
// over the local server: prepared queries, edits through cached result sets
// and through TKQuery, while another thread keeps changing the process-wide
// state they all read (log listeners, registered drivers); sorts and
// case-insensitive searches by the text rules on every thread. Built with
// ThreadSanitizer as well (KELVO_SANITIZE_THREAD), where a data race fails the
// run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kelvo/component/KConnection.h"
#include "kelvo/component/KDataset.h"
#include "kelvo/core/KCollections.h"
#include "kelvo/dbc/KDbcConnection.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/dbc/KDbcLogging.h"
#include "kelvo/platform/DbFields.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo {
namespace {

// With these values the table holds 4 * 12 = 48 rows, and each worker handles 3 * 12 = 36 rows per
// kind of work, which is what its counters are compared with.
constexpr int Workers = 4;
constexpr int RowsPerWorker = 12;
constexpr int Rounds = 3;

// The first key of a worker's rows; each worker writes its own rows only.
int FirstId(int worker) {
  // Worker 0 gets keys 1 to 12 and worker 3 gets 3001 to 3012. Dividing a key by 1000 gives the
  // worker back, which ReadPrepared relies on; this holds while a worker has fewer than 1000 rows.
  return worker * 1000 + 1;
}

// Worker 2 in round 1 names row 2005 "w2r1i2005". The last query of the test builds the same text
// in SQL from the ID column, so the two formats must change together.
std::string NameFor(int worker, int round, int id) {
  return "w" + std::to_string(worker) + "r" + std::to_string(round) + "i" + std::to_string(id);
}

// Counts what it hears; called from every worker thread at once.
class TCountingListener : public TInterfacedObject, public IKLogListener {
public:
  // The counters are atomic because this method takes no lock of its own.
  void ReceiveLogEvent(const TKLoggingEvent& event) override {
    ++events;
    if (event.LogCategory == lkExecute) ++executes;
  }

  std::atomic<int> events{0};
  std::atomic<int> executes{0};
};

// A driver no URL of the test names, registered and dropped again and again.
class TPassingDriver : public TKAbstractDriver {
public:
  std::vector<std::string> ListProtocols() const override { return {"thr-passing"}; }
};

// What one worker did, checked on the main thread.
struct TWorkerResult {
  std::string failure;
  int preparedRowsRead = 0;
  int cachedRowsUpdated = 0;
  int namesVerified = 0;
  int queryRowsPosted = 0;
  int sortsChecked = 0;
};

class KThreadsFbTest : public ::testing::Test {
protected:
  void SetUp() override {
    database_ = MakeTestDatabase(TKFbMode::Server);
    if (!database_) return;
    KPtr<IKConnection> setup = database_->Connect();
    setup->Open();
    ExecuteSql(*setup, "CREATE TABLE ITEMS (ID INTEGER NOT NULL PRIMARY KEY, "
                       "OWNER INTEGER NOT NULL, NAME VARCHAR(30), QTY INTEGER NOT NULL)");
    // Firebird needs the new table committed before rows can be inserted into it.
    setup->Commit();
    for (int worker = 0; worker < Workers; ++worker) {
      for (int i = 0; i < RowsPerWorker; ++i) {
        // QTY starts as the row's position, 0 to 11, so each worker's quantities sum to 66 before
        // any edit.
        const int id = FirstId(worker) + i;
        ExecuteSql(*setup, "INSERT INTO ITEMS VALUES (" + std::to_string(id) + ", " +
                               std::to_string(worker) + ", 'start', " + std::to_string(i) + ")");
      }
    }
    setup->Commit();
    setup->Close();
  }

  // One worker: its own driver connection and its own connection component.
  void Work(int worker, TWorkerResult& result) const {
    try {
      KPtr<IKConnection> connection = DriverManager()->GetConnection(database_->Url());
      connection->SetAutoCommit(true);
      connection->Open();

      TKConnection component(nullptr);
      component.SetProtocol("firebird-2.0");
      component.SetDatabase(database_->DatabaseName());
      component.SetUser("SYSDBA");
      component.SetPassword(ServerPassword());
      component.Connect();

      for (int round = 0; round < Rounds; ++round) {
        ReadPrepared(*connection, worker, result);
        EditCached(*connection, worker, round, result);
        VerifyNames(*connection, worker, round, result);
        EditWithQuery(component, worker, result);
        SortAndLocate(component, worker, round, result);
      }
      component.Disconnect();
      connection->Close();
    } catch (const std::exception& error) {
      result.failure = error.what();
    } catch (...) {
      result.failure = "unknown exception";
    }
  }

  static void ReadPrepared(IKConnection& connection, int worker, TWorkerResult& result) {
    KPtr<IKPreparedStatement> statement =
        connection.PrepareStatement("SELECT ID, QTY FROM ITEMS WHERE OWNER = ? ORDER BY ID");
    statement->SetInt(1, worker);
    KPtr<IKResultSet> rows = statement->RunPreparedQuery();
    while (rows->Next()) {
      // Key 3012 gives 3012 / 1000 = 3. A foreign key means that results or parameters got mixed
      // between threads; the exception ends this worker through the handler in Work.
      if (rows->GetInt(1) / 1000 != worker) throw Exception("read another worker's row");
      ++result.preparedRowsRead;
    }
    rows->Close();
    statement->Close();
  }

  static void EditCached(IKConnection& connection, int worker, int round, TWorkerResult& result) {
    KPtr<IKStatement> statement = connection.CreateStatement();
    // Type and concurrency are set before the query runs, because the result set is created from
    // the statement's settings at that point.
    statement->SetResultSetType(ckScrollable);
    statement->SetResultSetConcurrency(caUpdatable);
    KPtr<IKResultSet> rows = statement->ExecuteQuery(
        "SELECT ID, NAME FROM ITEMS WHERE OWNER = " + std::to_string(worker) + " ORDER BY ID");
    while (rows->Next()) {
      // The new name depends on the row's own key, so a value written to the wrong row shows up in
      // VerifyNames. UpdateRow then posts the change before the loop moves on.
      rows->UpdateStringByName("NAME", NameFor(worker, round, rows->GetInt(1)));
      rows->UpdateRow();
      ++result.cachedRowsUpdated;
    }
    rows->Close();
    statement->Close();
  }

  static void VerifyNames(IKConnection& connection, int worker, int round, TWorkerResult& result) {
    // A new statement reads the names back, so the comparison does not rest on the values held by
    // the result set that EditCached edited.
    KPtr<IKPreparedStatement> statement =
        connection.PrepareStatement("SELECT ID, NAME FROM ITEMS WHERE OWNER = ? ORDER BY ID");
    statement->SetInt(1, worker);
    KPtr<IKResultSet> rows = statement->RunPreparedQuery();
    while (rows->Next()) {
      if (rows->GetString(2) != NameFor(worker, round, rows->GetInt(1)))
        throw Exception("row " + std::to_string(rows->GetInt(1)) + " reads back as " +
                        rows->GetString(2));
      ++result.namesVerified;
    }
    rows->Close();
    statement->Close();
  }

  static void EditWithQuery(TKConnection& component, int worker, TWorkerResult& result) {
    // The query is local to the call, so it is gone before Work disconnects the component it
    // points to.
    TKQuery query(nullptr);
    query.SetConnection(&component);
    query.SetSQLText("select id, qty from items where owner = :owner order by id");
    query.ParamByName("owner")->SetAsInteger(worker);
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) {
      query.Edit();
      // Reading the value and writing it back plus one loses no update, since no other worker
      // touches these rows. After three rounds a row that began at 5 holds 8.
      query.FieldByName("QTY")->SetAsInteger(query.FieldByName("QTY")->AsInteger() + 1);
      query.Post();
      ++result.queryRowsPosted;
    }
    query.Close();
  }

  // Collation and case folding on every thread at once.
  static void SortAndLocate(TKConnection& component, int worker, int round, TWorkerResult& result) {
    TKQuery query(nullptr);
    query.SetConnection(&component);
    query.SetReadOnly(true);
    query.SetSQLText("select id, name from items where owner = :owner");
    query.ParamByName("owner")->SetAsInteger(worker);
    query.Open();
    query.SetSortedFields("NAME DESC");
    query.First();
    // Small letters and digits only: the collation orders them as their bytes.
    std::string greatest;
    for (int id = FirstId(worker); id < FirstId(worker) + RowsPerWorker; ++id)
      greatest = std::max(greatest, NameFor(worker, round, id));
    if (query.FieldByName("NAME")->AsString() != greatest)
      throw Exception("sorted first: " + query.FieldByName("NAME")->AsString());
    std::string upper = NameFor(worker, round, FirstId(worker));
    for (char& c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!query.Locate("NAME", TPlatformVariant::String(upper), loCaseInsensitive) ||
        query.FieldByName("ID")->AsInteger() != FirstId(worker))
      throw Exception("no row found for " + upper);
    query.Close();
    ++result.sortsChecked;
  }

  // Set up before the threads start and only read by them, through the const method Work.
  std::unique_ptr<TKTestDatabase> database_;
};

TEST_F(KThreadsFbTest, ConnectionsOnSeveralThreadsShareTheProcessWideState) {
  const KPtr<TCountingListener> steady = MakeK<TCountingListener>();
  DriverManager()->AddLogListener(steady);
  const int driversBefore = DriverManager()->GetDrivers()->GetCount();

  std::vector<TWorkerResult> results(Workers);
  std::atomic<int> running{Workers};
  std::vector<std::thread> threads;
  for (int worker = 0; worker < Workers; ++worker) {
    threads.emplace_back([&, worker] {
      Work(worker, results[static_cast<size_t>(worker)]);
      --running;
    });
  }

  // Changes the registry under the workers' feet until they are done.
  int registryRounds = 0;
  std::string registryFailure;
  std::thread churn([&] {
    const std::string firebirdUrl = database_->Url();
    while (running.load() > 0 || registryRounds == 0) {
      const KPtr<TCountingListener> passing = MakeK<TCountingListener>();
      const KPtr<IKDriver> driver = MakeK<TPassingDriver>();
      DriverManager()->AddLogListener(passing);
      DriverManager()->RegisterDriver(driver);
      if (DriverManager()->GetDriver("kdbc:thr-passing:x") != driver)
        registryFailure = "the registered driver was not found";
      if (!DriverManager()->GetDriver(firebirdUrl))
        registryFailure = "the Firebird driver was not found";
      const KPtr<IKCollection> drivers = DriverManager()->GetDrivers();
      for (int i = 0; i < drivers->GetCount(); ++i) {
        if (!QueryInterface<IKDriver>(drivers->Get(i))) registryFailure = "a driver went missing";
      }
      DriverManager()->DeregisterDriver(driver);
      DriverManager()->RemoveLogListener(passing);
      ++registryRounds;
    }
  });

  for (std::thread& thread : threads)
    thread.join();
  churn.join();
  DriverManager()->RemoveLogListener(steady);

  EXPECT_EQ(registryFailure, "");
  EXPECT_GT(registryRounds, 0);
  EXPECT_EQ(DriverManager()->GetDrivers()->GetCount(), driversBefore);
  EXPECT_EQ(DriverManager()->GetDriver("kdbc:thr-passing:x"), nullptr);

  for (int worker = 0; worker < Workers; ++worker) {
    SCOPED_TRACE("worker " + std::to_string(worker));
    const TWorkerResult& result = results[static_cast<size_t>(worker)];
    EXPECT_EQ(result.failure, "");
    EXPECT_EQ(result.preparedRowsRead, Rounds * RowsPerWorker);
    EXPECT_EQ(result.cachedRowsUpdated, Rounds * RowsPerWorker);
    EXPECT_EQ(result.namesVerified, Rounds * RowsPerWorker);
    EXPECT_EQ(result.queryRowsPosted, Rounds * RowsPerWorker);
    EXPECT_EQ(result.sortsChecked, Rounds);
  }
  // Every prepared execution reported its SQL to the listener that stayed.
  EXPECT_GE(steady->executes.load(), Workers * Rounds * 2);

  // What the threads wrote, as a fresh connection sees it.
  KPtr<IKConnection> check = database_->Connect();
  check->Open();
  for (int worker = 0; worker < Workers; ++worker) {
    SCOPED_TRACE("worker " + std::to_string(worker));
    const std::string owner = " WHERE OWNER = " + std::to_string(worker);
    EXPECT_EQ(QueryInteger(*check, "SELECT COUNT(*) FROM ITEMS" + owner), RowsPerWorker);
    // Each row began with QTY = its position and gained one per round.
    const int expectedQty = RowsPerWorker * (RowsPerWorker - 1) / 2 + Rounds * RowsPerWorker;
    EXPECT_EQ(QueryInteger(*check, "SELECT SUM(QTY) FROM ITEMS" + owner), expectedQty);
    // Every name is the one of the last round.
    EXPECT_EQ(QueryInteger(*check, "SELECT COUNT(*) FROM ITEMS" + owner + " AND NAME = 'w" +
                                       std::to_string(worker) + "r" + std::to_string(Rounds - 1) +
                                       "i' || ID"),
              RowsPerWorker);
  }
  check->Close();
}

} // namespace
} // namespace kelvo
