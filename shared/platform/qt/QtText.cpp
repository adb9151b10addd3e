// Conversions between the core's ANSI texts and Qt.
#include "shared/platform/qt/QtText.h"

#include <QStringList>

#include "shared/platform/AnsiText.h"

namespace tq {

QString ToQString(std::string_view ansi) { return QString::fromStdString(AnsiToUtf8(ansi)); }

std::string FromQString(const QString& text) { return Utf8ToAnsi(text.toStdString()); }

QString QtFileFilter(std::string_view windowsFilter) {
  const QStringList parts = ToQString(windowsFilter).split(QLatin1Char('|'));
  QStringList entries;
  // Parts alternate description and patterns, taken in pairs; "Pictures|*.jpg;*.bmp" becomes
  // "Pictures (*.jpg *.bmp)", with semicolons turned into the spaces Qt separates patterns by.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    entries << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  // A trailing description without patterns is kept bare; an empty filter splits into one empty
  // part and so yields an empty string.
  if (parts.size() % 2 == 1 && !parts.last().isEmpty()) entries << parts.last();
  return entries.join(QStringLiteral(";;"));
}

}  // namespace tq
