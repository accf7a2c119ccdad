// The demo's one window: the "connect" and "Quary" buttons, the grid, and the
// non-visual components it owns (the connection component, the query and the
// data source between the query and the grid).
#pragma once

#include <QString>
#include <QWidget>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "kelvo/app/DBGrid.h"
#include "kelvo/component/KConnection.h"
#include "kelvo/component/KConnectionSettings.h"
#include "kelvo/component/KDataset.h"
#include "kelvo/platform/Components.h"

class QPushButton;

namespace kelvo {

// A message as the window shows it: one blank between words, a sentence's
// period once.
std::string TidyMessage(std::string_view text);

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
  // Raises when the held driver connection no longer answers: the server's
  // error, or "connection lost" when the driver gives no text.
  void CheckConnection();
  // A connection was lost and what is left of it must go first.
  bool NeedsStartOver() const;
  // What the application shows for an error of a handler; notes a lost
  // connection and says that the row being edited was not saved.
  std::string ReviewError(const std::exception& error);
  // After a lost connection: closes the query and what is left of the
  // connection; the server can no longer be asked, so their errors tell nothing.
  void StartOver() noexcept;
  // The attachment was found gone: "connect" and "Quary" start over.
  bool connectionLost_ = false;
  // The message of what the user is doing failing (a row's update, "Quary"), if known.
  const char* action_ = nullptr;
  // The form as owner of the non-visual components; destroying it destroys them.
  std::unique_ptr<TComponent> components_;
  TKConnection* KConnection = nullptr;
  TKQuery* KQuery1 = nullptr;
};

} // namespace kelvo
