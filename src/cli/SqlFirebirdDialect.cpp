#include "kelvo/cli/SqlFirebirdDialect.h"

#include <cctype>
#include <vector>

#include "kelvo/cli/SqlCommands.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

namespace {

std::string UpperCase(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool IsTransactionLine(const std::string& line) {
  std::string name = line.substr(0, line.find('='));
  for (char& c : name)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.starts_with("isc_tpb_");
}

} // namespace

TSqlSplitterRules TSqlFirebirdDialect::SplitterRules() const {
  TSqlSplitterRules rules;
  rules.SetTerm = true;
  rules.QuotedStrings = true;
  rules.ProceduralBodies = true;
  return rules;
}

std::string TSqlFirebirdDialect::DatabaseUrl(const std::string& database,
                                             const std::string& user) const {
  // After "//" and an empty host the client gets the database as written.
  if (database.find('?') != std::string::npos)
    throw Exception(Format(MsgSqlDatabaseNeedsUrl, database));
  return "kdbc:firebird-2.0:///" + database + "?UID=" + EscapeUrlParamValue(user);
}

const char* TSqlFirebirdDialect::UserVariable() const {
  return "ISC_USER";
}

const char* TSqlFirebirdDialect::PasswordVariable() const {
  return "ISC_PASSWORD";
}

std::string TSqlFirebirdDialect::DefaultUser() const {
  return "SYSDBA";
}

void TSqlFirebirdDialect::MakeReadOnly(TStrings& properties) const {
  properties.Add("isc_tpb_read");
}

bool TSqlFirebirdDialect::IsTransactionSetting(std::string_view sql) const {
  const std::vector<std::string> words = SqlWords(sql);
  return words.size() >= 2 && UpperCase(words[0]) == "SET" && UpperCase(words[1]) == "TRANSACTION";
}

void TSqlFirebirdDialect::TransactionSettings(std::string_view sql, TStrings& parameters,
                                              bool readOnly) const {
  const std::vector<std::string> given = SqlWords(sql);
  std::vector<std::string> words;
  for (size_t i = 2; i < given.size(); ++i)
    words.push_back(UpperCase(given[i]));
  // What the server's SET TRANSACTION takes when nothing is said.
  std::vector<std::string> isolation = {"isc_tpb_concurrency"};
  std::string access = "isc_tpb_write";
  std::string wait = "isc_tpb_wait";
  bool writeAsked = false;
  bool ignoreLimbo = false;
  size_t i = 0;
  const auto peek = [&](size_t ahead) {
    return i + ahead < words.size() ? words[i + ahead] : std::string();
  };
  const auto unsupported = [&](size_t count) {
    std::string option;
    for (size_t k = 0; k < count && i + k < words.size(); ++k)
      option.append(k > 0 ? " " : "").append(words[i + k]);
    throw Exception(Format(MsgSqlTransactionOption, option));
  };
  while (i < words.size()) {
    const std::string& word = words[i];
    if (word == "READ" && (peek(1) == "ONLY" || peek(1) == "WRITE")) {
      access = peek(1) == "ONLY" ? "isc_tpb_read" : "isc_tpb_write";
      writeAsked = peek(1) == "WRITE";
      i += 2;
    } else if (word == "WAIT") {
      wait = "isc_tpb_wait";
      i += 1;
    } else if (word == "NO" && peek(1) == "WAIT") {
      wait = "isc_tpb_nowait";
      i += 2;
    } else if (word == "IGNORE" && peek(1) == "LIMBO") {
      ignoreLimbo = true;
      i += 2;
    } else if (word == "ISOLATION" && peek(1) == "LEVEL") {
      i += 2;
    } else if (word == "SNAPSHOT" && peek(1) == "TABLE") {
      isolation = {"isc_tpb_consistency"};
      i += peek(2) == "STABILITY" ? size_t{3} : size_t{2};
    } else if (word == "SNAPSHOT") {
      isolation = {"isc_tpb_concurrency"};
      i += 1;
    } else if (word == "SERIALIZABLE") {
      isolation = {"isc_tpb_consistency"};
      i += 1;
    } else if (word == "READ" && peek(1) == "COMMITTED") {
      i += 2;
      std::string versions = "isc_tpb_no_rec_version";
      if (peek(0) == "RECORD_VERSION") {
        versions = "isc_tpb_rec_version";
        i += 1;
      } else if (peek(0) == "NO" && peek(1) == "RECORD_VERSION") {
        i += 2;
      }
      isolation = {"isc_tpb_read_committed", versions};
    } else {
      unsupported(word == "NO" || word == "LOCK" || word == "AUTO" ? 2 : 1);
    }
  }
  if (readOnly) {
    if (writeAsked) throw Exception(Format(MsgSqlReadOnlySession, "SET TRANSACTION READ WRITE"));
    access = "isc_tpb_read";
  }
  for (int line = parameters.Count() - 1; line >= 0; --line)
    if (IsTransactionLine(parameters[line])) parameters.Delete(line);
  parameters.Add("isc_tpb_version3");
  for (const std::string& line : isolation)
    parameters.Add(line);
  parameters.Add(access);
  parameters.Add(wait);
  if (ignoreLimbo) parameters.Add("isc_tpb_ignore_limbo");
}

std::string TSqlFirebirdDialect::ErrorText(const EKSQLThrowable& error, bool connecting) const {
  std::string text;
  if (error.StatusCode.empty())
    text = connecting ? MsgSqlConnectionFailed : MsgSqlStatementFailed;
  else
    text = Format(connecting ? MsgSqlConnectionFailedState : MsgSqlStatementFailedState,
                  error.StatusCode);
  if (error.ServerText.empty()) return text + "\n" + error.Message;
  bool first = true;
  size_t start = 0;
  while (start <= error.ServerText.size()) {
    const size_t end = std::min(error.ServerText.find('\n', start), error.ServerText.size());
    text += first ? "\n" : "\n-";
    text.append(error.ServerText, start, end - start);
    first = false;
    start = end + 1;
  }
  return text;
}

} // namespace kelvo
