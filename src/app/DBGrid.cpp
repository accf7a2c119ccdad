#include "kelvo/app/DBGrid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStringList>
#include <QWheelEvent>
#include <algorithm>

#include "kelvo/app/AppServices.h"
#include "kelvo/platform/DbConsts.h"

namespace kelvo {

namespace {

constexpr int CellPadding = 2;
constexpr int MinColumnWidth = 8;
constexpr int MaxDefaultColumnWidth = 200;
constexpr int ResizeGrip = 3;
// A text blob shows at most this much of its first line.
constexpr int MaxCellChars = 1000;

bool IsTextBlob(const TField* field) {
  const TFieldType type = field->DataType();
  return type == ftMemo || type == ftFmtMemo || type == ftOraClob;
}

// The cell's text as the grid shows it: NULL is empty, a text blob its first
// line, a binary blob the field's "(BLOB)".
QString CellDisplayText(const TField* field) {
  if (field->IsNull()) return {};
  if (!IsTextBlob(field)) return QString::fromStdString(field->DisplayText());
  QString text = QString::fromStdString(field->AsString());
  const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
  if (end >= 0) text.truncate(end);
  if (text.size() > MaxCellChars) text.truncate(MaxCellChars);
  return text;
}

bool IsRightAligned(const TField* field) {
  return dynamic_cast<const TNumericField*>(field) != nullptr;
}

// Tabs and line breaks would break the one-line-per-row dump.
QString OneLine(QString text) {
  return text.replace(QLatin1Char('\t'), QLatin1Char(' '))
      .replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace

// The grid's view of the dataset: every change of the dataset repaints the grid.
class TDBGrid::TGridLink : public TDataLink {
public:
  explicit TGridLink(TDBGrid& grid) : grid_(grid) {}

protected:
  void ActiveChanged() override { grid_.LinkActiveChanged(); }
  void DataSetChanged() override { grid_.LinkDataChanged(); }
  void DataSetScrolled(int) override { grid_.LinkDataChanged(); }
  void EditingChanged() override { grid_.LinkEditingChanged(); }
  void LayoutChanged() override { grid_.LinkActiveChanged(); }
  void RecordChanged(TField* field) override { grid_.LinkRecordChanged(field); }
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
  connect(editor_, &QLineEdit::textEdited, this, [this] { editorModified_ = true; });
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this](int action) { RunGuarded([&] { OnScrollAction(action); }); });
  UpdateScrollBars();
}

TDBGrid::~TDBGrid() {
  // No more events from the dataset once the widgets start to go.
  link_.reset();
}

TDataSource* TDBGrid::DataSource() const noexcept {
  return link_->DataSource();
}

void TDBGrid::SetDataSource(TDataSource* value) {
  link_->SetDataSource(value);
  LinkActiveChanged();
}

void TDBGrid::SetOptions(TDBGridOptions value) {
  options_ = value;
  UpdateBufferCount();
  UpdateEditor();
  viewport()->update();
}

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
  const int space = viewport()->height() - TitleHeight();
  return std::max(1, (space + rowHeight_ - 1) / rowHeight_);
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

int TDBGrid::FindColumn(const QString& title) const {
  for (int column = 0; column < ColumnCount(); ++column)
    if (ColumnTitle(column) == title) return column;
  return -1;
}

int TDBGrid::ColumnLeft(int column) const {
  int x = IndicatorWidth() - horizontalScrollBar()->value();
  for (int i = 0; i < column; ++i)
    x += columns_[static_cast<size_t>(i)].Width;
  return x;
}

QRect TDBGrid::CellRect(int row, int column) const {
  return QRect(ColumnLeft(column), TitleHeight() + row * rowHeight_,
               columns_.at(static_cast<size_t>(column)).Width, rowHeight_);
}

int TDBGrid::ColumnAt(int x) const {
  if (x < IndicatorWidth()) return -1;
  for (int column = 0; column < ColumnCount(); ++column) {
    const int left = ColumnLeft(column);
    if (x >= left && x < left + ColumnWidth(column)) return column;
  }
  return -1;
}

int TDBGrid::RowAt(int y) const {
  if (y < TitleHeight()) return -1;
  return (y - TitleHeight()) / rowHeight_;
}

// The column whose right edge is under pos in the title row; -1 when none.
int TDBGrid::ResizeEdgeAt(const QPoint& pos) const {
  if (!(options_ & dgColumnResize) || pos.y() >= std::max(TitleHeight(), 1)) return -1;
  for (int column = 0; column < ColumnCount(); ++column) {
    const int right = ColumnLeft(column) + ColumnWidth(column);
    if (std::abs(pos.x() - right) <= ResizeGrip) return column;
  }
  return -1;
}

void TDBGrid::BuildColumns() {
  columns_.clear();
  if (TDataSet* dataSet = ActiveDataSet()) {
    const QFontMetrics metrics(font());
    const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
    for (TField* field : dataSet->Fields()) {
      if (!field->Visible()) continue;
      const int title = metrics.horizontalAdvance(QString::fromStdString(field->DisplayLabel()));
      const int width = std::min(field->DisplayWidth() * digit, MaxDefaultColumnWidth);
      columns_.push_back({field, std::max(width, title) + 2 * CellPadding});
    }
  }
  column_ = std::clamp(column_, 0, std::max(0, ColumnCount() - 1));
}

void TDBGrid::UpdateBufferCount() {
  link_->SetBufferCount(VisibleRowCount());
}

void TDBGrid::UpdateScrollBars() {
  updatingScrollBar_ = true;
  QScrollBar* vertical = verticalScrollBar();
  TDataSet* dataSet = ActiveDataSet();
  try {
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
  } catch (...) {
    updatingScrollBar_ = false;
    throw;
  }
  int total = IndicatorWidth();
  for (const TColumn& column : columns_)
    total += column.Width;
  QScrollBar* horizontal = horizontalScrollBar();
  horizontal->setRange(0, std::max(0, total - viewport()->width()));
  horizontal->setPageStep(viewport()->width());
  horizontal->setSingleStep(16);
  updatingScrollBar_ = false;
}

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
  vertical->setSliderPosition(vertical->value());
}

void TDBGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  RunGuarded([this] {
    UpdateBufferCount();
    UpdateScrollBars();
    UpdateEditor();
  });
}

void TDBGrid::scrollContentsBy(int, int) {
  UpdateEditor();
  viewport()->update();
}

// --- what is shown ---

int TDBGrid::RowCount() const {
  return link_->Active() ? link_->RecordCount() : 0;
}

int TDBGrid::CurrentRow() const {
  return RowCount() > 0 ? link_->ActiveRecord() : -1;
}

QString TDBGrid::CellText(int row, int column) const {
  TField* field = columns_.at(static_cast<size_t>(column)).Field;
  const int saved = link_->ActiveRecord();
  // Reading a row means making it the dataset's active record for a moment.
  link_->SetActiveRecord(row);
  QString text;
  try {
    text = CellDisplayText(field);
  } catch (...) {
    link_->SetActiveRecord(saved);
    throw;
  }
  link_->SetActiveRecord(saved);
  return text;
}

TGridIndicator TDBGrid::Indicator(int row) const {
  TDataSet* dataSet = ActiveDataSet();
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
    for (int column = 0; column < ColumnCount(); ++column) {
      const QRect cell = CellRect(row, column);
      if (cell.right() < IndicatorWidth() || cell.left() > viewport()->width()) continue;
      QString text;
      try {
        text = CellText(row, column);
      } catch (...) {
        // A cell that cannot be read stays empty; painting reports nothing.
      }
      const bool current = row == CurrentRow() && column == column_ && !editor_->isVisible();
      if (current) painter.fillRect(cell, colours.highlight());
      painter.setPen(current ? colours.color(QPalette::HighlightedText)
                             : colours.color(QPalette::Text));
      const Qt::Alignment alignment =
          (IsRightAligned(columns_[static_cast<size_t>(column)].Field) ? Qt::AlignRight
                                                                       : Qt::AlignLeft) |
          Qt::AlignVCenter;
      painter.drawText(cell.adjusted(CellPadding, 0, -CellPadding - 1, -1), alignment, text);
    }
  }
  // Titles.
  if (options_ & dgTitles) {
    for (int column = 0; column < ColumnCount(); ++column) {
      const QRect title(ColumnLeft(column), 0, ColumnWidth(column), TitleHeight());
      painter.fillRect(title, colours.button());
      painter.setPen(colours.color(QPalette::ButtonText));
      painter.drawText(title.adjusted(CellPadding, 0, -CellPadding - 1, -1),
                       Qt::AlignLeft | Qt::AlignVCenter, ColumnTitle(column));
    }
  }
  painter.setPen(lineColour);
  if (options_ & dgColLines)
    for (int column = 0; column < ColumnCount(); ++column) {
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
    BuildColumns();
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
    if (!editorModified_) LoadEditor();
    UpdateEditor();
    viewport()->update();
  });
}

void TDBGrid::LinkEditingChanged() {
  // Back to browsing: what the editor held was posted or cancelled.
  if (!link_->Editing()) editorModified_ = false;
  LinkDataChanged();
}

