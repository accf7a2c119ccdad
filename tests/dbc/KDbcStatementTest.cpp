#include "kelvo/dbc/KDbcStatement.h"

#include <cmath>
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcConnection.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/dbc/KDbcResultSet.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"
#include "kelvo/sql/KGenericSqlToken.h"

namespace kelvo {
namespace {

class TFakeDriver : public TKAbstractDriver {
public:
  std::vector<std::string> ListProtocols() const override { return {"fake"}; }
};

class TFakeConnection : public TKAbstractConnection {
public:
  using TKAbstractConnection::TKAbstractConnection;
};

// info becomes the connection's own settings, the ones a statement falls back on when it does not
// carry a setting itself; null gives a connection with none.
KPtr<IKConnection> NewConnection(const TStrings* info = nullptr) {
  return MakeK<TFakeConnection>(MakeK<TFakeDriver>(), "host", 0, "db", "user", "", info);
}

// An open result set that reports its destruction.
class TTrackedResultSet : public TKAbstractResultSet {
public:
  TTrackedResultSet(KPtr<IKStatement> statement, bool* destroyed)
      : TKAbstractResultSet(std::move(statement), "select"), destroyed_(destroyed) {
    Open();
  }
  ~TTrackedResultSet() override {
    if (destroyed_) *destroyed_ = true;
  }

private:
  // Borrowed and possibly null; if set, the flag must outlive this object, because the destructor
  // writes to it.
  bool* destroyed_;
};

// What the executing statements saw.
struct TExecutionLog {
  // Texts in the order they were run, failing ones included, since they are logged before the
  // failure is raised.
  std::vector<std::string> Sql;
  // Counts MakeExecutor calls, so 1 after several runs proves that the exec statement was reused.
  int Made = 0;
  bool ResultSetDestroyed = false;
  bool StatementDestroyed = false;
};

// A plain statement that "runs" SQL: an update counts the characters of its
// text, a text containing "fail" fails, a select gives a result set that this
// statement keeps as its last one.
class TRecordingStatement : public TKAbstractStatement {
public:
  TRecordingStatement(KPtr<IKConnection> connection, TExecutionLog* log)
      : TKAbstractStatement(std::move(connection), nullptr), log_(log) {}
  ~TRecordingStatement() override {
    // A virtual call in a destructor reaches no further than this class, so the call names it
    // outright. Closing here lets go of the last result set before the flag reports the statement
    // as gone.
    TRecordingStatement::Close();
    log_->StatementDestroyed = true;
  }

