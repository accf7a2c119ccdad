// A fresh Firebird database, embedded or over the server, for the tests that
// run the real window program on it, and the program's settings for it. The
// program runs while the test holds no connection: an embedded database file
// is opened by one process at a time.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DemoRunner.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestRows.h"
#include "support/KTestBackend.h"
#include "support/KTestEnv.h"

namespace kelvo::test {

using TRows = TKTestRows;

// The settings file's text for database, password and the query.
std::string DemoSettings(const std::string& database, const std::string& password,
                         const std::string& sql = "select * from mytest");

std::string ReadWholeFile(const std::string& file);

// What --dump-state wrote.
struct TDemoState {
  int Record = -1;
  std::string Column;
  std::string State;
  bool Editing = false;
  std::string EditorText;
  int FirstRecord = -1;
  int LastFullRecord = -1;
  int RowsFullyVisible = -1;
  int WindowWidth = -1;
  int WindowHeight = -1;
  int GridWidth = -1;
  int GridHeight = -1;
};

// Reads the JSON object of --dump-state; a missing key or bad JSON fails the test.
TDemoState ReadState(const std::string& file);

// The lines of a grid dump, split at tabs.
std::vector<std::vector<std::string>> ReadDump(const std::string& file);

class TDemoFbTest : public ::testing::TestWithParam<TKFbMode> {
protected:
  // Creates the database and runs statements on it.
  void CreateDatabase(const std::vector<std::string>& statements);
  bool Ready() const { return database_ != nullptr; }
  void Execute(const std::vector<std::string>& statements);
  // The rows of sql read by a connection of the test's own, "" for NULL.
  TRows Rows(const std::string& sql);
  // Runs the program with the test's settings and the given steps.
  TRun Run(std::vector<std::string> steps, const std::string& sql = "select * from mytest",
           const std::function<void(int pid)>& whileRunning = {});
  // The lines of a grid dump, split at tabs.
  std::vector<std::vector<std::string>> Dump(const std::string& file) const;

  std::unique_ptr<TKTestDatabase> database_;
  TTempDir dir_;
};

// The same on a database of any backend (see support/KTestBackend.h).
class TDemoBackendTest : public ::testing::TestWithParam<TKBackend> {
protected:
  void CreateDatabase(const std::vector<std::string>& statements);
  bool Ready() const { return database_ != nullptr; }
  TRows Rows(const std::string& sql) const { return database_->Rows(sql); }
  TRun Run(std::vector<std::string> steps, const std::string& sql = "select * from mytest");
  std::vector<std::vector<std::string>> Dump(const std::string& file) const {
    return ReadDump(file);
  }

  std::unique_ptr<TKBackendDatabase> database_;
  TTempDir dir_;
};

// The names of the two modes for INSTANTIATE_TEST_SUITE_P.
std::string ModeParamName(const ::testing::TestParamInfo<TKFbMode>& info);

} // namespace kelvo::test
