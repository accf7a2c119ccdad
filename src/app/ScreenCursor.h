// The platform's database screen cursor on Qt: the SQL-wait cursor becomes the
// application's override cursor.
#pragma once

#include "kelvo/platform/Components.h"

namespace kelvo {

class TQtDBScreen final : public TDBScreen {
public:
  TQtDBScreen() = default;
  TQtDBScreen(const TQtDBScreen&) = delete;
  TQtDBScreen& operator=(const TQtDBScreen&) = delete;
  ~TQtDBScreen();

  TDBScreenCursor Cursor() const override { return cursor_; }
  void SetCursor(TDBScreenCursor value) override;

private:
  TDBScreenCursor cursor_ = dcrDefault;
  bool overriding_ = false;
};

} // namespace kelvo
