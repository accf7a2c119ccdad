#include "kelvo/app/DBGrid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPolygon>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QTextOption>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

#include "kelvo/app/AppServices.h"
#include "kelvo/app/GridEditors.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/platform/DbConsts.h"
#include "kelvo/platform/DbFieldTypes.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/ScopeExit.h"

namespace kelvo {

namespace {

constexpr int CellPadding = 2;
constexpr int MinColumnWidth = 8;
// Default widths: the field's display width in characters, at most this many
// (a text blob, whose display width says nothing, gets TextBlobChars).
constexpr int MaxDefaultColumnChars = 32;
constexpr int TextBlobChars = 24;
constexpr int ResizeGrip = 3;
// A text blob shows at most this much of its text.
constexpr int MaxCellChars = 1000;
// What sizeHint makes room for.
constexpr int HintRows = 16;
constexpr int HintChars = 136;

const QString NullText = QStringLiteral("<null>");
const QChar LineBreakMark(0x00B6);

bool IsTextBlob(const TField* field) {
  const TFieldType type = field->DataType();
  return type == ftMemo || type == ftFmtMemo || type == ftOraClob;
}

bool IsStringField(const TField* field) {
  return dynamic_cast<const TStringField*>(field) != nullptr ||
         dynamic_cast<const TWideStringField*>(field) != nullptr;
}

// The lines of a text joined by a pilcrow, so that a cell shows that more follow.
QString JoinLines(QString text) {
  return text.replace(QStringLiteral("\r\n"), LineBreakMark)
      .replace(QLatin1Char('\r'), LineBreakMark)
      .replace(QLatin1Char('\n'), LineBreakMark);
}

// The cell's text as the grid shows it: a text blob its text, a binary blob
// the field's "(BLOB)", every other field its display text.
QString CellDisplayText(const TField* field) {
  QString text =
      QString::fromStdString(IsTextBlob(field) ? field->AsString() : field->DisplayText());
  if (text.size() > MaxCellChars) text.truncate(MaxCellChars);
  return JoinLines(std::move(text));
}

bool IsRightAligned(const TField* field) {
  return dynamic_cast<const TNumericField*>(field) != nullptr;
}

// Tabs would break the one-line-per-row dump.
QString OneLine(QString text) {
  return JoinLines(text.replace(QLatin1Char('\t'), QLatin1Char(' ')));
}

} // namespace

// The grid's view of the dataset: every change of the dataset repaints the grid.
class TDBGrid::TGridLink : public TDataLink {
public:
  explicit TGridLink(TDBGrid& grid) : grid_(grid) {}

protected:
  // Active and layout changes share one path because both can replace the fields behind the
  // columns. The scroll distance is ignored, since the whole window is repainted anyway.
  void ActiveChanged() override { grid_.LinkActiveChanged(); }
  void DataSetChanged() override { grid_.LinkDataChanged(); }
  void DataSetScrolled(int) override { grid_.LinkDataChanged(); }
  void EditingChanged() override { grid_.LinkEditingChanged(); }
  void LayoutChanged() override { grid_.LinkActiveChanged(); }
  void RecordChanged(TField* field) override { grid_.LinkRecordChanged(field); }
  // Runs outside RunGuarded, unlike the refreshes: when the field refuses the text, the exception
  // has to reach the caller that asked for the data.
  void UpdateData() override { grid_.WriteEditor(); }

private:
  TDBGrid& grid_;
};

TDBGrid::TDBGrid(QWidget* parent)
    : QAbstractScrollArea(parent), link_(std::make_unique<TGridLink>(*this)) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The platform's grid: a row is the font's line height plus a margin and its line.
  rowHeight_ = QFontMetrics(font()).height() + 3 + 1;

  editor_ = new QLineEdit(viewport());
  editor_->setFrame(false);
  editor_->hide();
  editor_->installEventFilter(this);
  lengthValidator_ =
      new TTextLengthValidator(*editor_, [this](qsizetype limit) { ShowTextTooLong(limit); });
  editor_->setValidator(lengthValidator_);
  connect(editor_, &QLineEdit::textEdited, this, [this] { editorModified_ = true; });
  connect(editor_, &QLineEdit::textChanged, this, [this] {
    if (editor_->isVisible()) PlaceLineEditor();
  });

  memo_ = new TMemoEditor(viewport());
  memo_->hide();
  memo_->installEventFilter(this);
  memo_->viewport()->installEventFilter(this);
  connect(memo_, &QPlainTextEdit::textChanged, this, [this] {
    if (!loadingEditor_) editorModified_ = true;
  });

  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this](int action) { RunGuarded([&] { OnScrollAction(action); }); });
  UpdateScrollBars();
}

// link_ is declared before columns_ and would be destroyed after it, while its callbacks still use
// columns_. The explicit reset turns that order round.
TDBGrid::~TDBGrid() {
  // No more events from the dataset once the widgets start to go.
  link_.reset();
}

TDataSource* TDBGrid::DataSource() const noexcept {
  return link_->DataSource();
}

void TDBGrid::SetDataSource(TDataSource* value) {
  link_->SetDataSource(value);
  // Rebuilds the columns here, so the grid fits the new source whether or not the link reports a
  // change.
  LinkActiveChanged();
}

