#include "kelvo/app/MainWindow.h"

#include <QBoxLayout>
#include <QFont>
#include <QPushButton>

#include "kelvo/app/AppServices.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcIntfs.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/ScopeExit.h"

namespace kelvo {

namespace {

QFont FormFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  return font;
}

// The stored form's query when the settings name none.
const char* const DefaultQuerySql = "select * from mytest";

// The stored form's buttons are 75 x 25.
QPushButton* MakeButton(QWidget* parent, const char* caption) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setFixedSize(75, 25);
  return button;
}

} // namespace

TForm1::TForm1(const TKConnectionSettings& settings, QWidget* parent)
    : QWidget(parent), components_(std::make_unique<TComponent>()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Form1"));
  move(201, 205);
  setFont(FormFont());

  // The buttons in a row above the grid, which takes the rest of the window
  // and grows and shrinks with it.
  Button1 = MakeButton(this, "connect");
  Button2 = MakeButton(this, "Quary");
  DBGrid1 = new TDBGrid(this);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  DBGrid1->SetOptions(dgEditing | dgAlwaysShowEditor | dgTitles | dgIndicator | dgColumnResize |
                      dgColLines | dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  // The window may be made smaller than its contents: the grid scrolls.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  layout->addLayout(buttons);
  layout->addWidget(DBGrid1, 1);
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, DBGrid1);
  // Opens as large as the grid asks: the titles, 16 rows and the sample table's columns.
  resize(sizeHint());

  connect(Button1, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button2Click(); }); });

  // Read like a stored form: properties first, then "loaded".
  components_->SetName("Form1");
  components_->BeginLoading();
  KConnection = TComponent::Create<TKConnection>(components_.get());
  KConnection->SetName("KConnection");
  settings.ApplyTo(*KConnection);
  KQuery1 = TComponent::Create<TKQuery>(components_.get());
  KQuery1->SetName("KQuery1");
  KQuery1->SetConnection(KConnection);
  KQuery1->SetSQLText(settings.Sql.value_or(DefaultQuerySql));
  DataSource1 = TComponent::Create<TDataSource>(components_.get());
  DataSource1->SetName("DataSource1");
  DataSource1->SetDataSet(KQuery1);
  components_->EndLoading();
  // What the grid was writing when an error comes.
  KQuery1->BeforePost = [this](TDataSet* dataSet) {
    action_ = dataSet->State() == dsInsert ? MsgInsertRowFailed : MsgUpdateRowFailed;
  };
  KQuery1->BeforeDelete = [this](TDataSet*) { action_ = MsgDeleteRowFailed; };
  KQuery1->AfterPost = KQuery1->AfterDelete =
      KQuery1->AfterCancel = [this](TDataSet*) { action_ = nullptr; };
  DBGrid1->SetDataSource(DataSource1);
  SetErrorReviewProc([this](const std::exception& error) { return ReviewError(error); });
}

// The components go before the widgets, so the query and a connection still
// open are closed (committed and detached) while the window and the client
// library exist.
TForm1::~TForm1() {
  SetErrorReviewProc(nullptr);
  components_.reset();
}

// Both commands first notice a connection that is gone (the driver found it
// closed, or the window did): they start over instead of doing nothing.
bool TForm1::NeedsStartOver() const {
  return connectionLost_ || (KConnection->DbcConnection() && !KConnection->Connected());
}

void TForm1::Button1Click() {
  action_ = nullptr;
  if (NeedsStartOver()) StartOver();
  KConnection->SetConnected(true);
}

void TForm1::Button2Click() {
  action_ = MsgQuaryFailed;
  if (NeedsStartOver()) {
    StartOver();
  } else if (KQuery1->Active()) {
    // The rows are shown already; the click asks whether they still can be written.
    TKScopeFailure lost([&] { connectionLost_ = true; });
    CheckConnection();
  }
  KQuery1->SetActive(true);
  action_ = nullptr;
  // The rows are there to be worked on: the keyboard goes to the current cell.
  if (KQuery1->Active()) DBGrid1->setFocus();
}

void TForm1::CheckConnection() {
  const KPtr<IKConnection> connection = KConnection->DbcConnection();
  if (!connection) return;
  if (connection->IsClosed()) throw EKDatabaseError(MsgConnectionLost);
  try {
    if (connection->Ping() != 0) throw EKDatabaseError(MsgConnectionLost);
    return;
  } catch (const EKSQLException& error) {
    if (error.Message != MsgUnsupportedOperation) throw;
  }
  // A driver without Ping: in auto-commit mode every write is committed as it
  // is made, so committing asks the server and changes nothing. Otherwise the
  // connection cannot be asked and is taken at its word.
  if (KConnection->AutoCommit() && connection->GetAutoCommit()) connection->Commit();
}

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

// The server's texts are joined by the driver as they come: a blank before
// each line, a period after texts that end with one.
std::string TidyMessage(std::string_view text) {
  std::string tidy;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsBlank(c)) {
      // One blank between words, none at either end.
      if (!tidy.empty() && tidy.back() != ' ') tidy += ' ';
      continue;
    }
    // A sentence's period once; an ellipsis and a path's ".." stay.
    if (c == '.' && !tidy.empty() && tidy.back() == '.' &&
        (i + 1 == text.size() || IsBlank(text[i + 1])) &&
        (tidy.size() < 2 || tidy[tidy.size() - 2] != '.'))
      continue;
    tidy += c;
  }
  while (!tidy.empty() && tidy.back() == ' ')
    tidy.pop_back();
  return tidy;
}

namespace {

// The SQLSTATE of a database error, empty for other errors.
const std::string* SqlStateOf(const std::exception& error) {
  if (const auto* sql = dynamic_cast<const EKSQLThrowable*>(&error)) return &sql->StatusCode;
  if (const auto* database = dynamic_cast<const EKDatabaseError*>(&error))
    return &database->StatusCode;
  return nullptr;
}

} // namespace

std::string TForm1::ReviewError(const std::exception& error) {
  // What the user was doing, for the first words of a message about a loss.
  const char* const action = action_;
  action_ = nullptr;
  std::string text = TidyMessage(error.what());
  // Only a database error can mean that the attachment is gone, and only an
  // attachment that was made can be lost: a failed "connect" holds none.
  const std::string* sqlState = SqlStateOf(error);
  if (!connectionLost_ && (sqlState == nullptr || !KConnection->DbcConnection())) return text;
  // Class 08 is a connection exception: the server is not asked again, as a
  // call on an attachment it has ended may never be answered.
  if (sqlState != nullptr && sqlState->starts_with("08")) connectionLost_ = true;
  if (!connectionLost_) {
    try {
      CheckConnection();
    } catch (...) {
      connectionLost_ = true;
    }
  }
  if (!connectionLost_ || text.find(MsgConnectionLost) != std::string::npos) return text;
  // The user's action first, what to do next, and the server's words as detail.
  std::string message = action ? Format("%s %s", action, MsgConnectionLost) : MsgConnectionLost;
  const TDataSetState state = KQuery1->State();
  if (IsEditState(state)) message += Format(" %s", MsgEditedRowNotSaved);
  return message + "\n" + Format(MsgErrorDetail, text);
}

void TForm1::StartOver() noexcept {
  connectionLost_ = false;
  try {
    KQuery1->Close();
  } catch (...) {
  }
  try {
    KConnection->Disconnect();
  } catch (...) {
  }
}

bool TForm1::Press(const QString& caption) {
  for (QPushButton* button : {Button1, Button2}) {
    if (button->text() == caption) {
      button->click();
      return true;
    }
  }
  return false;
}

} // namespace kelvo
