// The AX login dialog.
#include "config/frmLogin.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "config/ControlNames.h"
#include "shared/platform/qt/QtDialogs.h"

namespace tq {

frmLogin::frmLogin(QWidget* parent) : QDialog(parent) {
  NameWindow(this, QStringLiteral("frmLogin"), QStringLiteral("Login to ApplicationXtender"),
             QStringLiteral("Logs in to AX, whose applications and fields the Links use."));
  // Fixed-size, with only a title and close button. Together with SetFixedSize below, the dialog
  // cannot be resized.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
  setModal(true);

  txtUserName = new QLineEdit(this);
  txtPassword = new QLineEdit(this);
  txtPassword->setEchoMode(QLineEdit::Password);
  auto* lblUserName = new QLabel(QStringLiteral("&User Name:"), this);
  auto* lblPassword = new QLabel(QStringLiteral("&Password:"), this);
  // The buddies let the & mnemonics in the labels move focus to the matching field.
  lblUserName->setBuddy(txtUserName);
  lblPassword->setBuddy(txtPassword);
  NameControl(txtUserName, QStringLiteral("txtUserName"), lblUserName->text(),
              QStringLiteral("Your AX user name."));
  NameControl(txtPassword, QStringLiteral("txtPassword"), lblPassword->text(),
              QStringLiteral("Your AX password. It is not shown as you type."));

  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
  NameControl(cmdOK, QStringLiteral("cmdOK"), cmdOK->text(),
              QStringLiteral("Logs in to AX with this user name and password."));
  NameControl(cmdCancel, QStringLiteral("cmdCancel"), cmdCancel->text(),
              QStringLiteral("Closes this window without logging in."));
  cmdOK->setDefault(true);
  cmdOK->setAutoDefault(true);
  // With autoDefault off, Cancel does not become the default when it has focus, so Enter keeps
  // pressing OK.
  cmdCancel->setAutoDefault(false);

  auto* form = new QFormLayout;
  form->addRow(lblUserName, txtUserName);
  form->addRow(lblPassword, txtPassword);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
}

// The two fields are the inputs, with OK as the accept button and Cancel as the cancel button.
void frmLogin::ShowModal() { ExecModal(*this, {{txtUserName, txtPassword}, cmdOK, cmdCancel, {}}); }

void frmLogin::cmdOK_Click() {
  // Without a password the dialog stays open.
  if (txtPassword->text().isEmpty()) return;
  // The dialog is hidden before done(), and LoginSucceeded is set first, so code reacting to the
  // result already sees the flag.
  LoginSucceeded = true;
  hide();
  QDialog::done(Accepted);
}

void frmLogin::cmdCancel_Click() {
  LoginSucceeded = false;
  hide();
  QDialog::done(Rejected);
}

// Esc is the cancel button.
void frmLogin::reject() { cmdCancel_Click(); }

// A close goes through the same path as Cancel. The event is then ignored because cmdCancel_Click
// has already hidden the dialog and ended it with Rejected.
void frmLogin::closeEvent(QCloseEvent* event) {
  cmdCancel_Click();
  event->ignore();
}

}  // namespace tq
