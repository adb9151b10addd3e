// The Qt side of the Dialogs service: filters and text conversion, the toolkit's save dialog,
// and the program's own windows answered unattended.
#include "shared/platform/qt/QtDialogs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "shared/platform/dialogs/ScriptedDialogs.h"
#include "shared/platform/qt/QtText.h"
#include "shared/platform/qt/TestApplication.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

QApplication& App() { return TestApplication(); }

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/tq-qtdialogs-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempFolder() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

TEST(QtFileFilter, WindowsFiltersBecomeQtFilters) {
  struct Case {
    const char* windows;
    const char* qt;
  };
  const Case kCases[] = {
      {"Settings Information|*.aih", "Settings Information (*.aih)"},
      {"Settings|*.aih|All Files|*.*", "Settings (*.aih);;All Files (*.*)"},
      {"Pictures|*.jpg;*.bmp", "Pictures (*.jpg *.bmp)"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(QtFileFilter(c.windows).toStdString(), c.qt) << c.windows;
}

TEST(QtText, AnsiCrossesToQStringAndBack) {
  const std::string ansi = "M\xFCller \x80";
  EXPECT_EQ(ToQString(ansi), QString::fromUtf8("M\xC3\xBCller \xE2\x82\xAC"));
  EXPECT_EQ(FromQString(ToQString(ansi)), ansi);
}

// Works the toolkit's file dialog as it shows: notes whether it would ask its own overwrite
// question, and then chooses `file` when it would not (or cancels, as a question would hang
// an unattended test).
class WorkFileDialog : public QObject {
 public:
  explicit WorkFileDialog(QString file) : file_(std::move(file)) { qApp->installEventFilter(this); }
  ~WorkFileDialog() override { qApp->removeEventFilter(this); }
  bool seen = false;
  bool asksOverwrite = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QFileDialog*>(watched);
    if (event->type() != QEvent::Show || !dialog) return false;
    seen = true;
    asksOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
    QMetaObject::invokeMethod(
        dialog,
        [this, dialog] {
          dialog->selectFile(file_);
          if (asksOverwrite)
            dialog->reject();
          else
            static_cast<QDialog*>(dialog)->accept();
        },
        Qt::QueuedConnection);
    return false;
  }

 private:
  QString file_;
};

// Saving over an existing file: the program asks its own question, so the toolkit's dialog
// asks none.
TEST(QtDialogsSave, ExistingFileIsChosenWithoutAQuestion) {
  App();
  TempFolder folder;
  const fs::path existing = folder / "existing.aih";
  std::ofstream(existing) << "old";
  WorkFileDialog work(QString::fromStdString(existing.string()));
  QtDialogs dialogs;
  const std::string chosen = dialogs.SaveFile("Save Settings Information",
                                              "Settings Information|*.aih", existing.string());
  EXPECT_TRUE(work.seen);
  EXPECT_FALSE(work.asksOverwrite);
  EXPECT_EQ(chosen, existing.string());
}

// A window of the program's own, unattended: boxes filled in order, OK pressed; a window that
// refuses OK takes the boxes again, and one whose script runs out is cancelled.
class LoginLike : public QDialog {
 public:
  LoginLike() {
    user = new QLineEdit(this);
    user->setAccessibleName(QStringLiteral("&User:"));
    secret = new QLineEdit(this);
    secret->setAccessibleName(QStringLiteral("&Password:"));
    secret->setEchoMode(QLineEdit::Password);
    ok = new QPushButton(QStringLiteral("OK"), this);
    cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setWindowTitle(QStringLiteral("Login"));
    connect(ok, &QPushButton::clicked, this, [this] {
      if (!secret->text().isEmpty()) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  }
  int Run() { return ExecModal(*this, {{user, secret}, ok, cancel, {}}); }
  QLineEdit* user;
  QLineEdit* secret;
  QPushButton* ok;
  QPushButton* cancel;
};

TEST(ExecModal, UnattendedWindowsTakeTheirBoxesFromTheScript) {
  App();
  TempFolder folder;
  ::setenv("TQ_DIALOG_LOG", (folder / "log.jsonl").c_str(), 1);
  struct Case {
    const char* script;
    int result;
    const char* user;
    int logged;
  };
  const Case kCases[] = {
      {"text boss\ntext pw\n", QDialog::Accepted, "boss", 2},
      {"text boss\ntext \ntext chief\ntext pw\n", QDialog::Accepted, "chief", 4},
      {"text boss\nCancel\n", QDialog::Rejected, "boss", 2},
      {"text boss\ntext \n", QDialog::Rejected, "", 3},  // refused, then nothing left
      {"", QDialog::Rejected, "", 1},
  };
  for (const Case& c : kCases) {
    const fs::path script = folder / "script.txt";
    std::ofstream(script) << c.script;
    fs::remove(folder / "log.jsonl");
    InstallDialogs(MakeScriptedDialogs(script));
    LoginLike window;
    EXPECT_EQ(window.Run(), c.result) << c.script;
    if (c.result == QDialog::Accepted) {
      EXPECT_EQ(window.user->text().toStdString(), c.user);
    }
    std::ifstream log(folder / "log.jsonl");
    int lines = 0;
    for (std::string line; std::getline(log, line);) ++lines;
    EXPECT_EQ(lines, c.logged) << c.script;
  }
  // Without boxes the window takes one answer, as a message box does.
  const fs::path script = folder / "script.txt";
  std::ofstream(script) << "OK\n";
  InstallDialogs(MakeScriptedDialogs(script));
  QDialog about;
  auto* ok = new QPushButton(QStringLiteral("OK"), &about);
  QObject::connect(ok, &QPushButton::clicked, &about, &QDialog::accept);
  EXPECT_EQ(ExecModal(about, {{}, ok, nullptr, "About"}), QDialog::Accepted);
  InstallDialogs(nullptr);
  ::unsetenv("TQ_DIALOG_LOG");
}

}  // namespace
}  // namespace tq
