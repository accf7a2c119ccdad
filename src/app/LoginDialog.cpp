#include "kelvo/app/LoginDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace kelvo {

bool ExecLoginDialog(QWidget* parent, const std::string& databaseName, std::string& userName,
                     std::string& password) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Database Login"));
  // The layout hands the widgets added to it to the dialog, which deletes them when it goes out of
  // scope.
  auto* layout = new QFormLayout(&dialog);
  layout->addRow(QStringLiteral("Database:"), new QLabel(QString::fromStdString(databaseName)));
  auto* user = new QLineEdit(QString::fromStdString(userName));
  auto* secret = new QLineEdit(QString::fromStdString(password));
  secret->setEchoMode(QLineEdit::Password);
  layout->addRow(QStringLiteral("User Name:"), user);
  layout->addRow(QStringLiteral("Password:"), secret);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addRow(buttons);
  // The cursor starts in the first field that still needs typing: the password when a user name is
  // known.
  if (userName.empty())
    user->setFocus();
  else
    secret->setFocus();
  if (dialog.exec() != QDialog::Accepted) return false; // what was typed is dropped
  userName = user->text().toStdString();
  password = secret->text().toStdString();
  return true;
}

} // namespace kelvo
