#include "support/KFbTestSchema.h"

#include "kelvo/dbc/KDbcInterbase6.h"
#include "kelvo/dbc/KDbcInterbase6Utils.h"
#include "kelvo/platform/Exceptions.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestSql.h"

namespace kelvo {

namespace {

const char* const ShopDdl[] = {
    "CREATE DOMAIN D_ID AS INTEGER NOT NULL",
    "CREATE DOMAIN D_MONEY AS NUMERIC(18,4) DEFAULT 0 NOT NULL CHECK (VALUE >= 0)",
    "CREATE DOMAIN D_NAME AS VARCHAR(40) CHARACTER SET UTF8 NOT NULL CHECK (VALUE <> '')",
    "CREATE DOMAIN D_FLAG AS BOOLEAN DEFAULT FALSE NOT NULL",
    "CREATE EXCEPTION E_OUT_OF_STOCK 'Not enough stock for this line'",
    "CREATE EXCEPTION E_NO_ORDER 'There is no such order'",
    "CREATE SEQUENCE G_CUSTOMER",
    "CREATE SEQUENCE G_AUDIT",
    "CREATE TABLE CUSTOMER (ID D_ID PRIMARY KEY, NAME D_NAME, EMAIL VARCHAR(60), "
    "ACTIVE D_FLAG, CREATED TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL, "
    "NOTES BLOB SUB_TYPE TEXT CHARACTER SET UTF8, BALANCE D_MONEY, "
    "LABEL COMPUTED BY (NAME || ' <' || COALESCE(EMAIL, '-') || '>'))",
    "CREATE TABLE PRODUCT (ID D_ID PRIMARY KEY, CODE CHAR(8) NOT NULL UNIQUE, TITLE D_NAME, "
    "PRICE D_MONEY, STOCK INTEGER DEFAULT 0 NOT NULL CHECK (STOCK >= 0), SIZES INTEGER[4], "
    "TAGS VARCHAR(15)[5], SHELF INTEGER[0:1, 1:3], WEIGHT DOUBLE PRECISION)",
    "CREATE TABLE ORDERS (ID D_ID PRIMARY KEY, CUSTOMER_ID D_ID REFERENCES CUSTOMER (ID), "
    "ORDERED_AT TIMESTAMP NOT NULL, STATUS SMALLINT DEFAULT 0 NOT NULL "
    "CHECK (STATUS BETWEEN 0 AND 3), TOTAL D_MONEY)",
    "CREATE TABLE ORDER_LINE (ORDER_ID D_ID REFERENCES ORDERS (ID) ON DELETE CASCADE, "
    "LINE_NO SMALLINT NOT NULL, PRODUCT_ID D_ID REFERENCES PRODUCT (ID), "
    "QUANTITY INTEGER NOT NULL CHECK (QUANTITY > 0), UNIT_PRICE D_MONEY, "
    "AMOUNT COMPUTED BY (QUANTITY * UNIT_PRICE), PRIMARY KEY (ORDER_ID, LINE_NO))",
    "CREATE TABLE AUDIT_LOG (ID BIGINT NOT NULL PRIMARY KEY, TABLE_NAME VARCHAR(31) NOT NULL, "
    "ACTION CHAR(1) NOT NULL CHECK (ACTION IN ('I', 'U', 'D')), KEY_VALUE INTEGER, "
    "LOGGED_AT TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL)",
    "CREATE VIEW ORDER_SUMMARY (ORDER_ID, CUSTOMER_NAME, ORDERED_AT, LINES, TOTAL) AS "
    "SELECT o.ID, c.NAME, o.ORDERED_AT, (SELECT COUNT(*) FROM ORDER_LINE l WHERE l.ORDER_ID = "
    "o.ID), o.TOTAL FROM ORDERS o JOIN CUSTOMER c ON c.ID = o.CUSTOMER_ID",
    "CREATE TRIGGER CUSTOMER_BI FOR CUSTOMER BEFORE INSERT AS BEGIN "
    "IF (NEW.ID IS NULL) THEN NEW.ID = NEXT VALUE FOR G_CUSTOMER; END",
    "CREATE TRIGGER PRODUCT_AIUD FOR PRODUCT AFTER INSERT OR UPDATE OR DELETE AS BEGIN "
    "INSERT INTO AUDIT_LOG (ID, TABLE_NAME, ACTION, KEY_VALUE) VALUES (NEXT VALUE FOR G_AUDIT, "
    "'PRODUCT', IIF(INSERTING, 'I', IIF(UPDATING, 'U', 'D')), COALESCE(NEW.ID, OLD.ID)); END",
    "CREATE TRIGGER ORDER_LINE_BI FOR ORDER_LINE BEFORE INSERT AS BEGIN "
    "IF ((SELECT STOCK FROM PRODUCT WHERE ID = NEW.PRODUCT_ID) < NEW.QUANTITY) THEN "
    "EXCEPTION E_OUT_OF_STOCK; END",
    "CREATE TRIGGER ORDER_LINE_AI FOR ORDER_LINE AFTER INSERT AS BEGIN "
    "UPDATE PRODUCT SET STOCK = STOCK - NEW.QUANTITY WHERE ID = NEW.PRODUCT_ID; "
    "UPDATE ORDERS SET TOTAL = TOTAL + NEW.QUANTITY * NEW.UNIT_PRICE WHERE ID = NEW.ORDER_ID; END",
    "CREATE PROCEDURE CUSTOMER_ORDERS (CUSTOMER_ID INTEGER) "
    "RETURNS (ORDER_ID INTEGER, TOTAL NUMERIC(18,4)) AS BEGIN "
    "FOR SELECT ID, TOTAL FROM ORDERS WHERE CUSTOMER_ID = :CUSTOMER_ID ORDER BY ID "
    "INTO :ORDER_ID, :TOTAL DO SUSPEND; END",
    "CREATE PROCEDURE SET_ORDER_STATUS (ORDER_ID INTEGER, STATUS SMALLINT) AS BEGIN "
    "UPDATE ORDERS SET STATUS = :STATUS WHERE ID = :ORDER_ID; "
    "IF (ROW_COUNT = 0) THEN EXCEPTION E_NO_ORDER; END",
};

const char* const ShopRows[] = {
    "INSERT INTO CUSTOMER (ID, NAME, EMAIL, ACTIVE, CREATED, NOTES, BALANCE) VALUES (1, "
    "'Ana M\xC3\xBCller', 'ana@example.com', TRUE, '2024-01-15 09:30:00.1234', "
    "'prefers mail; caf\xC3\xA9 owner', 12.5)",
    "INSERT INTO CUSTOMER (ID, NAME, ACTIVE, CREATED, BALANCE) VALUES (2, "
    "'B\xC3\xB8 \xC3\x98lsen \xF0\x9F\x98\x80', FALSE, '1999-12-31 23:59:59.9999', 0)",
    "INSERT INTO PRODUCT (ID, CODE, TITLE, PRICE, STOCK, WEIGHT) VALUES "
    "(1, 'P-001', 'Teapot \xE2\x98\x95', 19.99, 10, 0.75)",
    "INSERT INTO PRODUCT (ID, CODE, TITLE, PRICE, STOCK, WEIGHT) VALUES "
    "(2, 'P-002', 'Cup', 4.5, 100, NULL)",
    "INSERT INTO ORDERS (ID, CUSTOMER_ID, ORDERED_AT, STATUS) VALUES "
    "(1, 1, '2024-02-29 13:45:07.2500', 0)",
    "INSERT INTO ORDER_LINE (ORDER_ID, LINE_NO, PRODUCT_ID, QUANTITY, UNIT_PRICE) VALUES "
    "(1, 1, 1, 2, 19.99)",
    "INSERT INTO ORDER_LINE (ORDER_ID, LINE_NO, PRODUCT_ID, QUANTITY, UNIT_PRICE) VALUES "
    "(1, 2, 2, 4, 4.5)",
};

IKInterbase6Connection& Firebird(IKConnection& connection) {
  auto* firebird = dynamic_cast<IKInterbase6Connection*>(&connection);
  if (firebird == nullptr) throw Exception("not a Firebird connection");
  return *firebird;
}

} // namespace

void CreateShopSchema(IKConnection& connection) {
  for (const char* sql : ShopDdl)
    ExecuteSql(connection, sql);
  connection.Commit();
  for (const char* sql : ShopRows)
    ExecuteSql(connection, sql);
  StoreIntegerArray(connection, "PRODUCT", "SIZES", "ID", 1, {36, 38, 40, 42});
  StoreIntegerArray(connection, "PRODUCT", "SHELF", "ID", 2, {1, 2, 3, 4, 5, 6});
  connection.Commit();
}

void CreateShopSchema(const TKTestDatabase& database) {
  KPtr<IKConnection> connection = database.Connect();
  connection->Open();
  CreateShopSchema(*connection);
  connection->Close();
}

const std::vector<std::string>& ShopTables() {
  static const std::vector<std::string> tables = {"CUSTOMER", "PRODUCT", "ORDERS", "ORDER_LINE",
                                                  "AUDIT_LOG"};
  return tables;
}

const std::vector<std::string>& ShopViews() {
  static const std::vector<std::string> views = {"ORDER_SUMMARY"};
  return views;
}

namespace {

// The array descriptor of table.column.
ISC_ARRAY_DESC ArrayDescriptor(IKInterbase6Connection& firebird, const std::string& table,
                               const std::string& column) {
  IKInterbasePlainDriver& binding = *firebird.GetClientBinding();
  ISC_STATUS_ARRAY status = {};
  ISC_ARRAY_DESC descriptor = {};
  binding.ArrayLookupBounds(status, firebird.GetDatabaseHandle(), firebird.GetTransactionHandle(),
                            table.c_str(), column.c_str(), &descriptor);
  CheckClientStatus(binding, status, lkOther);
  return descriptor;
}

// Runs sql, whose one parameter (input) or one column (a query's first row)
// is the array identifier id; false when a query gave no row or NULL.
bool RunWithArrayId(IKInterbase6Connection& firebird, const std::string& sql, bool input,
                    ISC_QUAD& id) {
  IKInterbasePlainDriver& binding = *firebird.GetClientBinding();
  const unsigned short dialect = firebird.GetDialect();
  ISC_STATUS_ARRAY status = {};
  isc_stmt_handle statement = 0;
  binding.DsqlAllocateStatement(status, firebird.GetDatabaseHandle(), &statement);
  CheckClientStatus(binding, status, lkExecute, sql);
  XSQLDA slot = {};
  slot.version = SQLDA_VERSION1;
  slot.sqln = 1;
  short nullFlag = 0;
  ISC_STATUS fetched = 0;
  binding.DsqlPrepare(status, firebird.GetTransactionHandle(), &statement, 0, sql.c_str(), dialect,
                      input ? nullptr : &slot);
  if (status[1] == 0 && input) binding.DsqlDescribeBind(status, &statement, dialect, &slot);
  if (status[1] == 0) {
    slot.sqlvar[0].sqldata = reinterpret_cast<ISC_SCHAR*>(&id);
    slot.sqlvar[0].sqlind = &nullFlag;
    binding.DsqlExecute(status, firebird.GetTransactionHandle(), &statement, dialect,
                        input ? &slot : nullptr);
  }
  if (status[1] == 0 && !input) fetched = binding.DsqlFetch(status, &statement, dialect, &slot);
  ISC_STATUS_ARRAY ignored = {};
  binding.DsqlFreeStatement(ignored, &statement, DSQL_drop);
  CheckClientStatus(binding, status, lkExecute, sql);
  return fetched != 100 && nullFlag == 0;
}

std::string KeyCondition(const std::string& keyColumn, int64_t key) {
  return " WHERE " + keyColumn + " = " + std::to_string(key);
}

} // namespace

void StoreIntegerArray(IKConnection& connection, const std::string& table,
                       const std::string& column, const std::string& keyColumn, int64_t key,
                       const std::vector<int32_t>& values) {
  IKInterbase6Connection& firebird = Firebird(connection);
  IKInterbasePlainDriver& binding = *firebird.GetClientBinding();
  const ISC_ARRAY_DESC descriptor = ArrayDescriptor(firebird, table, column);
  ISC_STATUS_ARRAY status = {};
  ISC_QUAD id = {};
  std::vector<int32_t> slice = values;
  auto length = static_cast<ISC_LONG>(slice.size() * sizeof(int32_t));
  binding.ArrayPutSlice(status, firebird.GetDatabaseHandle(), firebird.GetTransactionHandle(), &id,
                        &descriptor, slice.data(), &length);
  CheckClientStatus(binding, status, lkOther);
  RunWithArrayId(firebird,
                 "UPDATE " + table + " SET " + column + " = ?" + KeyCondition(keyColumn, key), true,
                 id);
}

std::vector<int32_t> LoadIntegerArray(IKConnection& connection, const std::string& table,
                                      const std::string& column, const std::string& keyColumn,
                                      int64_t key) {
  IKInterbase6Connection& firebird = Firebird(connection);
  IKInterbasePlainDriver& binding = *firebird.GetClientBinding();
  ISC_QUAD id = {};
  if (!RunWithArrayId(firebird,
                      "SELECT " + column + " FROM " + table + KeyCondition(keyColumn, key), false,
                      id))
    return {};
  const ISC_ARRAY_DESC descriptor = ArrayDescriptor(firebird, table, column);
  const ISC_ARRAY_BOUND& bounds = descriptor.array_desc_bounds[0];
  std::vector<int32_t> values(
      static_cast<size_t>(bounds.array_bound_upper - bounds.array_bound_lower + 1));
  auto length = static_cast<ISC_LONG>(values.size() * sizeof(int32_t));
  ISC_STATUS_ARRAY status = {};
  binding.ArrayGetSlice(status, firebird.GetDatabaseHandle(), firebird.GetTransactionHandle(), &id,
                        &descriptor, values.data(), &length);
  CheckClientStatus(binding, status, lkOther);
  return values;
}

} // namespace kelvo
