#include "kelvo/cli/SqlCommands.h"

#include <array>
#include <cctype>

#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

const char* const SqlCommandHelp =
    "Statements end with \";\" (on Firebird SET TERM x; changes that); a body of\n"
    "procedural SQL (Firebird) or in dollar quotes (PostgreSQL) runs whole.\n"
    "kelvo-sql runs these itself:\n"
    "  SHOW TABLES | VIEWS | PROCEDURES | GENERATORS   lists them\n"
    "  SHOW TABLE name | VIEW name                     columns, keys\n"
    "  SHOW PROCEDURE name | GENERATOR name            source, parameters, value\n"
    "  SHOW INDEX [name]                               indexes (of a table)\n"
    "  SET AUTOCOMMIT ON | OFF   commit each statement (on), or only on COMMIT\n"
    "  COMMIT, ROLLBACK          end the transaction (SAVEPOINT, ROLLBACK TO and\n"
    "                            SET TRANSACTION ... work as the server has them)\n"
    "  BEGIN, START TRANSACTION  (PostgreSQL) a block until COMMIT or ROLLBACK\n"
    "  SET LIST ON | OFF         one line per column\n"
    "  SET HEADING ON | OFF      column titles and row counts\n"
    "  SET COUNT ON | OFF        the rows a statement changed\n"
    "  SET NULL text             how NULL shows\n"
    "  SET BAIL ON | OFF         a script stops at the first error (on)\n"
    "  EXIT (commits), QUIT (rolls back), Ctrl+D (as EXIT)\n"
    "Ctrl+C cancels a running statement.\n";

namespace {

TSqlCommand Command(TSqlCommandKind kind) {
  TSqlCommand command;
  command.Kind = kind;
  return command;
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

} // namespace

std::vector<std::string> SqlWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (text.substr(i, 2) == "--") {
      i = std::min(text.find('\n', i), text.size());
    } else if (text.substr(i, 2) == "/*") {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else {
      const size_t start = i;
      if (c == '\'' || c == '"') {
        for (++i; i < text.size(); ++i) {
          if (text[i] != c) continue;
          if (i + 1 < text.size() && text[i + 1] == c) {
            ++i;
            continue;
          }
          ++i;
          break;
        }
      } else {
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) &&
               text.substr(i, 2) != "--" && text.substr(i, 2) != "/*")
          ++i;
      }
      words.emplace_back(text.substr(start, i - start));
    }
  }
  return words;
}

namespace {

// A text in single quotes without them, a doubled quote made one.
std::string Unquoted(const std::string& word) {
  if (word.size() < 2 || word.front() != '\'' || word.back() != '\'') return word;
  std::string text;
  for (size_t i = 1; i + 1 < word.size(); ++i) {
    text += word[i];
    if (word[i] == '\'' && word[i + 1] == '\'') ++i;
  }
  return text;
}

struct TShowWord {
  const char* List;
  const char* One;
  TSqlShowKind ListKind;
  TSqlShowKind OneKind;
};

constexpr std::array<TShowWord, 6> ShowWords = {{
    {"TABLES", "TABLE", TSqlShowKind::Tables, TSqlShowKind::Table},
    {"VIEWS", "VIEW", TSqlShowKind::Views, TSqlShowKind::View},
    {"PROCEDURES", "PROCEDURE", TSqlShowKind::Procedures, TSqlShowKind::Procedure},
    {"GENERATORS", "GENERATOR", TSqlShowKind::Generators, TSqlShowKind::Generator},
    {"SEQUENCES", "SEQUENCE", TSqlShowKind::Generators, TSqlShowKind::Generator},
    {"INDEXES", "INDEX", TSqlShowKind::Indexes, TSqlShowKind::Index},
}};

TSqlCommand ParseShow(const std::vector<std::string>& words, bool serverShow) {
  const std::string what = words.size() > 1 ? UpperCase(words[1]) : std::string();
  TSqlCommand command = Command(TSqlCommandKind::Show);
  for (const TShowWord& show : ShowWords) {
    const bool list =
        what == show.List || (show.ListKind == TSqlShowKind::Indexes && what == "INDICES");
    if (!list && what != show.One) continue;
    if (words.size() > 3) break;
    // A name after either word shows that one; the single word alone lists.
    command.Show = words.size() == 3 ? show.OneKind : show.ListKind;
    if (words.size() == 3) command.Text = words[2];
    return command;
  }
  if (serverShow) return {};
  std::string rest;
  for (size_t i = 1; i < words.size(); ++i)
    rest.append(i > 1 ? " " : "").append(words[i]);
  throw Exception(Format(MsgSqlShowUnknown, rest));
}

} // namespace

