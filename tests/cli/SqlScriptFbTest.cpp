// The real kelvo-sql program running scripts against a real Firebird:
// procedures, triggers and EXECUTE BLOCK, failures with their file, line and
// SQLSTATE, explicit transactions seen from a second connection, read-only
// runs, the SHOW commands and how values show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SqlProgramFixture.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSchema.h"
#include "support/KFbTestSql.h"

namespace kelvo {
namespace {

using test::TProcessResult;

class SqlScriptFbTest : public TSqlProgramFixture {
protected:
  void SetUp() override {
    if (!MakeDatabase(GetParam())) return;
    Execute(
        {"CREATE TABLE T (N INTEGER NOT NULL, S VARCHAR(10), CONSTRAINT PK_T PRIMARY KEY (N))"});
  }

  void Execute(std::initializer_list<const char*> statements) {
    KPtr<IKConnection> connection = database_->Connect();
    connection->Open();
    for (const char* sql : statements) {
      ExecuteSql(*connection, sql);
      connection->Commit();
    }
    // The embedded engine lets one process at a time have the file.
    connection->Close();
  }

  // The numbers in T as another connection sees them, as "1,2,5".
  std::string Committed(const std::string& table = "T") {
    KPtr<IKConnection> connection = database_->Connect();
    connection->Open();
    KPtr<IKStatement> statement = connection->CreateStatement();
    statement->SetResultSetType(ckForwardOnly);
    KPtr<IKResultSet> rows = statement->ExecuteQuery("SELECT N FROM " + table + " ORDER BY N");
    std::string numbers;
    while (rows->Next()) {
      if (!numbers.empty()) numbers += ',';
      numbers += std::to_string(rows->GetInt(1));
    }
    rows->Close();
    statement->Close();
    connection->Close();
    return numbers;
  }
};

TEST_P(SqlScriptFbTest, AScriptRunsBodiesWholeAndStopsAtItsFirstFailure) {
  const std::string script = dir_.Write("shop.sql", R"(-- a shop
create domain d_price as numeric(9,2) default 0 check (value >= 0);
create table item (id integer not null primary key, name varchar(30), price d_price);
set term ^ ;
create procedure add_item (n varchar(30), p numeric(9,2)) returns (new_id integer) as
begin
  new_id = coalesce((select max(id) from item), 0) + 1;
  insert into item values (:new_id, :n, :p);
  suspend;
end^
create trigger item_name for item before insert as
begin
  new.name = upper(new.name);
end^
set term ; ^
select new_id from add_item('pen', 1.5);
execute block returns (total integer) as
declare i integer = 0;
begin
  while (i < 3) do begin i = i + 1; insert into item values (100 + :i, 'box;' || :i, :i); end
  total = i;
  suspend;
end;
execute procedure add_item('ink', 2);
select id, name, price from item order by id;

insert into item values (1, 'again', 0);
insert into t values (99, 'never');
)");
  const TProcessResult run = Run({Url(), "-i", script});
  EXPECT_EQ(run.Status, 1) << run.Stderr;
  EXPECT_EQ(run.Stdout, "NEW_ID\n"
                        "------\n"
                        "     1\n"
                        "(1 row)\n"
                        "TOTAL\n"
                        "-----\n"
                        "    3\n"
                        "(1 row)\n"
                        "NEW_ID\n"
                        "------\n"
                        "   104\n"
                        "(1 row)\n"
                        " ID | NAME  | PRICE\n"
                        "----+-------+------\n"
                        "  1 | PEN   |  1.50\n"
                        "101 | BOX;1 |  1.00\n"
                        "102 | BOX;2 |  2.00\n"
                        "103 | BOX;3 |  3.00\n"
                        "104 | INK   |  2.00\n"
                        "(5 rows)\n");
  EXPECT_EQ(run.Stderr.rfind("kelvo-sql: " + script +
                                 ":27: Statement failed, SQLSTATE = 23000\n"
                                 "violation of PRIMARY or UNIQUE KEY constraint ",
                             0),
            0u)
      << run.Stderr;
  EXPECT_NE(run.Stderr.find("\n-Problematic key value is (\"ID\" = 1)\n"), std::string::npos)
      << run.Stderr;
  // The statements after the failure did not run.
  EXPECT_EQ(Committed(), "");
}

TEST_P(SqlScriptFbTest, AfterAFailureAScriptGoesOnWhenToldAndExitsWithOne) {
  for (const TGoingOn& c : WaysToGoOn(Url())) {
    SCOPED_TRACE(c.Script.substr(0, 10));
    Execute({"DELETE FROM T"});
    const TProcessResult run = Run(c.Arguments, c.Script);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Stdout, "1 row affected\n1 row affected\n1 row affected\n");
    EXPECT_NE(run.Stderr.find("kelvo-sql: <stdin>:" + std::to_string(c.FirstFailure) +
                              ": Statement failed, SQLSTATE = 23000\n"),
              std::string::npos)
        << run.Stderr;
    EXPECT_NE(run.Stderr.find("kelvo-sql: <stdin>:" + std::to_string(c.SecondFailure) +
                              ": Statement failed, SQLSTATE = 42000\n"),
              std::string::npos)
        << run.Stderr;
    EXPECT_EQ(Committed(), "1,2,3");
  }
}

// With auto-commit off, what another connection sees changes with COMMIT,
// ROLLBACK and savepoints only; each statement runs as soon as it is read.
TEST_P(SqlScriptFbTest, ExplicitTransactionsShowToOthersOnlyWhenCommitted) {
  if (GetParam() == TKFbMode::Server) {
    // A second connection looks while the program runs (the embedded engine
    // lets one process at a time have the file).
    auto program = Start({Url(), "--continue-on-error"}, false);
    const std::string tail = " from rdb$database";
    TakeTransactionSteps(*program, tail, [&] { return Committed(); });
    const auto step = [&](const std::string& statements, const std::string& marker) {
      Step(*program, statements, marker, tail);
    };
    // Settings of the transactions, between them: read-only refuses writes.
    step("set transaction read only;\ninsert into t values (6, 'f');\n", "read only");
    step("set transaction read write wait;\ninsert into t values (5, 'e');\n", "writing");
    EXPECT_EQ(Committed(), "1,2");
    program->CloseInput(); // the end of input commits, as EXIT does
    EXPECT_EQ(program->Wait(), 1);
    const std::string errors = program->ReadErrors();
    EXPECT_NE(errors.find("Statement failed, SQLSTATE = 42000\n"
                          "attempted update during read-only transaction\n"),
              std::string::npos)
        << errors;
    EXPECT_EQ(Committed(), "1,2,5");
    Execute({"DELETE FROM T"});
  }
  struct TCase {
    std::string Script;
    std::string Committed;
  };
  const std::vector<TCase> cases = {
      {"set autocommit off;\ninsert into t values (1, 'a');\nsavepoint s;\n"
       "insert into t values (2, 'b');\nrollback to s;\ninsert into t values (3, 'c');\nexit;\n",
       "1,3"},
      {"set autocommit off;\ninsert into t values (1, 'a');\nquit;\n", ""},
      {"set autocommit off;\ninsert into t values (1, 'a');\ncommit;\n"
       "insert into t values (2, 'b');\nrollback work;\nset autocommit on;\n"
       "insert into t values (3, 'c');\nrollback;\n",
       "1,3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Script);
    Execute({"DELETE FROM T"});
    const TProcessResult run = Run({Url()}, c.Script);
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(Committed(), c.Committed);
  }
  // A ROLLBACK with auto-commit on has nothing left to take back: it says so.
  const TProcessResult late = Run({Url()}, "insert into t values (8, 'h');\nrollback;\n");
  EXPECT_EQ(late.Status, 0);
  EXPECT_EQ(late.Stderr.rfind("kelvo-sql: ROLLBACK: auto-commit is on", 0), 0u) << late.Stderr;
  // Options cannot change under uncommitted work.
  const TProcessResult pending =
      Run({Url()}, "set autocommit off;\ninsert into t values (9, 'i');\nset transaction;\n");
  EXPECT_EQ(pending.Status, 1);
  EXPECT_EQ(pending.Stderr, "kelvo-sql: <stdin>:3: SET TRANSACTION: the transaction holds "
                            "uncommitted work; COMMIT or ROLLBACK first\n");
}

TEST_P(SqlScriptFbTest, ReadOnlyRunsRefuseEveryWriteWithTheServersMessage) {
  Execute({"INSERT INTO T VALUES (1, 'kept')"});
  const TProcessResult run =
      Run({"--read-only", "--continue-on-error", Url()}, "select count(*) as n from t;\n"
                                                         "insert into t values (2, 'no');\n"
                                                         "update t set s = 'changed';\n"
                                                         "create table u (a integer);\n"
                                                         "set transaction read write;\n"
                                                         "set transaction snapshot;\n"
                                                         "delete from t;\n"
                                                         "select s from t;\n");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Stdout, "N\n-\n1\n(1 row)\nS\n----\nkept\n(1 row)\n");
  const std::string refused = ": Statement failed, SQLSTATE = 42000\n"
                              "attempted update during read-only transaction\n";
  for (int line : {2, 3, 7})
    EXPECT_NE(run.Stderr.find("kelvo-sql: <stdin>:" + std::to_string(line) + refused),
              std::string::npos)
        << line << "\n"
        << run.Stderr;
  EXPECT_NE(run.Stderr.find("kelvo-sql: <stdin>:4: Statement failed, SQLSTATE = 42000\n"
                            "unsuccessful metadata update\n"
                            "-CREATE TABLE U failed\n"
                            "-attempted update during read-only transaction\n"),
            std::string::npos)
      << run.Stderr;
  EXPECT_NE(run.Stderr.find("kelvo-sql: <stdin>:5: SET TRANSACTION READ WRITE: kelvo-sql runs "
                            "read-only (--read-only)\n"),
            std::string::npos)
      << run.Stderr;
  EXPECT_EQ(Committed(), "1");
}

TEST_P(SqlScriptFbTest, ShowDescribesTheSchemaFromTheDatabaseMetadata) {
  Execute({"CREATE DOMAIN D_PRICE AS NUMERIC(9,2) DEFAULT 0 CHECK (VALUE >= 0)",
           "CREATE TABLE CUSTOMER (ID INTEGER NOT NULL, NAME VARCHAR(40) NOT NULL, "
           "CONSTRAINT PK_CUSTOMER PRIMARY KEY (ID))",
           "CREATE TABLE ORDERS (ID INTEGER NOT NULL, CUSTOMER_ID INTEGER, PRICE D_PRICE, "
           "QTY SMALLINT DEFAULT 1, TOTAL COMPUTED BY (PRICE * QTY), NOTE BLOB SUB_TYPE TEXT, "
           "CONSTRAINT PK_ORDERS PRIMARY KEY (ID), CONSTRAINT FK_ORDERS_CUSTOMER FOREIGN KEY "
           "(CUSTOMER_ID) REFERENCES CUSTOMER (ID))",
           "CREATE DESCENDING INDEX IX_ORDERS_PRICE ON ORDERS (PRICE, QTY)",
           "CREATE UNIQUE INDEX UX_CUSTOMER_NAME ON CUSTOMER (NAME)",
           "CREATE SEQUENCE SEQ_ORDERS START WITH 100 INCREMENT BY 10",
           "CREATE VIEW BIG_ORDERS AS SELECT ID, TOTAL FROM ORDERS WHERE TOTAL > 100",
           "CREATE PROCEDURE ORDER_TOTAL (CID INTEGER) RETURNS (SUM_TOTAL NUMERIC(18,2)) AS "
           "BEGIN SELECT SUM(TOTAL) FROM ORDERS WHERE CUSTOMER_ID = :CID INTO :SUM_TOTAL; "
           "SUSPEND; END",
           "CREATE TRIGGER ORDERS_ID FOR ORDERS BEFORE INSERT AS BEGIN IF (NEW.ID IS NULL) THEN "
           "NEW.ID = NEXT VALUE FOR SEQ_ORDERS; END",
           "EXECUTE BLOCK AS DECLARE X BIGINT; BEGIN X = NEXT VALUE FOR SEQ_ORDERS; END"});
  const TProcessResult run = Run({Url()}, "show tables;\n"
                                          "show table orders;\n"
                                          "show views;\n"
                                          "show table big_orders;\n"
                                          "show view big_orders;\n"
                                          "show procedures;\n"
                                          "show procedure order_total;\n"
                                          "show generators;\n"
                                          "show index;\n"
                                          "show index customer;\n"
                                          "show index ix_orders_price;\n"
                                          "show table nothing_here;\n"
                                          "show index nothing_here;\n");
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(run.Stdout,
            "CUSTOMER\n"
            "ORDERS\n"
            "T\n"
            "ID                              INTEGER Not Null\n"
            "CUSTOMER_ID                     INTEGER Nullable\n"
            "PRICE                           (D_PRICE) NUMERIC(9, 2) Nullable default 0\n"
            "QTY                             SMALLINT Nullable default 1\n"
            "TOTAL                           Computed by: (PRICE * QTY)\n"
            "NOTE                            BLOB SUB_TYPE TEXT Nullable\n"
            "CONSTRAINT PK_ORDERS:\n"
            "  Primary key (ID)\n"
            "CONSTRAINT FK_ORDERS_CUSTOMER:\n"
            "  Foreign key (CUSTOMER_ID) References CUSTOMER (ID)\n"
            "BIG_ORDERS\n"
            "There is no table BIG_ORDERS in this database\n"
            "ID                              INTEGER Nullable\n"
            "TOTAL                           Computed by: (PRICE * QTY)\n"
            "ORDER_TOTAL\n"
            "Procedure text:\n"
            "=============================================================================\n"
            "BEGIN SELECT SUM(TOTAL) FROM ORDERS WHERE CUSTOMER_ID = :CID INTO :SUM_TOTAL; "
            "SUSPEND; END\n"
            "=============================================================================\n"
            "Parameters:\n"
            "CID                               INPUT INTEGER\n"
            "SUM_TOTAL                         OUTPUT NUMERIC(18, 2)\n"
            "Generator SEQ_ORDERS, current value: 110, initial value: 100, increment: 10\n"
            "FK_ORDERS_CUSTOMER INDEX ON ORDERS(CUSTOMER_ID)\n"
            "IX_ORDERS_PRICE DESCENDING INDEX ON ORDERS(PRICE, QTY)\n"
            "PK_CUSTOMER UNIQUE INDEX ON CUSTOMER(ID)\n"
            "PK_ORDERS UNIQUE INDEX ON ORDERS(ID)\n"
            "PK_T UNIQUE INDEX ON T(N)\n"
            "UX_CUSTOMER_NAME UNIQUE INDEX ON CUSTOMER(NAME)\n"
            "PK_CUSTOMER UNIQUE INDEX ON CUSTOMER(ID)\n"
            "UX_CUSTOMER_NAME UNIQUE INDEX ON CUSTOMER(NAME)\n"
            "IX_ORDERS_PRICE DESCENDING INDEX ON ORDERS(PRICE, QTY)\n"
            "There is no table NOTHING_HERE in this database\n"
            "There is no index NOTHING_HERE in this database\n");
  // Something the program does not show is an error of the statement.
  const TProcessResult unknown = Run({Url(), "show grants"});
  EXPECT_EQ(unknown.Status, 1);
  EXPECT_EQ(unknown.Stderr.rfind("kelvo-sql: SHOW grants: kelvo-sql shows TABLES", 0), 0u)
      << unknown.Stderr;
}

TEST_P(SqlScriptFbTest, ValuesShowAsTheServerKeepsThemInEveryLayout) {
  Execute({"CREATE TABLE V (ID INTEGER NOT NULL, CODE CHAR(2) CHARACTER SET OCTETS, "
           "OK BOOLEAN, MEMO BLOB SUB_TYPE TEXT, PIC BLOB SUB_TYPE BINARY, SLOTS INTEGER[1:2])",
           "INSERT INTO V VALUES (1, x'00FF', TRUE, 'line one', x'CAFE', NULL)",
           "INSERT INTO V VALUES (2, NULL, FALSE, NULL, NULL, NULL)"});
  {
    KPtr<IKConnection> connection = database_->Connect();
    connection->Open();
    StoreIntegerArray(*connection, "V", "SLOTS", "ID", 1, {4, 5});
    connection->Commit();
    connection->Close();
  }
  const std::string query = "select id, code, ok, memo, pic, slots from v order by id;\n";
  const TProcessResult table = Run({Url()}, query);
  EXPECT_EQ(table.Status, 0) << table.Stderr;
  EXPECT_EQ(table.Stdout, "ID | CODE   | OK    | MEMO     | PIC    | SLOTS\n"
                          "---+--------+-------+----------+--------+-------\n"
                          " 1 | 00FF   | TRUE  | line one | CAFE   | {4, 5}\n"
                          " 2 | <null> | FALSE | <null>   | <null> | <null>\n"
                          "(2 rows)\n");
  const TProcessResult csv = Run({Url(), "--format", "csv", query});
  EXPECT_EQ(csv.Status, 0) << csv.Stderr;
  EXPECT_EQ(csv.Stdout, "ID,CODE,OK,MEMO,PIC,SLOTS\r\n"
                        "1,00FF,TRUE,line one,CAFE,\"{4, 5}\"\r\n"
                        "2,,FALSE,,,\r\n");
  const TProcessResult list = Run({Url(), "--null", "-"}, "set list on;\n" + query +
                                                              "set count off;\n"
                                                              "update v set ok = not ok;\n"
                                                              "set heading off;\nset list off;\n"
                                                              "select id from v where ok;\n");
  EXPECT_EQ(list.Status, 0) << list.Stderr;
  EXPECT_EQ(list.Stdout, "ID                              1\n"
                         "CODE                            00FF\n"
                         "OK                              TRUE\n"
                         "MEMO                            line one\n"
                         "PIC                             CAFE\n"
                         "SLOTS                           {4, 5}\n"
                         "\n"
                         "ID                              2\n"
                         "CODE                            -\n"
                         "OK                              FALSE\n"
                         "MEMO                            -\n"
                         "PIC                             -\n"
                         "SLOTS                           -\n"
                         "\n"
                         "(2 rows)\n"
                         "2\n");
  // Definitions say nothing; changes say how many rows they changed.
  const TProcessResult counts = Run({Url()}, "create table w (a integer);\n"
                                             "insert into w select id from v;\n"
                                             "update w set a = a + 1 where a > 5;\n"
                                             "drop table w;\n");
  EXPECT_EQ(counts.Status, 0) << counts.Stderr;
  EXPECT_EQ(counts.Stdout, "2 rows affected\n0 rows affected\n");
}

TEST_P(SqlScriptFbTest, ADatabaseMayBeNamedAsThePathTheClientTakes) {
  Execute({"INSERT INTO T VALUES (1, 'one')"});
  // The server's own variables name the user and give the password.
  const TProcessResult run =
      Run({database_->DatabaseName(), "select s from t"}, {},
          {"ISC_USER=SYSDBA", "KELVO_PASSWORD=", "ISC_PASSWORD=" + password_});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(run.Stdout, "S\n---\none\n(1 row)\n");
  const TProcessResult named = Run({"-d", database_->DatabaseName(), "-u", "SYSDBA", "commit"});
  EXPECT_EQ(named.Status, 0) << named.Stderr;
  // A URL that names another user than -u is refused before connecting.
  const TProcessResult twice = Run({"-u", "ANNA", Url(), "commit"});
  EXPECT_EQ(twice.Status, 1);
  EXPECT_EQ(twice.Stderr, "kelvo-sql: the URL names the user (UID=...): leave out -u\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, SqlScriptFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         [](const auto& paramInfo) {
                           return std::string(ModeName(paramInfo.param));
                         });

} // namespace
} // namespace kelvo
