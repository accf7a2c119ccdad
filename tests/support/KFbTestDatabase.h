// Fresh Firebird databases for tests: each lives in a temporary folder of its
// own, is created through the driver's "createNewDatabase" parameter and is
// removed with its folder afterwards. Embedded (the file is opened in this
// process) or over the local server on 127.0.0.1:3050 as SYSDBA with the
// password in KELVO_TEST_PASSWORD.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "kelvo/dbc/KDbcIntfs.h"
#include "kelvo/platform/Exceptions.h"

namespace kelvo {

class TKConnection;
class TStrings;

enum class TKFbMode { Embedded, Server };

// Printable name of a mode, for test names.
const char* ModeName(TKFbMode mode);

// Raised when the client library, the server or its password is missing.
class EFirebirdUnavailable : public Exception {
public:
  using Exception::Exception;
};

// A fresh folder under the system's temporary directory, removed with
// everything in it. A folder for the server is handed to the server's user.
class TKTempFolder {
public:
  explicit TKTempFolder(bool forServer = false);
  TKTempFolder(const TKTempFolder&) = delete;
  TKTempFolder& operator=(const TKTempFolder&) = delete;
  ~TKTempFolder();

  const std::filesystem::path& Path() const noexcept { return path_; }

private:
  std::filesystem::path path_;
};

// One fresh database. Registers the Firebird driver with the driver registry
// (once per process) so that its URLs work with DriverManager().
class TKTestDatabase {
public:
  // createOptions are appended to the CREATE DATABASE statement (for example
  // "DEFAULT CHARACTER SET UTF8"). Raises EFirebirdUnavailable when Firebird
  // cannot be reached, and whatever the driver raises when creating fails.
  explicit TKTestDatabase(TKFbMode mode = TKFbMode::Embedded, std::string createOptions = {});
  TKTestDatabase(const TKTestDatabase&) = delete;
  TKTestDatabase& operator=(const TKTestDatabase&) = delete;
  ~TKTestDatabase();

  TKFbMode Mode() const noexcept { return mode_; }
  // The database file.
  const std::filesystem::path& File() const noexcept { return file_; }
  // The folder the file is in; other files of the test may go there too.
  const std::filesystem::path& Folder() const noexcept { return folder_.Path(); }
  // The database name as the client takes it: the path, or "127.0.0.1:path".
  std::string DatabaseName() const { return DatabaseNameFor(file_); }
  std::string DatabaseNameFor(const std::filesystem::path& file) const;
  // "kdbc:firebird-2.0:///" with the database name, "UID=SYSDBA" and, for the
  // server, the password; extraParameters ("name=value;...") are appended.
  std::string Url(std::string_view extraParameters = {}) const;
  // The same for another file (which need not exist).
  std::string UrlFor(const std::filesystem::path& file,
                     std::string_view extraParameters = {}) const;
  // A CREATE DATABASE statement for file, with user and password.
  std::string CreateStatementFor(const std::filesystem::path& file) const;
  // A new, closed connection to the database through DriverManager().
  KPtr<IKConnection> Connect(const TStrings* info = nullptr) const;
  // Sets connection (not connected) to reach this server database as SYSDBA
  // through 127.0.0.1:port, a forwarder's port say.
  void SetUpThroughPort(TKConnection& connection, uint16_t port) const;

private:
  TKFbMode mode_;
  std::string password_;
  TKTempFolder folder_;
  std::filesystem::path file_;
  std::string createOptions_;
};

// What the registry says of a URL no driver takes while the Firebird driver
// is the only one registered: "Requested database driver was not found"
// with its seven protocols.
std::string FirebirdDriverNotFound();

// The password of the local server's SYSDBA, from KELVO_TEST_PASSWORD; raises
// EFirebirdUnavailable when it is not set.
std::string ServerPassword();

// A fresh database, or nullptr after failing the running test (fatally)
// because Firebird cannot be reached. In SetUp that keeps the test body from
// running; in a test body check the result:
//   auto database = MakeTestDatabase(mode);
//   if (!database) return;
std::unique_ptr<TKTestDatabase> MakeTestDatabase(TKFbMode mode = TKFbMode::Embedded,
                                                 std::string createOptions = {});

// Fails the running test (fatally): a database test never skips.
void FirebirdUnavailable(const std::string& why);

} // namespace kelvo
