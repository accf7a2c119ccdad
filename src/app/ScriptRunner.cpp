#include "kelvo/app/ScriptRunner.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPixmap>
#include <cstdio>

#include "kelvo/app/AppServices.h"
#include "kelvo/app/MainWindow.h"
#include "kelvo/platform/Components.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

namespace {

// The key code Qt gives a character typed on its own.
int KeyOfCharacter(QChar c) {
  const char16_t upper = c.toUpper().unicode();
  return upper < 0x7f ? static_cast<int>(upper) : static_cast<int>(Qt::Key_unknown);
}

// The text a key press carries: a printable key without Ctrl or Alt types itself.
QString TextOfKey(int key, Qt::KeyboardModifiers modifiers) {
  if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return {};
  if (key < 0x20 || key >= 0x7f) return {};
  const QChar c(key);
  return QString(modifiers & Qt::ShiftModifier ? c : c.toLower());
}

} // namespace

TScriptRunner::TScriptRunner(TForm1& window, std::function<void(const std::string&)> showMessage)
    : window_(window), showMessage_(std::move(showMessage)) {
  // Nobody can answer a box in a scripted run: the script's answers do, in order.
  SetQuestionProc([this](const std::string& text) {
    if (answers_.empty()) {
      std::fprintf(stderr, "question: %s\n", text.c_str());
      return false;
    }
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
  });
}

TScriptRunner::~TScriptRunner() {
  SetQuestionProc(nullptr);
}

void TScriptRunner::Run(const std::vector<TDemoStep>& steps) {
  window_.activateWindow();
  QApplication::processEvents();
  for (const TDemoStep& step : steps) {
    try {
      RunStep(step);
    } catch (const EScriptStep&) {
      throw;
    } catch (const std::exception& error) {
      ShowError(error);
    }
    QApplication::processEvents();
  }
}

void TScriptRunner::RunStep(const TDemoStep& step) {
  switch (step.Kind) {
  case skPress:
    if (!window_.Press(QString::fromStdString(step.Value)))
      throw EScriptStep(Format("--press %s: there is no such button", step.Value));
    break;
  case skClick:
    Click(step.Row, step.Value);
    break;
  case skType:
    for (QChar c : QString::fromStdString(step.Value))
      SendKey(KeyOfCharacter(c), Qt::NoModifier, QString(c));
    break;
  case skKey: {
    const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(step.Value));
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
      throw EScriptStep(Format("--key %s: there is no such key", step.Value));
    int key = sequence[0].key();
    const Qt::KeyboardModifiers modifiers = sequence[0].keyboardModifiers();
    // Qt reports Shift+Tab as Backtab.
    if (key == Qt::Key_Tab && (modifiers & Qt::ShiftModifier)) key = Qt::Key_Backtab;
    SendKey(key, modifiers, TextOfKey(key, modifiers));
    break;
  }
  case skAnswer:
    answers_.push_back(step.Value == "yes");
    break;
  case skScreenshot: {
    QByteArray png;
    QBuffer buffer(&png);
    if (window_.grab().save(&buffer, "PNG"))
      Write(step.Value, png, "screenshot");
    else
      showMessage_(Format("Can not write the screenshot %s", step.Value));
    break;
  }
  case skDumpGrid:
    Write(step.Value, window_.GridText().toUtf8(), "grid dump");
    break;
  }
}

void TScriptRunner::Click(int recNo, const std::string& title) {
  TDBGrid& grid = *window_.DBGrid1;
  const int column = grid.FindColumn(QString::fromStdString(title));
  if (column < 0)
    throw EScriptStep(
        Format("--click %d %s: the grid has no column titled \"%s\"", recNo, title, title));
  // Scrolled into view first, as a user would.
  const int row = grid.ScrollToRecord(recNo);
  if (row < 0)
    throw EScriptStep(Format("--click %d %s: the grid has no row %d", recNo, title, recNo));
  grid.ScrollToColumn(column);
  QApplication::processEvents();
  const QPoint centre = grid.CellRect(row, column).center();
  const QPoint global = grid.viewport()->mapToGlobal(centre);
  QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(grid.viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(grid.viewport(), &release);
}

void TScriptRunner::SendKey(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QWidget* target = QApplication::focusWidget();
  if (!target) target = window_.focusWidget();
  if (!target) target = &window_;
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &release);
  QApplication::processEvents();
}

void TScriptRunner::Write(const std::string& file, const QByteArray& bytes, const char* what) {
  QFile out(QString::fromStdString(file));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
    showMessage_(Format("Can not write the %s %s", what, file));
}

} // namespace kelvo
