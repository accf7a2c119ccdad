#include "app/MainWindow.h"

#include <QFont>
#include <QPushButton>

#include "app/AppServices.h"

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
}

// The components go before the widgets, so the query and a connection still
// open are closed (committed and detached) while the window and the client
// library exist.
TForm1::~TForm1() {
  components_.reset();
}

void TForm1::Button1Click() {
  KConnection->SetConnected(true);
}

void TForm1::Button2Click() {
  KQuery1->SetActive(true);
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
