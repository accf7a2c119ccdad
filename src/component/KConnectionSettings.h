// Connection settings stored in an INI file, shared by the demo window and
// kelvo-sql: where the file is found, how it is read, and the rule that a file
// holding a password must be private to its owner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

class TKConnection;

// The keys of the settings file; a key that is absent keeps the component's default.
struct TKConnectionSettings {
  std::string FileName;
  std::optional<std::string> Protocol;
  std::optional<std::string> HostName;
  std::optional<int32_t> Port;
  std::optional<std::string> Database;
  std::optional<std::string> User;
  std::optional<std::string> Password;
  std::optional<bool> ReadOnly;
  std::optional<std::string> Sql;

  // Assigns the connection keys to the component's properties.
  void ApplyTo(TKConnection& connection) const;
};

// The file to read: commandLineValue when given, else $KELVO_DEMO_SETTINGS,
// else $XDG_CONFIG_HOME/kelvo/demo.ini, else ~/.config/kelvo/demo.ini.
std::string ResolveSettingsFile(const std::string& commandLineValue);

// Parses the text of a settings file; fileName only names it in errors.
// Raises Exception, naming the file and line, when the text is malformed.
TKConnectionSettings ParseConnectionSettings(std::string_view text, const std::string& fileName);

// Reads the file; $KELVO_PASSWORD, when set, replaces its password. Raises
// Exception, naming the file, when it is missing, unreadable, malformed, or
// holds a password while group or others may read it.
TKConnectionSettings ReadConnectionSettings(const std::string& fileName);

} // namespace kelvo
