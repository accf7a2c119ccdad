#include "support/KFbTestComponents.h"

#include "kelvo/component/KDataset.h"
#include "support/KFbTestSql.h"

namespace kelvo {

std::unique_ptr<TKConnection> MakeConnectionComponent(const TKTestDatabase& database) {
  auto connection = std::make_unique<TKConnection>(nullptr);
  connection->SetProtocol("firebird-2.0");
  connection->SetDatabase(database.DatabaseName());
  connection->SetUser("SYSDBA");
  if (database.Mode() == TKFbMode::Server) connection->SetPassword(ServerPassword());
  return connection;
}

void ExecuteScript(const TKTestDatabase& database, std::initializer_list<std::string> statements) {
  const KPtr<IKConnection> connection = database.Connect();
  connection->Open();
  // Each on its own: a table is there for the next statement only once its
  // creation is committed.
  for (const std::string& sql : statements) {
    ExecuteSql(*connection, sql);
    connection->Commit();
  }
  connection->Close();
}

std::string ColumnText(TDataSet& dataSet, const std::string& field) {
  std::string values;
  const TBookmark mark = dataSet.GetBookmark();
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    if (!values.empty()) values += ",";
    values += dataSet.FieldByName(field)->AsString();
  }
  if (!mark.empty()) dataSet.GotoBookmark(mark);
  return values;
}

std::string QueryColumn(const TKTestDatabase& database, const std::string& sql) {
  const std::unique_ptr<TKConnection> connection = MakeConnectionComponent(database);
  TKQuery reader(nullptr);
  reader.SetConnection(connection.get());
  reader.SetReadOnly(true);
  reader.SetSQLText(sql);
  reader.Open();
  return ColumnText(reader, reader.Fields()[0]->FieldName());
}

} // namespace kelvo
