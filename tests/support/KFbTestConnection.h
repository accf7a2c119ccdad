// The connection component for a test database: the protocol, the database
// name, SYSDBA and, over the server, the password; not yet connected.
#pragma once

#include <memory>

#include "kelvo/component/KConnection.h"
#include "support/KFbTestDatabase.h"

namespace kelvo {

std::unique_ptr<TKConnection> MakeConnectionComponent(const TKTestDatabase& database);

} // namespace kelvo
