#include "kelvo/dbc/KDbcDriverManager.h"

#include <algorithm>
#include <charconv>
#include <mutex>

#include "kelvo/core/KCollections.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/core/KSysUtils.h"
#include "kelvo/dbc/KDbcPasswords.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

// ---- TKDriverManager ----

namespace {

// Asked outside the registry's lock: a driver may log or look up drivers itself.
KPtr<IKDriver> FirstAccepting(const std::vector<KPtr<IKDriver>>& drivers, const std::string& url) {
  for (const KPtr<IKDriver>& driver : drivers) {
    if (driver && driver->AcceptsURL(url)) return driver;
  }
  return nullptr;
}

} // namespace

TKDriverManager::TKDriverManager()
    : drivers_(MakeK<TKCollection>()), listeners_(MakeK<TKCollection>()) {}

TKDriverManager::~TKDriverManager() = default;

KPtr<IKConnection> TKDriverManager::GetConnection(const std::string& url) {
  return GetConnectionWithSettings(url, nullptr);
}

KPtr<IKConnection> TKDriverManager::GetConnectionWithSettings(const std::string& url,
                                                              const TStrings* info) {
  // The temporary pointer from RequireDriver holds the driver until CreateConnection returns, even
  // if another thread deregisters it meanwhile.
  return RequireDriver(url)->CreateConnection(url, info);
}

KPtr<IKConnection> TKDriverManager::GetConnectionForUser(const std::string& url,
                                                         const std::string& user,
                                                         const std::string& password) {
  // The values go in unescaped: percent decoding applies only to parameters written in the URL, so
  // a password such as "a%41" is kept as it is.
  TStringList info;
  info.Add("username=" + user);
  info.Add("password=" + password);
  return GetConnectionWithSettings(url, &info);
}

// Takes the mutex itself, and a std::mutex cannot be locked twice by one thread, so callers must
// not hold it. The returned pointers keep the drivers alive after the lock is gone.
std::vector<KPtr<IKDriver>> TKDriverManager::DriversNow() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<KPtr<IKDriver>> drivers;
  drivers.reserve(static_cast<size_t>(drivers_->GetCount()));
  for (int i = 0; i < drivers_->GetCount(); ++i)
    drivers.push_back(QueryInterface<IKDriver>(drivers_->Get(i)));
  return drivers;
}

std::vector<KPtr<IKLogListener>> TKDriverManager::ListenersNow() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<KPtr<IKLogListener>> listeners;
  listeners.reserve(static_cast<size_t>(listeners_->GetCount()));
  for (int i = 0; i < listeners_->GetCount(); ++i)
    listeners.push_back(QueryInterface<IKLogListener>(listeners_->Get(i)));
  return listeners;
}

KPtr<IKDriver> TKDriverManager::GetDriver(const std::string& url) const {
  return FirstAccepting(DriversNow(), url);
}

KPtr<IKDriver> TKDriverManager::RequireDriver(const std::string& url) const {
  const std::vector<KPtr<IKDriver>> drivers = DriversNow();
  if (KPtr<IKDriver> driver = FirstAccepting(drivers, url)) return driver;
  // Said from the same drivers that were asked, so the hint matches the refusal.
  if (drivers.empty()) throw EKSQLException(Format(MsgDriverNotFoundNone, MsgDriverNotFound));
  TStringList protocols;
  protocols.SetCaseSensitive(true); // as URLs name them
  for (const KPtr<IKDriver>& driver : drivers) {
    if (!driver) continue;
    for (const std::string& protocol : driver->ListProtocols()) {
      if (protocols.IndexOf(protocol) < 0) protocols.Add(protocol);
    }
  }
  throw EKSQLException(
      Format(MsgDriverNotFoundAmong, MsgDriverNotFound, JoinStrings(protocols, ", ")));
}

int32_t TKDriverManager::GetClientVersionFor(const std::string& url) {
  return RequireDriver(url)->GetClientVersionFor(url);
}

void TKDriverManager::RegisterDriver(const KPtr<IKDriver>& driver) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!drivers_->Contains(driver)) drivers_->Add(driver);
}

void TKDriverManager::DeregisterDriver(const KPtr<IKDriver>& driver) {
  // Locals are destroyed in reverse order, so this has to be declared before the lock guard to
  // outlive it.
  KPtr<IKUnknown> removed; // released after the lock: a driver's destructor may log
  const std::lock_guard<std::mutex> lock(mutex_);
  const int index = drivers_->IndexOf(driver);
  if (index < 0) return;
  removed = drivers_->Get(index);
  drivers_->Delete(index);
}