TSqlCommand ParseSqlCommand(std::string_view statement, const TSqlCommandRules& rules) {
  const std::vector<std::string> words = SqlWords(statement);
  if (words.empty()) return {};
  const std::string first = UpperCase(words[0]);
  const std::string second = words.size() > 1 ? UpperCase(words[1]) : std::string();
  const auto all = [&](std::initializer_list<const char*> allowed, size_t from) {
    for (size_t i = from; i < words.size(); ++i) {
      bool found = false;
      for (const char* word : allowed)
        found = found || UpperCase(words[i]) == word;
      if (!found) return false;
    }
    return true;
  };
  if (words.size() == 1 && first == "EXIT") return Command(TSqlCommandKind::Exit);
  if (words.size() == 1 && first == "QUIT") return Command(TSqlCommandKind::Quit);
  if (words.size() == 1 && (first == "HELP" || first == "?")) return Command(TSqlCommandKind::Help);
  // COMMIT [WORK] [RETAIN]; ROLLBACK TO a savepoint is the server's.
  if (first == "COMMIT" && all({"WORK", "RETAIN", "SNAPSHOT"}, 1))
    return Command(TSqlCommandKind::Commit);
  if (first == "ROLLBACK" && all({"WORK", "RETAIN"}, 1)) return Command(TSqlCommandKind::Rollback);
  if (rules.TransactionBlocks) {
    if ((first == "COMMIT" || first == "END") && all({"WORK", "TRANSACTION"}, 1))
      return Command(TSqlCommandKind::Commit);
    if ((first == "ROLLBACK" || first == "ABORT") && all({"WORK", "TRANSACTION"}, 1))
      return Command(TSqlCommandKind::Rollback);
    size_t modes = 0;
    if (first == "BEGIN")
      modes = second == "WORK" || second == "TRANSACTION" ? 2 : 1;
    else if (first == "START" && second == "TRANSACTION")
      modes = 2;
    if (modes > 0) {
      TSqlCommand command = Command(TSqlCommandKind::Begin);
      for (size_t i = modes; i < words.size(); ++i)
        command.Text.append(i > modes ? " " : "").append(words[i]);
      return command;
    }
  }
  if (first == "SHOW") return ParseShow(words, rules.ServerShow);
  if (first != "SET" || words.size() < 2) return {};

  static const std::array<std::pair<const char*, TSqlCommandKind>, 6> switches = {{
      {"LIST", TSqlCommandKind::SetList},
      {"HEADING", TSqlCommandKind::SetHeading},
      {"COUNT", TSqlCommandKind::SetCount},
      {"BAIL", TSqlCommandKind::SetBail},
      {"AUTOCOMMIT", TSqlCommandKind::SetAutoCommit},
      {"AUTODDL", TSqlCommandKind::SetAutoDdl},
  }};
  for (const auto& [name, kind] : switches) {
    if (second != name) continue;
    TSqlCommand command = Command(kind);
    const std::string value = words.size() > 2 ? UpperCase(words[2]) : std::string();
    if (words.size() > 3 || (words.size() == 3 && value != "ON" && value != "OFF"))
      throw Exception(Format(MsgSqlSetNeedsOnOff, name));
    // Without a value the option turns around: the caller knows which way.
    command.On = value == "ON";
    command.Text = value;
    return command;
  }
  if (second == "NULL") {
    TSqlCommand command = Command(TSqlCommandKind::SetNull);
    command.On = words.size() > 2;
    for (size_t i = 2; i < words.size(); ++i) {
      if (i > 2) command.Text += ' ';
      command.Text += Unquoted(words[i]);
    }
    return command;
  }
  return {};
}

} // namespace kelvo