  // The new set holds this statement and the statement holds the set, a cycle that closing either
  // one has to break. The caller gets a further reference, so a set replaced later still exists
  // for the caller, though closed.
  KPtr<IKResultSet> ExecuteQuery(const std::string& sql) override {
    log_->Sql.push_back(sql);
    auto rs = MakeK<TTrackedResultSet>(KPtr<IKStatement>(this), &log_->ResultSetDestroyed);
    ReplaceLastResultSet(rs);
    return rs;
  }
  // The count is the text length: "delete from t" has 13 characters and returns 13. A text with
  // "fail" raises after it is logged but before LastUpdateCount changes, so the former count
  // stays.
  int32_t ExecuteUpdate(const std::string& sql) override {
    log_->Sql.push_back(sql);
    if (sql.find("fail") != std::string::npos) throw EKSQLException("boom");
    LastUpdateCount = static_cast<int32_t>(sql.size());
    return LastUpdateCount;
  }
  // Only a text starting with lower-case "select" counts as a query. Its result set is not
  // returned but kept as the last one, where GetResultSet finds it.
  bool Execute(const std::string& sql) override {
    if (sql.starts_with("select")) {
      ExecuteQuery(sql);
      return true;
    }
    // The old result set goes before the update runs, so it is gone even when the update then
    // fails.
    ReplaceLastResultSet(nullptr);
    ExecuteUpdate(sql);
    return false;
  }

private:
  TExecutionLog* log_;
};

class TTestPreparedStatement : public TKAbstractPreparedStatement {
public:
  using TKAbstractPreparedStatement::TKAbstractPreparedStatement;
};

class TTestCallableStatement : public TKAbstractCallableStatement {
public:
  using TKAbstractCallableStatement::TKAbstractCallableStatement;
  // i counts from 1 as in RegisterOutParameter, so i = 3 writes element 2. The index must have
  // been registered, or lie below one that was, because nothing here grows OutputValues.
  void SetOutput(int32_t i, const TKVariant& value) {
    OutputValues[static_cast<size_t>(i - 1)] = value;
  }
};

class TTestEmulatedStatement : public TKEmulatedPreparedStatement {
public:
  TTestEmulatedStatement(KPtr<IKConnection> connection, std::string sql, TExecutionLog* log)
      : TKEmulatedPreparedStatement(std::move(connection), std::move(sql), nullptr), log_(log) {}

protected:
  // Hands the same log on to the executor, which is how the finished SQL text reaches the test.
  // The base class decides when to call this; Made records how often it does.
  KPtr<IKStatement> MakeExecutor() override {
    ++log_->Made;
    return MakeK<TRecordingStatement>(GetConnection(), log_);
  }

private:
  TExecutionLog* log_;
};

TKVariant Int(int64_t v) {
  TKVariant r;
  DefaultVariantManager().SetAsInteger(r, v);
  return r;
}
TKVariant Flt(long double v) {
  TKVariant r;
  DefaultVariantManager().SetAsFloat(r, v);
  return r;
}
TKVariant Str(std::string_view v) {
  TKVariant r;
  DefaultVariantManager().SetAsString(r, v);
  return r;
}
TKVariant Bool(bool v) {
  TKVariant r;
  DefaultVariantManager().SetAsBoolean(r, v);
  return r;
}
// v counts days, with the time of day as the fraction: 0.75 is 18 of 24 hours, hence 18:00:00.
TKVariant Dt(double v) {
  TKVariant r;
  DefaultVariantManager().SetAsDateTime(r, v);
  return r;
}
TKVariant Wide(std::u16string_view v) {
  TKVariant r;
  DefaultVariantManager().SetAsUnicodeString(r, v);
  return r;
}

// Returns "" when the action raises nothing, so comparing with an expected message also fails if
// the error is missing. Exceptions of other types pass through and fail the test by themselves.
template <class F> std::string ErrorOf(F&& action) {
  try {
    action();
  } catch (const EKSQLException& e) {
    return e.Message;
  }
  return "";
}

std::string TextOf(const TKVariant& value) {
  return SoftVariantManager().GetAsString(value);
}

double Date(int year, int month, int day) {
  double result = 0;
  EXPECT_TRUE(TryEncodeDate(year, month, day, result));
  return result;
}

// ---- plain statements ----

TEST(KDbcStatementTest, FreshStatementHasTheDefaultSettings) {
  auto statement = MakeK<TKAbstractStatement>(NewConnection(), nullptr);
  // -1 tells "no update has run" apart from 0, an update that changed no row.
  EXPECT_EQ(statement->GetUpdateCount(), -1);
  EXPECT_FALSE(statement->GetResultSet());
  EXPECT_EQ(statement->GetMaxRows(), 0);
  EXPECT_EQ(statement->GetMaxFieldSize(), 0);
  EXPECT_EQ(statement->GetQueryTimeout(), 0);
  EXPECT_EQ(statement->GetFetchSize(), 0);
  EXPECT_EQ(statement->GetFetchDirection(), foForward);
  EXPECT_EQ(statement->GetResultSetType(), ckForwardOnly);
  EXPECT_EQ(statement->GetResultSetConcurrency(), caReadOnly);
  EXPECT_EQ(statement->GetWriteColumnsMode(), cmChangedColumns);
  EXPECT_EQ(statement->GetRowLocateMode(), lmKeyColumns);
  EXPECT_FALSE(statement->GetMoreResults());
  EXPECT_FALSE(statement->GetWarnings());
  EXPECT_FALSE(statement->IsClosed());
  EXPECT_EQ(statement->GetParameters().Count(), 0);
  EXPECT_TRUE(statement->GetConnection());
}

// The statement's own setting wins over the connection's, and the given default comes last. So
// "cashedblob", set in both, gives "false"; "UPDATE", set only on the connection and in another
// case, gives "all"; "defaults", set in neither, gives "dflt".
TEST(KDbcStatementTest, SettingsAreLookedUpInTheStatementThenTheConnection) {
  TStringList connectionInfo{"cashedblob=true", "update=all"};
  TStringList statementInfo{"CashedBlob=false", "where=keyonly"};
  KPtr<IKStatement> statement =
      MakeK<TKAbstractStatement>(NewConnection(&connectionInfo), &statementInfo);
  statementInfo.SetValue("where", "all"); // the statement keeps its own copy
  struct {
    const char* Name;
    const char* Expected;
  } cases[] = {
      {"cashedblob", "false"}, {"UPDATE", "all"}, {"where", "keyonly"}, {"defaults", "dflt"}};
  for (const auto& c : cases)
    EXPECT_EQ(StatementSetting(*statement, c.Name, "dflt"), c.Expected) << c.Name;

  KPtr<IKStatement> alone = MakeK<TKAbstractStatement>(nullptr, nullptr);
  EXPECT_EQ(StatementSetting(*alone, "update", "changed"), "changed");
}

TEST(KDbcStatementTest, DriverWorkIsUnsupportedInTheBase) {
  auto statement = MakeK<TTestPreparedStatement>(NewConnection(), "select 1", nullptr);
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"ExecuteQuery", [&] { statement->ExecuteQuery("select 1"); }},
      {"ExecuteUpdate", [&] { statement->ExecuteUpdate("delete from t"); }},
      {"Cancel", [&] { statement->Cancel(); }},
      {"RunPreparedQuery", [&] { statement->RunPreparedQuery(); }},
      {"RunPreparedUpdate", [&] { statement->RunPreparedUpdate(); }},
      {"RunPrepared", [&] { statement->RunPrepared(); }},
      {"GetMetadata", [&] { statement->GetMetadata(); }},
  };
  for (const auto& [name, operation] : operations)
    EXPECT_EQ(ErrorOf(operation), MsgUnsupportedOperation) << name;
}

