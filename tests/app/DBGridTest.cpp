// The data grid against a small in-memory dataset: what it shows, how it
// moves through the records and how it edits them through the dataset.
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../platform/MemDataSet.h"
#include "kelvo/app/AppServices.h"
#include "kelvo/app/DBGrid.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/platform/DbConsts.h"
#include "kelvo/platform/Format.h"

namespace kelvo {
namespace {

using test::TMemDataSet;

// The tests rely on several of these: dgTabs lets Tab walk through the cells, dgConfirmDelete
// brings up the question before a delete, and dgCancelOnExit drops an inserted row that was left
// untouched.
const TDBGridOptions WindowOptions = dgEditing | dgAlwaysShowEditor | dgTitles | dgIndicator |
                                     dgColumnResize | dgColLines | dgRowLines | dgTabs |
                                     dgConfirmDelete | dgCancelOnExit;

// A grid of the window's size and options over a dataset of rows numbered 1..N.
class DBGridTest : public ::testing::Test {
protected:
  DBGridTest()
      : dataSet_({{"ID", ftInteger}, {"NAME", ftString, 10}, {"NOTES", ftMemo}, {"DATA", ftBlob}}) {
    SetApplicationExceptionHandler(
        [this](const std::exception& error) { messages_.emplace_back(error.what()); });
    SetQuestionProc([this](const std::string& text) {
      questions_.push_back(text);
      return answer_;
    });
    source_.SetDataSet(&dataSet_);
  }
  ~DBGridTest() override {
    SetQuestionProc(nullptr);
    SetApplicationExceptionHandler(nullptr);
  }

  void Fill(int count) {
    for (int i = 1; i <= count; ++i)
      dataSet_.AddRow(
          {TPlatformVariant::Integer(i),
           i == 2 ? TPlatformVariant() : TPlatformVariant::String("name" + std::to_string(i)),
           i == 1   ? TPlatformVariant::String("first line\nsecond")
           : i == 3 ? TPlatformVariant::String("a\r\nb")
                    : TPlatformVariant(),
           i == 1 ? TPlatformVariant::String("\x01\x02") : TPlatformVariant()});
    dataSet_.First();
  }

  // The grid comes after the dataset is open, as in the window.
  void Show() {
    grid_ = std::make_unique<TDBGrid>();
    grid_->SetOptions(WindowOptions);
    // The fixed height decides how many rows fit, and with that the page size and the number of
    // dataset buffers.
    grid_->resize(320, 120);
    grid_->SetDataSource(&source_);
    grid_->show();
    grid_->setFocus();
  }

  // A key as the user presses it, to the widget that has the keyboard.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QWidget* target = grid_->Editor()->isVisible()       ? grid_->Editor()
                      : grid_->MemoEditor()->isVisible() ? grid_->MemoEditor()
                                                         : static_cast<QWidget*>(grid_.get());
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
  }
  void Type(const QString& text) {
    for (QChar c : text)
      Key(c.isLetterOrNumber() ? static_cast<int>(c.toUpper().unicode())
                               : static_cast<int>(Qt::Key_unknown),
          Qt::NoModifier, QString(c));
  }
  std::string Stored(int recNo, const char* field) {
    const TBookmark here = dataSet_.GetBookmark();
    dataSet_.DisableControls();
    dataSet_.First();
    dataSet_.MoveBy(recNo - 1);
    std::string value = dataSet_.FieldByName(field)->AsString();
    dataSet_.GotoBookmark(here);
    dataSet_.EnableControls();
    return value;
  }

