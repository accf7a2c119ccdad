// The demo's one window: the "connect" and "Quary" buttons, the grid, and the
// non-visual components it owns (the connection component, the query and the
// data source between the query and the grid).
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "app/DBGrid.h"
#include "component/KConnection.h"
#include "component/KConnectionSettings.h"
#include "component/KDataset.h"
#include "platform/Components.h"

class QPushButton;

namespace kelvo {

class TForm1 : public QWidget {
public:
  // Builds the window from its stored layout and the settings, then runs the
  // components' "loaded" notifications.
  explicit TForm1(const TKConnectionSettings& settings, QWidget* parent = nullptr);
  ~TForm1() override;

  TKConnection& Connection() const noexcept { return *KConnection; }
  TKQuery& Query() const noexcept { return *KQuery1; }
  QPushButton* Button1 = nullptr; // "connect"
  QPushButton* Button2 = nullptr; // "Quary"
  TDBGrid* DBGrid1 = nullptr;
  TDataSource* DataSource1 = nullptr;

  // Clicks the button with this caption as the user would; false when none has it.
  bool Press(const QString& caption);
  // The grid's titles and the rows on screen as shown: tab separated, one
  // line per row, the titles first; empty while the grid has no columns.
  QString GridText() const { return DBGrid1->DisplayText(); }

private:
  void Button1Click();
  void Button2Click();
  // The form as owner of the non-visual components; destroying it destroys them.
  std::unique_ptr<TComponent> components_;
  TKConnection* KConnection = nullptr;
  TKQuery* KQuery1 = nullptr;
};

} // namespace kelvo
