// The commands kelvo-sql runs itself rather than sending them to the server:
// EXIT, QUIT, HELP, COMMIT, ROLLBACK, the SET options of its output and
// transactions, and SHOW.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

enum class TSqlCommandKind {
  Server, // not a command: SQL for the server
  Exit,   // commits, then ends
  Quit,   // rolls back, then ends
  Help,
  Commit,
  Rollback,
  SetList,
  SetHeading,
  SetCount,
  SetBail,
  SetAutoCommit,
  SetAutoDdl,
  SetNull,
  Show,
  Begin, // a transaction block until COMMIT or ROLLBACK; Text: its modes
};

enum class TSqlShowKind {
  Tables,
  Table,
  Views,
  View,
  Procedures,
  Procedure,
  Generators,
  Generator,
  Indexes,
  Index
};

struct TSqlCommand {
  TSqlCommandKind Kind = TSqlCommandKind::Server;
  // SET ... ON; for SET NULL, that a text was given.
  bool On = false;
  // SET's "ON" or "OFF" (empty: the option turns around); SET NULL's text;
  // SHOW's name as written (quoted or not), empty for a list.
  std::string Text;
  TSqlShowKind Show = TSqlShowKind::Tables;
};

// What of the shell's commands a server's SQL has as its own.
struct TSqlCommandRules {
  // BEGIN [WORK | TRANSACTION] and START TRANSACTION, with their modes, open
  // a transaction block; END and ABORT end it as COMMIT and ROLLBACK do.
  bool TransactionBlocks = false;
  // A SHOW of something the shell does not show is the server's statement.
  bool ServerShow = false;
};

// What statement is, from its words outside comments, case ignored. Raises
// Exception for a SET option with a value other than ON or OFF and for a
// SHOW of something unknown (unless rules give it to the server).
TSqlCommand ParseSqlCommand(std::string_view statement, const TSqlCommandRules& rules = {});

// The words of a statement: runs of characters that are no blanks, quoted
// texts and names kept whole with their quotes; comments left out.
std::vector<std::string> SqlWords(std::string_view statement);

// The text HELP writes.
extern const char* const SqlCommandHelp;

} // namespace kelvo
