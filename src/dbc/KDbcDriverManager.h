// The process-wide driver registry and the connection URL functions that
// every driver uses.
//
// Connection URL:
//   "kdbc:" protocol ":" [ "//" host [ ":" port ] "/" ] database
//                        [ "?" name=value { ";" name=value } ]
// The protocol compares case-sensitively; the database runs up to the first
// "?" and is taken unchanged; parameter pieces are not trimmed and empty ones
// are dropped. In a parameter value "%" followed by two hexadecimal digits
// stands for that byte, so a value may carry ";", "=" or line breaks; build
// values with EscapeUrlParamValue. A "%" not followed by two hexadecimal
// digits stands for itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/dbc/KDbcIntfs.h"

namespace kelvo {

// The registry behind IKDriverRegistry. One instance serves the process (see
// DriverManager); tests may create their own. Every operation may be called
// from any thread: drivers and listeners are called outside the registry's
// lock, so they may call back into it.
class TKDriverManager : public TInterfacedObject, public virtual IKDriverRegistry {
public:
  TKDriverManager();
  ~TKDriverManager() override;

  KPtr<IKConnection> GetConnection(const std::string& url) override;
  KPtr<IKConnection> GetConnectionWithSettings(const std::string& url,
                                               const TStrings* info) override;
  KPtr<IKConnection> GetConnectionForUser(const std::string& url, const std::string& user,
                                          const std::string& password) override;
  KPtr<IKDriver> GetDriver(const std::string& url) const override;
  int32_t GetClientVersionFor(const std::string& url) override;
  void RegisterDriver(const KPtr<IKDriver>& driver) override;
  void DeregisterDriver(const KPtr<IKDriver>& driver) override;
  // A read-only view of the drivers registered at the time of the call: a
  // walk over it cannot be upset by another thread registering meanwhile.
  KPtr<IKCollection> GetDrivers() const override;
  int32_t GetReservedSetting() const override;
  void SetReservedSetting(int32_t value) override;

  void AddLogListener(const KPtr<IKLogListener>& listener) override;
  void RemoveLogListener(const KPtr<IKLogListener>& listener) override;
  void ReportMessage(TKLogKind category, const std::string& protocol,
                     const std::string& message) override;
  void ReportError(TKLogKind category, const std::string& protocol, const std::string& message,
                   int32_t errorCode, const std::string& errorText) override;
  // Whether anyone listens, so that a report need not even be composed.
  bool HasLogListeners() const noexcept {
    return listenerCount_.load(std::memory_order_relaxed) != 0;
  }

private:
  // The accepting driver; raises "Requested database driver was not found",
  // followed by the protocols of the registered drivers or "no driver is
  // registered".
  KPtr<IKDriver> RequireDriver(const std::string& url) const;
  // The drivers or listeners as they are now, each held by the copy.
  std::vector<KPtr<IKDriver>> DriversNow() const;
  std::vector<KPtr<IKLogListener>> ListenersNow() const;

  mutable std::mutex mutex_; // guards drivers_ and listeners_
  KPtr<IKCollection> drivers_;
  KPtr<IKCollection> listeners_;
  // The listeners' count, read without the lock so that a report without
  // listeners costs one load.
  std::atomic<int> listenerCount_{0};
  std::atomic<int32_t> reservedSetting_{0};
};

// The one process-wide registry, created on first use so that drivers may
// register from their own start-up code in any order. It outlives every
// object that first reached it during start-up.
const KPtr<IKDriverRegistry>& DriverManager();
// Whether the process-wide registry has log listeners; true when it is not
// this registry, which cannot tell.
bool DriverManagerHasLogListeners() noexcept;

// The protocol named in url, when it is one of supportedProtocols. Raises
// EKSQLException "Incorrect connection URL: %s" when url has no protocol part
// and "Unsupported protocol: %s" when the protocol is not supported.
std::string ExtractUrlProtocol(const std::string& url,
                               const std::vector<std::string>& supportedProtocols);

// The parts of a connection URL.
struct TKUrlParts {
  std::string HostName = "localhost"; // kept when the URL has no "//"
  int32_t Port = 0;
  std::string Database;
  std::string User;     // "UID", else "username"
  std::string Password; // "PWD", else "password"
};

// Splits url (whose "kdbc:" prefix is not checked). resultInfo is emptied and
// receives the URL's parameter lines, values unescaped, followed by info's
// lines. Raises EKSQLException "Incorrect connection URL: %s" for a malformed
// URL (shown without its parameters, which may hold a password) and
// EConvertError for a port that is not a decimal integer from 0 to 65535.
TKUrlParts SplitConnectionUrl(const std::string& url, const TStrings* info, TStrings& resultInfo);

// Escapes a parameter value for a connection URL: "%", ";", "=" and control
// characters become "%" and two upper-case hexadecimal digits, so that
// SplitConnectionUrl gives back exactly value and nothing else.
std::string EscapeUrlParamValue(std::string_view value);

// The inverse of EscapeUrlParamValue.
std::string UnescapeUrlParamValue(std::string_view value);

} // namespace kelvo
