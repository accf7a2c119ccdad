// The window as a table editor, through the real program on a fresh database
// (embedded and over the server): the current row stays wholly in view
// whatever moves it, the editor starts from a cell's exact value and writes
// nothing it was not given, and a signal closes the window as closing it does.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DemoFbFixture.h"

namespace kelvo {
namespace {

using test::ReadState;
using test::TDemoState;
using test::TRows;
using test::TRun;

class DemoGridFbTest : public test::TDemoFbTest {
protected:
  void SetUp() override {
    CreateDatabase({
        "CREATE DOMAIN D_NAME AS VARCHAR(20)",
        "CREATE TABLE BIG (ID INTEGER NOT NULL PRIMARY KEY, NAME D_NAME)",
        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 1000) DO BEGIN "
        "INSERT INTO BIG VALUES (:I, 'row ' || :I); I = I + 1; END END",
        // CHANGES counts the updates the table gets, even of equal values.
        "CREATE TABLE NOTE (ID INTEGER NOT NULL PRIMARY KEY, NAME D_NAME, STAMP TIMESTAMP, "
        "AT_TIME TIME, AMOUNT NUMERIC(18,4), RATIO DOUBLE PRECISION, BODY BLOB SUB_TYPE TEXT, "
        "CHANGES INTEGER DEFAULT 0 NOT NULL)",
        "CREATE TRIGGER NOTE_COUNTS FOR NOTE BEFORE UPDATE AS BEGIN "
        "NEW.CHANGES = OLD.CHANGES + 1; END",
        "INSERT INTO NOTE (ID, NAME, STAMP, AT_TIME, AMOUNT, RATIO, BODY) VALUES (1, 'Anna', "
        "'2026-01-05 09:30:00.1234', '10:11:12.5678', 12345678901234.5678, 0.1, "
        "'two' || ASCII_CHAR(10) || 'lines')",
        "INSERT INTO NOTE (ID, NAME, STAMP, AT_TIME, AMOUNT, RATIO, BODY) VALUES (2, 'Boris', "
        "'1999-12-31 23:59:59.9999', '00:00:00.0001', -0.0001, CAST(1 AS DOUBLE PRECISION) / 3, "
        "'a' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'b')",
    });
  }

  // The file of the n-th --dump-state of a run.
  std::string StateFile(int n) const { return dir_ / ("state" + std::to_string(n) + ".json"); }

  // Every value of NOTE as the server holds it, to the last digit.
  TRows Notes() {
    return Rows("SELECT ID, NAME, CAST(STAMP AS VARCHAR(30)), CAST(AT_TIME AS VARCHAR(20)), "
                "CAST(AMOUNT AS VARCHAR(30)), CAST(RATIO AS VARCHAR(30)), BODY, CHANGES "
                "FROM NOTE ORDER BY ID");
  }

