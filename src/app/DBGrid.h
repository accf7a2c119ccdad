// The window's data grid: shows the records of a data source and edits them
// in place. It reads records only through its data link's buffer window (one
// buffer per row on screen) and writes through the dataset's Edit, the
// fields' text and Post, as the platform's data grid does.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <memory>
#include <vector>

#include "kelvo/platform/Db.h"

class QLineEdit;
class QPainter;
class QPlainTextEdit;

namespace kelvo {

class TMemoEditor;
class TTextLengthValidator;

enum TDBGridOption : unsigned {
  dgEditing = 1u << 0,
  dgAlwaysShowEditor = 1u << 1,
  dgTitles = 1u << 2,
  dgIndicator = 1u << 3,
  dgColumnResize = 1u << 4,
  dgColLines = 1u << 5,
  dgRowLines = 1u << 6,
  dgTabs = 1u << 7,
  dgRowSelect = 1u << 8,
  dgAlwaysShowSelection = 1u << 9,
  dgConfirmDelete = 1u << 10,
  dgCancelOnExit = 1u << 11,
  dgMultiSelect = 1u << 12,
};
using TDBGridOptions = unsigned;

// What the indicator column shows for a row.
enum TGridIndicator { giNone, giCurrent, giEdit, giInsert };

class TDBGrid : public QAbstractScrollArea {
public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  TDataSource* DataSource() const noexcept;
  void SetDataSource(TDataSource* value);
  TDBGridOptions Options() const noexcept { return options_; }
  void SetOptions(TDBGridOptions value);

  // Layout, in viewport pixels.
  int RowHeight() const noexcept { return rowHeight_; }
  int TitleHeight() const noexcept;
  int IndicatorWidth() const noexcept;
  // Rows that fit wholly below the titles (at least 1): the records of the
  // link's window. A strip too low for a whole row stays empty.
  int VisibleRowCount() const noexcept;
  int ColumnCount() const noexcept { return static_cast<int>(columns_.size()); }
  QString ColumnTitle(int column) const;
  int ColumnWidth(int column) const;
  void SetColumnWidth(int column, int width);
  // The column with this title; -1 when none.
  int FindColumn(const QString& title) const;
  // The first column shown: the grid scrolls sideways by whole columns.
  int LeftColumn() const;
  // The rectangle of a cell of a row on screen (0 = the first row below the titles).
  QRect CellRect(int row, int column) const;
  // Room for the titles and 16 rows of a table of about 136 characters.
  QSize sizeHint() const override;

  // What is shown: the records on screen, each cell's text, the indicator.
  int RowCount() const;
  // The rows on screen whose whole rectangle is inside the viewport.
  int FullyVisibleRowCount() const;
  // The cell's value as text: NULL empty (drawn as a greyed "<null>"), the
  // lines of a text joined by a pilcrow (U+00B6).
  QString CellText(int row, int column) const;
  TGridIndicator Indicator(int row) const;
  // The titles and the rows on screen, tab separated, one line each; empty
  // while the grid has no columns.
  QString DisplayText() const;

  // The current cell: the dataset's active record and this column.
  int CurrentRow() const;
  int CurrentColumn() const noexcept { return column_; }
  void SetCurrentColumn(int column);
  // The screen row of the record with this number (1-based), after moving the
  // dataset as a scroll would when the record is not on screen; -1 when the
  // dataset has no such record.
  int ScrollToRecord(int recNo);

  // Scrolls sideways until the column is in view; the current cell stays.
  void ScrollToColumn(int column);

  // The editor of the current cell: a line edit, or for a text blob the
  // multi-line editor, closed (one line) until typing, F2, Enter or a click
  // opens it; in it Enter starts a new line, Ctrl+Enter writes and closes.
  QLineEdit* Editor() const noexcept { return editor_; }
  QPlainTextEdit* MemoEditor() const noexcept;
  bool MemoEditorOpen() const;
  // The editor is shown over the current cell.
  bool EditorMode() const;
  // The cell's text is being edited: changed, opened, or with a caret (F2, a click).
  bool EditingText() const;
  QString EditorText() const;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  class TGridLink;
  friend class TGridLink;

  struct TColumn {
    TField* Field;
    int Width;
  };
  // What a cell shows.
  struct TCellValue {
    QString Text;
    bool Null = false;
  };

  TDataSet* ActiveDataSet() const;
  void LinkActiveChanged();
  void LinkDataChanged();
  void LinkEditingChanged();
  void LinkRecordChanged(TField* field);
  void BuildColumns();
  void UpdateBufferCount();
  void UpdateScrollBars();
  void OnScrollAction(int action);

  TCellValue CellValue(int row, int column) const;
  void PaintCell(QPainter& painter, const QRect& cell, int column, const TCellValue& value,
                 bool current) const;

  // Handles a navigation or editing key; false when it is the editor's.
  bool HandleKey(QKeyEvent* event);
  // A key for the editor of a text blob; true when it was dealt with.
  bool MemoKey(QKeyEvent* event);
  void OpenMemo(bool caretAtEnd);
  bool MemoMode() const noexcept { return memoMode_; }
  void SwitchEditor(bool memo);
  void PlaceLineEditor();
  QRect CurrentCellRect() const;
  bool CaretInText() const;
  void FocusEditor();
  void ShowTextTooLong(qsizetype limit);
  void MoveRecord(int distance);
  void MoveDown();
  void MoveColumn(int distance, bool wrap);
  void DeleteRecord();
  void EscapeKey();
  // The editor over the current cell: where, what text, read-only or not.
  void UpdateEditor();
  void LoadEditor();
  // Before a key changes the editor's text: puts the dataset into dsEdit.
  bool CanEditModify();
  // Writes a changed editor text into the field (the cell is being left).
  void WriteEditor();
  TField* CurrentField() const;
  int ColumnLeft(int column) const;
  int ColumnAt(int x) const;
  int RowAt(int y) const;
  int ResizeEdgeAt(const QPoint& pos) const;

  int FullColumnsFrom(int leftColumn) const;
  int MaxLeftColumn() const;

  std::unique_ptr<TGridLink> link_;
  TDBGridOptions options_ = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                            dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit;
  std::vector<TColumn> columns_;
  int column_ = 0;
  int rowHeight_ = 0;
  QLineEdit* editor_ = nullptr;
  TTextLengthValidator* lengthValidator_ = nullptr;
  TMemoEditor* memo_ = nullptr;
  bool memoMode_ = false;       // the current cell is a text blob's: memo_ edits it
  bool memoCrLf_ = false;       // its text breaks lines with CR LF, which memo_ writes as LF
  bool editorModified_ = false; // the editor holds text not yet written to the field
  bool loadingEditor_ = false;
  bool updatingScrollBar_ = false;
  int resizing_ = -1; // the column whose right edge is being dragged
  int resizeStartX_ = 0;
  int resizeStartWidth_ = 0;
};

} // namespace kelvo
