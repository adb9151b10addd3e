// The window pictures: an application-wide filter that renders each window as it is shown.
#include "shared/platform/qt/WindowPictures.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <utility>

namespace tq {

namespace {

class WindowPictures : public QObject {
 public:
  WindowPictures(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWidget*>(watched);
    if (event->type() != QEvent::Show || !window || !window->isWindow() ||
        window->objectName().isEmpty())
      return false;
    // The window is laid out by the time it is shown; grab() renders it without the screen.
    window->grab().save(QDir(folder_).filePath(window->objectName() + QStringLiteral(".png")),
                        "PNG");
    if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isModal())
      QTimer::singleShot(0, dialog, &QDialog::reject);
    return false;
  }

 private:
  QString folder_;
};

}  // namespace

void PictureWindow(QWidget& window) {
  const char* folder = std::getenv("TQ_WINDOW_PICTURES");
  if (!folder || !*folder || window.objectName().isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(folder));
  window.grab().save(
      QDir(QString::fromLocal8Bit(folder)).filePath(window.objectName() + QStringLiteral(".png")),
      "PNG");
}

void InstallWindowPictures(QApplication& app) {
  const char* folder = std::getenv("TQ_WINDOW_PICTURES");
  if (!folder || !*folder) return;
  QDir().mkpath(QString::fromLocal8Bit(folder));
  app.installEventFilter(new WindowPictures(QString::fromLocal8Bit(folder), &app));
}

}  // namespace tq