void TDBGrid::SetOptions(TDBGridOptions value) {
  options_ = value;
  // Switching the titles on or off changes how many rows fit, and with it the number of buffers
  // the link needs.
  UpdateBufferCount();
  UpdateEditor();
  viewport()->update();
}

// Null for a closed dataset too, so one null check in the callers covers every state without
// records to show.
TDataSet* TDBGrid::ActiveDataSet() const {
  return link_->Active() ? link_->DataSet() : nullptr;
}

// --- layout ---

int TDBGrid::TitleHeight() const noexcept {
  return options_ & dgTitles ? rowHeight_ : 0;
}

int TDBGrid::IndicatorWidth() const noexcept {
  return options_ & dgIndicator ? 12 : 0;
}

int TDBGrid::VisibleRowCount() const noexcept {
  return std::max(1, (viewport()->height() - TitleHeight()) / rowHeight_);
}

QString TDBGrid::ColumnTitle(int column) const {
  return QString::fromStdString(columns_.at(static_cast<size_t>(column)).Field->DisplayLabel());
}

int TDBGrid::ColumnWidth(int column) const {
  return columns_.at(static_cast<size_t>(column)).Width;
}

void TDBGrid::SetColumnWidth(int column, int width) {
  columns_.at(static_cast<size_t>(column)).Width = std::max(width, MinColumnWidth);
  UpdateScrollBars();
  UpdateEditor();
  viewport()->update();
}

// Compares titles exactly, including case; the leftmost column wins when two share a title.
int TDBGrid::FindColumn(const QString& title) const {
  for (int column = 0; column < ColumnCount(); ++column)
    if (ColumnTitle(column) == title) return column;
  return -1;
}

int TDBGrid::LeftColumn() const {
  return std::clamp(horizontalScrollBar()->value(), 0, std::max(0, ColumnCount() - 1));
}

// Columns left of LeftColumn lie left of the indicator, out of view.
int TDBGrid::ColumnLeft(int column) const {
  int x = IndicatorWidth();
  for (int i = LeftColumn(); i < column; ++i)
    x += columns_[static_cast<size_t>(i)].Width;
  for (int i = column; i < LeftColumn(); ++i)
    x -= columns_[static_cast<size_t>(i)].Width;
  return x;
}

// How many columns from leftColumn on fit wholly (at least 1).
int TDBGrid::FullColumnsFrom(int leftColumn) const {
  int right = IndicatorWidth();
  int count = 0;
  for (int column = leftColumn; column < ColumnCount(); ++column) {
    right += ColumnWidth(column);
    if (right > viewport()->width()) break;
    ++count;
  }
  return std::max(count, 1);
}

// The last LeftColumn that still fills the width: from it on every column fits.
int TDBGrid::MaxLeftColumn() const {
  int room = viewport()->width() - IndicatorWidth();
  int column = ColumnCount();
  while (column > 0 && ColumnWidth(column - 1) <= room)
    room -= ColumnWidth(--column);
  return std::min(column, std::max(0, ColumnCount() - 1));
}

QRect TDBGrid::CellRect(int row, int column) const {
  return QRect(ColumnLeft(column), TitleHeight() + row * rowHeight_,
               columns_.at(static_cast<size_t>(column)).Width, rowHeight_);
}

QSize TDBGrid::sizeHint() const {
  const int frame = 2 * frameWidth();
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  return QSize(IndicatorWidth() + HintChars * fontMetrics().averageCharWidth() + scrollBar + frame,
               TitleHeight() + HintRows * rowHeight_ + scrollBar + frame);
}

int TDBGrid::ColumnAt(int x) const {
  if (x < IndicatorWidth()) return -1;
  for (int column = LeftColumn(); column < ColumnCount(); ++column) {
    const int left = ColumnLeft(column);
    if (x >= left && x < left + ColumnWidth(column)) return column;
  }
  return -1;
}

// Has no upper limit: a point below the last record still gives a row number, which the caller
// checks against RowCount().
int TDBGrid::RowAt(int y) const {
  if (y < TitleHeight()) return -1;
  return (y - TitleHeight()) / rowHeight_;
}

// The column whose right edge is under pos in the title row; -1 when none.
int TDBGrid::ResizeEdgeAt(const QPoint& pos) const {
  if (!(options_ & dgColumnResize) || pos.y() >= std::max(TitleHeight(), 1)) return -1;
  for (int column = LeftColumn(); column < ColumnCount(); ++column) {
    const int right = ColumnLeft(column) + ColumnWidth(column);
    if (std::abs(pos.x() - right) <= ResizeGrip) return column;
  }
  return -1;
}

void TDBGrid::BuildColumns() {
  columns_.clear();
  if (TDataSet* dataSet = ActiveDataSet()) {
    const QFontMetrics metrics(font());
    // Numbers and dates are digits; other text is of average letters.
    const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
    const int letter = std::max(metrics.averageCharWidth(), digit);
    for (TField* field : dataSet->Fields()) {
      if (!field->Visible()) continue;
      const int title = metrics.horizontalAdvance(QString::fromStdString(field->DisplayLabel()));
      const int chars = IsTextBlob(field) ? TextBlobChars
                                          : std::min(field->DisplayWidth(), MaxDefaultColumnChars);
      const int width = chars * (IsStringField(field) || IsTextBlob(field) ? letter : digit);
      columns_.push_back({field, std::max(width, title) + 2 * CellPadding + 1});
    }
  }
  column_ = std::clamp(column_, 0, std::max(0, ColumnCount() - 1));
  horizontalScrollBar()->setValue(0);
}

