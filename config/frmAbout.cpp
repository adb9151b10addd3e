// The about box and the system-information command.
#include "config/frmAbout.h"

#include <unistd.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "config/ControlNames.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/AnsiText.h"
#include "shared/platform/DesktopServices.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/MachineDir.h"
#include "shared/platform/qt/QtDialogs.h"
#include "shared/platform/qt/QtText.h"

namespace tq {

namespace {

// Asking for write rights fails where the user may not write the hive, as it did on Windows
// for a key without write access.
bool HiveWritable(RegRoot root) {
  // When the hive file exists, its own write permission decides. Otherwise the parent directory is
  // checked, because the hive would be created there.
  const std::filesystem::path hive = HivePath(root);
  std::error_code ec;
  if (std::filesystem::exists(hive, ec)) return ::access(hive.c_str(), W_OK) == 0;
  return ::access(hive.parent_path().c_str(), W_OK) == 0;
}

}  // namespace

bool GetKeyValue(RegRoot keyRoot, const std::string& keyName, const std::string& subKeyRef,
                 std::string& keyVal) {
  // Cleared first, so every false return leaves keyVal empty.
  keyVal.clear();
  // A key that exists but whose hive is not writable is treated as missing, so a read-only hive
  // gives false even when the value is present.
  if (!HiveKeyExists(keyRoot, keyName) || !HiveWritable(keyRoot)) return false;
  const auto value = HiveReadValue(keyRoot, keyName, subKeyRef);
  if (!value) return false;
  // The value is read into a 1024-byte buffer; one trailing NUL is dropped.
  std::string data = value->data.substr(0, 1024);
  // Only one trailing NUL is removed. Any earlier NULs, or a second one at the end, stay in the
  // result.
  if (!data.empty() && data.back() == '\0') data.pop_back();
  keyVal = data;
  return true;
}

frmAbout::frmAbout(QWidget* parent) : QDialog(parent) {
  const QString title = ToQString(ProgramTitle());
  NameWindow(this, QStringLiteral("frmAbout"), QStringLiteral("About ") + title,
             QStringLiteral("The program's name, version and copyright notice."));
  // The fixed-size hint together with setFixedWidth(480) below keeps the box from being resized,
  // and CustomizeWindowHint limits the title bar to the close button.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
  setModal(true);

  lblTitle = new QLabel(title, this);
  lblTitle->setFont(WindowsFont(QStringLiteral("MS Sans Serif"), 12, true));
  lblVersion = new QLabel(QStringLiteral("Version ") + ToQString(GetVersionString()), this);
  lblVersion->setFont(WindowsFont(QStringLiteral("MS Sans Serif"), 9.75, true));
  lblDescription = new QLabel(
      QStringLiteral("This program group intergrates ODBC database lookup features into your "
                     "existing Legato ApplicationXtender product. Visit the Quintavelle web "
                     "site for more information and for our other products."),
      this);
  lblDisclaimer = new QLabel(
      QStringLiteral("Warning: this computer program is protected by copyright law and "
                     "international treaties. Unauthorized reproduction or distribution of "
                     "this program, or any portion of it, may result in severe civil and "
                     "criminal penalties."),
      this);
  // The disclaimer is left out here so it stays left-aligned beside the buttons.
  for (QLabel* label : {lblTitle, lblVersion, lblDescription}) label->setAlignment(Qt::AlignCenter);
  lblDescription->setWordWrap(true);
  lblDisclaimer->setWordWrap(true);
  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
  cmdOK->setDefault(true);
  NameControl(lblTitle, QStringLiteral("lblTitle"), lblTitle->text(),
              QStringLiteral("The program's name."));
  NameControl(lblVersion, QStringLiteral("lblVersion"), lblVersion->text(),
              QStringLiteral("The version of the program."));
  NameControl(lblDescription, QStringLiteral("lblDescription"), lblDescription->text(),
              QStringLiteral("What the program does."));
  NameControl(lblDisclaimer, QStringLiteral("lblDisclaimer"), lblDisclaimer->text(),
              QStringLiteral("The copyright notice."));
  NameControl(cmdOK, QStringLiteral("cmdOK"), cmdOK->text(), QStringLiteral("Closes this window."));
  NameControl(cmdSysInfo, QStringLiteral("cmdSysInfo"), cmdSysInfo->text(),
              QStringLiteral("Shows what is known of this computer and its system."));

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdSysInfo);
  buttons->addStretch();
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(lblDisclaimer, 1);
  bottom->addLayout(buttons);
  // The disclaimer takes stretch 1 in the bottom row, so it fills the width left over by the
  // button column. The stretch under the buttons pins them to the top.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblTitle);
  layout->addWidget(lblVersion);
  layout->addWidget(lblDescription);
  layout->addSpacing(12);
  layout->addLayout(bottom);
  setFixedWidth(480);

  connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
  connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::StartSysInfo);
}

void frmAbout::ShowModal() {
  // No input fields are passed, OK is the default and there is no cancel button. The description
  // text is passed along with them.
  ExecModal(*this, {{}, cmdOK, nullptr, FromQString(lblDescription->text())});
}

// OK is the default and the cancel button.
void frmAbout::cmdOK_Click() { accept(); }

// The Shared Tools Location key is read only when the MSINFO key is absent. If the MSINFO key
// exists but the program fails to start, the code goes straight to the message below without
// trying the second key.
void frmAbout::StartSysInfo() {
  std::string program;
  if (GetKeyValue(RegRoot::LocalMachine, R"(SOFTWARE\Microsoft\Shared Tools\MSINFO)", "PATH",
                  program)) {
    if (CurrentDesktopServices().StartProgram(PathToAnsi(MapWindowsPath(program)))) return;
  } else if (GetKeyValue(RegRoot::LocalMachine, R"(SOFTWARE\Microsoft\Shared Tools Location)",
                         "MSINFO", program)) {
    // The backslash is added while the path is still in Windows form, before MapWindowsPath turns
    // it into a local path.
    const std::string file = program + "\\MSINFO32.EXE";
    if (FileExists(file) && CurrentDesktopServices().StartProgram(PathToAnsi(MapWindowsPath(file))))
      return;
  }
  CurrentDialogs().Message("System Information Is Unavailable At This Time", ProgramTitle(),
                           DialogButtons::OK);
}

}  // namespace tq
