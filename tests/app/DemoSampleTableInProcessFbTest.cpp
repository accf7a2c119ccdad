// The demo's sample table in the window as it opens: every column and every
// value is readable on the first screen, nothing cut.
#include <QApplication>
#include <QFontMetrics>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QtTestEnvironment.h"
#include "kelvo/app/MainWindow.h"
#include "support/KFbTestDatabase.h"
#include "support/KFbTestRows.h"

namespace kelvo {
namespace {

// The table statements of tools/sample-database, which makes the demo's database.
std::vector<std::string> SampleStatements() {
  std::ifstream script(KELVO_SOURCE_DIR "/tools/sample-database");
  std::stringstream all;
  all << script.rdbuf();
  const std::string text = all.str();
  const size_t begin = text.find("CREATE TABLE");
  const size_t end = text.find("COMMIT;", begin);
  std::vector<std::string> statements;
  std::istringstream sql(text.substr(begin, end - begin));
  for (std::string statement; std::getline(sql, statement, ';');)
    if (statement.find_first_not_of(" \n") != std::string::npos) statements.push_back(statement);
  return statements;
}

TEST(DemoSampleTableTest, TheSampleTableIsReadableOnTheFirstScreen) {
  auto database = MakeTestDatabase(TKFbMode::Server);
  if (!database) return;
  const std::vector<std::string> statements = SampleStatements();
  ASSERT_GE(statements.size(), 2u) << "tools/sample-database has no table";
  ExecuteStatements(*database, statements);
  TKConnectionSettings settings;
  settings.Protocol = "firebird-2.0";
  settings.Database = database->DatabaseName();
  settings.User = "SYSDBA";
  settings.Password = ServerPassword();
  auto window = std::make_unique<TForm1>(settings);
  window->show();
  ASSERT_TRUE(window->Press(QStringLiteral("Quary")));
  QApplication::processEvents();

  const TDBGrid& grid = *window->DBGrid1;
  ASSERT_EQ(grid.ColumnCount(), 6);
  ASSERT_EQ(grid.RowCount(), static_cast<int>(statements.size()) - 1) << "every row on screen";
  EXPECT_EQ(grid.LeftColumn(), 0);
  const QFontMetrics metrics(grid.font());
  for (int column = 0; column < grid.ColumnCount(); ++column) {
    SCOPED_TRACE(grid.ColumnTitle(column).toStdString());
    const QRect cell = grid.CellRect(0, column);
    EXPECT_LE(cell.right(), grid.viewport()->width() - 1) << "the column is wholly in view";
    // The text's room: a cell less its padding and line.
    const int room = cell.width() - 5;
    EXPECT_LE(metrics.horizontalAdvance(grid.ColumnTitle(column)), room);
    for (int row = 0; row < grid.RowCount(); ++row)
      EXPECT_LE(metrics.horizontalAdvance(grid.CellText(row, column)), room)
          << grid.CellText(row, column).toStdString();
  }
  window.reset();
}

} // namespace
} // namespace kelvo
