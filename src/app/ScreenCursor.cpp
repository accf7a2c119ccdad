#include "kelvo/app/ScreenCursor.h"

#include <QApplication>
#include <QCursor>

namespace kelvo {

TQtDBScreen::~TQtDBScreen() {
  SetCursor(dcrDefault);
}

void TQtDBScreen::SetCursor(TDBScreenCursor value) {
  if (value == cursor_) return;
  cursor_ = value;
  if (overriding_) {
    QApplication::restoreOverrideCursor();
    overriding_ = false;
  }
  // Default and other leave the widgets' own cursors alone.
  if (value == dcrHourGlass || value == dcrSQLWait) {
    QApplication::setOverrideCursor(QCursor(value == dcrSQLWait ? Qt::BusyCursor : Qt::WaitCursor));
    overriding_ = true;
  }
}

} // namespace kelvo