  static constexpr const char* NoteQuery =
      "select ID, NAME, STAMP, AT_TIME, AMOUNT, RATIO, BODY from NOTE order by ID";
};

TEST_P(DemoGridFbTest, TheCurrentRowIsAlwaysWhollyInViewAndTheGridFollowsTheWindow) {
  if (!Ready()) return;
  // Each move is followed by a dump; what is expected of the record after it.
  struct TMove {
    std::vector<std::string> Steps;
    int Record; // 0: checked below
  };
  std::vector<TMove> moves = {{{"--press", "Quary"}, 1}};
  for (int down = 2; down <= 21; ++down)
    moves.push_back({{"--key", "Down"}, down});
  for (int page = 0; page < 3; ++page)
    moves.push_back({{"--key", "PageDown"}, 0});
  moves.push_back({{"--key", "Ctrl+End"}, 1000});
  moves.push_back({{"--wheel", "-2"}, 998});
  moves.push_back({{"--wheel", "-2"}, 996});
  moves.push_back({{"--key", "Ctrl+Home", "--wheel", "25"}, 26});
  moves.push_back({{"--resize", "1200x900"}, 26});
  moves.push_back({{"--key", "Ctrl+End", "--resize", "600x250"}, 1000});
  moves.push_back({{"--key", "PageUp"}, 0});
  std::vector<std::string> steps;
  for (size_t i = 0; i < moves.size(); ++i) {
    steps.insert(steps.end(), moves[i].Steps.begin(), moves[i].Steps.end());
    steps.insert(steps.end(), {"--dump-state", StateFile(static_cast<int>(i))});
  }
  const TRun run = Run(steps, "select * from BIG order by ID");
  ASSERT_EQ(run.Status, 0) << run.Stderr;

  std::vector<TDemoState> states;
  for (size_t i = 0; i < moves.size(); ++i) {
    const TDemoState state = ReadState(StateFile(static_cast<int>(i)));
    SCOPED_TRACE("after " + moves[i].Steps.back() + ", state " + std::to_string(i));
    EXPECT_LE(state.FirstRecord, state.Record);
    EXPECT_LE(state.Record, state.LastFullRecord) << "the current row is cut or out of view";
    EXPECT_EQ(state.LastFullRecord - state.FirstRecord + 1, state.RowsFullyVisible);
    // The editor is over the current record's ID, which is its record number.
    EXPECT_EQ(state.Column, "ID");
    EXPECT_EQ(state.EditorText, std::to_string(state.Record));
    EXPECT_EQ(state.State, "browse");
    if (moves[i].Record != 0) {
      EXPECT_EQ(state.Record, moves[i].Record);
    }
    states.push_back(state);
  }
  ASSERT_EQ(states.size(), moves.size());
  const TDemoState& first = states.front();
  EXPECT_GE(first.RowsFullyVisible, 15) << "the window opens showing at least 15 rows";
  // A page is the rows in view but one, the last of them staying on screen.
  for (size_t i = 21; i < 24; ++i)
    EXPECT_EQ(states[i].Record, states[i - 1].Record + first.RowsFullyVisible - 1) << i;
  EXPECT_EQ(states[24].LastFullRecord, 1000);
  const TDemoState& large = states[28];
  EXPECT_EQ(large.WindowWidth, 1200);
  EXPECT_EQ(large.WindowHeight, 900);
  EXPECT_GT(large.GridWidth, first.GridWidth);
  EXPECT_GT(large.GridHeight, first.GridHeight);
  EXPECT_GT(large.RowsFullyVisible, first.RowsFullyVisible);
  const TDemoState& small = states[29];
  EXPECT_LT(small.RowsFullyVisible, first.RowsFullyVisible);
  EXPECT_EQ(small.LastFullRecord, 1000);
  EXPECT_EQ(states[30].Record, 1000 - (small.RowsFullyVisible - 1));
}

TEST_P(DemoGridFbTest, TheEditorStartsFromTheExactValueAndWritesOnlyWhatWasTyped) {
  if (!Ready()) return;
  const TRows before = Notes();
  // Every cell of both rows entered and left without typing; the text blobs
  // opened (F2) and closed with Escape and with Ctrl+Enter.
  struct TCell {
    const char* Row;
    const char* Column;
    std::string Text;
  };
  const std::vector<TCell> cells = {
      {"1", "STAMP", "2026-01-05 09:30:00.1234"},
      {"1", "AT_TIME", "10:11:12.5678"},
      {"1", "AMOUNT", "12345678901234.5678"},
      {"1", "RATIO", "0.1"},
      {"1", "BODY", "two\nlines"},
      {"2", "STAMP", "1999-12-31 23:59:59.9999"},
      {"2", "AT_TIME", "00:00:00.0001"},
      {"2", "AMOUNT", "-0.0001"},
      {"2", "RATIO", "0.3333333333333333"},
      {"2", "BODY", "a\nb"},
  };
  std::vector<std::string> steps = {"--press", "Quary"};
  for (size_t i = 0; i < cells.size(); ++i)
    steps.insert(steps.end(), {"--click", cells[i].Row, cells[i].Column, "--dump-state",
                               StateFile(static_cast<int>(i))});
  const int opened = static_cast<int>(cells.size());
  steps.insert(steps.end(),
               {"--key", "F2", "--dump-state", StateFile(opened), "--key", "Ctrl+Return", "--click",
                "1", "BODY", "--key", "F2", "--key", "Escape", "--key", "Up", "--key", "Down"});
  TRun run = Run(steps, NoteQuery);
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  for (size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(std::string(cells[i].Row) + " " + cells[i].Column);
    const TDemoState state = ReadState(StateFile(static_cast<int>(i)));
    EXPECT_EQ(state.Column, cells[i].Column);
    EXPECT_EQ(state.EditorText, cells[i].Text);
    EXPECT_FALSE(state.Editing);
  }
  const TDemoState open = ReadState(StateFile(opened));
  EXPECT_TRUE(open.Editing) << "F2 opens the text's editor";
  EXPECT_EQ(open.EditorText, "a\nb") << "every line, in an editor that keeps them";
  EXPECT_EQ(Notes(), before) << "no value changed, no UPDATE sent";

  // Typing changes what was typed, and every other digit and line stays.
  run = Run({"--press", "Quary",     "--click",     "1",           "STAMP",   "--key",  "F2",
             "--key",   "Backspace", "--type",      "5",           "--click", "1",      "BODY",
             "--key",   "F2",        "--type",      "!",           "--key",   "Return", "--type",
             "third",   "--key",     "Ctrl+Return", "--key",       "Down",    "--key",  "F2",
             "--type",  "c",         "--key",       "Ctrl+Return", "--click", "2",      "RATIO",
             "--key",   "F2",        "--type",      "5",           "--key",   "Up"},
            NoteQuery);
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  TRows expected = before;
  expected[0][2] = "2026-01-05 09:30:00.1235";
  expected[0][6] = "two\nlines!\nthird";
  expected[0][7] = "1";
  expected[1][6] = "a\r\nbc"; // the text's own line breaks
  expected[1][7] = "1";
  const TRows after = Notes();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], expected[0]);
  EXPECT_EQ(after[1][6], expected[1][6]);
  EXPECT_EQ(after[1][7], expected[1][7]);
  // 0.33333333333333335 is the double just above a third.
  EXPECT_EQ(Rows("SELECT ID FROM NOTE WHERE RATIO > CAST(1 AS DOUBLE PRECISION) / 3 AND "
                 "RATIO < 0.3333333333333334"),
            TRows{{"2"}});
}

