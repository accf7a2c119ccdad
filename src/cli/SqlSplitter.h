// kelvo-sql's statement splitter: cuts SQL text, fed line by line as it is
// read, into statements at the current terminator, never inside a quoted
// text or name or a comment ("/* */", "--").
#pragma once

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// What a server's SQL adds to the plain rules. Every rule is off by default.
struct TSqlSplitterRules {
  // A statement "SET TERM x" (or "SET TERMINATOR x") makes x the terminator;
  // the splitter takes it and hands it on to nobody.
  bool SetTerm = false;
  // Q'<text>' literals, whose delimiter is the character after the quote
  // ((), [], {}, <> in pairs).
  bool QuotedStrings = false;
  // While the terminator is ";", the ";" inside a procedure, trigger,
  // function or package body, or an EXECUTE BLOCK, does not end it: the
  // statement ends after the END that closes the body.
  bool ProceduralBodies = false;
  // $$...$$ and $tag$...$tag$ texts; a tag is made of a name's characters
  // and does not start with a digit ("$1" is a parameter).
  bool DollarQuotes = false;
  // E'...' texts, in which a backslash escapes the character after it.
  bool EscapeStrings = false;
  // A "/*" inside a block comment opens one more, which its own "*/" closes.
  bool NestedComments = false;
  // In CREATE [OR REPLACE] FUNCTION or PROCEDURE, every BEGIN and CASE opens
  // a block that its END closes, and a ";" inside one does not end the
  // statement (a BEGIN ATOMIC body).
  bool AtomicBodies = false;
};

// One statement: its text without the terminator, blanks and leading
// comments, and the line its text starts on (counted from 1).
struct TSqlStatementText {
  std::string Text;
  int Line = 0;

  bool operator==(const TSqlStatementText&) const = default;
};

class TSqlSplitter {
public:
  explicit TSqlSplitter(TSqlSplitterRules rules = {});

  // Adds the next line of input, without its line end.
  void AddLine(std::string_view line);
  // The next statement completed by the lines added so far.
  std::optional<TSqlStatementText> Next();
  // At the end of input: the unterminated rest, unless it holds only blanks
  // and comments. Completed statements not taken with Next come first.
  std::optional<TSqlStatementText> Finish();

  // Part of a statement (or an open quote or comment) waits for more lines.
  bool InStatement() const;
  // Forgets the unfinished statement; completed ones stay.
  void DropPending();
  const std::string& Terminator() const noexcept { return terminator_; }
  int LinesRead() const noexcept { return line_; }

private:
  enum class TState { Code, Text, Name, BlockComment, QuotedText, EscapedText, DollarText };

  void Scan();
  void Word(std::string_view word);
  // The length of the "$tag$" at buffer_[at], 0 when none starts there.
  size_t DollarTagLength(size_t at) const;
  // The statement from its first code character up to end, handed on (or
  // taken as SET TERM); the buffer then starts after skip more characters.
  void Cut(size_t end, size_t skip);
  // Whether a ";" at depth 0 now ends the statement.
  bool HoldsTerminator() const;
  void ResetStatement();

  TSqlSplitterRules rules_;
  std::string terminator_ = ";";
  std::deque<TSqlStatementText> ready_;

  std::string buffer_; // the unfinished statement, lines joined with "\n"
  size_t scanned_ = 0;
  int line_ = 0;     // lines read
  int scanLine_ = 1; // the line of buffer_[scanned_]
  TState state_ = TState::Code;
  std::array<char, 2> end_{}; // what ends a Q'' literal or a block comment
  std::string dollarTag_;     // what ends a dollar-quoted text
  int commentDepth_ = 0;      // block comments open inside the outermost
  std::optional<size_t> codeStart_;
  int codeLine_ = 0;

  // The shape of the statement, for procedural bodies.
  int words_ = 0;
  std::string head_; // the first words, upper case, blank-separated
  bool bodied_ = false;
  bool inBody_ = false;      // past the AS of a body-bearing statement
  std::vector<bool> blocks_; // open BEGIN (true) and CASE (false) blocks (or atomic ones)
  int parens_ = 0;           // open parentheses outside the body's blocks
  bool bodyDone_ = false;    // the body's END has closed it
  bool subroutine_ = false;  // a DECLARE PROCEDURE/FUNCTION's own body comes next
  std::string lastWord_;
};

} // namespace kelvo
