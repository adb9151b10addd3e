// The windows' fonts: fixed families, sizes in pixels, no kerning (the widths stay the sums
// of the characters' widths, as with the Windows fonts).
#include "shared/platform/qt/QtFonts.h"

#include <QWidget>
#include <cmath>

#include "shared/platform/qt/AccessibleInterfaces.h"

namespace tq {

QFont WindowsFont(const QString& family, double points, bool bold) {
  const bool fixed = family.compare(QLatin1String("Courier New"), Qt::CaseInsensitive) == 0 ||
                     family.compare(QLatin1String("Terminal"), Qt::CaseInsensitive) == 0;
  QFont f(QString::fromLatin1(fixed ? kFixedFamily : kSansFamily));
  f.setStyleHint(fixed ? QFont::TypeWriter : QFont::SansSerif);
  f.setFixedPitch(fixed);
  f.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0)));
  f.setBold(bold);
  f.setKerning(false);
  return f;
}

QFont DialogFont() { return WindowsFont(QStringLiteral("MS Sans Serif"), 8.25); }

void UseWindowFonts(QWidget* window) {
  // Every window starts here: what it is read as over the accessibility bus is set up with it.
  InstallAccessibleInterfaces();
  window->setFont(DialogFont());
}

}  // namespace tq