void TDBGrid::UpdateBufferCount() {
  link_->SetBufferCount(VisibleRowCount());
}

void TDBGrid::UpdateScrollBars() {
  updatingScrollBar_ = true;
  TKScopeExit updated([&] { updatingScrollBar_ = false; });
  QScrollBar* vertical = verticalScrollBar();
  TDataSet* dataSet = ActiveDataSet();
  if (!dataSet) {
    vertical->setRange(0, 0);
  } else if (dataSet->IsSequenced()) {
    // The platform's grid: the thumb stands for the record number.
    const int count = dataSet->RecordCount();
    const int recNo = dataSet->State() == dsInsert ? -1 : dataSet->RecNo();
    vertical->setRange(0, std::max(0, count - 1));
    vertical->setPageStep(std::max(1, VisibleRowCount() - 1));
    if (recNo > 0) vertical->setValue(recNo - 1);
  } else {
    // Without record numbers: top, middle or bottom.
    vertical->setRange(0, 4);
    vertical->setPageStep(1);
    vertical->setValue(dataSet->Bof() ? 0 : dataSet->Eof() ? 4 : 2);
  }
  // Sideways by whole columns: the value is the first column shown.
  QScrollBar* horizontal = horizontalScrollBar();
  horizontal->setRange(0, MaxLeftColumn());
  horizontal->setSingleStep(1);
  horizontal->setPageStep(FullColumnsFrom(LeftColumn()));
}

// Turns the user's action on the vertical bar into a move of the dataset, which moves the current
// record and not just the view. Unsequenced datasets react to a drag only at the two ends;
// anywhere between, the thumb springs back.
void TDBGrid::OnScrollAction(int action) {
  TDataSet* dataSet = ActiveDataSet();
  if (!dataSet || updatingScrollBar_) return;
  QScrollBar* vertical = verticalScrollBar();
  switch (action) {
  case QAbstractSlider::SliderSingleStepAdd:
    MoveRecord(1);
    break;
  case QAbstractSlider::SliderSingleStepSub:
    MoveRecord(-1);
    break;
  case QAbstractSlider::SliderPageStepAdd:
    // One row less than is visible, a cut one included: 10 rows on screen move the record by 9.
    MoveRecord(std::max(1, VisibleRowCount() - 1));
    break;
  case QAbstractSlider::SliderPageStepSub:
    MoveRecord(-std::max(1, VisibleRowCount() - 1));
    break;
  case QAbstractSlider::SliderToMinimum:
    dataSet->First();
    break;
  case QAbstractSlider::SliderToMaximum:
    dataSet->Last();
    break;
  case QAbstractSlider::SliderMove:
    if (dataSet->IsSequenced()) {
      // The slider counts from 0 and RecNo from 1: position 9 with record 4 current gives 9 + 1 -
      // 4 = 6, which leads to record 10.
      MoveRecord(vertical->sliderPosition() + 1 - dataSet->RecNo());
    } else if (vertical->sliderPosition() == 0) {
      dataSet->First();
    } else if (vertical->sliderPosition() == vertical->maximum()) {
      dataSet->Last();
    }
    break;
  default:
    break;
  }
  // The dataset decides where the thumb stands, not the drag.
  UpdateScrollBars();
  // Qt raises the signal with the slider position already moved and copies it into the value
  // afterwards. Setting it back to the value keeps that copy from undoing UpdateScrollBars.
  vertical->setSliderPosition(vertical->value());
}

void TDBGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  RunGuarded([this] {
    // Goes first, because the scroll bars and the editor's place depend on the rows the link then
    // holds.
    UpdateBufferCount();
    UpdateScrollBars();
    UpdateEditor();
  });
}

void TDBGrid::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() != QEvent::FontChange) return;
  rowHeight_ = QFontMetrics(font()).height() + 3 + 1;
  RunGuarded([this] {
    BuildColumns();
    UpdateBufferCount();
    UpdateScrollBars();
    UpdateEditor();
  });
}

void TDBGrid::scrollContentsBy(int, int) {
  if (updatingScrollBar_) return;
  UpdateEditor();
  viewport()->update();
}

// --- what is shown ---

int TDBGrid::RowCount() const {
  return link_->Active() ? link_->RecordCount() : 0;
}

int TDBGrid::FullyVisibleRowCount() const {
  int rows = 0;
  while (rows < RowCount() && TitleHeight() + (rows + 1) * rowHeight_ <= viewport()->height())
    ++rows;
  return rows;
}

// -1 without records; code that needs a place on screen falls back to row 0 itself.
int TDBGrid::CurrentRow() const {
  return RowCount() > 0 ? link_->ActiveRecord() : -1;
}

