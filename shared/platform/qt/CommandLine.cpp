#include "shared/platform/qt/CommandLine.h"

#include <QFile>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shared/platform/MachineDir.h"
#include "shared/platform/qt/AccessibleInterfaces.h"

namespace tq {

std::optional<int> ReadCommandLine(int argc, char* argv[], const char* program, const char* version,
                                   const char* usage, std::string* file) {
  if (argc <= 1) return std::nullopt;
  // One file, and nothing else: a name starting with "-" is an option, and refused.
  if (file && argc == 2 && argv[1][0] != '-' && argv[1][0] != '\0') {
    *file = argv[1];
    return std::nullopt;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", program, version);
    return 0;
  }
  // The argument blamed is the one that is wrong: an option the program does not know (or a
  // file where none is taken) first; else the one that cannot stand beside an earlier one.
  for (int i = 1; i < argc; ++i) {
    const bool known =
        std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "--version") == 0;
    const bool aFile = file && argv[i][0] != '-' && argv[i][0] != '\0';
    if (!known && !aFile) {
      std::fprintf(stderr, "%s: unknown argument '%s' (try '%s --help')\n", program, argv[i],
                   program);
      return kExitUsage;
    }
  }
  if (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "--version") != 0 &&
      argv[2][0] != '-') {
    std::fprintf(stderr, "%s: one settings file at most: '%s' is a second (try '%s --help')\n",
                 program, argv[2], program);
  } else {
    std::fprintf(stderr, "%s: '%s' cannot be given together with '%s' (try '%s --help')\n", program,
                 argv[2], argv[1], program);
  }
  return kExitUsage;
}

namespace {

// While the application is made, Qt's complaints are held back: a platform that cannot start
// ends in a fatal message, which is turned into the program's one line and status 1.
const char* g_program = nullptr;
std::vector<std::pair<QtMsgType, std::string>>* g_held = nullptr;
QtMessageHandler g_previous = nullptr;

void HoldMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s: cannot open a window: no display could be reached\n", g_program);
    std::fflush(stderr);
    std::_Exit(kExitFailure);
  }
  if (g_held) {
    g_held->emplace_back(type, text.toStdString());
  } else if (g_previous) {
    g_previous(type, context, text);
  }
}

}  // namespace

QIcon ProgramIcon(const char* program, const std::filesystem::path& programFolder) {
  const QString name = QString::fromUtf8(program);
  QIcon icon = QIcon::fromTheme(name);
  if (!icon.isNull()) return icon;
  const QString folder = QString::fromStdString(programFolder.string());
  for (const char* size : {"16x16", "32x32", "48x48", "64x64", "128x128", "256x256"}) {
    const QString png = folder + QStringLiteral("/../../share/icons/hicolor/") +
                        QString::fromLatin1(size) + QStringLiteral("/apps/") + name +
                        QStringLiteral(".png");
    if (QFile::exists(png)) icon.addFile(png);
  }
  return icon;
}

std::unique_ptr<QApplication> MakeApplication(int& argc, char* argv[], const char* program) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const bool platformNamed = platform && *platform;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!platformNamed && !(display && *display) && !(wayland && *wayland)) {
    std::fprintf(stderr, "%s: cannot open a window: no display (DISPLAY is not set)\n", program);
    return nullptr;
  }
  std::vector<std::pair<QtMsgType, std::string>> held;
  g_program = program;
  g_held = &held;
  g_previous = qInstallMessageHandler(HoldMessages);
  auto app = std::make_unique<QApplication>(argc, argv);
  g_held = nullptr;
  qInstallMessageHandler(g_previous);
  InstallAccessibleInterfaces();
  QGuiApplication::setDesktopFileName(QString::fromUtf8(program));
  QApplication::setWindowIcon(ProgramIcon(program, ProgramFolder()));
  for (const auto& [type, text] : held) {
    if (type != QtDebugMsg) std::fprintf(stderr, "%s\n", text.c_str());
  }
  return app;
}

}  // namespace tq
