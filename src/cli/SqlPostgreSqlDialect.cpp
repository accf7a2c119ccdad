#include "kelvo/cli/SqlPostgreSqlDialect.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <vector>

#include "kelvo/cli/SqlCommands.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/dbc/KDbcLogging.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"
#include "kelvo/sql/KTokenizer.h"

namespace kelvo {

namespace {

// A URI's %XX escapes decoded; false for a broken one.
bool Decoded(std::string_view text, std::string& result) {
  result.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result += text[i];
      continue;
    }
    if (i + 2 >= text.size() || std::isxdigit(static_cast<unsigned char>(text[i + 1])) == 0 ||
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) == 0)
      return false;
    result += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return true;
}

// The words of sql, upper case, a comma after one dropped.
std::vector<std::string> Words(std::string_view sql) {
  std::vector<std::string> words = SqlWords(sql);
  for (std::string& word : words) {
    while (!word.empty() && word.back() == ',')
      word.pop_back();
    word = AsciiUpperCase(word);
  }
  return words;
}

bool IsReadOnlySetting(const std::string& name) {
  return name == "DEFAULT_TRANSACTION_READ_ONLY" || name == "TRANSACTION_READ_ONLY";
}

} // namespace

TSqlSplitterRules TSqlPostgreSqlDialect::SplitterRules() const {
  TSqlSplitterRules rules;
  rules.DollarQuotes = true;
  rules.EscapeStrings = true;
  rules.NestedComments = true;
  rules.AtomicBodies = true;
  return rules;
}

TSqlCommandRules TSqlPostgreSqlDialect::CommandRules() const {
  TSqlCommandRules rules;
  rules.TransactionBlocks = true;
  rules.ServerShow = true;
  return rules;
}

std::string TSqlPostgreSqlDialect::DatabaseUrl(const std::string& database,
                                               const std::string& user) const {
  const auto refuse = [&]() { throw Exception(Format(MsgSqlUriNotTaken, database)); };
  std::string_view rest = database;
  bool scheme = false;
  for (const char* prefix : {"postgresql://", "postgres://"})
    if (!scheme && rest.starts_with(prefix)) {
      rest.remove_prefix(std::string_view(prefix).size());
      scheme = true;
    }
  if (!scheme) refuse();
  const size_t query = rest.find('?');
  std::string_view params =
      query == std::string_view::npos ? std::string_view() : rest.substr(query + 1);
  rest = rest.substr(0, query);
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string name;
  if (slash != std::string_view::npos && !Decoded(rest.substr(slash + 1), name)) refuse();

  std::string named = user;
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    if (userInfo.find(':') != std::string_view::npos) throw Exception(MsgSqlUrlHoldsPassword);
    if (!Decoded(userInfo, named)) refuse();
    authority.remove_prefix(at + 1);
  }
  // One host by name or IPv4 address: the URL's form has no room for more.
  std::string host(authority), port;
  if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) refuse();
  }
  if (host.find_first_of("[],/?;") != std::string::npos) refuse();
  if (!Decoded(std::string(host), host) || name.find_first_of("?;") != std::string::npos) refuse();

  std::string lines;
  while (!params.empty()) {
    const size_t end = params.find('&');
    const std::string_view piece = params.substr(0, end);
    params.remove_prefix(end == std::string_view::npos ? params.size() : end + 1);
    if (piece.empty()) continue;
    const size_t equals = piece.find('=');
    std::string keyword, value;
    if (equals == std::string_view::npos || !Decoded(piece.substr(0, equals), keyword) ||
        !Decoded(piece.substr(equals + 1), value))
      refuse();
    if (keyword == "password") throw Exception(MsgSqlUrlHoldsPassword);
    if (keyword == "user") {
      named = value;
      continue;
    }
    lines.append(";").append(keyword).append("=").append(EscapeUrlParamValue(value));
  }
  return "kdbc:postgresql://" + host + (port.empty() ? "" : ":" + port) + "/" + name +
         "?UID=" + EscapeUrlParamValue(named) + lines;
}

const char* TSqlPostgreSqlDialect::UserVariable() const {
  return "PGUSER";
}