TDBGrid::TCellValue TDBGrid::CellValue(int row, int column) const {
  TField* field = columns_.at(static_cast<size_t>(column)).Field;
  const int saved = link_->ActiveRecord();
  // Reading a row means making it the dataset's active record for a moment.
  link_->SetActiveRecord(row);
  TKScopeExit back([&] { link_->SetActiveRecord(saved); });
  TCellValue value;
  value.Null = field->IsNull();
  if (!value.Null) value.Text = CellDisplayText(field);
  back.Run();
  return value;
}

QString TDBGrid::CellText(int row, int column) const {
  return CellValue(row, column).Text;
}

TGridIndicator TDBGrid::Indicator(int row) const {
  TDataSet* dataSet = ActiveDataSet();
  // Only the current row can show a sign, because the dataset's state belongs to its active
  // record.
  if (!dataSet || row != CurrentRow()) return giNone;
  switch (dataSet->State()) {
  case dsEdit:
    return giEdit;
  case dsInsert:
    return giInsert;
  default:
    return giCurrent;
  }
}

// Reads the cells through CellText, which moves the active record and puts it back each time. Two
// columns and one record give "A\tB\n1\t2\n"; an empty dataset gives the title line alone.
QString TDBGrid::DisplayText() const {
  if (columns_.empty()) return {};
  QStringList titles;
  for (int column = 0; column < ColumnCount(); ++column)
    titles << OneLine(ColumnTitle(column));
  QString text = titles.join(QLatin1Char('\t')) + QLatin1Char('\n');
  for (int row = 0; row < RowCount(); ++row) {
    QStringList cells;
    for (int column = 0; column < ColumnCount(); ++column)
      cells << OneLine(CellText(row, column));
    text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
  }
  return text;
}