// Returns a snapshot: drivers registered or removed later do not show up in it.
KPtr<IKCollection> TKDriverManager::GetDrivers() const {
  KPtr<IKCollection> drivers = MakeK<TKCollection>();
  for (const KPtr<IKDriver>& driver : DriversNow())
    drivers->Add(driver);
  return MakeK<TKUnmodifiableCollection>(drivers);
}

int32_t TKDriverManager::GetReservedSetting() const {
  // Relaxed order is enough because the value stands alone and no other data is published through
  // it.
  return reservedSetting_.load(std::memory_order_relaxed);
}
void TKDriverManager::SetReservedSetting(int32_t value) {
  reservedSetting_.store(value, std::memory_order_relaxed);
}

void TKDriverManager::AddLogListener(const KPtr<IKLogListener>& listener) {
  const std::lock_guard<std::mutex> lock(mutex_);
  listeners_->Add(listener);
  // Updated under the mutex with the list, but read without it in ReportError. The count only
  // serves as a quick test there, so a report running at the same moment may still miss a new
  // listener.
  listenerCount_.store(listeners_->GetCount(), std::memory_order_relaxed);
}

// A report that copied the list before the removal can still call the listener after this method
// has returned. An unknown listener is ignored.
void TKDriverManager::RemoveLogListener(const KPtr<IKLogListener>& listener) {
  KPtr<IKUnknown> removed; // released after the lock: it may be the last reference
  const std::lock_guard<std::mutex> lock(mutex_);
  const int index = listeners_->IndexOf(listener);
  if (index < 0) return;
  removed = listeners_->Get(index);
  listeners_->Delete(index);
  listenerCount_.store(listeners_->GetCount(), std::memory_order_relaxed);
}

void TKDriverManager::ReportMessage(TKLogKind category, const std::string& protocol,
                                    const std::string& message) {
  ReportError(category, protocol, message, 0, std::string());
}

void TKDriverManager::ReportError(TKLogKind category, const std::string& protocol,
                                  const std::string& message, int32_t errorCode,
                                  const std::string& errorText) {
  // Without listeners a report costs this one check and nothing else.
  if (!HasLogListeners()) return;
  // The listeners as they are now, each held for the call and called outside
  // the lock: a listener that removes itself or another one, on this thread
  // or another, must neither shift the walk nor wait for it.
  const std::vector<KPtr<IKLogListener>> listeners = ListenersNow();
  if (listeners.empty()) return;
  const TKLoggingEvent event(category, protocol, message, errorCode, errorText);
  for (const KPtr<IKLogListener>& listener : listeners) {
    try {
      listener->ReceiveLogEvent(event);
    } catch (...) {
      // A failing listener must neither reach the driver nor keep the
      // others from hearing about the event.
    }
  }
}

const KPtr<IKDriverRegistry>& DriverManager() {
  // A function-local static is built once, on the first call, even when several threads make that
  // call together.
  static const KPtr<IKDriverRegistry> registry(MakeK<TKDriverManager>());
  return registry;
}

bool DriverManagerHasLogListeners() noexcept {
  static const auto* const manager = dynamic_cast<const TKDriverManager*>(DriverManager().get());
  return manager == nullptr || manager->HasLogListeners();
}

// ---- URLs ----

namespace {

constexpr std::string_view UrlPrefix = "kdbc:";

[[noreturn]] void RaiseIncorrectUrl(const std::string& url) {
  throw EKSQLException(Format(MsgIncorrectConnectionUrl, HideUrlParameters(url)));
}

int32_t ParsePort(std::string_view text) {
  int32_t port = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, port);
  // Each test catches another case: empty text, no digits or a number too large for int32_t, and
  // trailing characters as in "3050x". A minus sign does parse, so the range test below also has
  // to look for negatives.
  if (text.empty() || ec != std::errc() || ptr != end) {
    throw EConvertError(Format("'%s' is not a valid integer value", text));
  }
  if (port < 0 || port > 65535) throw EConvertError(Format("'%s' is not a port number", text));
  return port;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Percent starts an escape, the semicolon separates parameters and the equals sign ends a name.
// The argument is unsigned so that bytes from 0x80 up, as in UTF-8 text, do not compare as
// negative and pass unchanged.
bool NeedsEscape(unsigned char c) {
  return c == '%' || c == ';' || c == '=' || c < 0x20 || c == 0x7F;
}

// One parameter piece of a URL: the name as written, the value unescaped.
std::string UnescapeParamLine(std::string_view piece) {
  // Only the first equals sign splits the piece, so "a=b=c" has the name "a" and the value "b=c".
  const size_t eq = piece.find('=');
  if (eq == std::string_view::npos) return std::string(piece);
  return std::string(piece.substr(0, eq + 1)) + UnescapeUrlParamValue(piece.substr(eq + 1));
}

} // namespace

