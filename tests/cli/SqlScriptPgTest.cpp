// The real kelvo-sql program running scripts against the local PostgreSQL
// server: dollar-quoted bodies, DO blocks, notices, failures with their file,
// line and SQLSTATE, explicit transactions and transaction blocks seen from a
// second connection, read-only runs and the SHOW commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SqlProgramFixture.h"

namespace kelvo {
namespace {

using test::TProcessResult;

class SqlScriptPgTest : public TSqlPgProgramFixture {
protected:
  void SetUp() override { Execute({"CREATE TABLE t (n integer PRIMARY KEY, s varchar(10))"}); }

  // The numbers in t as another connection sees them, as "1,2,5".
  std::string Committed() {
    return Query("SELECT coalesce(string_agg(n::text, ',' ORDER BY n), '') FROM t");
  }
};

TEST_F(SqlScriptPgTest, AScriptRunsBodiesAndDoBlocksWholeAndStopsAtItsFirstFailure) {
  const std::string script = dir_.Write("shop.sql", R"(-- a shop
create domain d_price as numeric(9,2) default 0 check (value >= 0);
create table item (id integer primary key, name varchar(30), price d_price);
create function add_item(n varchar, p numeric) returns integer language plpgsql as $body$
declare
  new_id integer;
begin
  new_id := coalesce((select max(id) from item), 0) + 1;
  insert into item values (new_id, upper(n), p); -- a comment; with ' in it
  return new_id;
end;
$body$;
select add_item('pen', 1.5) as new_id;
do $$
begin
  for i in 1..3 loop
    insert into item values (100 + i, E'box;\'' || i, i);
  end loop;
  raise notice 'boxes: %', (select count(*) from item where id > 100);
end
$$;
/* a /* nested; */ comment; */
select id, name, price from item order by id;
select '{"a": 1}'::jsonb ? 'a' as has_a;

insert into item values (1, 'again', 0);
insert into t values (99, 'never');
)");
  const TProcessResult run = Run({Url(), "-i", script});
  EXPECT_EQ(run.Status, 1) << run.Stderr;
  EXPECT_EQ(run.Stdout, "new_id\n"
                        "------\n"
                        "     1\n"
                        "(1 row)\n"
                        " id | name   | price\n"
                        "----+--------+------\n"
                        "  1 | PEN    |  1.50\n"
                        "101 | box;'1 |  1.00\n"
                        "102 | box;'2 |  2.00\n"
                        "103 | box;'3 |  3.00\n"
                        "(4 rows)\n"
                        "has_a\n"
                        "-----\n"
                        "TRUE\n"
                        "(1 row)\n");
  EXPECT_EQ(run.Stderr, "kelvo-sql: " + script + ":14: NOTICE:  boxes: 3\n" +
                            "kelvo-sql: " + script + ":26: ERROR:  23505: duplicate key " +
                            "value violates unique constraint \"item_pkey\"\n" +
                            "DETAIL:  Key (id)=(1) already exists.\n")
      << run.Stderr;
  // The statements after the failure did not run.
  EXPECT_EQ(Committed(), "");
  EXPECT_EQ(Query("SELECT string_agg(name, '|' ORDER BY id) FROM item"),
            "PEN|box;'1|box;'2|box;'3");
}

TEST_F(SqlScriptPgTest, AfterAFailureAScriptGoesOnWhenToldAndExitsWithOne) {
  for (const TGoingOn& c : WaysToGoOn(Url())) {
    SCOPED_TRACE(c.Script.substr(0, 10));
    Execute({"DELETE FROM t"});
    const TProcessResult run = Run(c.Arguments, c.Script);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Stdout, "1 row affected\n1 row affected\n1 row affected\n");
    EXPECT_EQ(run.Stderr, "kelvo-sql: <stdin>:" + std::to_string(c.FirstFailure) +
                              ": ERROR:  23505: duplicate key value violates unique constraint "
                              "\"t_pkey\"\nDETAIL:  Key (n)=(1) already exists.\n"
                              "kelvo-sql: <stdin>:" +
                              std::to_string(c.SecondFailure) +
                              ": ERROR:  42601: syntax error at or near \"selec\"\n");
    EXPECT_EQ(Committed(), "1,2,3");
  }
}

// With auto-commit off, or in a BEGIN block, what another connection sees
// changes with COMMIT, ROLLBACK and savepoints only; each statement runs as
// soon as it is read.
TEST_F(SqlScriptPgTest, ExplicitTransactionsShowToOthersOnlyWhenCommitted) {
  auto program = Start({Url(), "--continue-on-error"}, false);
  TakeTransactionSteps(*program, "", [&] { return Committed(); });
  std::string shown;
  const auto step = [&](const std::string& statements, const std::string& marker) {
    shown = Step(*program, statements, marker, "");
  };
  // A block as the server's own client has it: auto-commit is back after it.
  step("set autocommit on;\nbegin;\ninsert into t values (5, 'e');\n", "in a block");
  EXPECT_EQ(Committed(), "1,2");
  step("rollback;\ninsert into t values (6, 'f');\n", "after the block");
  EXPECT_EQ(Committed(), "1,2,6");
  step("begin isolation level serializable;\nshow transaction_isolation;\n"
       "insert into t values (7, 'g');\n",
       "isolated");
  EXPECT_NE(shown.find("transaction_isolation\n---------------------\nserializable\n"),
            std::string::npos)
      << shown;
  EXPECT_EQ(Committed(), "1,2,6");
  step("end;\nshow transaction_isolation;\n", "ended");
  EXPECT_NE(shown.find("read committed"), std::string::npos) << shown;
  EXPECT_EQ(Committed(), "1,2,6,7");
  // Modes of the block: a read-only one refuses writes.
  step("start transaction read only;\ninsert into t values (8, 'h');\nrollback;\n", "read only");
  program->CloseInput();
  EXPECT_EQ(program->Wait(), 1);
  EXPECT_EQ(program->ReadErrors(), "kelvo-sql: <stdin>:31: ERROR:  25006: cannot execute INSERT "
                                   "in a read-only transaction\n");
  EXPECT_EQ(Committed(), "1,2,6,7");

  struct TCase {
    std::string Script;
    std::string Committed;
  };
  const std::vector<TCase> cases = {
      // The end of input and EXIT commit, QUIT rolls back, as on Firebird.
      {"set autocommit off;\ninsert into t values (1, 'a');\nsavepoint s;\n"
       "insert into t values (2, 'b');\nrollback to s;\ninsert into t values (3, 'c');\nexit;\n",
       "1,3"},
      {"begin;\ninsert into t values (1, 'a');\n", "1"},
      {"set autocommit off;\ninsert into t values (1, 'a');\nquit;\n", ""},
      {"set autocommit off;\ninsert into t values (1, 'a');\ncommit;\n"
       "insert into t values (2, 'b');\nabort;\nset autocommit on;\n"
       "insert into t values (3, 'c');\nrollback;\n",
       "1,3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Script);
    Execute({"DELETE FROM t"});
    const TProcessResult run = Run({Url()}, c.Script);
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(Committed(), c.Committed);
  }
  // Modes the server refuses open no block: auto-commit goes on.
  Execute({"DELETE FROM t"});
  const TProcessResult refused =
      Run({Url(), "--continue-on-error"}, "begin isolation level sometimes;\n"
                                          "insert into t values (1, 'a');\nrollback;\n");
  EXPECT_EQ(refused.Status, 1);
  EXPECT_TRUE(refused.Stderr.starts_with("kelvo-sql: <stdin>:1: ERROR:  42601: syntax error"))
      << refused.Stderr;
  EXPECT_NE(refused.Stderr.find("kelvo-sql: ROLLBACK: auto-commit is on"), std::string::npos)
      << refused.Stderr;
  EXPECT_EQ(Committed(), "1");
  // An error ends the server's transaction: COMMIT then says it rolled back.
  Execute({"DELETE FROM t"});
  const TProcessResult failed =
      Run({Url(), "--continue-on-error"}, "begin;\ninsert into t values (1, 'a');\n"
                                          "insert into t values (1, 'b');\ncommit;\n");
  EXPECT_EQ(failed.Status, 1);
  EXPECT_NE(failed.Stderr.find("kelvo-sql: <stdin>:4: ERROR:  25P02: "), std::string::npos)
      << failed.Stderr;
  EXPECT_EQ(Committed(), "");
}

TEST_F(SqlScriptPgTest, ReadOnlyRunsRefuseEveryWriteWithTheServersMessage) {
  Execute({"INSERT INTO t VALUES (1, 'kept')"});
  const TProcessResult run = Run({"--read-only", "--continue-on-error", Url()},
                                 "select count(*) as n from t;\n"
                                 "insert into t values (2, 'no');\n"
                                 "update t set s = 'changed';\n"
                                 "create table u (a integer);\n"
                                 "set transaction read write;\n"
                                 "begin read write;\n"
                                 "reset all;\n"
                                 "set default_transaction_read_only = off;\n"
                                 "set autocommit off;\n"
                                 "delete from t;\n"
                                 "rollback;\n"
                                 "select s from t;\n");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Stdout, "n\n-\n1\n(1 row)\ns\n----\nkept\n(1 row)\n");
  const auto refused = [](int line, const std::string& what) {
    return "kelvo-sql: <stdin>:" + std::to_string(line) + ": ERROR:  25006: cannot execute " +
           what + " in a read-only transaction\n";
  };
  const auto shell = [](int line, const std::string& what) {
    return "kelvo-sql: <stdin>:" + std::to_string(line) + ": " + what +
           ": kelvo-sql runs read-only (--read-only)\n";
  };
  EXPECT_EQ(run.Stderr, refused(2, "INSERT") + refused(3, "UPDATE") + refused(4, "CREATE TABLE") +
                            shell(5, "SET TRANSACTION READ WRITE") + shell(6, "BEGIN READ WRITE") +
                            shell(7, "RESET ALL") + shell(8, "SET DEFAULT_TRANSACTION_READ_ONLY") +
                            refused(10, "DELETE"));
  EXPECT_EQ(Committed(), "1");
}

TEST_F(SqlScriptPgTest, ShowDescribesTheSchemaFromTheDatabaseMetadata) {
  Execute(
      {"CREATE DOMAIN d_price AS numeric(9,2) DEFAULT 0 CHECK (VALUE >= 0)",
       "CREATE TABLE customer (id integer GENERATED ALWAYS AS IDENTITY, "
       "name varchar(40) NOT NULL, CONSTRAINT pk_customer PRIMARY KEY (id))",
       "CREATE TABLE orders (id integer GENERATED BY DEFAULT AS IDENTITY, "
       "customer_id integer, price d_price, qty smallint DEFAULT 1, "
       "total numeric GENERATED ALWAYS AS (price * qty) STORED, note text, "
       "CONSTRAINT pk_orders PRIMARY KEY (id), CONSTRAINT fk_orders_customer FOREIGN KEY "
       "(customer_id) REFERENCES customer (id))",
       "CREATE INDEX ix_orders_price ON orders (price DESC, qty)",
       "CREATE INDEX ix_orders_recent ON orders (id DESC)",
       "CREATE UNIQUE INDEX ux_customer_name ON customer (lower(name))",
       "CREATE SEQUENCE seq_orders START WITH 100 INCREMENT BY 10", "SELECT nextval('seq_orders')",
       "CREATE VIEW big_orders AS SELECT id, total FROM orders WHERE total > 100",
       "CREATE FUNCTION order_total(cid integer) RETURNS numeric LANGUAGE sql AS "
       "$$SELECT sum(total) FROM orders WHERE customer_id = cid$$",
       "CREATE PROCEDURE add_order(cid integer, INOUT new_id integer) LANGUAGE plpgsql AS "
       "$$BEGIN INSERT INTO orders (customer_id) VALUES (cid) RETURNING id INTO new_id; END$$"});
  const TProcessResult run = Run({Url()}, "show tables;\n"
                                          "show table orders;\n"
                                          "show table customer;\n"
                                          "show views;\n"
                                          "show view big_orders;\n"
                                          "show procedures;\n"
                                          "show procedure order_total;\n"
                                          "show procedure add_order;\n"
                                          "show generators;\n"
                                          "show index;\n"
                                          "show index orders;\n"
                                          "show index ux_customer_name;\n"
                                          "show table \"ORDERS\";\n"
                                          "show index nothing_here;\n"
                                          "show server_encoding;\n");
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(run.Stdout,
            "customer\n"
            "orders\n"
            "t\n"
            "id                              integer Not Null generated by default as identity\n"
            "customer_id                     integer Nullable\n"
            "price                           (d_price) numeric(9,2) Nullable default 0\n"
            "qty                             smallint Nullable default 1\n"
            "total                           Computed by: ((price)::numeric * (qty)::numeric)\n"
            "note                            text Nullable\n"
            "CONSTRAINT pk_orders:\n"
            "  Primary key (id)\n"
            "CONSTRAINT fk_orders_customer:\n"
            "  Foreign key (customer_id) References customer (id)\n"
            "id                              integer Not Null generated always as identity\n"
            "name                            character varying(40) Not Null\n"
            "CONSTRAINT pk_customer:\n"
            "  Primary key (id)\n"
            "big_orders\n"
            "id                              integer Nullable\n"
            "total                           numeric Nullable\n"
            "add_order\n"
            "order_total\n"
            "Procedure text:\n"
            "=============================================================================\n"
            "SELECT sum(total) FROM orders WHERE customer_id = cid\n"
            "=============================================================================\n"
            "Parameters:\n"
            "cid                               INPUT integer\n"
            "Returns: numeric\n"
            "Procedure text:\n"
            "=============================================================================\n"
            "BEGIN INSERT INTO orders (customer_id) VALUES (cid) RETURNING id INTO new_id; END\n"
            "=============================================================================\n"
            "Parameters:\n"
            "cid                               INPUT integer\n"
            "new_id                            OUTPUT integer\n"
            "Generator customer_id_seq, current value: 0, initial value: 1, increment: 1\n"
            "Generator orders_id_seq, current value: 0, initial value: 1, increment: 1\n"
            "Generator seq_orders, current value: 100, initial value: 100, increment: 10\n"
            "ix_orders_price INDEX ON orders(price DESC, qty)\n"
            "ix_orders_recent DESCENDING INDEX ON orders(id)\n"
            "pk_customer UNIQUE INDEX ON customer(id)\n"
            "pk_orders UNIQUE INDEX ON orders(id)\n"
            "t_pkey UNIQUE INDEX ON t(n)\n"
            "ux_customer_name UNIQUE INDEX ON customer(lower(name::text))\n"
            "ix_orders_price INDEX ON orders(price DESC, qty)\n"
            "ix_orders_recent DESCENDING INDEX ON orders(id)\n"
            "pk_orders UNIQUE INDEX ON orders(id)\n"
            "ux_customer_name UNIQUE INDEX ON customer(lower(name::text))\n"
            "There is no table ORDERS in this database\n"
            "There is no index nothing_here in this database\n"
            "server_encoding\n"
            "---------------\n"
            "UTF8\n"
            "(1 row)\n");
}

} // namespace
} // namespace kelvo