// A value that does not fit is cut with an ellipsis, never shown as another value.
void TDBGrid::PaintCell(QPainter& painter, const QRect& cell, int column, const TCellValue& value,
                        bool current) const {
  const QPalette& colours = palette();
  if (current) painter.fillRect(cell, colours.highlight());
  const QRect room = cell.adjusted(CellPadding, 0, -CellPadding - 1, -1);
  const bool right = IsRightAligned(columns_[static_cast<size_t>(column)].Field);
  painter.save();
  // NULL is no text: a greyed placeholder, never mistaken for a value.
  QFont font = painter.font();
  font.setItalic(value.Null);
  painter.setFont(font);
  painter.setPen(current      ? colours.color(QPalette::HighlightedText)
                 : value.Null ? colours.color(QPalette::PlaceholderText)
                              : colours.color(QPalette::Text));
  const QString text = value.Null ? NullText : value.Text;
  painter.drawText(QRectF(room), QFontMetrics(font).elidedText(text, Qt::ElideRight, room.width()),
                   QTextOption((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
  painter.restore();
}

void TDBGrid::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QPalette& colours = palette();
  painter.fillRect(viewport()->rect(), colours.base());
  const QColor lineColour = colours.color(QPalette::Mid);
  const int rows = RowCount();
  const int shownRows = std::max(rows, ActiveDataSet() ? 1 : 0);
  const int gridBottom = TitleHeight() + shownRows * rowHeight_;
  const int right = ColumnCount() > 0
                        ? ColumnLeft(ColumnCount() - 1) + ColumnWidth(ColumnCount() - 1)
                        : IndicatorWidth();

  // Cells, clipped right of the indicator.
  painter.save();
  painter.setClipRect(QRect(IndicatorWidth(), 0, viewport()->width(), viewport()->height()));
  for (int row = 0; row < rows; ++row) {
    for (int column = LeftColumn(); column < ColumnCount(); ++column) {
      const QRect cell = CellRect(row, column);
      if (cell.left() > viewport()->width()) break;
      TCellValue value;
      try {
        value = CellValue(row, column);
      } catch (...) {
        // A cell that cannot be read stays empty; painting reports nothing.
      }
      const bool current = row == CurrentRow() && column == column_ && !EditorMode();
      PaintCell(painter, cell, column, value, current);
    }
  }
  // Titles.
  if (options_ & dgTitles) {
    for (int column = LeftColumn(); column < ColumnCount(); ++column) {
      const QRect title(ColumnLeft(column), 0, ColumnWidth(column), TitleHeight());
      painter.fillRect(title, colours.button());
      painter.setPen(colours.color(QPalette::ButtonText));
      const QRect room = title.adjusted(CellPadding, 0, -CellPadding - 1, -1);
      painter.drawText(
          room, Qt::AlignLeft | Qt::AlignVCenter,
          painter.fontMetrics().elidedText(ColumnTitle(column), Qt::ElideRight, room.width()));
    }
  }
  painter.setPen(lineColour);
  if (options_ & dgColLines)
    for (int column = LeftColumn(); column < ColumnCount(); ++column) {
      const int x = ColumnLeft(column) + ColumnWidth(column) - 1;
      painter.drawLine(x, 0, x, gridBottom - 1);
    }
  if (options_ & dgRowLines)
    for (int row = 0; row <= shownRows; ++row) {
      const int y = TitleHeight() + row * rowHeight_ - 1;
      if (y >= 0) painter.drawLine(IndicatorWidth(), y, right - 1, y);
    }
  painter.restore();

  // The indicator column: fixed, the current row's state.
  if (options_ & dgIndicator) {
    const int width = IndicatorWidth();
    painter.fillRect(QRect(0, 0, width, std::max(gridBottom, TitleHeight())), colours.button());
    painter.setPen(lineColour);
    painter.drawLine(width - 1, 0, width - 1, gridBottom - 1);
    const int row = CurrentRow() >= 0 ? CurrentRow() : (ActiveDataSet() ? 0 : -1);
    const TGridIndicator indicator = rows > 0 ? Indicator(row) : giNone;
    if (indicator != giNone) {
      const QRect cell(0, TitleHeight() + row * rowHeight_, width, rowHeight_);
      painter.setPen(colours.color(QPalette::ButtonText));
      painter.setBrush(colours.color(QPalette::ButtonText));
      const QPoint centre = cell.center();
      if (indicator == giCurrent) {
        painter.drawPolygon(
            QPolygon({centre + QPoint(-2, -4), centre + QPoint(2, 0), centre + QPoint(-2, 4)}));
      } else {
        painter.drawText(cell, Qt::AlignCenter,
                         indicator == giEdit ? QStringLiteral("I") : QStringLiteral("*"));
      }
    }
  }
}

// --- the data link's news ---

void TDBGrid::LinkActiveChanged() {
  RunGuarded([this] {
    // The columns come first: the scroll range, the editor's text and its place are all taken from
    // them.
    BuildColumns();
    // Text typed for the old layout is dropped, since its field may no longer be there.
    editorModified_ = false;
    UpdateBufferCount();
    UpdateScrollBars();
    LoadEditor();
    UpdateEditor();
    viewport()->update();
  });
}

void TDBGrid::LinkDataChanged() {
  RunGuarded([this] {
    UpdateScrollBars();
    // Text still being typed survives news from the dataset; only an untouched editor is loaded
    // again.
    if (!editorModified_) LoadEditor();
    UpdateEditor();
    viewport()->update();
  });
}

void TDBGrid::LinkEditingChanged() {
  // Back to browsing: what the editor held was posted or cancelled.
  if (!link_->Editing()) editorModified_ = false;
  // Runs after the flag is cleared, so that a post or cancel makes the editor show the field's
  // text again.
  LinkDataChanged();
}

void TDBGrid::LinkRecordChanged(TField* field) {
  // A null field means that any of them may have changed. A change in another column cannot touch
  // the editor, so a repaint is enough.
  if (!field || field == CurrentField())
    LinkDataChanged();
  else
    viewport()->update();
}

// --- the editor ---

TField* TDBGrid::CurrentField() const {
  if (!ActiveDataSet() || columns_.empty()) return nullptr;
  return columns_[static_cast<size_t>(column_)].Field;
}

QPlainTextEdit* TDBGrid::MemoEditor() const noexcept {
  return memo_;
}

bool TDBGrid::MemoEditorOpen() const {
  return memoMode_ && memo_->IsOpen();
}

bool TDBGrid::EditorMode() const {
  return memoMode_ ? memo_->isVisible() : editor_->isVisible();
}

bool TDBGrid::EditingText() const {
  if (!EditorMode()) return false;
  if (memoMode_) return memo_->IsOpen();
  return editorModified_ || CaretInText();
}

// The line editor's text is edited with a caret (F2 or a click): Left, Right,
// Home and End are the editor's.
bool TDBGrid::CaretInText() const {
  return !memoMode_ && editor_->isVisible() && editor_->hasFocus() && !editor_->hasSelectedText() &&
         !editor_->text().isEmpty();
}

QString TDBGrid::EditorText() const {
  if (!EditorMode()) return {};
  return memoMode_ ? memo_->toPlainText() : editor_->text();
}

void TDBGrid::FocusEditor() {
  if (memoMode_)
    memo_->setFocus();
  else
    editor_->setFocus();
}

// The editor starts from the field's exact text: what reads back as the same value.
void TDBGrid::LoadEditor() {
  TField* field = CurrentField();
  const QString text = field && RowCount() > 0 ? QString::fromStdString(field->Text()) : QString();
  SwitchEditor(field && IsTextBlob(field));
  loadingEditor_ = true;
  if (memoMode_) {
    memoCrLf_ = text.contains(QStringLiteral("\r\n"));
    memo_->setPlainText(text);
    memo_->Close(CurrentCellRect());
    // Typing replaces the whole text; the view stays on its first line.
    QTextCursor cursor = memo_->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::Start, QTextCursor::KeepAnchor);
    memo_->setTextCursor(cursor);
  } else {
    // The column's length in characters; the field's rule refuses more.
    lengthValidator_->SetLimit(field && IsStringField(field) ? field->DisplayWidth() : 0);
    editor_->setText(text);
    // Typing replaces the cell's text, as in a spreadsheet.
    editor_->selectAll();
  }
  loadingEditor_ = false;
  editorModified_ = false;
}

// The other editor takes the cell's place, and the keyboard with it.
void TDBGrid::SwitchEditor(bool memo) {
  if (memo == memoMode_) return;
  QWidget* from = memoMode_ ? static_cast<QWidget*>(memo_) : editor_;
  QWidget* to = memo ? static_cast<QWidget*>(memo_) : editor_;
  const bool focused = from->hasFocus();
  const bool shown = from->isVisible();
  memoMode_ = memo;
  if (shown) {
    UpdateEditor();
    if (focused) to->setFocus();
  }
  from->hide();
}

QRect TDBGrid::CurrentCellRect() const {
  return columns_.empty() ? QRect() : CellRect(std::max(CurrentRow(), 0), column_);
}

void TDBGrid::UpdateEditor() {
  TField* field = CurrentField();
  const bool show = field && (options_ & dgEditing) && (options_ & dgAlwaysShowEditor);
  QWidget* editor = memoMode_ ? static_cast<QWidget*>(memo_) : editor_;
  if (!show) {
    const bool hadFocus = editor->hasFocus();
    editor->hide();
    if (hadFocus) setFocus();
    return;
  }
  const QRect cell = CurrentCellRect();
  const bool readOnly = !field->CanModify() || link_->ReadOnly();
  if (memoMode_) {
    if (memo_->IsOpen())
      memo_->Open(cell, viewport()->rect(), rowHeight_);
    else
      memo_->Place(cell);
    memo_->setReadOnly(readOnly);
  } else {
    editor_->setAlignment(IsRightAligned(field) ? Qt::AlignRight : Qt::AlignLeft);
    editor_->setReadOnly(readOnly);
    PlaceLineEditor();
  }
  if (!editor->isVisible()) {
    editor->show();
    if (hasFocus()) editor->setFocus();
  }
}

// Over the cell, and over whole neighbouring cells while its text needs more
// room: a value scrolled in a narrow editor, or a neighbour half covered,
// would read as another value.
void TDBGrid::PlaceLineEditor() {
  QRect rect = CurrentCellRect();
  const int needed = editor_->fontMetrics().horizontalAdvance(editor_->text()) + 4 * CellPadding;
  // Numbers grow to the left, text to the right, then the other way.
  const bool leftwards = (editor_->alignment() & Qt::AlignRight) != 0;
  int first = column_, last = column_;
  for (const bool left : {leftwards, !leftwards}) {
    while (rect.width() < needed) {
      if (left && first > LeftColumn()) {
        rect.setLeft(rect.left() - ColumnWidth(--first));
      } else if (!left && last + 1 < ColumnCount() && rect.right() < viewport()->width()) {
        rect.setRight(rect.right() + ColumnWidth(++last));
      } else {
        break;
      }
    }
  }
  rect.setLeft(std::max(rect.left(), IndicatorWidth()));
  rect.setRight(std::min(rect.right(), viewport()->width() - 1));
  editor_->setGeometry(rect.adjusted(0, 0, -1, -1));
  editor_->raise();
}

void TDBGrid::OpenMemo(bool caretAtEnd) {
  if (!memoMode_ || memo_->IsOpen()) return;
  if (caretAtEnd) memo_->moveCursor(QTextCursor::End);
  memo_->Open(CurrentCellRect(), viewport()->rect(), rowHeight_);
  memo_->setFocus();
}

bool TDBGrid::CanEditModify() {
  TField* field = CurrentField();
  if (!field || !(options_ & dgEditing) || link_->ReadOnly() || !field->CanModify()) return false;
  // Edit reads the record again; what the editor shows stays.
  const bool wasModified = editorModified_;
  editorModified_ = true;
  TKScopeExit restore([&] { editorModified_ = wasModified; });
  return link_->Edit();
}

void TDBGrid::WriteEditor() {
  if (!editorModified_) return;
  TField* field = CurrentField();
  if (!field) return;
  QString text = memoMode_ ? memo_->toPlainText() : editor_->text();
  // The editor breaks lines with LF; a text that had CR LF keeps them.
  if (memoMode_ && memoCrLf_) text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  // An emptied cell is NULL, not an empty text.
  if (text.isEmpty())
    field->Clear();
  else
    field->SetText(text.toStdString());
  editorModified_ = false;
}

void TDBGrid::ShowTextTooLong(qsizetype limit) {
  TField* field = CurrentField();
  if (!field) return;
  const std::string message =
      Format(MsgTextLongerThanColumn, field->DisplayName(), static_cast<int>(limit));
  // Shown once the editor has refused the text, outside its own handling.
  QTimer::singleShot(0, this, [message] { RunGuarded([&] { throw Exception(message); }); });
}

namespace {

bool ChangesText(const QKeyEvent* key) {
  return (!key->text().isEmpty() && key->text().at(0).isPrint()) ||
         key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
         key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut);
}

} // namespace

