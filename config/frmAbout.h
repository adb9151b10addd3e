// The about box: title, version, description, disclaimer, OK and "&System Info...", which
// starts the system-information program named in the registry.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "shared/platform/registry/RegistryHive.h"

namespace tq {

class frmAbout : public QDialog {
  Q_OBJECT

 public:
  explicit frmAbout(QWidget* parent = nullptr);

  QLabel* lblTitle;
  QLabel* lblVersion;
  QLabel* lblDescription;
  QLabel* lblDisclaimer;
  QPushButton* cmdOK;
  QPushButton* cmdSysInfo;

  // Shows the about box modally; in an unattended run it takes one answer and closes on OK
  // (ExecModal).
  void ShowModal();

  // Starts the system-information program, or says that none is available.
  void StartSysInfo();

 private:
  void cmdOK_Click();
};

// Reads the text value `subKeyRef` of key `keyName` under `keyRoot` into `keyVal`, opening
// the key with read and write rights as the about box always did: false, with an empty
// `keyVal`, when the key or value is missing or the hive cannot be written.
bool GetKeyValue(RegRoot keyRoot, const std::string& keyName, const std::string& subKeyRef,
                 std::string& keyVal);

}  // namespace tq