const char* TSqlPostgreSqlDialect::PasswordVariable() const {
  return "PGPASSWORD";
}

std::string TSqlPostgreSqlDialect::DefaultUser() const {
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return {};
  return found->pw_name;
}

void TSqlPostgreSqlDialect::MakeReadOnly(TStrings&) const {}

void TSqlPostgreSqlDialect::SessionStarted(IKConnection& connection, bool readOnly) const {
  if (!readOnly) return;
  // The session's default: RESET and DISCARD would undo it, which
  // CheckReadOnly refuses.
  KPtr<IKStatement> statement = connection.CreateStatement();
  statement->ExecuteUpdate("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
  statement->Close();
}

void TSqlPostgreSqlDialect::CheckReadOnly(std::string_view sql) const {
  const std::vector<std::string> words = Words(sql);
  const auto word = [&](size_t i) { return i < words.size() ? words[i] : std::string(); };
  const auto refuse = [](const std::string& what) {
    throw Exception(Format(MsgSqlReadOnlySession, what));
  };
  const std::string first = word(0);
  size_t modes = 0; // where the transaction modes start
  if (first == "SET" && word(1) == "TRANSACTION")
    modes = 2;
  else if (first == "SET" && word(1) == "SESSION" && word(2) == "CHARACTERISTICS")
    modes = 3;
  else if (first == "START" && word(1) == "TRANSACTION")
    modes = 2;
  else if (first == "BEGIN")
    modes = 1;
  if (modes > 0) {
    for (size_t i = modes; i + 1 < words.size(); ++i)
      if (words[i] == "READ" && words[i + 1] == "WRITE") {
        std::string what;
        for (size_t k = 0; k < modes; ++k)
          what += words[k] + " ";
        refuse(what + "READ WRITE");
      }
    return;
  }
  if ((first == "RESET" || first == "DISCARD") && word(1) == "ALL") refuse(first + " ALL");
  if (first != "SET" && first != "RESET") return;
  size_t at = 1;
  if (first == "SET" && (word(1) == "SESSION" || word(1) == "LOCAL")) at = 2;
  // "name=value" may come as one word.
  const std::string setting = word(at);
  const size_t equals = setting.find('=');
  if (!IsReadOnlySetting(setting.substr(0, equals))) return;
  if (first == "RESET") refuse("RESET " + setting);
  std::string value = equals == std::string::npos ? std::string() : setting.substr(equals + 1);
  size_t next = at + 1;
  if (value.empty() && (word(next) == "TO" || word(next) == "=")) ++next;
  if (value.empty()) value = word(next);
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
    value = value.substr(1, value.size() - 2);
  if (value != "ON" && value != "TRUE" && value != "YES" && value != "1")
    refuse("SET " + setting.substr(0, equals));
}

bool TSqlPostgreSqlDialect::IsTransactionSetting(std::string_view) const {
  return false;
}

void TSqlPostgreSqlDialect::TransactionSettings(std::string_view, TStrings&, bool) const {
  // Never asked: SET TRANSACTION is the server's.
}

bool TSqlPostgreSqlDialect::IsServerNotice(const TKLoggingEvent& event) const {
  return event.LogCategory == lkOther && event.ProtocolName == "postgresql" &&
         event.ErrorNumber == 0 && event.ErrorText.empty() && event.MessageText.ends_with('\n');
}

bool TSqlPostgreSqlDialect::SendsTextAsWritten() const {
  return true;
}

std::string TSqlPostgreSqlDialect::ErrorText(const EKSQLThrowable& error, bool connecting) const {
  if (connecting) return "error: " + (error.ServerText.empty() ? error.Message : error.ServerText);
  const std::string state = error.StatusCode.empty() ? std::string() : error.StatusCode + ": ";
  const std::string& text = error.ServerText;
  // The state after the severity, as the client writes it for verbose errors.
  const size_t label = text.find(":  ");
  if (text.empty() || label == std::string::npos || label > text.find('\n'))
    return "ERROR:  " + state + (text.empty() ? error.Message : text);
  return text.substr(0, label + 3) + state + text.substr(label + 3);
}

} // namespace kelvo