bool TDBGrid::eventFilter(QObject* watched, QEvent* event) {
  const bool memo = memo_ && (watched == memo_ || watched == memo_->viewport());
  if (watched != editor_ && !memo) return QAbstractScrollArea::eventFilter(watched, event);
  bool consumed = false;
  if (event->type() == QEvent::KeyPress && !(memo && watched == memo_->viewport())) {
    auto* key = static_cast<QKeyEvent*>(event);
    RunGuarded([&] {
      consumed = true;
      if (memo) {
        consumed = MemoKey(key);
        return;
      }
      if (HandleKey(key)) return;
      // A key the dataset refuses does not reach the editor.
      consumed = ChangesText(key) && !CanEditModify();
    });
  } else if (event->type() == QEvent::MouseButtonPress) {
    // A click in the editor edits the existing text: the click places the caret.
    if (memo)
      RunGuarded([this] { OpenMemo(false); });
    else
      editor_->deselect();
  }
  return consumed;
}

bool TDBGrid::MemoKey(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers =
      event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (!memo_->IsOpen()) {
    // Closed, it is a cell: keys move through the grid, typing opens it.
    if ((enter && modifiers == Qt::NoModifier) || event->key() == Qt::Key_F2) {
      OpenMemo(true);
      return true;
    }
    if (ChangesText(event)) {
      if (!CanEditModify()) return true;
      OpenMemo(false);
      return false;
    }
    return HandleKey(event);
  }
  // Open, it edits lines; these keys leave it.
  switch (event->key()) {
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
    return HandleKey(event);
  case Qt::Key_Escape:
    if (editorModified_) {
      LoadEditor(); // takes back the edit and closes
    } else {
      memo_->Close(CurrentCellRect());
      LoadEditor();
    }
    return true;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    if (!(modifiers & Qt::ControlModifier)) break;
    WriteEditor();
    LoadEditor();
    return true;
  default:
    break;
  }
  return ChangesText(event) && !CanEditModify();
}

