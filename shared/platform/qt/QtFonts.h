// The fonts the windows are drawn in. Window layouts are fixed in pixels (15 twips a pixel),
// so the fonts are fixed too: the Liberation families the package depends on, which are no
// wider than the Windows fonts the layouts were drawn for, sized in pixels at 96 per inch. A
// caption then takes the same room on every machine, whatever other fonts it has or prefers.
#pragma once

#include <QFont>
#include <QString>

class QWidget;

namespace tq {

// The families the windows use (Debian's fonts-liberation2; fonts-liberation has the same).
inline constexpr const char* kSansFamily = "Liberation Sans";   // for MS Sans Serif and Arial
inline constexpr const char* kFixedFamily = "Liberation Mono";  // for Courier New and Terminal

// A font of the original windows by its Windows family and size in points: "Courier New" and
// "Terminal" become kFixedFamily, every other family kSansFamily; the size becomes pixels
// (points * 96 / 72, rounded).
QFont WindowsFont(const QString& family, double points, bool bold = false);

// The font of the windows' own controls: MS Sans Serif 8.25, the Windows dialog font.
QFont DialogFont();

// Gives a window and every control in it that has no font of its own DialogFont(). Windows
// do not inherit their parent's font, so every window takes it itself.
void UseWindowFonts(QWidget* window);

}  // namespace tq
