#include "kelvo/cli/SqlInput.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <langinfo.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <editline/readline.h>

#include "kelvo/cli/SqlSignals.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

namespace {

void DropCarriageReturn(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

[[noreturn]] void RaiseReadError(const std::string& name) {
  throw Exception(Format(MsgSqlCannotRead, name, std::strerror(errno)));
}

class TFileLineSource : public TSqlLineSource {
public:
  TFileLineSource(int fd, std::string name, int wakeFd)
      : fd_(fd), name_(std::move(name)), wakeFd_(wakeFd) {}

  TSqlRead ReadLine(std::string& line, const std::string&) override {
    for (;;) {
      const size_t end = buffer_.find('\n', start_);
      if (end != std::string::npos) {
        line.assign(buffer_, start_, end - start_);
        start_ = end + 1;
        DropCarriageReturn(line);
        return TSqlRead::Line;
      }
      if (ended_) {
        if (start_ == buffer_.size()) return TSqlRead::End;
        line.assign(buffer_, start_);
        start_ = buffer_.size();
        DropCarriageReturn(line);
        return TSqlRead::Line;
      }
      if (!WaitReadable(fd_, wakeFd_)) return TSqlRead::Woken;
      // What is kept is the line being read, not what came before it.
      buffer_.erase(0, start_);
      start_ = 0;
      char chunk[65536];
      const ssize_t got = read(fd_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) RaiseReadError(name_);
      if (got == 0)
        ended_ = true;
      else
        buffer_.append(chunk, static_cast<size_t>(got));
    }
  }

  void Remember(const std::string&) override {}

private:
  int fd_;
  std::string name_;
  int wakeFd_;
  std::string buffer_;
  size_t start_ = 0;
  bool ended_ = false;
};

// A statement that holds a password is not written to the history file.
bool MentionsPassword(const std::string& statement) {
  std::string lower = statement;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("password") != std::string::npos;
}

class TTerminalLineSource;
// libedit takes its characters from a plain function.
TTerminalLineSource* ActiveTerminal = nullptr;

class TTerminalLineSource : public TSqlLineSource {
public:
  TTerminalLineSource(int wakeFd, std::string historyFile)
      : wakeFd_(wakeFd), historyFile_(std::move(historyFile)) {
    // libedit turns characters into text by the locale: what the terminal
    // sends is UTF-8, as everything kelvo-sql exchanges.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    ActiveTerminal = this;
    rl_catch_signals = 0;
    rl_getc_function = &TTerminalLineSource::GetCharacter;
    using_history();
    stifle_history(1000);
    if (!historyFile_.empty()) read_history(historyFile_.c_str());
  }
  TTerminalLineSource(const TTerminalLineSource&) = delete;
  TTerminalLineSource& operator=(const TTerminalLineSource&) = delete;

  ~TTerminalLineSource() override {
    if (!historyFile_.empty()) {
      std::error_code ignored;
      std::filesystem::create_directories(std::filesystem::path(historyFile_).parent_path(),
                                          ignored);
      const mode_t mask = umask(077);
      write_history(historyFile_.c_str());
      umask(mask);
      chmod(historyFile_.c_str(), 0600);
    }
    ActiveTerminal = nullptr;
  }

  TSqlRead ReadLine(std::string& line, const std::string& prompt) override {
    woken_ = false;
    char* text = readline(prompt.c_str());
    if (woken_) {
      std::free(text);
      return TSqlRead::Woken;
    }
    if (text == nullptr) {
      // Ctrl+D: the next output starts on a line of its own.
      std::fputs("\n", stdout);
      return TSqlRead::End;
    }
    line = text;
    std::free(text);
    DropCarriageReturn(line);
    return TSqlRead::Line;
  }

  void Remember(const std::string& statement) override {
    if (MentionsPassword(statement)) return;
    // One entry of one line, so that recalling it gives back the statement.
    std::string entry = statement;
    std::replace(entry.begin(), entry.end(), '\n', ' ');
    add_history(entry.c_str());
  }

private:
  // One character as a code point, decoded from the terminal's UTF-8; a
  // line end when the signal thread wakes it, EOF at the end of input.
  static int GetCharacter(FILE*) {
    TTerminalLineSource* self = ActiveTerminal;
    if (self == nullptr) return EOF;
    if (!WaitReadable(STDIN_FILENO, self->wakeFd_)) {
      self->woken_ = true;
      return '\n';
    }
    unsigned char byte = 0;
    if (read(STDIN_FILENO, &byte, 1) != 1) return EOF;
    int more = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    if (byte < 0x80 || more == 0) return byte;
    int code = byte & (0x3F >> more);
    for (; more > 0; --more) {
      unsigned char next = 0;
      if (read(STDIN_FILENO, &next, 1) != 1 || (next & 0xC0) != 0x80) return 0xFFFD;
      code = (code << 6) | (next & 0x3F);
    }
    return code;
  }

  int wakeFd_;
  std::string historyFile_;
  bool woken_ = false;
};

// Echo off on a terminal for as long as it lives.
class TNoEcho {
public:
  explicit TNoEcho(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  TNoEcho(const TNoEcho&) = delete;
  TNoEcho& operator=(const TNoEcho&) = delete;
  ~TNoEcho() {
    if (active_) tcsetattr(fd_, TCSAFLUSH, &saved_);
  }

private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

} // namespace

std::unique_ptr<TSqlLineSource> MakeFileLineSource(int fd, std::string name, int wakeFd) {
  return std::make_unique<TFileLineSource>(fd, std::move(name), wakeFd);
}

std::unique_ptr<TSqlLineSource> MakeTerminalLineSource(int wakeFd, std::string historyFile) {
  return std::make_unique<TTerminalLineSource>(wakeFd, std::move(historyFile));
}

std::string DefaultHistoryFile() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && *state != '\0') return std::string(state) + "/kelvo/sql_history";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0')
    return std::string(home) + "/.local/state/kelvo/sql_history";
  return {};
}

std::optional<std::string> ReadPassword(const std::string& prompt, int wakeFd) {
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) throw Exception(MsgSqlNoTerminalForPassword);
  std::string password;
  bool woken = false;
  {
    TNoEcho quiet(tty);
    [[maybe_unused]] ssize_t written = write(tty, prompt.data(), prompt.size());
    for (;;) {
      if (!WaitReadable(tty, wakeFd)) {
        woken = true;
        break;
      }
      char c = 0;
      const ssize_t got = read(tty, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || c == '\n' || c == '\r') break;
      password += c;
    }
    written = write(tty, "\n", 1);
  }
  close(tty);
  if (woken) return std::nullopt;
  return password;
}

} // namespace kelvo
