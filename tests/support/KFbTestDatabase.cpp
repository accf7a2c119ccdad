#include "support/KFbTestDatabase.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <system_error>

#include "kelvo/component/KConnection.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/dbc/KDbcInterbase6Registration.h"
#include "kelvo/plain/KPlainFirebirdDriver.h"
#include "kelvo/platform/Classes.h"

namespace kelvo {

namespace fs = std::filesystem;

namespace {

constexpr const char* ServerAddress = "127.0.0.1";
constexpr uint16_t ServerPort = 3050;

bool ServerListens() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(ServerPort);
  inet_pton(AF_INET, ServerAddress, &address.sin_addr);
  const bool listens = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return listens;
}

// Doubles embedded quotes so that the text stays one SQL literal: it's becomes 'it''s'.
std::string QuotedLiteral(const std::string& text) {
  std::string result = "'";
  for (char c : text) {
    if (c == '\'') result += '\'';
    result += c;
  }
  return result + "'";
}

} // namespace

const char* ModeName(TKFbMode mode) {
  return mode == TKFbMode::Embedded ? "Embedded" : "Server";
}

std::string FirebirdDriverNotFound() {
  return std::string(MsgDriverNotFound) +
         "; registered protocols: interbase-5, interbase-6, firebird-1.0, firebird-1.5, "
         "firebird-2.0, firebirdd-1.5, firebirdd-2.0";
}

std::string ServerPassword() {
  const char* password = std::getenv("KELVO_TEST_PASSWORD");
  if (password == nullptr || *password == '\0')
    throw EFirebirdUnavailable("KELVO_TEST_PASSWORD is not set (tools/test sets it)");
  return password;
}

// ---- TKTempFolder ----

TKTempFolder::TKTempFolder(bool forServer) {
  std::string pattern = (fs::temp_directory_path() / "kelvo-fb-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name only after
  // this call.
  if (mkdtemp(pattern.data()) == nullptr)
    throw Exception("cannot create a temporary folder: " + pattern);
  path_ = pattern;
  if (!forServer) return;
  // The server runs as its own user and must create and write the file.
  const passwd* server = getpwnam("firebird");
  // Only root can give the folder away. Otherwise the mode is widened below, because mkdtemp
  // leaves the folder open to its owner alone.
  if (geteuid() == 0 && server != nullptr &&
      chown(path_.c_str(), server->pw_uid, server->pw_gid) == 0)
    return;
  chmod(path_.c_str(), 0777);
}

TKTempFolder::~TKTempFolder() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  fs::remove_all(path_, ignored);
}

// ---- TKTestDatabase ----

TKTestDatabase::TKTestDatabase(TKFbMode mode, std::string createOptions)
    : mode_(mode), password_(mode == TKFbMode::Server ? ServerPassword() : std::string()),
      folder_(mode == TKFbMode::Server), file_(folder_.Path() / "test.fdb"),
      createOptions_(std::move(createOptions)) {
  // The members are ready by now, in declaration order: a missing server password has already
  // thrown before any folder was made.
  try {
    MakeK<TKFirebird20PlainDriver>()->Initialize();
  } catch (const Exception& e) {
    throw EFirebirdUnavailable(e.Message);
  }
  if (mode_ == TKFbMode::Server && !ServerListens())
    throw EFirebirdUnavailable(
        "no Firebird server listens on 127.0.0.1:3050 (tools/firebird-server)");

  RegisterInterbase6Driver();
  TStringList info{"createNewDatabase=" + CreateStatementFor(file_)};
  // Only this connection carries createNewDatabase; a later Connect() without info opens the
  // database made here.
  KPtr<IKConnection> creator = Connect(&info);
  creator->Open();
  creator->Close();
}

TKTestDatabase::~TKTestDatabase() = default;

std::string TKTestDatabase::DatabaseNameFor(const fs::path& file) const {
  return mode_ == TKFbMode::Server ? std::string(ServerAddress) + ":" + file.string()
                                   : file.string();
}

std::string TKTestDatabase::Url(std::string_view extraParameters) const {
  return UrlFor(file_, extraParameters);
}

std::string TKTestDatabase::UrlFor(const fs::path& file, std::string_view extraParameters) const {
  // An empty host: the database name goes to the client unchanged.
  std::string url = "kdbc:firebird-2.0:///" + DatabaseNameFor(file) + "?UID=SYSDBA";
  // Parameters are separated by semicolons, so the password is escaped before it joins them.
  if (!password_.empty()) url += ";PWD=" + EscapeUrlParamValue(password_);
  if (!extraParameters.empty()) url.append(";").append(extraParameters);
  return url;
}

std::string TKTestDatabase::CreateStatementFor(const fs::path& file) const {
  std::string sql = "CREATE DATABASE " + QuotedLiteral(DatabaseNameFor(file)) + " USER 'SYSDBA'";
  if (!password_.empty()) sql += " PASSWORD " + QuotedLiteral(password_);
  if (!createOptions_.empty()) sql += " " + createOptions_;
  return sql;
}

KPtr<IKConnection> TKTestDatabase::Connect(const TStrings* info) const {
  return DriverManager()->GetConnectionWithSettings(Url(), info);
}

void TKTestDatabase::SetUpThroughPort(TKConnection& connection, uint16_t port) const {
  connection.SetProtocol("firebird-2.0");
  connection.SetHostName("127.0.0.1");
  connection.SetPort(port);
  connection.SetDatabase(file_.string());
  connection.SetUser("SYSDBA");
  connection.SetPassword(password_);
}

void FirebirdUnavailable(const std::string& why) {
  // A test that needs Firebird and cannot reach it has proved nothing: it
  // fails, so that a run without the server is never mistaken for a green one.
  FAIL() << "Firebird is needed but cannot be reached: " << why;
}

std::unique_ptr<TKTestDatabase> MakeTestDatabase(TKFbMode mode, std::string createOptions) {
  try {
    return std::make_unique<TKTestDatabase>(mode, std::move(createOptions));
  } catch (const EFirebirdUnavailable& e) {
    FirebirdUnavailable(e.Message);
    return nullptr;
  }
}

} // namespace kelvo