TEST(KDbcStatementTest, ANewResultOrCloseClosesTheLastResultSet) {
  TExecutionLog log;
  auto statement = MakeK<TRecordingStatement>(nullptr, &log);
  KPtr<IKResultSet> first = statement->ExecuteQuery("select 1");
  EXPECT_TRUE(statement->GetResultSet() == first);
  bool secondDestroyed = false;
  statement->ReplaceLastResultSet(
      MakeK<TTrackedResultSet>(KPtr<IKStatement>(statement), &secondDestroyed));
  EXPECT_EQ(ErrorOf([&] { first->GetValue(1); }), MsgClosedResultSet);
  EXPECT_FALSE(first->GetStatement()); // the cycle is broken

  // The base Execute forgets the last result.
  EXPECT_FALSE(statement->TKAbstractStatement::Execute("anything"));
  // The statement held the only reference to the second set, so forgetting it destroys it at once.
  EXPECT_TRUE(secondDestroyed);
  EXPECT_FALSE(statement->GetResultSet());
  EXPECT_EQ(statement->GetUpdateCount(), -1);

  statement->ExecuteQuery("select 2");
  statement->Close();
  // A second Close must do no harm, because the destructor of TRecordingStatement closes again.
  statement->Close();
  EXPECT_TRUE(statement->IsClosed());
  EXPECT_FALSE(statement->GetResultSet());
  // first is still held here and the second set reports to its own flag, so this one can only come
  // from the set of "select 2".
  EXPECT_TRUE(log.ResultSetDestroyed);
}

TEST(KDbcStatementTest, ClosingTheResultSetFreesAStatementNobodyElseHolds) {
  TExecutionLog log;
  KPtr<IKResultSet> rs;
  {
    auto statement = MakeK<TRecordingStatement>(nullptr, &log);
    rs = statement->ExecuteQuery("select 1");
  }
  EXPECT_FALSE(log.StatementDestroyed); // the result set holds it
  // Close gives up the set's reference to the statement. That was the last one, so the statement's
  // destructor runs inside this call and lets go of the set in turn; only rs keeps the set alive
  // after that.
  rs->Close();
  EXPECT_TRUE(log.StatementDestroyed);
  EXPECT_FALSE(log.ResultSetDestroyed); // still ours
  rs.reset();
  EXPECT_TRUE(log.ResultSetDestroyed);
}

