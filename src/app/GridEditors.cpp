#include "kelvo/app/GridEditors.h"

#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>

namespace kelvo {

namespace {

// How large an opened text editor is at least, in average characters and lines.
constexpr int OpenColumns = 48;
constexpr int OpenLines = 8;

} // namespace

qsizetype CharacterCount(const QString& text) {
  qsizetype count = 0;
  for (qsizetype i = 0; i < text.size(); ++i, ++count)
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
  return count;
}

TTextLengthValidator::TTextLengthValidator(QLineEdit& editor,
                                           std::function<void(qsizetype limit)> onRefused)
    : QValidator(&editor), onRefused_(std::move(onRefused)) {
  // While validate runs the editor holds the new text already; the old one is remembered.
  connect(&editor, &QLineEdit::textChanged, this,
          [this](const QString& text) { count_ = CharacterCount(text); });
}

QValidator::State TTextLengthValidator::validate(QString& input, int&) const {
  const qsizetype count = CharacterCount(input);
  if (limit_ <= 0 || count <= limit_) return Acceptable;
  const qsizetype before = count_;
  if (count <= before) return Acceptable;
  // One key at the limit just does nothing, as in any line edit; more at
  // once would be cut without a word, so they are refused aloud.
  if (count - before > 1 && onRefused_) onRefused_(limit_);
  return Invalid;
}

TMemoEditor::TMemoEditor(QWidget* parent) : QPlainTextEdit(parent) {
  setFrameShape(QFrame::NoFrame);
  setTabChangesFocus(true);
  document()->setDocumentMargin(1);
  Close(QRect());
}

void TMemoEditor::Open(const QRect& cell, const QRect& area, int lineHeight) {
  const int width = std::max(cell.width(), OpenColumns * fontMetrics().averageCharWidth());
  const int height = std::max(cell.height(), OpenLines * lineHeight);
  QRect rect(cell.topLeft(), QSize(std::min(width, area.width()), std::min(height, area.height())));
  // Kept inside the grid: moved left or up where the cell is near an edge.
  if (rect.right() > area.right()) rect.moveRight(area.right());
  if (rect.bottom() > area.bottom()) rect.moveBottom(area.bottom());
  rect.moveLeft(std::max(rect.left(), area.left()));
  rect.moveTop(std::max(rect.top(), area.top()));
  open_ = true;
  setFrameShape(QFrame::Box);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setGeometry(rect);
  raise();
  ensureCursorVisible();
}

void TMemoEditor::Close(const QRect& cell) {
  open_ = false;
  setFrameShape(QFrame::NoFrame);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Place(cell);
}

void TMemoEditor::Place(const QRect& cell) {
  if (open_ || cell.isEmpty()) return;
  setGeometry(cell.adjusted(0, 0, -1, -1));
  // The first line is what a closed editor shows.
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
}

void TMemoEditor::paintEvent(QPaintEvent* event) {
  QPlainTextEdit::paintEvent(event);
  if (open_ || document()->blockCount() < 2) return;
  // More lines follow: a pilcrow at the right end, over what it covers.
  QPainter painter(viewport());
  const QString marker = QStringLiteral(" \u00B6");
  const int width = fontMetrics().horizontalAdvance(marker) + 2;
  const QRect box(viewport()->width() - width, 0, width, viewport()->height());
  painter.fillRect(box, palette().base());
  painter.setPen(palette().color(QPalette::PlaceholderText));
  painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, marker);
}

} // namespace kelvo
