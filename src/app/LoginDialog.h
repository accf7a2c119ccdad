// The window's database login dialog, registered with the platform for
// connection components that ask for a login.
#pragma once

#include <string>

class QWidget;

namespace kelvo {

// Asks for user name and password to the database; false when cancelled.
bool ExecLoginDialog(QWidget* parent, const std::string& databaseName, std::string& userName,
                     std::string& password);

} // namespace kelvo
