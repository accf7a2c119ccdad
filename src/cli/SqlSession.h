// kelvo-sql's connection: opened from a URL, a database path or a settings
// file, statements run on it into a writer, a cancel from another thread,
// and the transaction, committed after each statement or explicit.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kelvo/cli/SqlDialect.h"
#include "kelvo/cli/SqlOptions.h"
#include "kelvo/cli/SqlOutput.h"
#include "kelvo/dbc/KDbcIntfs.h"

namespace kelvo {

class TKConnection;

class TSqlSession {
public:
  // Opens the connection the options name, with password when one was
  // asked for. Text is exchanged as UTF-8 unless the URL names another
  // "codepage". Raises Exception for bad settings, a URL that holds a
  // password or names another user than -u, and the driver's errors when
  // the connection cannot be opened.
  TSqlSession(const TSqlOptions& options, const std::optional<std::string>& password);
  TSqlSession(const TSqlSession&) = delete;
  TSqlSession& operator=(const TSqlSession&) = delete;
  // End (false) when it was not called.
  ~TSqlSession();

  const TSqlDialect& Dialect() const noexcept { return *dialect_; }
  IKConnection& Connection() const noexcept { return *connection_; }
  const std::string& DatabaseName() const noexcept { return database_; }
  const std::string& UserName() const noexcept { return user_; }

  // Runs sql on the server: a result's rows go to writer, else, with
  // showCount, the count of changed rows where there is one.
  void Execute(const std::string& sql, TSqlWriter& writer, bool showCount);
  // Stops the statement Execute runs now, or when none runs, the next one
  // it starts; safe from any thread.
  void Cancel();
  // Forgets a cancel that found no statement.
  void ForgetCancel();

  bool AutoCommit() const noexcept { return autoCommit_; }
  // On commits the open transaction first.
  void SetAutoCommit(bool on);
  // Opens a transaction block with the server's transaction modes (empty
  // for its defaults): auto-commit is off until the COMMIT or ROLLBACK that
  // ends it. With auto-commit off already, only the modes are set.
  void Begin(const std::string& modes);
  // Each also ends a transaction block.
  void Commit();
  void Rollback();
  // A statement ran since the transaction began that may have changed
  // something (anything but a query with auto-commit off).
  bool HasUncommittedWork() const noexcept { return uncommitted_; }
  bool IsReadOnly() const noexcept { return readOnly_; }
  // Takes a SET TRANSACTION statement (Dialect().IsTransactionSetting): the
  // next transaction, started at once, and every one after it have its
  // options. Raises Exception while work is uncommitted.
  void SetTransaction(const std::string& sql);
  // Commits (commit) or rolls back the open explicit transaction, then
  // closes the connection. Once; later calls do nothing.
  void End(bool commit);

private:
  void EndBlock();

  const TSqlDialect* dialect_ = nullptr;
  std::unique_ptr<TKConnection> component_;
  KPtr<IKConnection> connection_;
  std::string database_;
  std::string user_;
  bool readOnly_ = false;
  bool autoCommit_ = true;
  bool inBlock_ = false; // auto-commit is off for a transaction block only
  bool uncommitted_ = false;
  bool ended_ = false;
  mutable std::mutex currentMutex_;
  KPtr<IKStatement> current_; // the statement Execute runs
  bool cancelPending_ = false;
};

// The dialect of the connection options name: by the database they name,
// else by the settings file's protocol; Firebird's when the file cannot be
// read (opening the connection then reports why).
const TSqlDialect& DialectOfOptions(const TSqlOptions& options);

// The value of column index of the row rows is on, as kelvo-sql shows it:
// exact decimals and date-times as the server keeps them, bytes in hex,
// TRUE or FALSE, a placeholder for a type the library cannot read.
TSqlValue ShownValue(IKResultSet& rows, int32_t index, TKSQLType type, int32_t scale);

} // namespace kelvo