// --- keys and mouse ---

void TDBGrid::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  if (EditorMode()) FocusEditor();
}

bool TDBGrid::event(QEvent* event) {
  // With dgTabs, Tab moves between the cells rather than to the next control.
  if (event->type() == QEvent::KeyPress && (options_ & dgTabs) && ActiveDataSet()) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      keyPressEvent(key);
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  bool handled = false;
  RunGuarded([&] { handled = HandleKey(event); });
  if (!handled) QAbstractScrollArea::keyPressEvent(event);
}

bool TDBGrid::HandleKey(QKeyEvent* event) {
  TDataSet* dataSet = ActiveDataSet();
  if (!dataSet) return false;
  const Qt::KeyboardModifiers modifiers =
      event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  const bool ctrl = modifiers == Qt::ControlModifier;
  const bool editingText = CaretInText();
  switch (event->key()) {
  case Qt::Key_Up:
    MoveRecord(-1);
    return true;
  case Qt::Key_Down:
    MoveDown();
    return true;
  case Qt::Key_PageUp:
    MoveRecord(-std::max(1, VisibleRowCount() - 1));
    return true;
  case Qt::Key_PageDown:
    MoveRecord(std::max(1, VisibleRowCount() - 1));
    return true;
  case Qt::Key_Home:
    if (ctrl) {
      dataSet->First();
    } else {
      if (editingText) return false;
      WriteEditor();
      SetCurrentColumn(0);
    }
    return true;
  case Qt::Key_End:
    if (ctrl) {
      dataSet->Last();
    } else {
      if (editingText) return false;
      WriteEditor();
      SetCurrentColumn(ColumnCount() - 1);
    }
    return true;
  case Qt::Key_Left:
  case Qt::Key_Right: {
    const bool left = event->key() == Qt::Key_Left;
    const int caret = editor_->cursorPosition();
    if (editingText && (left ? caret > 0 : caret < editor_->text().size())) return false;
    MoveColumn(left ? -1 : 1, false);
    return true;
  }
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
    if (!(options_ & dgTabs)) return false;
    MoveColumn(event->key() == Qt::Key_Backtab || modifiers == Qt::ShiftModifier ? -1 : 1, true);
    return true;
  case Qt::Key_Escape:
    EscapeKey();
    return true;
  case Qt::Key_Insert:
    if (modifiers != Qt::NoModifier) return false;
    if ((options_ & dgEditing) && !link_->ReadOnly() && dataSet->CanModify()) dataSet->Insert();
    return true;
  case Qt::Key_Delete:
    if (!ctrl) return false;
    DeleteRecord();
    return true;
  case Qt::Key_F2:
    if (memoMode_) {
      OpenMemo(true);
    } else {
      editor_->deselect();
      editor_->end(false);
    }
    return true;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    WriteEditor();
    LoadEditor();
    return true;
  default:
    return false;
  }
}

void TDBGrid::SetCurrentColumn(int column) {
  column = std::clamp(column, 0, std::max(0, ColumnCount() - 1));
  if (column != column_) {
    // Leaving the cell writes it; a value the field refuses keeps the cell.
    WriteEditor();
    column_ = column;
    LoadEditor();
  }
  // Scrolls before UpdateEditor, which places the editor by the scroll position, and does so for
  // an unchanged column too, as it may be out of view.
  ScrollToColumn(column_);
  UpdateEditor();
  viewport()->update();
}

void TDBGrid::ScrollToColumn(int column) {
  if (column < 0 || column >= ColumnCount()) return;
  int left = std::min(LeftColumn(), column);
  // Whole columns go out on the left until this one fits.
  while (left < column && left < MaxLeftColumn() && left + FullColumnsFrom(left) <= column)
    ++left;
  horizontalScrollBar()->setValue(left);
}

