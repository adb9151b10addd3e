// The runner's window: caption, size, and the customer picture beside the settings file.
// Runs offscreen with scripted dialogs and no AX installation, so the run itself ends quietly.
#include "runner/frmLinkIndex.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shared/settings/basRegistry.h"

namespace tq {

class frmLinkIndexTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(machine_.isValid());
    qputenv("TQ_MACHINE_DIR", machine_.path().toUtf8());
    qputenv("TQ_DIALOG_SCRIPT", (machine_.path() + "/answers.txt").toUtf8());
    std::ofstream((machine_.path() + "/answers.txt").toStdString());
  }

  void windowLooksAsDesigned() {
    frmLinkIndex form;
    QCOMPARE(form.windowTitle(),
             QStringLiteral("Application Trelawneyquill - Please Wait - Updating Your Documents "
                            "Index"));
    QVERIFY(form.windowFlags() & Qt::Tool);  // a tool window stays out of the task bar
    QCOMPARE(form.size(), QSize(577, 71));   // 8655 x 1065 twips
    QCOMPARE(form.picBanner->size(), QSize(577, 77));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!form.picBanner->pixmap().isNull());
  }

  void customerPicture_data() {
    QTest::addColumn<QString>("jpg");  // "" none, "empty", "broken", or "WxH"
    QTest::addColumn<QString>("bmp");
    QTest::addColumn<QSize>("picture");  // expected picture box size; 577x77 is the banner
    QTest::newRow("jpeg before bitmap") << "200x100"
                                        << "120x60" << QSize(200, 100);
    QTest::newRow("empty jpeg counts as missing") << "empty"
                                                  << "120x60" << QSize(120, 60);
    QTest::newRow("bitmap alone") << ""
                                  << "120x60" << QSize(120, 60);
    QTest::newRow("unloadable picture is ignored") << "broken"
                                                   << "" << QSize(577, 77);
    QTest::newRow("no picture") << ""
                                << "" << QSize(577, 77);
  }

  void customerPicture() {
    QFETCH(QString, jpg);
    QFETCH(QString, bmp);
    QFETCH(QSize, picture);
    const QString share = machine_.path() + "/share/";
    QDir().mkpath(share);
    MakePicture(share + "usersplash.jpg", jpg, "JPG");
    MakePicture(share + "usersplash.bmp", bmp, "BMP");
    StoreLocation((share + "lookup.aih").toStdString());

    frmLinkIndex form;
    form.StartUp();
    QCOMPARE(form.picBanner->size(), picture);
    if (picture != QSize(577, 77)) {
      // The outer size, caption and borders included, is 40 twips more than the picture.
      QCOMPARE(form.frameGeometry().size(), picture + QSize(3, 3));
    } else {
      QCOMPARE(form.size(), QSize(577, 71));
    }
  }

  // A drive-letter location is split at its last backslash and mapped into the machine
  // directory, like every other drive-letter path; the current folder is not looked at.
  void driveLetterLocationLooksInTheMappedFolder() {
    const QString mapped = machine_.path() + "/s/share";
    const QString cwd = machine_.path() + "/cwd";
    QDir().mkpath(mapped);
    QDir().mkpath(cwd);
    MakePicture(mapped + "/usersplash.jpg", "150x50", "JPG");
    MakePicture(cwd + "/usersplash.jpg", "90x30", "JPG");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(cwd.toStdString());
    StoreLocation("s:\\share\\lookup.aih");
    frmLinkIndex form;
    form.StartUp();
    std::filesystem::current_path(before);
    QCOMPARE(form.picBanner->size(), QSize(150, 50));
  }

  void bareFileNameLooksInTheCurrentFolder() {
    const QString folder = machine_.path() + "/cwd";
    QDir().mkpath(folder);
    MakePicture(folder + "/usersplash.bmp", "90x30", "BMP");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(folder.toStdString());
    StoreLocation("lookup.aih");
    frmLinkIndex form;
    form.StartUp();
    std::filesystem::current_path(before);
    QCOMPARE(form.picBanner->size(), QSize(90, 30));
  }

 private:
  static void MakePicture(const QString& path, const QString& what, const char* format) {
    QFile::remove(path);
    if (what.isEmpty()) return;
    QFile file(path);
    if (what == "empty" || what == "broken") {
      QVERIFY(file.open(QIODevice::WriteOnly));
      if (what == "broken") file.write("this is not a picture at all");
      return;
    }
    const QStringList wh = what.split('x');
    QImage image(wh[0].toInt(), wh[1].toInt(), QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(path, format));
  }
  static void StoreLocation(const std::string& path) {
    SaveRegSetting("Settings", "Location", path, kRegistryApplication);
  }

  QTemporaryDir machine_;
};

}  // namespace tq

QTEST_MAIN(tq::frmLinkIndexTest)
#include "frmLinkIndex_test.moc"
