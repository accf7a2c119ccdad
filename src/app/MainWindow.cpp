#include "kelvo/app/MainWindow.h"

#include <QFont>
#include <QPushButton>

#include "kelvo/app/AppServices.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcIntfs.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

namespace {

QFont FormFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  return font;
}

// The stored form's query when the settings name none.
const char* const DefaultQuerySql = "select * from mytest";

QPushButton* MakeButton(QWidget* parent, const char* caption, const QRect& geometry) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setGeometry(geometry);
  return button;
}

} // namespace

TForm1::TForm1(const TKConnectionSettings& settings, QWidget* parent)
    : QWidget(parent), components_(std::make_unique<TComponent>()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Form1"));
  move(201, 205);
  resize(517, 415);
  setFont(FormFont());

  Button1 = MakeButton(this, "connect", QRect(192, 16, 75, 25));
  Button2 = MakeButton(this, "Quary", QRect(192, 48, 75, 25));
  DBGrid1 = new TDBGrid(this);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  DBGrid1->setGeometry(48, 184, 320, 120);
  DBGrid1->SetOptions(dgEditing | dgAlwaysShowEditor | dgTitles | dgIndicator | dgColumnResize |
                      dgColLines | dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit);
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, DBGrid1);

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
  if (NeedsStartOver()) StartOver();
  KConnection->SetConnected(true);
}

void TForm1::Button2Click() {
  if (NeedsStartOver()) {
    StartOver();
  } else if (KQuery1->Active()) {
    // The rows are shown already; the click asks whether they still can be written.
    try {
      CheckConnection();
    } catch (...) {
      connectionLost_ = true;
      throw;
    }
  }
  KQuery1->SetActive(true);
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

// The SQLSTATE of a database error, empty for other errors.
const std::string* SqlStateOf(const std::exception& error) {
  if (const auto* sql = dynamic_cast<const EKSQLThrowable*>(&error)) return &sql->StatusCode;
  if (const auto* database = dynamic_cast<const EKDatabaseError*>(&error))
    return &database->StatusCode;
  return nullptr;
}

} // namespace

std::string TForm1::ReviewError(const std::exception& error) {
  std::string text = error.what();
  // Only a database error can mean that the attachment is gone.
  const std::string* sqlState = SqlStateOf(error);
  // Class 08 is a connection exception: the server is not asked again, as a
  // call on an attachment it has ended may never be answered.
  if (sqlState != nullptr && sqlState->starts_with("08")) connectionLost_ = true;
  if (!connectionLost_ && sqlState != nullptr) {
    try {
      CheckConnection();
    } catch (...) {
      connectionLost_ = true;
    }
  }
  if (!connectionLost_) return text;
  const TDataSetState state = KQuery1->State();
  if ((state == dsEdit || state == dsInsert) &&
      text.find(MsgEditedRowNotSaved) == std::string::npos)
    text += Format(" %s", MsgEditedRowNotSaved);
  if (text.find(MsgConnectionLost) == std::string::npos) text += Format(" %s", MsgConnectionLost);
  return text;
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