// Without wrap, a step past either end does nothing. With it, Tab in the last of 5 columns has
// target 5 and goes to column 0 one row down, where MoveDown may append a new row.
void TDBGrid::MoveColumn(int distance, bool wrap) {
  TDataSet* dataSet = ActiveDataSet();
  if (!dataSet || columns_.empty()) return;
  const int target = column_ + distance;
  if (target >= 0 && target < ColumnCount()) {
    SetCurrentColumn(target);
  } else if (wrap) {
    // Tab past the last cell goes on in the next row, as Down does.
    WriteEditor();
    if (target >= ColumnCount()) {
      MoveDown();
      SetCurrentColumn(0);
    } else {
      MoveRecord(-1);
      SetCurrentColumn(ColumnCount() - 1);
    }
  }
}

// The common way for keys, wheel, clicks and scroll bar to change the record; negative distances
// go up.
void TDBGrid::MoveRecord(int distance) {
  TDataSet* dataSet = ActiveDataSet();
  if (!dataSet || distance == 0) return;
  // Leaving an appended row nobody touched drops it (dgCancelOnExit).
  if ((options_ & dgCancelOnExit) && distance < 0 && dataSet->State() == dsInsert &&
      !dataSet->Modified() && !editorModified_ && dataSet->Eof()) {
    dataSet->Cancel();
    return;
  }
  dataSet->MoveBy(distance);
}

void TDBGrid::MoveDown() {
  TDataSet* dataSet = ActiveDataSet();
  if (!dataSet) return;
  // An appended row nobody touched stays as it is.
  if (dataSet->State() == dsInsert && !dataSet->Modified() && !editorModified_ && dataSet->Eof())
    return;
  dataSet->MoveBy(1);
  // Asked after the move: a step that ran into the end means there was no record below, so a new
  // row is started if the grid may edit.
  if (dataSet->Eof() && (options_ & dgEditing) && !link_->ReadOnly() && dataSet->CanModify())
    dataSet->Append();
}

void TDBGrid::EscapeKey() {
  TDataSet* dataSet = ActiveDataSet();
  if (!dataSet) return;
  // Reloading also clears editorModified_, which is how the next Escape gets to the record.
  if (editorModified_) {
    // The first Escape takes back the cell's edit...
    LoadEditor();
    return;
  }
  // ...the second the record's.
  dataSet->Cancel();
}

void TDBGrid::DeleteRecord() {
  TDataSet* dataSet = ActiveDataSet();
  // Checked before the question, so the user is not asked about a delete that would not be carried
  // out.
  if (!dataSet || !(options_ & dgEditing) || link_->ReadOnly() || dataSet->IsEmpty()) return;
  if ((options_ & dgConfirmDelete) && !AskQuestion(DbConsts::DeleteRecordQuestion)) return;
  dataSet->Delete();
}

int TDBGrid::ScrollToRecord(int recNo) {
  TDataSet* dataSet = ActiveDataSet();
  if (!dataSet || !dataSet->IsSequenced() || recNo < 1 || recNo > dataSet->RecordCount()) return -1;
  const int current = dataSet->RecNo();
  const int top = current - CurrentRow();
  // A record off screen is scrolled to, which makes it the current one.
  if (recNo < top || recNo >= top + RowCount()) MoveRecord(recNo - current);
  const int row = recNo - (dataSet->RecNo() - CurrentRow());
  return row >= 0 && row < RowCount() ? row : -1;
}

void TDBGrid::mousePressEvent(QMouseEvent* event) {
  RunGuarded([&] {
    const QPoint pos = event->position().toPoint();
    if (event->button() != Qt::LeftButton) return;
    // Tested before the row, because the grips lie in the title row, where RowAt gives -1 and the
    // press would be dropped.
    if (const int edge = ResizeEdgeAt(pos); edge >= 0) {
      resizing_ = edge;
      resizeStartX_ = pos.x();
      resizeStartWidth_ = ColumnWidth(edge);
      return;
    }
    TDataSet* dataSet = ActiveDataSet();
    const int row = RowAt(pos.y());
    if (!dataSet || row < 0 || row >= RowCount()) return;
    setFocus();
    // The click moves the record first (posting the row it leaves), then the column.
    const int column = ColumnAt(pos.x());
    if (row != CurrentRow()) MoveRecord(row - CurrentRow());
    // A click right of the last column, or on the indicator, changes the row and keeps the column.
    if (column >= 0) SetCurrentColumn(column);
  });
}

void TDBGrid::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (resizing_ >= 0) {
    // Counts from where the drag began, not from the last step, so the minimum width adds no
    // drift. Width 50 pressed at x = 100 becomes 80 at 130 and 8 at 40, and is 50 again back at
    // 100.
    SetColumnWidth(resizing_, resizeStartWidth_ + pos.x() - resizeStartX_);
    return;
  }
  viewport()->setCursor(ResizeEdgeAt(pos) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TDBGrid::mouseReleaseEvent(QMouseEvent*) {
  resizing_ = -1;
}

void TDBGrid::wheelEvent(QWheelEvent* event) {
  // Qt gives 120 for one notch of an ordinary wheel, positive when turned away from the user: 240
  // gives 2, and the record moves up by two.
  const int notches = event->angleDelta().y() / 120;
  if (notches != 0) RunGuarded([&] { MoveRecord(-notches); });
  // Accepted even when nothing moved, so the wheel does not scroll a parent widget instead.
  event->accept();
}

} // namespace kelvo
