#include "support/KFbTestConnection.h"

namespace kelvo {

std::unique_ptr<TKConnection> MakeConnectionComponent(const TKTestDatabase& database) {
  auto connection = std::make_unique<TKConnection>(nullptr);
  connection->SetProtocol("firebird-2.0");
  connection->SetDatabase(database.DatabaseName());
  connection->SetUser("SYSDBA");
  if (database.Mode() == TKFbMode::Server) connection->SetPassword(ServerPassword());
  return connection;
}

} // namespace kelvo
