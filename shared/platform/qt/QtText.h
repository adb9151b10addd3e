// ANSI texts of the core to and from QString.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tq {

QString ToQString(std::string_view ansi);
std::string FromQString(const QString& text);

// "Settings Information|*.aih|All Files|*.*" -> "Settings Information (*.aih);;All Files (*.*)"
QString QtFileFilter(std::string_view windowsFilter);

}  // namespace tq
