// Where kelvo-sql reads its lines: a file or pipe, read as it comes, or a
// terminal, with line editing and a history kept between runs. Either stops
// waiting when the signal thread wakes it.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kelvo {

enum class TSqlRead { Line, End, Woken };

class TSqlLineSource {
public:
  virtual ~TSqlLineSource() = default;
  // The next line without its line end (a carriage return before it is
  // dropped too); prompt is shown first where there is someone to see it.
  virtual TSqlRead ReadLine(std::string& line, const std::string& prompt) = 0;
  // Keeps a statement for recalling it later (a terminal's history).
  virtual void Remember(const std::string& statement) = 0;
};

// The lines of fd, read as they arrive; raises Exception naming name when
// reading fails.
std::unique_ptr<TSqlLineSource> MakeFileLineSource(int fd, std::string name, int wakeFd);

// Lines typed on the terminal on standard input, edited with libedit. The
// history is read from historyFile (when it exists) and written back, private
// to its owner, when the source goes. Statements that mention a password are
// not kept.
std::unique_ptr<TSqlLineSource> MakeTerminalLineSource(int wakeFd, std::string historyFile);

// $XDG_STATE_HOME/kelvo/sql_history, else ~/.local/state/kelvo/sql_history;
// empty without either.
std::string DefaultHistoryFile();

// A password typed on the controlling terminal without echo; nothing when
// woken first. Raises Exception when there is no terminal.
std::optional<std::string> ReadPassword(const std::string& prompt, int wakeFd);

} // namespace kelvo
