#include "kelvo/app/ScriptRunner.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <QWheelEvent>
#include <cstdio>

#include "kelvo/app/AppServices.h"
#include "kelvo/app/MainWindow.h"
#include "kelvo/platform/Components.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

namespace {

constexpr qint64 WaitLimitMSecs = 60'000;

// The key code Qt gives a character typed on its own.
int KeyOfCharacter(QChar c) {
  // Qt's codes for letter keys are those of the capitals, so "a" and "A" both give 0x41,
  // Qt::Key_A. The character itself travels separately as the event's text.
  const char16_t upper = c.toUpper().unicode();
  return upper < 0x7f ? static_cast<int>(upper) : static_cast<int>(Qt::Key_unknown);
}

// The text a key press carries: a printable key without Ctrl or Alt types itself.
QString TextOfKey(int key, Qt::KeyboardModifiers modifiers) {
  if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return {};
  // Keys such as Down or Tab have codes far above this range and carry no text.
  if (key < 0x20 || key >= 0x7f) return {};
  const QChar c(key);
  // The key code does not tell the case: A alone types "a", Shift+A types "A".
  return QString(modifiers & Qt::ShiftModifier ? c : c.toLower());
}

} // namespace

TScriptRunner::TScriptRunner(TForm1& window, std::function<void(const std::string&)> showMessage)
    : window_(window), showMessage_(std::move(showMessage)) {
  // Nobody can answer a box in a scripted run: the script's answers do, in order.
  SetQuestionProc([this](const std::string& text) {
    // With no answer queued the question is printed and counts as no, so a script never hangs on a
    // box.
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
  // The registered function holds this runner, so it must be withdrawn before the runner is gone.
  SetQuestionProc(nullptr);
}

void TScriptRunner::Run(const std::vector<TDemoStep>& steps) {
  window_.activateWindow();
  QApplication::processEvents();
  for (const TDemoStep& step : steps) {
    if (stopped_) break;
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
    // Qt spells the page keys PgUp and PgDown; their full names work too.
    QString name = QString::fromStdString(step.Value);
    name.replace(QStringLiteral("PageDown"), QStringLiteral("PgDown"), Qt::CaseInsensitive)
        .replace(QStringLiteral("PageUp"), QStringLiteral("PgUp"), Qt::CaseInsensitive);
    const QKeySequence sequence = QKeySequence::fromString(name);
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
      throw EScriptStep(Format("--key %s: there is no such key", step.Value));
    int key = sequence[0].key();
    const Qt::KeyboardModifiers modifiers = sequence[0].keyboardModifiers();
    // Qt reports Shift+Tab as Backtab.
    if (key == Qt::Key_Tab && (modifiers & Qt::ShiftModifier)) key = Qt::Key_Backtab;
    SendKey(key, modifiers, TextOfKey(key, modifiers));
    break;
  }
  case skWheel:
    Wheel(step.Row);
    break;
  case skAnswer:
    answers_.push_back(step.Value == "yes");
    break;
  case skResize:
    window_.resize(step.Width, step.Height);
    break;
  case skWait:
    Wait(step.Value);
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
  case skDumpState:
    Write(step.Value, StateJson(window_), "state dump");
    break;
  }
}

void TScriptRunner::Wheel(int notches) {
  QWidget* viewport = window_.DBGrid1->viewport();
  const QPointF centre = QRectF(viewport->rect()).center();
  // A notch is 120 eighths of a degree; turning towards the user scrolls down.
  QWheelEvent wheel(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, -120 * notches),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &wheel);
}

void TScriptRunner::Wait(const std::string& file) {
  const QString path = QString::fromStdString(file);
  QElapsedTimer waited;
  waited.start();
  // The window keeps working while it waits.
  while (!stopped_ && !QFileInfo::exists(path)) {
    if (waited.elapsed() >= WaitLimitMSecs)
      throw EScriptStep(Format("--wait %s: the file did not appear within 60 seconds", file));
    QEventLoop pause;
    QTimer::singleShot(20, &pause, &QEventLoop::quit);
    pause.exec();
  }
}

namespace {

// The JSON string of text: quotes, backslashes and control characters escaped.
QByteArray JsonString(const QString& text) {
  QByteArray out = "\"";
  for (const char c : text.toUtf8()) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20) {
      out += QByteArray("\\u00") + QByteArray::number(byte, 16).rightJustified(2, '0');
    } else {
      out += c;
    }
  }
  return out + "\"";
}

const char* StateName(TDataSetState state) {
  switch (state) {
  case dsInactive:
    return "inactive";
  case dsEdit:
    return "edit";
  case dsInsert:
    return "insert";
  default:
    return "browse";
  }
}

} // namespace

QByteArray TScriptRunner::StateJson(const TForm1& window) {
  const TDBGrid& grid = *window.DBGrid1;
  TKQuery& query = window.Query();
  const bool active = query.Active();
  const int record = active ? query.RecNo() : 0;
  // The rows on screen are consecutive records, the current one among them.
  const int first = grid.CurrentRow() >= 0 ? record - grid.CurrentRow() : 0;
  const int fullRows = grid.FullyVisibleRowCount();
  const QString column =
      grid.ColumnCount() > 0 ? grid.ColumnTitle(grid.CurrentColumn()) : QString();
  QByteArray json = "{";
  auto number = [&](const char* name, int value) {
    json += QByteArray("\"") + name + "\": " + QByteArray::number(value) + ", ";
  };
  number("record", record);
  json += "\"column\": " + JsonString(column) + ", ";
  json += QByteArray("\"state\": \"") + StateName(query.State()) + "\", ";
  json += QByteArray("\"editing\": ") + (grid.EditingText() ? "true" : "false") + ", ";
  json += "\"editorText\": " + JsonString(grid.EditorText()) + ", ";
  number("firstRecord", first);
  number("lastFullRecord", fullRows > 0 ? first + fullRows - 1 : 0);
  number("rowsFullyVisible", fullRows);
  number("windowWidth", window.width());
  number("windowHeight", window.height());
  number("gridWidth", grid.width());
  json += "\"gridHeight\": " + QByteArray::number(grid.height()) + "}\n";
  return json;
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
  // The cell's place is asked for only now, since both scrolls can move it.
  const QPoint centre = grid.CellRect(row, column).center();
  const QPoint global = grid.viewport()->mapToGlobal(centre);
  QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(grid.viewport(), &press);
  // The buttons still held are none at a release, whereas the press above counts its own button as
  // down.
  QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(grid.viewport(), &release);
}

void TScriptRunner::SendKey(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  // The target is looked up again for each key, so after a Tab the next key goes to the newly
  // focused widget. Without an active window the application has no focus widget; the window's own
  // focus child is used then, or else the window.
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
  // A short write counts as a failure too. It is only shown, so the later steps still run.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
    showMessage_(Format("Can not write the %s %s", what, file));
}

} // namespace kelvo
