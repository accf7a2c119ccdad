// The grid's in-place editors beyond a plain line edit: a limit on the
// characters a line edit takes, and the editor of a text with several lines.
#pragma once

#include <QPlainTextEdit>
#include <QValidator>
#include <functional>

class QLineEdit;

namespace kelvo {

// Characters as the server counts them: code points, not UTF-16 units.
qsizetype CharacterCount(const QString& text);

// Lets a line edit hold at most Limit characters (0: no limit). A key typed
// at the limit does nothing; an insertion of several characters beyond it
// (a paste, a drop) is refused and reported through OnRefused. Text set by
// the program is never cut, and a text already too long may still shrink.
class TTextLengthValidator : public QValidator {
public:
  TTextLengthValidator(QLineEdit& editor, std::function<void(qsizetype limit)> onRefused);

  qsizetype Limit() const noexcept { return limit_; }
  void SetLimit(qsizetype value) noexcept { limit_ = value; }
  State validate(QString& input, int& pos) const override;

private:
  std::function<void(qsizetype limit)> onRefused_;
  qsizetype limit_ = 0;
  qsizetype count_ = 0; // characters of the editor's text before the change
};

// A text editor over a cell: one line high and closed while the cell is only
// current (it then marks that more lines follow), opened larger over the
// grid to edit every line.
class TMemoEditor : public QPlainTextEdit {
public:
  explicit TMemoEditor(QWidget* parent);

  bool IsOpen() const noexcept { return open_; }
  // Opens over cell, as large as room allows within area.
  void Open(const QRect& cell, const QRect& area, int lineHeight);
  void Close(const QRect& cell);
  // Places the closed editor over cell.
  void Place(const QRect& cell);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  bool open_ = false;
};

} // namespace kelvo