// Text longer than the column never goes in cut without a word: the editor
// stops at the column's length, or the post is refused with a message.
TEST_P(DemoGridFbTest, TextLongerThanTheColumnIsNotCutSilently) {
  if (!Ready()) return;
  const std::string typed = "abcdefghijklmnopqrstuvwxy"; // 25 characters
  // After "Quary" the keyboard is the grid's: Tab goes from ID to NAME.
  const TRun run = Run({"--press", "Quary", "--key", "Tab", "--type", typed, "--key", "Down",
                        "--dump-state", StateFile(0)},
                       NoteQuery);
  const TRows name = Rows("SELECT NAME, CHAR_LENGTH(NAME) FROM NOTE WHERE ID = 1");
  ASSERT_EQ(name.size(), 1u);
  EXPECT_LE(std::stoi(name[0][1]), 20);
  if (run.Messages.empty()) {
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(name[0][0], typed.substr(0, 20)) << "the editor stops at 20";
  } else {
    EXPECT_EQ(name[0][0], "Anna") << "refused, nothing written";
    EXPECT_EQ(ReadState(StateFile(0)).State, "edit") << "the typed row stays to be corrected";
  }
}

// --wait holds the window, working, until its file appears; SIGTERM and
// SIGINT close a connected window within two seconds, as closing it does:
// the row posted before is in the database.
TEST_P(DemoGridFbTest, AWaitingWindowGoesOnOrASignalClosesItKeepingWhatWasPosted) {
  if (!Ready()) return;
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "Xia"}, {SIGTERM, "Zed"}, {SIGINT, "Yan"}};
  for (const auto& [signalNumber, name] : cases) {
    const int signal = signalNumber; // clang before 16 captures no binding
    SCOPED_TRACE(signal);
    const std::string ready = StateFile(signal);
    const std::string go = dir_ / ("go" + std::to_string(signal));
    std::chrono::steady_clock::time_point sent;
    const TRun run =
        Run({"--press", "Quary", "--click", "2", "NAME", "--type", name, "--key", "Up",
             "--dump-state", ready, "--wait", go, "--key", "Down", "--dump-state", StateFile(100)},
            NoteQuery, [&](int pid) {
              // The window is up, connected and has posted the row.
              const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
              while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
              ASSERT_TRUE(std::filesystem::exists(ready)) << "the window never got there";
              sent = std::chrono::steady_clock::now();
              if (signal != 0)
                kill(pid, signal);
              else
                dir_.Write("go0", "");
            });
    EXPECT_TRUE(run.Messages.empty()) << run.Stderr;
    EXPECT_EQ(Rows("SELECT NAME FROM NOTE WHERE ID = 2"), TRows{{name}});
    if (signal == 0) {
      EXPECT_EQ(run.Status, 0) << run.Stderr;
      EXPECT_EQ(ReadState(StateFile(100)).Record, 2) << "the steps after the wait ran";
      std::filesystem::remove(StateFile(100));
    } else {
      EXPECT_EQ(run.Status, 128 + signal) << run.Stderr;
      EXPECT_LT(run.Ended - sent, std::chrono::seconds(2)) << "the window did not end in time";
      EXPECT_FALSE(std::filesystem::exists(StateFile(100))) << "no step runs after the signal";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, DemoGridFbTest,
                         ::testing::Values(TKFbMode::Embedded, TKFbMode::Server),
                         test::ModeParamName);

} // namespace
} // namespace kelvo