  // Members are destroyed in reverse order: the grid goes before the source it shows, and the
  // source before its dataset. Keep this order of declaration.
  TMemDataSet dataSet_;
  TDataSource source_;
  std::unique_ptr<TDBGrid> grid_;
  std::vector<std::string> messages_;
  std::vector<std::string> questions_;
  bool answer_ = false;
};

TEST_F(DBGridTest, ShowsTheRowsOnScreenThroughTheLinksWindow) {
  Fill(50);
  dataSet_.FieldByName("NAME")->SetDisplayLabel("Name");
  Show();

  EXPECT_EQ(grid_->RowHeight(), QFontMetrics(grid_->font()).height() + 4);
  // About five rows in the window's 120 pixels, and the dataset reads no more.
  const int rows = grid_->VisibleRowCount();
  EXPECT_GE(rows, 4);
  EXPECT_LE(rows, 7);
  EXPECT_EQ(grid_->RowCount(), rows);
  EXPECT_EQ(dataSet_.BufferCount(), rows);

  ASSERT_EQ(grid_->ColumnCount(), 4);
  EXPECT_EQ(grid_->ColumnTitle(1), "Name");
  const QStringList lines = grid_->DisplayText().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), rows + 1);
  EXPECT_EQ(lines[0], "ID\tName\tNOTES\tDATA");
  EXPECT_EQ(lines[1], "1\tname1\tfirst line\u00B6second\t(BLOB)") << "a pilcrow: more lines follow";
  EXPECT_EQ(lines[2], "2\t\t\t") << "NULL cells are empty";
  EXPECT_EQ(grid_->Indicator(0), giCurrent);
  EXPECT_EQ(grid_->Indicator(1), giNone);

  // The scroll bar stands for the record numbers.
  QScrollBar* bar = grid_->verticalScrollBar();
  EXPECT_EQ(bar->maximum(), 49);
  EXPECT_EQ(bar->value(), 0);
  dataSet_.MoveBy(30);
  EXPECT_EQ(bar->value(), 30);
  EXPECT_EQ(grid_->CellText(grid_->CurrentRow(), 0), "31");
}

