#include "kelvo/component/KConnectionSettings.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "kelvo/component/KConnection.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

namespace {

// An unset variable and an empty one both come back as "", so callers need only test empty().
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// An open file descriptor, closed exactly once.
class TFileHandle {
public:
  explicit TFileHandle(int fd) noexcept : fd_(fd) {}
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  ~TFileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }

private:
  int fd_;
};

[[noreturn]] void Fail(const std::string& fileName, const std::string& what) {
  throw Exception(Format("Settings file %s: %s", fileName, what));
}

[[noreturn]] void FailAt(const std::string& fileName, int line, const std::string& what) {
  throw Exception(Format("Settings file %s, line %d: %s", fileName, line, what));
}

std::string ReadWhole(int fd, const std::string& fileName) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(fileName, Format("can not be read (%s)", std::strerror(errno)));
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// The "\r" lets files with CRLF line ends parse like those with LF. Text made only of blanks gives
// an empty view.
std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r";
  size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// A value may be put in double quotes to keep blanks at its ends.
std::string Unquote(std::string_view value) {
  // The size check keeps a lone quote from counting as both the opening and the closing mark.
  // Quotes further inside stay as they are.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

// The whole text must be consumed: "5432" gives 5432, while "54x" stops early and "" or a number
// too big for int32_t sets an error, so these give nullopt.
std::optional<int32_t> ParsePort(std::string_view text) {
  int32_t port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
    return std::nullopt;
  return port;
}

std::optional<bool> ParseBool(std::string_view text) {
  for (const char* yes : {"true", "yes", "1"})
    if (SameText(text, yes)) return true;
  for (const char* no : {"false", "no", "0"})
    if (SameText(text, no)) return false;
  return std::nullopt;
}

void Assign(TKConnectionSettings& settings, std::string_view section, std::string_view key,
            std::string value, int line) {
  // Moves value into the field only when the key matches, so after a failed match value is still
  // whole for the next test and for the error texts.
  auto text = [&](std::optional<std::string>& field, const char* name) {
    if (!SameText(key, name)) return false;
    field = std::move(value);
    return true;
  };
  if (SameText(section, "Connection")) {
    if (text(settings.Protocol, "Protocol") || text(settings.HostName, "HostName") ||
        text(settings.Database, "Database") || text(settings.User, "User") ||
        text(settings.Password, "Password"))
      return;
    if (SameText(key, "Port")) {
      // An empty result becomes an error at once, so a Port left empty in the returned settings
      // can only mean that the key was absent.
      settings.Port = ParsePort(value);
      if (!settings.Port)
        FailAt(settings.FileName, line,
               Format("Port \"%s\" is not a port number (0 to 65535)", value));
      return;
    }
    if (SameText(key, "ReadOnly")) {
      settings.ReadOnly = ParseBool(value);
      if (!settings.ReadOnly)
        FailAt(settings.FileName, line, Format("ReadOnly \"%s\" is not true or false", value));
      return;
    }
  } else if (SameText(section, "Query")) {
    if (text(settings.Sql, "SQL")) return;
  }
  FailAt(settings.FileName, line,
         Format("unknown key \"%s\" in section [%s]", std::string(key), std::string(section)));
}

} // namespace

TKConnectionSettings ParseConnectionSettings(std::string_view text, const std::string& fileName) {
  TKConnectionSettings settings;
  settings.FileName = fileName;
  std::string_view rest = text;
  std::string section;
  int line = 0;
  while (!rest.empty()) {
    ++line;
    size_t end = rest.find('\n');
    std::string_view raw = rest.substr(0, end);
    // The last line may lack its newline: find then gives npos, raw takes all that is left and
    // rest becomes empty, which ends the loop.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    std::string_view content = Trim(raw);
    if (content.empty() || content.front() == ';' || content.front() == '#') continue;
    if (content.front() == '[') {
      if (content.back() != ']') FailAt(settings.FileName, line, "a section name lacks its \"]\"");
      // The check above makes content at least "[" plus "]", so size() - 2 can not wrap below
      // zero. "[]" gives an empty name and fails as an unknown section.
      section = std::string(Trim(content.substr(1, content.size() - 2)));
      if (!SameText(section, "Connection") && !SameText(section, "Query"))
        FailAt(settings.FileName, line, Format("unknown section [%s]", section));
      continue;
    }
    // Only the first "=" splits the line, so a value may hold more of them: "Database=a=b" stores
    // "a=b".
    size_t equals = content.find('=');
    if (equals == std::string_view::npos)
      FailAt(settings.FileName, line, "expected a line of the form key=value");
    if (section.empty()) FailAt(settings.FileName, line, "a key stands before any section");
    // Trimming comes before unquoting, so blanks inside the quotes survive. A key given twice
    // keeps its last value.
    Assign(settings, section, Trim(content.substr(0, equals)),
           Unquote(Trim(content.substr(equals + 1))), line);
  }
  return settings;
}

std::string ResolveSettingsFile(const std::string& commandLineValue) {
  if (!commandLineValue.empty()) return commandLineValue;
  if (std::string fromEnv = Env("KELVO_DEMO_SETTINGS"); !fromEnv.empty()) return fromEnv;
  // A relative XDG_CONFIG_HOME is invalid and is ignored, as the XDG rules say.
  if (std::string config = Env("XDG_CONFIG_HOME"); !config.empty() && config.front() == '/')
    return config + "/kelvo/demo.ini";
  std::string home = Env("HOME");
  if (home.empty()) throw Exception("No settings file: HOME is not set; pass --settings FILE");
  return home + "/.config/kelvo/demo.ini";
}

TKConnectionSettings ReadConnectionSettings(const std::string& fileName) {
  TFileHandle file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) Fail(fileName, "does not exist");
    Fail(fileName, Format("can not be opened (%s)", std::strerror(errno)));
  }
  struct stat info {};
  // The open descriptor is examined, not the path, so the mode checked below belongs to the very
  // file that is read.
  if (::fstat(file.get(), &info) != 0)
    Fail(fileName, Format("can not be read (%s)", std::strerror(errno)));
  if (!S_ISREG(info.st_mode)) Fail(fileName, "is not a regular file");
  TKConnectionSettings settings =
      ParseConnectionSettings(ReadWhole(file.get(), fileName), fileName);

  // Like a password file: a stored password is only accepted from a private file.
  if (settings.Password && !settings.Password->empty() && (info.st_mode & (S_IRGRP | S_IROTH)))
    Fail(fileName, Format("holds a password but other users can read it; make it private "
                          "(chmod 600 %s) or pass the password in KELVO_PASSWORD",
                          fileName));
  // This comes after the permission check, so a password stored in a file others can read is
  // refused even when KELVO_PASSWORD is set.
  if (std::string password = Env("KELVO_PASSWORD"); !password.empty()) settings.Password = password;
  return settings;
}

void TKConnectionSettings::ApplyTo(TKConnection& connection) const {
  if (Protocol) connection.SetProtocol(*Protocol);
  if (HostName) connection.SetHostName(*HostName);
  if (Port) connection.SetPort(*Port);
  if (Database) connection.SetDatabase(*Database);
  if (User) connection.SetUser(*User);
  if (Password) connection.SetPassword(*Password);
  if (ReadOnly) connection.SetReadOnly(*ReadOnly);
}

} // namespace kelvo
