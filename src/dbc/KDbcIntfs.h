// The interfaces of the driver framework: the driver registry, drivers,
// connections, sequences and log listeners, and the interfaces their
// operations hand out. Every server driver implements them; the components
// and the window talk to a database only through them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/KCollections.h"
#include "core/KVariant.h"
#include "dbc/KDbcLogging.h"
#include "platform/Classes.h"
#include "platform/Interfaces.h"
#include "sql/KGenericSqlAnalyser.h"
#include "sql/KTokenizer.h"

namespace kelvo {

class IKConnection;
class IKSequence;

// A server warning attached to a connection, statement or result set.
class IKWarning : public virtual IKUnknown {};

// Waits for server events of one name.
class IKEventNotifier : public virtual IKUnknown {};

// Declared here so that connections can hand them out; their operations
// belong to the statement, result set and metadata modules.
class IKStatement : public virtual IKUnknown {};
class IKPreparedStatement : public virtual IKStatement {};
class IKCallableStatement : public virtual IKPreparedStatement {};
class IKResultSet : public virtual IKUnknown {};
class IKBlob : public virtual IKUnknown {};
class IKResultSetMetadata : public virtual IKUnknown {};
class IKDatabaseMetadata : public virtual IKUnknown {};

// A database driver: knows its URL protocols and opens connections.
class IKDriver : public virtual IKUnknown {
public:
  virtual std::vector<std::string> ListProtocols() const = 0;
  // info: extra name=value lines, or nullptr.
  virtual KPtr<IKConnection> CreateConnection(const std::string& url, const TStrings* info) = 0;
  virtual int32_t GetClientVersionFor(const std::string& url) = 0;
  // True when url starts with "kdbc:", one of ListProtocols and ":".
  virtual bool AcceptsURL(const std::string& url) const = 0;
  // Descriptions of the properties the driver understands; empty when it has none.
  virtual std::vector<std::string> DescribeProperties(const std::string& url,
                                                      const TStrings* info) = 0;
  virtual int32_t GetMajorVersion() const = 0;
  virtual int32_t GetMinorVersion() const = 0;
  virtual int32_t GetPatchVersion() const = 0;
  // The same tokenizer and analyser for the driver's whole lifetime.
  virtual KPtr<IKTokenizer> GetSqlTokenizer() = 0;
  virtual KPtr<IKStatementAnalyser> GetSqlAnalyser() = 0;
};

// One connection to a database: statements, transactions and settings.
class IKConnection : public virtual IKUnknown {
public:
  virtual KPtr<IKStatement> CreateStatement() = 0;
  virtual KPtr<IKPreparedStatement> PrepareStatement(const std::string& sql) = 0;
  virtual KPtr<IKCallableStatement> PrepareCallableStatement(const std::string& sql) = 0;
  // info: statement settings as name=value lines, or nullptr.
  virtual KPtr<IKStatement> CreateStatementWithSettings(const TStrings* info) = 0;
  virtual KPtr<IKPreparedStatement> PrepareStatementWithSettings(const std::string& sql,
                                                                 const TStrings* info) = 0;
  virtual KPtr<IKCallableStatement> PrepareCallableStatementWithSettings(const std::string& sql,
                                                                         const TStrings* info) = 0;
  virtual KPtr<IKEventNotifier> CreateEventNotifier(const std::string& eventName) = 0;
  virtual KPtr<IKSequence> MakeSequence(const std::string& name, int32_t blockSize) = 0;

  virtual std::string ToNativeSql(const std::string& sql) = 0;

  virtual void SetAutoCommit(bool value) = 0;
  virtual bool GetAutoCommit() const = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual void PrepareTwoPhase(const std::string& transactionId) = 0;
  virtual void CommitTwoPhase(const std::string& transactionId) = 0;
  virtual void RollbackTwoPhase(const std::string& transactionId) = 0;
  // 0 when the server answers.
  virtual int32_t Ping() = 0;
  // Backslash-escapes quotes and backslashes; a zero byte becomes "\000".
  virtual std::string EscapeText(const std::string& text) const = 0;

  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual bool IsClosed() const = 0;

  virtual KPtr<IKDriver> GetDriver() const = 0;
  virtual KPtr<IKDatabaseMetadata> GetMetadata() = 0;
  // The connection's own parameter lines; callers may change them.
  virtual TStrings& GetParameters() = 0;
  virtual int32_t GetClientVersion() = 0;
  virtual int32_t GetServerVersion() = 0;

  virtual void SetReadOnly(bool value) = 0;
  virtual bool IsReadOnly() const = 0;
  virtual void SetCatalog(const std::string& value) = 0;
  virtual std::string GetCatalog() const = 0;
  virtual void SetTransactionIsolation(TKTransactIsolationLevel level) = 0;
  virtual TKTransactIsolationLevel GetTransactionIsolation() const = 0;

  virtual KPtr<IKWarning> GetWarnings() const = 0;
  virtual void ClearWarnings() = 0;
};

// A generator-like sequence of numbers on the server.
class IKSequence : public virtual IKUnknown {
public:
  virtual std::string GetName() const = 0;
  virtual int32_t GetBlockSize() const = 0;
  virtual void SetName(const std::string& value) = 0;
  virtual void SetBlockSize(int32_t value) = 0;
  virtual int64_t GetCurrentValue() = 0;
  virtual int64_t GetNextValue() = 0;
  // The SQL that reads the current or the next value.
  virtual std::string CurrentValueQuery() const = 0;
  virtual std::string NextValueQuery() const = 0;
  virtual KPtr<IKConnection> GetConnection() const = 0;
};

// Receives the registry's log events. The event is valid only during the call.
class IKLogListener : public virtual IKUnknown {
public:
  virtual void ReceiveLogEvent(const TKLoggingEvent& event) = 0;
};

// The process-wide list of drivers and log listeners: picks the driver for a
// connection URL and fans driver reports out to the listeners.
class IKDriverRegistry : public virtual IKUnknown {
public:
  virtual KPtr<IKConnection> GetConnection(const std::string& url) = 0;
  // info: extra name=value lines handed to the driver, or nullptr.
  virtual KPtr<IKConnection> GetConnectionWithSettings(const std::string& url,
                                                       const TStrings* info) = 0;
  virtual KPtr<IKConnection> GetConnectionForUser(const std::string& url, const std::string& user,
                                                  const std::string& password) = 0;
  // The first registered driver that accepts url; empty when none does.
  virtual KPtr<IKDriver> GetDriver(const std::string& url) const = 0;
  virtual int32_t GetClientVersionFor(const std::string& url) = 0;
  virtual void RegisterDriver(const KPtr<IKDriver>& driver) = 0;
  virtual void DeregisterDriver(const KPtr<IKDriver>& driver) = 0;
  // A read-only view of the registered drivers, in registration order.
  virtual KPtr<IKCollection> GetDrivers() const = 0;
  virtual int32_t GetReservedSetting() const = 0;
  virtual void SetReservedSetting(int32_t value) = 0;

  virtual void AddLogListener(const KPtr<IKLogListener>& listener) = 0;
  virtual void RemoveLogListener(const KPtr<IKLogListener>& listener) = 0;
  virtual void ReportMessage(TKLogKind category, const std::string& protocol,
                             const std::string& message) = 0;
  virtual void ReportError(TKLogKind category, const std::string& protocol,
                           const std::string& message, int32_t errorCode,
                           const std::string& errorText) = 0;
};

} // namespace kelvo
