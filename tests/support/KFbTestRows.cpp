#include "support/KFbTestRows.h"

#include "kelvo/dbc/KDbcIntfs.h"

namespace kelvo {

void ExecuteStatements(const TKTestDatabase& database, const std::vector<std::string>& statements) {
  KPtr<IKConnection> connection = database.Connect();
  connection->Open();
  KPtr<IKStatement> statement = connection->CreateStatement();
  for (const std::string& sql : statements)
    statement->ExecuteUpdate(sql);
  statement->Close();
  connection->Close();
}

TKTestRows ReadRows(const TKTestDatabase& database, const std::string& sql) {
  KPtr<IKConnection> connection = database.Connect();
  connection->Open();
  TKTestRows result = ReadRows(*connection, sql);
  connection->Close();
  return result;
}

TKTestRows ReadRows(IKConnection& connection, const std::string& sql) {
  KPtr<IKStatement> statement = connection.CreateStatement();
  KPtr<IKResultSet> rows = statement->ExecuteQuery(sql);
  TKTestRows result;
  const int columns = rows->GetMetadata()->GetColumnCount();
  while (rows->Next()) {
    std::vector<std::string> row;
    for (int column = 1; column <= columns; ++column)
      row.push_back(rows->IsNull(column) ? std::string() : rows->GetString(column));
    result.push_back(std::move(row));
  }
  rows->Close();
  statement->Close();
  return result;
}

} // namespace kelvo
