#include "DemoFbFixture.h"

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "support/KFbTestRows.h"

namespace kelvo::test {

std::string DemoSettings(const std::string& database, const std::string& password,
                         const std::string& sql) {
  return "[Connection]\nProtocol=firebird-2.0\nDatabase=" + database +
         "\nUser=SYSDBA\nPassword=" + password + "\n[Query]\nSQL=" + sql + "\n";
}

std::string ReadWholeFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

namespace {

// A flat JSON object: its values as text (strings unescaped).
std::map<std::string, std::string> ParseFlatObject(const std::string& text) {
  std::map<std::string, std::string> values;
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
      ++i;
  };
  auto expect = [&](char c) {
    skipBlanks();
    if (i >= text.size() || text[i] != c)
      throw std::runtime_error("bad JSON at " + std::to_string(i));
    ++i;
  };
  auto readString = [&] {
    expect('"');
    std::string value;
    while (i < text.size() && text[i] != '"') {
      char c = text[i++];
      if (c == '\\' && i < text.size()) {
        const char e = text[i++];
        if (e == 'n')
          c = '\n';
        else if (e == 'r')
          c = '\r';
        else if (e == 't')
          c = '\t';
        else if (e == 'u' && i + 4 <= text.size()) {
          c = static_cast<char>(std::stoi(text.substr(i, 4), nullptr, 16));
          i += 4;
        } else
          c = e;
      }
      value += c;
    }
    expect('"');
    return value;
  };
  expect('{');
  for (;;) {
    const std::string key = readString();
    expect(':');
    skipBlanks();
    if (i < text.size() && text[i] == '"') {
      values[key] = readString();
    } else {
      const size_t end = text.find_first_of(",}", i);
      if (end == std::string::npos) throw std::runtime_error("bad JSON value of " + key);
      values[key] = text.substr(i, text.find_last_not_of(" \n", end - 1) - i + 1);
      i = end;
    }
    skipBlanks();
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    expect('}');
    return values;
  }
}

} // namespace

TDemoState ReadState(const std::string& file) {
  TDemoState state;
  const std::string text = ReadWholeFile(file);
  std::map<std::string, std::string> values;
  try {
    values = ParseFlatObject(text);
  } catch (const std::exception& error) {
    ADD_FAILURE() << file << ": " << error.what() << ": " << text;
    return state;
  }
  auto value = [&](const char* key) {
    const auto found = values.find(key);
    if (found != values.end()) return found->second;
    ADD_FAILURE() << file << " has no \"" << key << "\": " << text;
    return std::string("-1");
  };
  auto number = [&](const char* key) { return std::stoi(value(key)); };
  state.Record = number("record");
  state.Column = value("column");
  state.State = value("state");
  state.Editing = value("editing") == "true";
  state.EditorText = value("editorText");
  state.FirstRecord = number("firstRecord");
  state.LastFullRecord = number("lastFullRecord");
  state.RowsFullyVisible = number("rowsFullyVisible");
  state.WindowWidth = number("windowWidth");
  state.WindowHeight = number("windowHeight");
  state.GridWidth = number("gridWidth");
  state.GridHeight = number("gridHeight");
  return state;
}

void TDemoFbTest::CreateDatabase(const std::vector<std::string>& statements) {
  database_ = MakeTestDatabase(GetParam());
  if (database_) Execute(statements);
}

void TDemoFbTest::Execute(const std::vector<std::string>& statements) {
  ExecuteStatements(*database_, statements);
}

TRows TDemoFbTest::Rows(const std::string& sql) {
  return ReadRows(*database_, sql);
}

TRun TDemoFbTest::Run(std::vector<std::string> steps, const std::string& sql,
                      const std::function<void(int pid)>& whileRunning) {
  const std::string password = GetParam() == TKFbMode::Server ? ServerPassword() : "";
  const std::string settings =
      dir_.Write("demo.ini", DemoSettings(database_->DatabaseName(), password, sql));
  steps.insert(steps.begin(), {"--settings", settings});
  return RunDemo(dir_, steps, {}, whileRunning);
}

std::vector<std::vector<std::string>> TDemoFbTest::Dump(const std::string& file) const {
  return ReadDump(file);
}

std::vector<std::vector<std::string>> ReadDump(const std::string& file) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream text(ReadWholeFile(file));
  for (std::string line; std::getline(text, line);) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');)
      cells.push_back(cell);
    if (!line.empty() && line.back() == '\t') cells.emplace_back();
    lines.push_back(std::move(cells));
  }
  return lines;
}

void TDemoBackendTest::CreateDatabase(const std::vector<std::string>& statements) {
  database_ = MakeBackendDatabase(GetParam());
  if (database_) database_->Execute(statements);
}

TRun TDemoBackendTest::Run(std::vector<std::string> steps, const std::string& sql) {
  const std::string settings = dir_.Write("demo.ini", database_->DemoSettings(sql));
  steps.insert(steps.begin(), {"--settings", settings});
  return RunDemo(dir_, steps);
}

std::string ModeParamName(const ::testing::TestParamInfo<TKFbMode>& info) {
  return ModeName(info.param);
}

} // namespace kelvo::test