TEST_F(DBGridTest, KeysAndWheelMoveAsInASpreadsheet) {
  Fill(50);
  Show();
  const int page = grid_->VisibleRowCount() - 1;
  struct Step {
    int key;
    Qt::KeyboardModifiers modifiers;
    int recNo;
    int column;
  };
  const std::vector<Step> steps = {
      {Qt::Key_Down, Qt::NoModifier, 2, 0},       {Qt::Key_PageDown, Qt::NoModifier, 2 + page, 0},
      {Qt::Key_Up, Qt::NoModifier, 1 + page, 0},  {Qt::Key_PageUp, Qt::NoModifier, 1, 0},
      {Qt::Key_End, Qt::ControlModifier, 50, 0},  {Qt::Key_Home, Qt::ControlModifier, 1, 0},
      {Qt::Key_Tab, Qt::NoModifier, 1, 1},        {Qt::Key_Right, Qt::NoModifier, 1, 2},
      {Qt::Key_End, Qt::NoModifier, 1, 3},        {Qt::Key_Tab, Qt::NoModifier, 2, 0},
      {Qt::Key_Backtab, Qt::ShiftModifier, 1, 3}, {Qt::Key_Home, Qt::NoModifier, 1, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(QKeySequence(QKeyCombination(step.modifiers, static_cast<Qt::Key>(step.key)))
                     .toString()
                     .toStdString());
    Key(step.key, step.modifiers);
    EXPECT_EQ(dataSet_.RecNo(), step.recNo);
    EXPECT_EQ(grid_->CurrentColumn(), step.column);
  }
  QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(grid_->viewport(), &wheel);
  EXPECT_EQ(dataSet_.RecNo(), 3);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(DBGridTest, TypedTextIsWrittenWhenTheCellIsLeftAndPostedWhenTheRowIsLeft) {
  Fill(3);
  Show();
  Key(Qt::Key_Tab); // NAME
  Type("Zed");
  // The first typed character already puts the dataset into edit state, but the text stays in the
  // editor until the cell is left.
  EXPECT_EQ(dataSet_.State(), dsEdit);
  EXPECT_EQ(grid_->Indicator(0), giEdit);
  EXPECT_EQ(grid_->Editor()->text(), "Zed") << "typing replaces the cell's text";
  EXPECT_EQ(dataSet_.FieldByName("NAME")->AsString(), "name1") << "not while the cell is typed";
  // Tab leaves the cell but not the row: the text reaches the field and the record stays unposted
  // until Down leaves the row.
  Key(Qt::Key_Tab);
  EXPECT_EQ(dataSet_.FieldByName("NAME")->AsString(), "Zed");
  EXPECT_EQ(dataSet_.State(), dsEdit);
  Key(Qt::Key_Down);
  EXPECT_EQ(dataSet_.State(), dsBrowse);
  EXPECT_EQ(dataSet_.RecNo(), 2);
  EXPECT_EQ(Stored(1, "NAME"), "Zed");

  // F2 edits the existing text; an emptied cell becomes NULL.
  Key(Qt::Key_Up);
  // The cursor was left in NOTES by the Tab above, so Left is needed to get back to NAME.
  Key(Qt::Key_Left);
  Key(Qt::Key_F2);
  Type("s");
  Key(Qt::Key_Down);
  EXPECT_EQ(Stored(1, "NAME"), "Zeds");
  Key(Qt::Key_Up);
  Key(Qt::Key_Backspace);
  Key(Qt::Key_Down);
  EXPECT_TRUE(Stored(1, "NAME").empty());
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(messages_.empty()) << messages_.front();
}

TEST_F(DBGridTest, EscapeTakesBackTheCellThenTheRecord) {
  Fill(3);
  Show();
  Key(Qt::Key_Tab);
  Type("abc");
  Key(Qt::Key_Tab); // NAME written, row still in dsEdit
  // Leaving the cell and coming back puts "abc" into the field, so the "9" typed next exists only
  // in the editor. That gives the two Escapes different things to take back: first the editor's
  // text, then the whole record.
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  Type("9");
  EXPECT_EQ(grid_->Editor()->text(), "9");
  Key(Qt::Key_Escape);
  EXPECT_EQ(grid_->Editor()->text(), "abc");
  EXPECT_EQ(dataSet_.State(), dsEdit);
  EXPECT_EQ(dataSet_.FieldByName("NAME")->AsString(), "abc");
  Key(Qt::Key_Escape);
  EXPECT_EQ(dataSet_.State(), dsBrowse);
  EXPECT_EQ(dataSet_.FieldByName("NAME")->AsString(), "name1");
  Key(Qt::Key_Down);
  EXPECT_EQ(Stored(1, "NAME"), "name1");
}

TEST_F(DBGridTest, InsertAppendAndCancelOnExit) {
  Fill(3);
  Show();
  // Insert, typing and leaving adds a row where the cursor was.
  Key(Qt::Key_Down);
  // The new row goes in before record 2, which is why the posted "7" is found as record 2 and the
  // old record 2 becomes record 3.
  Key(Qt::Key_Insert);
  EXPECT_EQ(dataSet_.State(), dsInsert);
  EXPECT_EQ(grid_->Indicator(grid_->CurrentRow()), giInsert);
  Type("7");
  Key(Qt::Key_Up);
  EXPECT_EQ(dataSet_.RecordsStored(), 4);
  EXPECT_EQ(Stored(2, "ID"), "7");

  // An inserted row nobody changed goes when it is left.
  Key(Qt::Key_Insert);
  Key(Qt::Key_Down);
  EXPECT_EQ(dataSet_.State(), dsBrowse);
  EXPECT_EQ(dataSet_.RecordsStored(), 4);

  // Down on the last row appends; an untouched appended row goes with Up.
  Key(Qt::Key_End, Qt::ControlModifier);
  Key(Qt::Key_Down);
  EXPECT_EQ(dataSet_.State(), dsInsert);
  Key(Qt::Key_Down);
  EXPECT_EQ(dataSet_.State(), dsInsert) << "Down on an untouched new row stays there";
  Key(Qt::Key_Up);
  EXPECT_EQ(dataSet_.State(), dsBrowse);
  EXPECT_EQ(dataSet_.RecordsStored(), 4);
  EXPECT_EQ(dataSet_.RecNo(), 4);
  // From record 4, the last one, Down appends again. This time a value is typed, so Up posts the
  // row instead of dropping it.
  Key(Qt::Key_Down);
  Type("8");
  Key(Qt::Key_Up);
  EXPECT_EQ(dataSet_.RecordsStored(), 5);
  EXPECT_EQ(Stored(5, "ID"), "8");
  EXPECT_TRUE(messages_.empty()) << messages_.front();
}

TEST_F(DBGridTest, CtrlDeleteAsksBeforeDeleting) {
  Fill(3);
  Show();
  answer_ = false;
  Key(Qt::Key_Delete, Qt::ControlModifier);
  // The question is asked even though the answer will be no, and the refusal leaves all three
  // records in place.
  EXPECT_EQ(questions_, std::vector<std::string>{DbConsts::DeleteRecordQuestion});
  EXPECT_EQ(dataSet_.RecordsStored(), 3);
  answer_ = true;
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_EQ(dataSet_.RecordsStored(), 2);
  // Record 1 is gone, so the grid's first row now shows the record with ID 2.
  EXPECT_EQ(grid_->CellText(0, 0), "2");
}

TEST_F(DBGridTest, ARefusedValueOrPostIsShownAndTheRowKeepsWhatWasTyped) {
  Fill(3);
  Show();
  // Letters into a number cell.
  Type("x1");
  // The text is converted only when the cell is left. The failure stops the move as well, so the
  // cursor stays on record 1 with the rejected text still in the editor.
  Key(Qt::Key_Down);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "'x1' is not a valid integer value");
  EXPECT_EQ(dataSet_.RecNo(), 1);
  EXPECT_EQ(dataSet_.State(), dsEdit);
  EXPECT_EQ(grid_->Editor()->text(), "x1");

  // A post the dataset refuses: the message, and the typed value stays.
  grid_->Editor()->selectAll();
  // With the old text selected, "5" replaces "x1". It converts to a number, so this time the value
  // reaches the field and it is the post that fails.
  Type("5");
  dataSet_.FailPosts = 1;
  Key(Qt::Key_Down);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_NE(messages_[1].find("post refused"), std::string::npos) << messages_[1];
  EXPECT_EQ(dataSet_.State(), dsEdit);
  EXPECT_EQ(dataSet_.FieldByName("ID")->AsString(), "5");
  EXPECT_EQ(grid_->Editor()->text(), "5");

  // Escape leaves it as stored; the grid goes on working.
  Key(Qt::Key_Escape);
  EXPECT_EQ(dataSet_.State(), dsBrowse);
  EXPECT_EQ(Stored(1, "ID"), "1");
  Key(Qt::Key_Down);
  EXPECT_EQ(dataSet_.RecNo(), 2);
}

TEST_F(DBGridTest, AnEmptyDatasetShowsTheTitlesAndTypingInsertsARow) {
  dataSet_.Open();
  Show();
  EXPECT_EQ(grid_->DisplayText(), "ID\tNAME\tNOTES\tDATA\n");
  // There is no record to edit, so the first character typed starts an insert.
  Type("1");
  EXPECT_EQ(dataSet_.State(), dsInsert);
  Key(Qt::Key_Tab);
  Type("one");
  Key(Qt::Key_Down); // posts, then appends a fresh row
  // Only the posted row counts as stored; the fresh one appended by the same key does not.
  EXPECT_EQ(dataSet_.RecordsStored(), 1);
  EXPECT_EQ(Stored(1, "NAME"), "one");
  EXPECT_TRUE(messages_.empty()) << messages_.front();
}

TEST_F(DBGridTest, ClicksChooseTheCellAndScrollToRecordBringsARecordOnScreen) {
  Fill(50);
  Show();
  const int row = grid_->ScrollToRecord(40);
  // The returned value is a row on screen, not a record number, and it is used for the cell
  // positions below, so the test stops here if it is -1.
  ASSERT_GE(row, 0);
  EXPECT_EQ(grid_->CellText(row, 0), "40");
  const QPoint centre = grid_->CellRect(row, 1).center();
  QMouseEvent press(QEvent::MouseButtonPress, centre, grid_->viewport()->mapToGlobal(centre),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid_->viewport(), &press);
  EXPECT_EQ(dataSet_.RecNo(), 40);
  EXPECT_EQ(grid_->CurrentColumn(), 1);
  // Record numbers run from 1 to 50, so the numbers just outside at either end give -1.
  EXPECT_EQ(grid_->ScrollToRecord(51), -1);
  EXPECT_EQ(grid_->ScrollToRecord(0), -1);

  // Dragging a title's right edge resizes its column.
  const int width = grid_->ColumnWidth(0);
  // QRect::right() is the last pixel inside the cell, so one more is the border between the
  // columns. A y of 2 lies in the title row.
  const QPoint edge(grid_->CellRect(0, 0).right() + 1, 2);
  QMouseEvent down(QEvent::MouseButtonPress, edge, grid_->viewport()->mapToGlobal(edge),
                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid_->viewport(), &down);
  const QPoint moved = edge + QPoint(15, 0);
  // In a move event no button has just changed, so the first button argument is NoButton and the
  // held left button appears in the second. The release below is the reverse.
  QMouseEvent drag(QEvent::MouseMove, moved, grid_->viewport()->mapToGlobal(moved), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid_->viewport(), &drag);
  QMouseEvent up(QEvent::MouseButtonRelease, moved, grid_->viewport()->mapToGlobal(moved),
                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(grid_->viewport(), &up);
  EXPECT_EQ(grid_->ColumnWidth(0), width + 15);
}

// Whatever moves it, the current row is one of the rows that fit wholly; the
// strip left below them shows no record.
TEST_F(DBGridTest, TheCurrentRowIsAlwaysOneOfTheRowsThatFitWholly) {
  Fill(1000);
  Show();
  const std::vector<std::pair<int, Qt::KeyboardModifiers>> keys = {
      {Qt::Key_Down, Qt::NoModifier},     {Qt::Key_PageDown, Qt::NoModifier},
      {Qt::Key_End, Qt::ControlModifier}, {Qt::Key_PageUp, Qt::NoModifier},
      {Qt::Key_Up, Qt::NoModifier},       {Qt::Key_Home, Qt::ControlModifier}};
  // Heights that leave every size of strip below the last whole row.
  for (int height = 60; height <= 60 + 2 * grid_->RowHeight(); height += 3) {
    grid_->resize(320, height);
    for (const auto& [key, modifiers] : keys) {
      for (int i = 0; i < 8; ++i) {
        Key(key, modifiers);
        SCOPED_TRACE(std::to_string(height) + " px, record " + std::to_string(dataSet_.RecNo()));
        ASSERT_EQ(grid_->RowCount(), grid_->VisibleRowCount());
        ASSERT_EQ(grid_->FullyVisibleRowCount(), grid_->RowCount());
        ASSERT_GE(grid_->CurrentRow(), 0);
        ASSERT_LE(grid_->CellRect(grid_->CurrentRow(), 0).bottom(),
                  grid_->viewport()->rect().bottom());
        ASSERT_EQ(grid_->CellText(grid_->CurrentRow(), 0), QString::number(dataSet_.RecNo()));
      }
    }
  }
  EXPECT_TRUE(messages_.empty());
}

// A text blob is edited with its line breaks kept; entering and leaving a
// cell without typing writes nothing.
TEST_F(DBGridTest, ATextBlobIsEditedLineByLineAndACellLeftUntouchedWritesNothing) {
  Fill(3);
  int posts = 0;
  dataSet_.BeforePost = [&posts](TDataSet*) { ++posts; };
  dataSet_.BeforeEdit = [&posts](TDataSet*) { ++posts; };
  Show();
  // Through every cell of a row and back, without typing.
  for (int i = 0; i < 3; ++i)
    Key(Qt::Key_Tab);
  EXPECT_EQ(grid_->CurrentColumn(), 3);
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(grid_->EditorText(), "first line\nsecond") << "every line of the text";
  EXPECT_FALSE(grid_->MemoEditorOpen());
  Key(Qt::Key_Down);
  Key(Qt::Key_Up);
  EXPECT_EQ(dataSet_.State(), dsBrowse);
  EXPECT_EQ(posts, 0) << "nothing was edited or posted";

  // F2 opens it with the caret at the end; Enter starts a line; Ctrl+Enter writes.
  Key(Qt::Key_F2);
  EXPECT_TRUE(grid_->MemoEditorOpen());
  EXPECT_GT(grid_->MemoEditor()->height(), grid_->RowHeight()) << "opened larger than the cell";
  Type("!");
  Key(Qt::Key_Return);
  Type("x");
  EXPECT_EQ(dataSet_.FieldByName("NOTES")->AsString(), "first line\nsecond") << "not yet";
  Key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_FALSE(grid_->MemoEditorOpen());
  EXPECT_EQ(dataSet_.FieldByName("NOTES")->AsString(), "first line\nsecond!\nx");
  // Typing on a closed one opens it and replaces the text; Escape takes it back.
  Type("new");
  EXPECT_TRUE(grid_->MemoEditorOpen());
  EXPECT_EQ(grid_->EditorText(), "new");
  Key(Qt::Key_Escape);
  EXPECT_FALSE(grid_->MemoEditorOpen());
  EXPECT_EQ(grid_->EditorText(), "first line\nsecond!\nx");
  Key(Qt::Key_Down);
  EXPECT_EQ(Stored(1, "NOTES"), "first line\nsecond!\nx");

  // A text with CR LF keeps them.
  Key(Qt::Key_Down);
  EXPECT_EQ(grid_->EditorText(), "a\nb");
  Key(Qt::Key_F2);
  Type("c");
  Key(Qt::Key_Tab);
  Key(Qt::Key_Up);
  EXPECT_EQ(Stored(3, "NOTES"), "a\r\nbc");
  EXPECT_TRUE(messages_.empty()) << messages_.front();
}

// The editor takes at most the column's length in characters: a key at the
// limit does nothing, a paste beyond it is refused with a message.
TEST_F(DBGridTest, TheEditorTakesAtMostTheColumnsLength) {
  Fill(3);
  Show();
  Key(Qt::Key_Tab); // NAME, 10 characters
  Type("abcdefghijklmno");
  EXPECT_EQ(grid_->EditorText(), "abcdefghij");
  EXPECT_TRUE(messages_.empty());

  QApplication::clipboard()->setText(QStringLiteral("0123456789AB"));
  grid_->Editor()->selectAll();
  Key(Qt::Key_V, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(grid_->EditorText(), "abcdefghij") << "refused whole, not cut";
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], Format(MsgTextLongerThanColumn, "NAME", 10));

  // Characters, not UTF-16 units: ten that lie outside the BMP fit.
  const QString faces = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(10);
  QApplication::clipboard()->setText(faces);
  grid_->Editor()->selectAll();
  Key(Qt::Key_V, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(grid_->EditorText(), faces);
  EXPECT_EQ(messages_.size(), 1u);
}

// Sideways the grid moves by whole columns, and the current one is always whole.
TEST_F(DBGridTest, TheGridScrollsSidewaysByWholeColumns) {
  Fill(3);
  Show();
  // Room for the widest column but not for all.
  int widest = 0;
  for (int column = 0; column < grid_->ColumnCount(); ++column)
    widest = std::max(widest, grid_->ColumnWidth(column));
  grid_->resize(grid_->IndicatorWidth() + widest + 60, 120);
  const int viewportWidth = grid_->viewport()->width();
  for (int column = 0; column < grid_->ColumnCount(); ++column) {
    SCOPED_TRACE(column);
    const QRect cell = grid_->CellRect(0, grid_->CurrentColumn());
    EXPECT_EQ(grid_->CurrentColumn(), column);
    EXPECT_GE(cell.left(), grid_->IndicatorWidth());
    EXPECT_LE(cell.right(), viewportWidth - 1);
    Key(Qt::Key_Right);
  }
  EXPECT_GT(grid_->LeftColumn(), 0);
  // A column left of the first shown is out of view; the first starts at the indicator.
  EXPECT_EQ(grid_->CellRect(0, grid_->LeftColumn()).left(), grid_->IndicatorWidth());
  grid_->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(grid_->LeftColumn(), 0);
  grid_->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(grid_->LeftColumn(), 1);
  EXPECT_EQ(grid_->CellRect(0, 1).left(), grid_->IndicatorWidth());
}

} // namespace
} // namespace kelvo
