#include "app/MainWindow.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QHeaderView>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <exception>

#include "core/KMessages.h"
#include "platform/Exceptions.h"

namespace kelvo {

namespace {

QFont FormFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  return font;
}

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
  DBGrid1 = new QTableView(this);
  DBGrid1->setGeometry(48, 184, 320, 120);
  DBGrid1->horizontalHeader()->setVisible(true); // titles
  DBGrid1->verticalHeader()->setVisible(true);   // indicator
  DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  DBGrid1->setShowGrid(true); // column and row lines
  DBGrid1->setTabKeyNavigation(true);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems); // no row select
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection); // no multi select
  DBGrid1->horizontalHeader()->setFont(FormFont());
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, DBGrid1);

  connect(Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { RunHandler([this] { Button2Click(); }); });

  // Read like a stored form: properties first, then "loaded".
  components_->SetName("Form1");
  components_->BeginLoading();
  KConnection = TComponent::Create<TKConnection>(components_.get());
  KConnection->SetName("KConnection");
  settings.ApplyTo(*KConnection);
  components_->EndLoading();
}

// The components go before the widgets, so a connection still open is closed
// while the window exists.
TForm1::~TForm1() {
  components_.reset();
}

void TForm1::Button1Click() {
  KConnection->SetConnected(true);
}

void TForm1::Button2Click() {
  // The query half of the window is not built yet.
}

void TForm1::RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    HandleApplicationException(error);
  } catch (...) {
    // Nothing may pass through Qt's event loop.
    HandleApplicationException(Exception(MsgUnknownError));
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

QString TForm1::GridText() const {
  const QAbstractItemModel* model = DBGrid1->model();
  if (!model || model->columnCount() == 0) return {};
  auto line = [&](auto cell) {
    QStringList cells;
    for (int column = 0; column < model->columnCount(); ++column) {
      // A tab or line break inside a cell would break the one-line-per-row form.
      QString text = cell(column);
      cells << text.replace(QLatin1Char('\t'), QLatin1Char(' '))
                   .replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    return cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
  };
  QString text = line([&](int column) {
    return model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
  });
  for (int row = 0; row < model->rowCount(); ++row) {
    text += line(
        [&](int column) { return model->index(row, column).data(Qt::DisplayRole).toString(); });
  }
  return text;
}

} // namespace kelvo