void TDBGrid::LinkRecordChanged(TField* field) {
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

void TDBGrid::LoadEditor() {
  TField* field = CurrentField();
  const QString text = field && RowCount() > 0 ? QString::fromStdString(field->Text()) : QString();
  loadingEditor_ = true;
  editor_->setText(text);
  // Typing replaces the cell's text, as in a spreadsheet.
  editor_->selectAll();
  loadingEditor_ = false;
  editorModified_ = false;
}

void TDBGrid::UpdateEditor() {
  TField* field = CurrentField();
  const bool show = field && (options_ & dgEditing) && (options_ & dgAlwaysShowEditor);
  if (!show) {
    const bool hadFocus = editor_->hasFocus();
    editor_->hide();
    if (hadFocus) setFocus();
    return;
  }
  const int row = std::max(CurrentRow(), 0);
  const QRect cell = CellRect(row, column_);
  editor_->setGeometry(cell.adjusted(0, 0, -1, -1));
  editor_->setAlignment(IsRightAligned(field) ? Qt::AlignRight : Qt::AlignLeft);
  editor_->setReadOnly(!field->CanModify() || link_->ReadOnly());
  if (!editor_->isVisible()) {
    editor_->show();
    if (hasFocus()) editor_->setFocus();
  }
}

bool TDBGrid::CanEditModify() {
  TField* field = CurrentField();
  if (!field || !(options_ & dgEditing) || link_->ReadOnly() || !field->CanModify()) return false;
  // Edit reads the record again; what the editor shows stays.
  const bool wasModified = editorModified_;
  editorModified_ = true;
  bool editing = false;
  try {
    editing = link_->Edit();
  } catch (...) {
    editorModified_ = wasModified;
    throw;
  }
  editorModified_ = wasModified;
  return editing;
}

void TDBGrid::WriteEditor() {
  if (!editorModified_) return;
  TField* field = CurrentField();
  if (!field) return;
  const std::string text = editor_->text().toStdString();
  // An emptied cell is NULL, not an empty text.
  if (text.empty())
    field->Clear();
  else
    field->SetText(text);
  editorModified_ = false;
}

bool TDBGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched != editor_) return QAbstractScrollArea::eventFilter(watched, event);
  bool consumed = false;
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    RunGuarded([&] {
      consumed = true;
      if (HandleKey(key)) return;
      const bool changesText = (!key->text().isEmpty() && key->text().at(0).isPrint()) ||
                               key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                               key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut);
      // A key the dataset refuses does not reach the editor.
      consumed = changesText && !CanEditModify();
    });
  } else if (event->type() == QEvent::MouseButtonPress) {
    // A click in the editor edits the existing text: the click places the caret.
    editor_->deselect();
  }
  return consumed;
}

// --- keys and mouse ---

void TDBGrid::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  if (editor_->isVisible()) editor_->setFocus();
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
  // The editor keeps Left/Right/Home/End while its text is being edited (F2 or a click).
  const bool editingText = editor_->isVisible() && editor_->hasFocus() &&
                           !editor_->hasSelectedText() && !editor_->text().isEmpty();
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
    editor_->deselect();
    editor_->end(false);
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
  ScrollToColumn(column_);
  UpdateEditor();
  viewport()->update();
}

void TDBGrid::ScrollToColumn(int column) {
  if (column < 0 || column >= ColumnCount()) return;
  QScrollBar* horizontal = horizontalScrollBar();
  const int left = ColumnLeft(column) + horizontal->value() - IndicatorWidth();
  const int width = viewport()->width() - IndicatorWidth();
  if (left < horizontal->value())
    horizontal->setValue(left);
  else if (left + ColumnWidth(column) > horizontal->value() + width)
    horizontal->setValue(std::min(left, left + ColumnWidth(column) - width));
}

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
  if (dataSet->Eof() && (options_ & dgEditing) && !link_->ReadOnly() && dataSet->CanModify())
    dataSet->Append();
}

void TDBGrid::EscapeKey() {
  TDataSet* dataSet = ActiveDataSet();
  if (!dataSet) return;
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
  if (!dataSet || !(options_ & dgEditing) || link_->ReadOnly() || dataSet->IsEmpty()) return;
  if ((options_ & dgConfirmDelete) && !AskQuestion(DbConsts::DeleteRecordQuestion)) return;
  dataSet->Delete();
}

int TDBGrid::ScrollToRecord(int recNo) {
  TDataSet* dataSet = ActiveDataSet();
  if (!dataSet || !dataSet->IsSequenced() || recNo < 1 || recNo > dataSet->RecordCount()) return -1;
  const int current = dataSet->RecNo();
  const int top = current - CurrentRow();
  const int fullRows = std::max(1, (viewport()->height() - TitleHeight()) / rowHeight_);
  // A record off screen is scrolled to, which makes it the current one.
  if (recNo < top || recNo >= top + fullRows) MoveRecord(recNo - current);
  const int row = recNo - (dataSet->RecNo() - CurrentRow());
  return row >= 0 && row < RowCount() ? row : -1;
}

void TDBGrid::mousePressEvent(QMouseEvent* event) {
  RunGuarded([&] {
    const QPoint pos = event->position().toPoint();
    if (event->button() != Qt::LeftButton) return;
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
    if (column >= 0) SetCurrentColumn(column);
  });
}

void TDBGrid::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (resizing_ >= 0) {
    SetColumnWidth(resizing_, resizeStartWidth_ + pos.x() - resizeStartX_);
    return;
  }
  viewport()->setCursor(ResizeEdgeAt(pos) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TDBGrid::mouseReleaseEvent(QMouseEvent*) {
  resizing_ = -1;
}

void TDBGrid::wheelEvent(QWheelEvent* event) {
  const int notches = event->angleDelta().y() / 120;
  if (notches != 0) RunGuarded([&] { MoveRecord(-notches); });
  event->accept();
}

} // namespace kelvo