std::string ExtractUrlProtocol(const std::string& url,
                               const std::vector<std::string>& supportedProtocols) {
  const size_t firstColon = url.find(':');
  const std::string_view rest = firstColon == std::string::npos
                                    ? std::string_view()
                                    : std::string_view(url).substr(firstColon + 1);
  const size_t secondColon = rest.find(':');
  // Covers a URL with fewer than two colons as well as an empty protocol, as in "kdbc::db".
  if (secondColon == std::string_view::npos || secondColon == 0) RaiseIncorrectUrl(url);
  const std::string_view protocol = rest.substr(0, secondColon);
  for (const std::string& supported : supportedProtocols) {
    if (supported == protocol) return supported;
  }
  throw EKSQLException(Format(MsgUnsupportedProtocol, protocol));
}

TKUrlParts SplitConnectionUrl(const std::string& url, const TStrings* info, TStrings& resultInfo) {
  TKUrlParts parts;
  // Cleared before info is read, so the two must not be the same list. A malformed URL raises
  // before any parameter is added and leaves resultInfo empty.
  resultInfo.Clear();

  // The min keeps substr in range: a URL shorter than the prefix gives an empty text and then the
  // incorrect-URL error instead of std::out_of_range.
  std::string_view text = std::string_view(url).substr(std::min(url.size(), UrlPrefix.size()));
  const size_t protocolEnd = text.find(':');
  if (protocolEnd == std::string_view::npos) RaiseIncorrectUrl(url);
  text.remove_prefix(protocolEnd + 1);

  if (text.starts_with("//")) {
    text.remove_prefix(2);
    // The question mark is in the set so that a slash or colon inside the parameters is not taken
    // for the end of the host; such a URL then fails the slash test below.
    const size_t hostEnd = text.find_first_of("/:?");
    if (hostEnd == std::string_view::npos) RaiseIncorrectUrl(url);
    parts.HostName = std::string(text.substr(0, hostEnd));
    text.remove_prefix(hostEnd);
    if (text.starts_with(':')) {
      text.remove_prefix(1);
      const size_t portEnd = text.find_first_of("/?");
      if (portEnd == std::string_view::npos) RaiseIncorrectUrl(url);
      parts.Port = ParsePort(text.substr(0, portEnd));
      text.remove_prefix(portEnd);
    }
    if (!text.starts_with('/')) RaiseIncorrectUrl(url);
    text.remove_prefix(1);
  }

  const size_t query = text.find('?');
  // Without a question mark query is npos, and substr takes the whole rest.
  parts.Database = std::string(text.substr(0, query));
  if (query != std::string_view::npos) {
    std::string_view params = text.substr(query + 1);
    while (!params.empty()) {
      // Splitting comes before unescaping, so a semicolon written as %3B stays inside its value.
      const size_t end = params.find(';');
      const std::string_view piece = params.substr(0, end);
      if (!piece.empty()) resultInfo.Add(UnescapeParamLine(piece));
      params.remove_prefix(end == std::string_view::npos ? params.size() : end + 1);
    }
  }

  if (info) resultInfo.AddStrings(*info);

  // UID and PWD are asked first; "username" and "password", the names GetConnectionForUser writes,
  // count only when those are missing or empty.
  parts.User = resultInfo.Values("UID");
  if (parts.User.empty()) parts.User = resultInfo.Values("username");
  parts.Password = resultInfo.Values("PWD");
  if (parts.Password.empty()) parts.Password = resultInfo.Values("password");
  return parts;
}

std::string EscapeUrlParamValue(std::string_view value) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(value.size());
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (NeedsEscape(byte)) {
      // The high half of the byte comes first: a line feed, 0x0A, gives the digits 0 and A, so
      // "%0A". As the percent sign is escaped too, UnescapeUrlParamValue restores the exact input.
      result += '%';
      result += Hex[byte >> 4];
      result += Hex[byte & 0x0F];
    } else {
      result += c;
    }
  }
  return result;
}

std::string UnescapeUrlParamValue(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // The length test comes first and keeps both digit reads in range. A percent sign without two
    // hex digits after it, as in "50%" or "%zz", is copied as it stands; "%3B" gives 3 * 16 + 11 =
    // 59, the semicolon.
    if (value[i] == '%' && i + 2 < value.size() && HexDigitValue(value[i + 1]) >= 0 &&
        HexDigitValue(value[i + 2]) >= 0) {
      result += static_cast<char>(HexDigitValue(value[i + 1]) * 16 + HexDigitValue(value[i + 2]));
      i += 2;
    } else {
      result += value[i];
    }
  }
  return result;
}

} // namespace kelvo
