// The tree's pictures are drawn here at 16 x 16 rather than shipped as files: eight small
// shapes (folders, a database drum, a grid, a chain) in the colours of the window's era.
#include "config/TreeImages.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tq {

namespace {

// Every picture is a 16 x 16 pixmap, and all shapes below are placed in that square.
constexpr int kSize = 16;

void Folder(QPainter& p, bool open) {
  p.setPen(QColor(128, 96, 0));
  p.setBrush(QColor(255, 220, 96));
  p.drawRect(1, 4, 13, 10);
  p.drawRect(1, 2, 5, 2);
  // The lid is a lighter polygon drawn after the body, so it covers the lower part of the closed
  // folder.
  if (open) {
    // The lid tilts forward.
    p.setBrush(QColor(255, 240, 160));
    const QPointF lid[] = {{3, 7}, {15, 7}, {13, 14}, {1, 14}};
    p.drawPolygon(lid, 4);
  }
}

void Drum(QPainter& p, bool open) {
  p.setPen(QColor(0, 64, 128));
  p.setBrush(open ? QColor(160, 210, 255) : QColor(96, 150, 210));
  p.drawRect(3, 3, 10, 10);
  p.drawEllipse(3, 1, 10, 4);
  p.drawEllipse(3, 11, 10, 4);
  // The unstroked fill in the body colour comes last and paints over those outline strokes that
  // cross the rectangle from 4,4 to 13,13, the body's interior.
  p.setPen(Qt::NoPen);
  p.drawRect(4, 4, 9, 9);
}

void Grid(QPainter& p, const QColor& fill, bool open) {
  p.setPen(QColor(64, 64, 64));
  p.setBrush(fill);
  p.drawRect(1, 2, 13, 11);
  // The header band is 3 pixels tall. It is yellow when open and dark blue when closed, and the
  // grid lines use the same grey pen.
  p.setBrush(open ? QColor(255, 220, 96) : QColor(0, 0, 128));
  p.drawRect(1, 2, 13, 3);
  p.drawLine(1, 9, 14, 9);
  p.drawLine(6, 5, 6, 13);
}

void Chain(QPainter& p) {
  p.setPen(QPen(QColor(0, 128, 0), 2));
  p.setBrush(Qt::NoBrush);
  // The two 2-pixel links overlap between x 7 and 9, so they read as interlocked.
  p.drawRoundedRect(1, 5, 8, 6, 3, 3);
  p.drawRoundedRect(7, 5, 8, 6, 3, 3);
}

// A key outside the list gives a fully transparent picture. TreeImage only ever passes listed
// keys.
QIcon Draw(const QString& key) {
  QPixmap picture(kSize, kSize);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  // The comparisons are exact and case-sensitive, so "ClosedDbase" and "OpenDBase" must be spelled
  // with their differing capitals.
  if (key == QLatin1String("Closed"))
    Folder(p, false);
  else if (key == QLatin1String("Open"))
    Folder(p, true);
  else if (key == QLatin1String("ClosedDbase"))
    Drum(p, false);
  else if (key == QLatin1String("OpenDBase"))
    Drum(p, true);
  else if (key == QLatin1String("ClosedTable"))
    Grid(p, Qt::white, false);
  else if (key == QLatin1String("OpenTable"))
    Grid(p, Qt::white, true);
  else if (key == QLatin1String("Table"))
    Grid(p, QColor(255, 255, 224), false);
  else if (key == QLatin1String("Link"))
    Chain(p);
  // The painter is ended before the pixmap is wrapped, so the icon gets the finished drawing.
  p.end();
  return QIcon(picture);
}

}  // namespace

const QStringList& TreeImageKeys() {
  static const QStringList keys = {QStringLiteral("Closed"),    QStringLiteral("ClosedDbase"),
                                   QStringLiteral("OpenDBase"), QStringLiteral("ClosedTable"),
                                   QStringLiteral("OpenTable"), QStringLiteral("Table"),
                                   QStringLiteral("Open"),      QStringLiteral("Link")};
  return keys;
}

QIcon TreeImage(const QString& key) {
  // On the first call the cache is filled with all eight pictures; later calls only look them up.
  static QHash<QString, QIcon> images;
  if (images.isEmpty()) {
    for (const QString& k : TreeImageKeys()) images.insert(k, Draw(k));
  }
  // QHash::value returns a default-constructed, null QIcon for a key not in the map.
  return images.value(key);
}

}  // namespace tq
