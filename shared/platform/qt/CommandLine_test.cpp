// The window programs' icon, as an unpacked package lays it out beside the program folder.
#include "shared/platform/qt/CommandLine.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <cstdio>
#include <filesystem>

#include "shared/platform/qt/TestApplication.h"

namespace tq {
namespace {

int Failures() {
  const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i)
    failed += result->GetTestPartResult(i).failed();
  return failed;
}

// Looked at in a child process that ends without running exit handlers: Qt's icon caches,
// once filled, do not survive a QApplication that is destroyed among the static objects.
TEST(ProgramIcon, IsTheInstalledPictureBesideTheProgramFolder) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child > 0) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return;
  }
  const int before = Failures();
  TestApplication();
  char tmpl[] = "/tmp/tq-icon-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) ::_exit(2);
  const std::filesystem::path prefix = tmpl;
  const std::filesystem::path programFolder = prefix / "lib/trelawneyquill";
  std::filesystem::create_directories(programFolder);
  // No theme has an icon of this name, and the folder holds none yet.
  EXPECT_TRUE(ProgramIcon("tq-icon-test", programFolder).isNull());
  for (const int size : {32, 48}) {
    const std::string folder =
        "share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
    std::filesystem::create_directories(prefix / folder);
    QImage picture(size, size, QImage::Format_ARGB32);
    picture.fill(Qt::darkBlue);
    EXPECT_TRUE(
        picture.save(QString::fromStdString((prefix / folder / "tq-icon-test.png").string())));
  }
  const QIcon icon = ProgramIcon("tq-icon-test", programFolder);
  EXPECT_FALSE(icon.isNull());
  EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(32, 32), QSize(48, 48)}));
  std::filesystem::remove_all(prefix);
  std::fflush(nullptr);
  ::_exit(Failures() != before ? 1 : 0);
}

}  // namespace
}  // namespace tq
