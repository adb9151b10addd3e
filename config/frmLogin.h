// "Login to ApplicationXtender": asks for the AX user name and password. Its buttons hide it;
// it keeps what was typed, so the next showing offers the values of the last one.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

namespace tq {

class frmLogin : public QDialog {
  Q_OBJECT

 public:
  explicit frmLogin(QWidget* parent = nullptr);

  // Shows the dialog modally; in an unattended run the script fills the user name and the
  // password box, in that order, or cancels (ExecModal).
  void ShowModal();

  bool LoginSucceeded = false;
  QLineEdit* txtUserName;
  QLineEdit* txtPassword;
  QPushButton* cmdOK;
  QPushButton* cmdCancel;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void cmdOK_Click();
  void cmdCancel_Click();
};

}  // namespace tq