// Dropped without Close, whatever the order, a statement and the result set
// it keeps go together; a result set the caller still holds stays open with
// its statement until the caller lets go of it.
TEST(KDbcStatementTest, DroppedStatementAndLastResultSetFreeEachOther) {
  enum class Step { DropStatement, DropResultSet, CheckResultSetOpen };
  struct Case {
    const char* Name;
    bool KeepResultSet; // false: Execute, the caller never holds it
    // Run in order; before each step both objects must still exist, and after the last both must
    // be gone. In "statement first" the statement thus outlives DropStatement, because the
    // caller's result set still refers to it.
    std::vector<Step> Steps;
  };
  const std::vector<Case> cases = {
      {"statement first",
       true,
       {Step::DropStatement, Step::CheckResultSetOpen, Step::DropResultSet}},
      {"result set first", true, {Step::DropResultSet, Step::DropStatement}},
      {"statement only", false, {Step::DropStatement}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TExecutionLog log;
    KPtr<IKStatement> statement = MakeK<TRecordingStatement>(nullptr, &log);
    KPtr<IKResultSet> rs;
    if (c.KeepResultSet)
      rs = statement->ExecuteQuery("select 1");
    else
      ASSERT_TRUE(statement->Execute("select 1"));
    for (Step step : c.Steps) {
      EXPECT_FALSE(log.StatementDestroyed);
      EXPECT_FALSE(log.ResultSetDestroyed);
      switch (step) {
      case Step::DropStatement:
        statement.reset();
        break;
      case Step::DropResultSet:
        rs.reset();
        break;
      case Step::CheckResultSetOpen:
        EXPECT_FALSE(dynamic_cast<TKAbstractResultSet&>(*rs).IsClosed());
        ASSERT_TRUE(rs->GetStatement());
        break;
      }
    }
    EXPECT_TRUE(log.StatementDestroyed);
    EXPECT_TRUE(log.ResultSetDestroyed);
  }
}

// A result set whose Close fails, as one does over a lost connection.
class TFailingCloseResultSet : public TKAbstractResultSet {
public:
  TFailingCloseResultSet() : TKAbstractResultSet(nullptr, "select") { Open(); }
  // The base Close runs first, so the set really is closed when the error is raised. A base class
  // destructor cannot reach this override; the error comes only from a Close called while the
  // object is whole.
  void Close() override {
    TKAbstractResultSet::Close();
    throw EKSQLException::CreateWithErrorCode(-902, "connection lost");
  }
};

// Has no destructor of its own, so the base destructor has to cope with the failing Close.
// TRecordingStatement would not do here, because it closes in its own destructor.
class TPlainStatement : public TKAbstractStatement {
public:
  using TKAbstractStatement::TKAbstractStatement;
};

class TRecordingListener : public TInterfacedObject, public virtual IKLogListener {
public:
  void ReceiveLogEvent(const TKLoggingEvent& event) override { Events.push_back(event); }
  std::vector<TKLoggingEvent> Events;
};

// A statement destroyed with a last result set whose Close raises does not
// end the process: the failure reaches the log listeners as an error event.
TEST(KDbcStatementTest, AFailingCloseInADestructorGoesToTheLogListeners) {
  auto listener = MakeK<TRecordingListener>();
  // Added before the first statement goes and removed after the second, so that the list holds the
  // events of these two destructions.
  DriverManager()->AddLogListener(listener);
  {
    auto statement = MakeK<TPlainStatement>(nullptr, nullptr);
    statement->ReplaceLastResultSet(MakeK<TFailingCloseResultSet>());
  }
  {
    TExecutionLog log;
    auto statement = MakeK<TTestEmulatedStatement>(NewConnection(), "select 1", &log);
    statement->ReplaceLastResultSet(MakeK<TFailingCloseResultSet>());
  }
  DriverManager()->RemoveLogListener(listener);
  // One event for each statement; a failure lost or reported twice would change the count.
  ASSERT_EQ(listener->Events.size(), 2u);
  for (const TKLoggingEvent& event : listener->Events) {
    EXPECT_EQ(event.MessageText, "connection lost");
    EXPECT_EQ(event.ErrorNumber, -902);
  }
}

TEST(KDbcStatementTest, BatchRunsInQueueOrderAndSurvivesAFailure) {
  TExecutionLog log;
  auto statement = MakeK<TRecordingStatement>(nullptr, &log);
  statement->AddBatch("a");
  statement->AddBatch("bb");
  statement->AddBatch("ccc");
  // Each count is the length of its text, so 1, 2, 3 shows that results come back in the order
  // queued.
  EXPECT_EQ(statement->ExecuteBatch(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(log.Sql, (std::vector<std::string>{"a", "bb", "ccc"}));
  EXPECT_TRUE(statement->ExecuteBatch().empty()); // the queue was emptied

  statement->AddBatch("x");
  statement->AddBatch("fail");
  statement->AddBatch("y");
  log.Sql.clear();
  // The failure ends the batch: "x" has run, "y" never does, and no counts are returned.
  EXPECT_EQ(ErrorOf([&] { statement->ExecuteBatch(); }), "boom");
  EXPECT_EQ(log.Sql, (std::vector<std::string>{"x", "fail"}));
  log.Sql.clear();
  EXPECT_EQ(ErrorOf([&] { statement->ExecuteBatch(); }), "boom"); // the queue is intact
  // The kept queue starts again from its first entry, so "x" runs a second time; ClearBatch then
  // drops it.
  EXPECT_EQ(log.Sql, (std::vector<std::string>{"x", "fail"}));
  statement->ClearBatch();
  EXPECT_TRUE(statement->ExecuteBatch().empty());
}

// ---- prepared statement parameters ----

TEST(KDbcStatementTest, ParametersGrowToTheHighestIndexSet) {
  auto statement = MakeK<TTestPreparedStatement>(NewConnection(), "select ?", nullptr);
  EXPECT_EQ(statement->GetInputCount(), 0);
  // Setting index 3 first makes three slots; 1 and 2 are filled with NULL of unknown type.
  statement->SetString(3, "third");
  ASSERT_EQ(statement->GetInputCount(), 3);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(statement->GetInputValues()[i].Kind, vkNull);
    EXPECT_EQ(statement->GetInputTypes()[i], stUnknown);
  }
  EXPECT_EQ(statement->GetInputValues()[2].StringValue, "third");
  // A default grows the list as well, from 3 to 5, and leaves the values already set alone.
  statement->SetParamDefault(5, "0");
  EXPECT_EQ(statement->GetInputCount(), 5);
  EXPECT_EQ(statement->GetInputDefaults()[4], "0");
  EXPECT_EQ(statement->GetInputValues()[2].StringValue, "third");

  // Bad input stores nothing.
  EXPECT_EQ(ErrorOf([&] { statement->SetInt(0, 1); }), Format(MsgColumnIndexInvalid, 0));
  EXPECT_EQ(ErrorOf([&] { statement->SetParamDefault(-1, "x"); }),
            Format(MsgColumnIndexInvalid, -1));
  // Index 6 would have grown the list to 6. The count of 5 checked next shows that a refused type
  // leaves the list as it was.
  EXPECT_EQ(ErrorOf([&] { statement->SetBlob(6, stString, MakeK<TKAbstractBlob>()); }),
            MsgWrongBlobParamType);
  EXPECT_EQ(statement->GetInputCount(), 5);

  statement->ClearParameters();
  EXPECT_EQ(statement->GetInputCount(), 0);
  EXPECT_TRUE(statement->GetInputValues().empty());
}

TEST(KDbcStatementTest, TypedSettersStoreTheirKindAndType) {
  auto statement = MakeK<TTestPreparedStatement>(NewConnection(), "", nullptr);
  using Setter = std::function<void(IKPreparedStatement&)>;
  // Every row writes to index 1 of the same statement, so each setter must replace both the kind
  // and the type left by the row before. SetValue has no type argument and derives it from the
  // kind: an integer becomes stLong, a float stBigDecimal, a date-time stTimestamp and a null
  // stString.
  struct {
    const char* Name;
    Setter Set;
    TKValueKind Kind;
    TKSQLType Type;
    // Empty means that the text is not compared, as for the date and time rows.
    std::string Text;
  } cases[] = {
      {"SetNull", [](auto& s) { s.SetNull(1, stDate); }, vkNull, stDate, ""},
      {"SetBoolean", [](auto& s) { s.SetBoolean(1, true); }, vkBoolean, stBoolean, "TRUE"},
      {"SetByte", [](auto& s) { s.SetByte(1, -5); }, vkInteger, stByte, "-5"},
      {"SetShort", [](auto& s) { s.SetShort(1, -300); }, vkInteger, stShort, "-300"},
      {"SetInt", [](auto& s) { s.SetInt(1, 70000); }, vkInteger, stInteger, "70000"},
      {"SetLong", [](auto& s) { s.SetLong(1, INT64_MIN); }, vkInteger, stLong,
       "-9223372036854775808"},
      {"SetFloat", [](auto& s) { s.SetFloat(1, 0.5f); }, vkFloat, stFloat, "0.5"},
      {"SetDouble", [](auto& s) { s.SetDouble(1, 1.25); }, vkFloat, stDouble, "1.25"},
      {"SetBigDecimal", [](auto& s) { s.SetBigDecimal(1, 2.5L); }, vkFloat, stBigDecimal, "2.5"},
      {"SetCharBuffer", [](auto& s) { s.SetCharBuffer(1, "chars"); }, vkString, stString, "chars"},
      {"SetCharBuffer none", [](auto& s) { s.SetCharBuffer(1, nullptr); }, vkString, stString, ""},
      {"SetString", [](auto& s) { s.SetString(1, "text"); }, vkString, stString, "text"},
      {"SetUnicodeString", [](auto& s) { s.SetUnicodeString(1, u"\u00e9"); }, vkUnicodeString,
       stUnicodeString, "\xc3\xa9"},
      {"SetBytes",
       [](auto& s) {
         // Three bytes with a zero first: the stored string must keep the length 3 and not end at
         // the zero.
         s.SetBytes(1, {0, 'A', 255});
       },
       vkString, stBytes, std::string("\0A\xff", 3)},
      {"SetDate", [](auto& s) { s.SetDate(1, 3.0); }, vkDateTime, stDate, ""},
      {"SetTime", [](auto& s) { s.SetTime(1, 0.5); }, vkDateTime, stTime, ""},
      {"SetTimestamp", [](auto& s) { s.SetTimestamp(1, 3.5); }, vkDateTime, stTimestamp, ""},
      {"SetBlob none", [](auto& s) { s.SetBlob(1, stBinaryStream, nullptr); }, vkNull,
       stBinaryStream, ""},
      {"SetValue Boolean", [](auto& s) { s.SetValue(1, Bool(false)); }, vkBoolean, stBoolean,
       "FALSE"},
      {"SetValue Integer", [](auto& s) { s.SetValue(1, Int(9)); }, vkInteger, stLong, "9"},
      {"SetValue Float", [](auto& s) { s.SetValue(1, Flt(0.25)); }, vkFloat, stBigDecimal, "0.25"},
      {"SetValue String", [](auto& s) { s.SetValue(1, Str("s")); }, vkString, stString, "s"},
      {"SetValue Unicode", [](auto& s) { s.SetValue(1, Wide(u"w")); }, vkUnicodeString,
       stUnicodeString, "w"},
      {"SetValue DateTime", [](auto& s) { s.SetValue(1, Dt(1.5)); }, vkDateTime, stTimestamp, ""},
      {"SetValue null", [](auto& s) { s.SetValue(1, NullValue); }, vkNull, stString, ""},
  };
  for (const auto& c : cases) {
    c.Set(*statement);
    const TKVariant& value = statement->GetInputValues().at(0);
    EXPECT_EQ(value.Kind, c.Kind) << c.Name;
    EXPECT_EQ(statement->GetInputTypes().at(0), c.Type) << c.Name;
    if (!c.Text.empty()) {
      EXPECT_EQ(TextOf(value), c.Text) << c.Name;
    }
  }
}

TEST(KDbcStatementTest, StreamSettersStoreACopyOfTheWholeStream) {
  auto statement = MakeK<TTestPreparedStatement>(NewConnection(), "", nullptr);
  TStringStream source("whole stream");
  // Leaves the position at the end, so a copy made from the current position would be empty.
  source.Seek(0, soEnd);
  struct {
    std::function<void(TStream*)> Set;
    TKSQLType Type;
  } cases[] = {
      {[&](TStream* s) { statement->SetAsciiStream(1, s); }, stAsciiStream},
      {[&](TStream* s) { statement->SetUnicodeStream(1, s); }, stUnicodeStream},
      {[&](TStream* s) { statement->SetBinaryStream(1, s); }, stBinaryStream},
  };
  for (const auto& c : cases) {
    c.Set(&source);
    const TKVariant& value = statement->GetInputValues().at(0);
    ASSERT_EQ(value.Kind, vkInterface);
    EXPECT_EQ(statement->GetInputTypes().at(0), c.Type);
    auto blob = QueryInterface<IKBlob>(value.InterfaceValue);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->GetString(), "whole stream");
    // A null stream stores an empty blob, not NULL: the value still answers for IKBlob below.
    c.Set(nullptr);
    EXPECT_TRUE(
        QueryInterface<IKBlob>(statement->GetInputValues().at(0).InterfaceValue)->IsEmpty());
  }
  EXPECT_EQ(ErrorOf([&] { statement->SetBinaryStream(0, &source); }),
            Format(MsgColumnIndexInvalid, 0));
}

// ---- callable statement outputs ----

TEST(KDbcStatementTest, OutputParametersAreReadLeniently) {
  auto statement = MakeK<TTestCallableStatement>(NewConnection(), "execute procedure p", nullptr);
  EXPECT_EQ(statement->GetValue(1).Kind, vkNull); // nothing registered: NULL
  EXPECT_TRUE(statement->WasNull());

  statement->RegisterOutParameter(1, stInteger);
  statement->RegisterOutParameter(3, stString);
  ASSERT_EQ(statement->GetOutputCount(), 3);
  EXPECT_EQ(statement->GetOutputTypes(), (TKSQLTypeArray{stInteger, stUnknown, stString}));
  statement->SetOutput(1, Int(42));
  statement->SetOutput(3, Str("300"));

  EXPECT_EQ(statement->GetString(1), "42");
  EXPECT_FALSE(statement->WasNull());
  EXPECT_STREQ(statement->GetCharBuffer(1), "42");
  EXPECT_EQ(statement->GetBigDecimal(1), 42);
  EXPECT_EQ(statement->GetInt(3), 300);
  // 300 is 256 + 44, so the low byte that remains is 44.
  EXPECT_EQ(statement->GetByte(3), static_cast<int8_t>(300)); // narrowed
  EXPECT_EQ(statement->GetBytes(1), (TByteDynArray{'4', '2'}));
  // Output 2 exists only because 3 was registered and has no value, so it reads as NULL, its text
  // is "" and WasNull turns true.
  EXPECT_TRUE(statement->IsNull(2));
  EXPECT_EQ(statement->GetString(2), "");
  EXPECT_TRUE(statement->WasNull());

  // Once outputs are registered, an index outside 1 to 3 is an error, unlike the NULL that was
  // read while there were none.
  EXPECT_EQ(ErrorOf([&] { statement->GetString(4); }), Format(MsgColumnIndexInvalid, 4));
  EXPECT_EQ(ErrorOf([&] { statement->GetString(0); }), Format(MsgColumnIndexInvalid, 0));

  statement->SetInt(1, 5);
  statement->ClearParameters();
  EXPECT_EQ(statement->GetOutputCount(), 0);
  EXPECT_EQ(statement->GetInputCount(), 0);
  EXPECT_EQ(statement->GetValue(1).Kind, vkNull);
}

// ---- emulated prepared statement ----

TEST(KDbcStatementTest, EmulatedStatementCutsTheSqlAtItsMarkersOnly) {
  TExecutionLog log;
  struct {
    const char* Sql;
    // The text is cut into the parts around each marker, with "?" as a piece of its own. A
    // question mark in a string, comment or quoted name stays in its part. A leading marker gives
    // an empty first piece, while a trailing one adds nothing after it. When there is a marker, a
    // run of white space shrinks to one space: the two tabs after "select" become one.
    std::vector<std::string> Pieces;
  } cases[] = {
      {"select * from t where a = ? and b = '?'",
       {"select * from t where a = ", "?", " and b = '?'"}},
      {"select  *\n from t", {"select  *\n from t"}}, // no marker: sent unchanged
      {"update t set a = ?", {"update t set a = ", "?"}},
      {"select /* ? */ ? from \"?\"", {"select /* ? */ ", "?", " from \"?\""}},
      {"a=?,b=?", {"a=", "?", ",b=", "?"}},
      {"?", {"", "?"}},
      {"select\t\t? from\n\nt", {"select ", "?", " from t"}},
  };
  for (const auto& c : cases) {
    auto statement = MakeK<TTestEmulatedStatement>(NewConnection(), c.Sql, &log);
    const TStrings& pieces = statement->GetSqlPieces();
    std::vector<std::string> texts;
    for (int i = 0; i < pieces.Count(); ++i) {
      texts.push_back(pieces[i]);
      // Only the markers carry the statement.
      EXPECT_EQ(pieces.Objects(i) != nullptr, pieces[i] == "?") << c.Sql;
    }
    EXPECT_EQ(texts, c.Pieces) << c.Sql;
  }
}

TEST(KDbcStatementTest, EmulatedTextParametersCannotChangeTheStatement) {
  TExecutionLog log;
  // Values that could end the literal, open a comment or look like a marker if they were pasted in
  // as they are, together with plain edge cases such as the empty text.
  const std::string hostile[] = {
      "x' or '1'='1",
      "'; drop table t; --",
      "/* ",
      "*/",
      "?",
      "''",
      "\\'",
      "a\nb",
      "// c",
      "it's",
      "",
  };
  auto tokenizer = MakeK<TKGenericSQLTokenizer>();
  const TKTokenizeOptions options =
      TKTokenizeOption::DropWhitespace | TKTokenizeOption::NoEndMarker;
  for (int form = 0; form < 3; ++form) {
    for (const std::string& value : hostile) {
      auto statement = MakeK<TTestEmulatedStatement>(
          NewConnection(), "select * from t where name = ? and id = ?", &log);
      if (form == 0) statement->SetString(1, value);
      if (form == 1) statement->SetUnicodeString(1, WidenString(value));
      TStringStream stream(value);
      if (form == 2) statement->SetAsciiStream(1, &stream);
      statement->SetInt(2, 7);
      const std::string sql = statement->BuildSqlText();
      const TKTokenDynArray tokens = tokenizer->TextToTokens(sql, options);
      // select, *, from, t, where, name, =, literal, and, id, =, 7 make 12 tokens, with the
      // literal at index 7. A value that broke out of its quotes would shift or change these.
      ASSERT_EQ(tokens.size(), 12u) << sql;
      EXPECT_EQ(tokens[7].Kind, tokQuoted) << sql;
      // Undoing the quoting has to give the value back, so escaping has neither lost nor altered
      // anything.
      EXPECT_EQ(tokenizer->QuoteState()->UnquoteText(tokens[7].Text, '\''), value) << sql;
      EXPECT_EQ(tokens[8].Text, "and") << sql;
      EXPECT_EQ(tokens[11].Text, "7") << sql;
    }
  }
}

TEST(KDbcStatementTest, EmulatedLiteralsOfEveryKind) {
  TKVariant pointer;
  DefaultVariantManager().SetAsPointer(pointer, &pointer);
  // The bytes 01 and 27 hex, the second being a quote. As text the quote is doubled; as binary
  // both are written as hex digits, X'0127'.
  auto blob = MakeK<TKAbstractBlob>("\x01'", 2);
  TKVariant blobValue;
  DefaultVariantManager().SetAsInterface(blobValue, KPtr<IKUnknown>(blob));
  struct {
    TKVariant Value;
    // The type decides the form where the kind alone does not: the same date-time kind is written
    // as DATE, TIME or TIMESTAMP, and a string as quoted text or as hex bytes.
    TKSQLType Type;
    std::string Literal;
  } cases[] = {
      {NullValue, stInteger, "NULL"},
      {Bool(true), stBoolean, "TRUE"},
      {Bool(false), stBoolean, "FALSE"},
      {Int(42), stInteger, "42"},
      {Int(-5), stInteger, "(-5)"}, // "a -?" must not become "a --5"
      {Flt(2.5), stDouble, "2.5"},
      {Flt(-0.125), stDouble, "(-0.125)"},
      {Flt(0.1L), stBigDecimal, "0.1"},
      {Str("it's"), stString, "'it''s'"},
      {Str(std::string("\0\xff", 2)), stBytes, "X'00FF'"},
      {Wide(u"\u00e9'"), stUnicodeString, "'\xc3\xa9'''"},
      {Dt(Date(2024, 2, 29)), stDate, "DATE '2024-02-29'"},
      {Dt(0.75), stTime, "TIME '18:00:00'"},
      {Dt(Date(2024, 2, 29) + 0.5), stTimestamp, "TIMESTAMP '2024-02-29 12:00:00'"},
      {blobValue, stAsciiStream, "'\x01'''"},
      {blobValue, stBinaryStream, "X'0127'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SqlLiteralText(c.Value, c.Type), c.Literal) << c.Literal;

  EXPECT_EQ(ErrorOf([&] { SqlLiteralText(pointer, stString); }), MsgUnsupportedParameterType);
  // NaN and infinity have no SQL numeral, so they are refused and not printed.
  EXPECT_EQ(ErrorOf([&] { SqlLiteralText(Flt(NAN), stDouble); }), MsgConvertionError);
  EXPECT_EQ(ErrorOf([&] { SqlLiteralText(Flt(INFINITY), stDouble); }), MsgConvertionError);
}

TEST(KDbcStatementTest, EmulatedStatementRunsNothingWhenParametersAndMarkersDiffer) {
  // The text has two markers, so 0 and 1 are too few and 3 is too many. All three raise the same
  // message.
  for (int count : {0, 1, 3}) {
    TExecutionLog log;
    auto statement =
        MakeK<TTestEmulatedStatement>(NewConnection(), "update t set a = ? where b = ?", &log);
    for (int i = 1; i <= count; ++i)
      statement->SetInt(i, i);
    EXPECT_EQ(ErrorOf([&] { statement->RunPreparedUpdate(); }), MsgInputParamCountTooSmall)
        << count;
    EXPECT_EQ(ErrorOf([&] { statement->RunPrepared(); }), MsgInputParamCountTooSmall) << count;
    // The numbers are compared before any executor is made, so neither a text nor a call of
    // MakeExecutor is recorded.
    EXPECT_TRUE(log.Sql.empty()) << count;
    EXPECT_EQ(log.Made, 0) << count;
  }
}

TEST(KDbcStatementTest, EmulatedStatementRunsThroughOneExecStatement) {
  TExecutionLog log;
  auto statement =
      MakeK<TTestEmulatedStatement>(NewConnection(), "select a from t where b = ?", &log);
  // Set before the first run, because the exec statement takes its settings when it is created.
  statement->SetMaxRows(10);
  statement->SetResultSetType(ckScrollable);
  statement->SetCursorName("c1");
  statement->SetString(1, "x");

  ASSERT_TRUE(statement->RunPrepared());
  KPtr<IKResultSet> first = statement->GetResultSet();
  ASSERT_TRUE(first);
  // The result set belongs to the exec statement and not to the emulated one, which gives the test
  // its way to reach it.
  KPtr<IKStatement> executor = first->GetStatement();
  // The exec statement got the settings at its creation.
  EXPECT_EQ(executor->GetMaxRows(), 10);
  EXPECT_EQ(executor->GetResultSetType(), ckScrollable);
  EXPECT_EQ(first->GetType(), ckScrollable);
  statement->SetMaxRows(20);

  statement->SetString(1, "y");
  ASSERT_TRUE(statement->RunPrepared());
  EXPECT_EQ(log.Sql, (std::vector<std::string>{"select a from t where b = 'x'",
                                               "select a from t where b = 'y'"}));
  EXPECT_EQ(ErrorOf([&] { first->GetValue(1); }), MsgClosedResultSet);
  EXPECT_FALSE(statement->GetResultSet() == first);
  EXPECT_EQ(executor->GetMaxRows(), 10); // later changes do not reach it
  EXPECT_EQ(log.Made, 1);

  // No parameter is set again, so the text with 'y' shows that values survive a run.
  KPtr<IKResultSet> query = statement->RunPreparedQuery();
  ASSERT_TRUE(query);
  EXPECT_EQ(log.Sql.back(), "select a from t where b = 'y'");

  // Plain SQL goes through the same executor; "delete from t" has 13 characters. "delete from u"
  // is just as long, so its count below is 13 again.
  EXPECT_EQ(statement->ExecuteUpdate("delete from t"), 13);
  EXPECT_EQ(statement->GetUpdateCount(), 13);
  EXPECT_FALSE(statement->Execute("delete from u"));
  EXPECT_EQ(statement->GetUpdateCount(), 13);
  EXPECT_FALSE(statement->GetResultSet());
  EXPECT_EQ(log.Made, 1);

  // These references would keep the exec statement alive; without them it is destroyed as soon as
  // Close gives up the emulated statement's own.
  executor.reset();
  first.reset();
  query.reset();
  statement->Close();
  EXPECT_TRUE(log.StatementDestroyed);
}

} // namespace
} // namespace kelvo
