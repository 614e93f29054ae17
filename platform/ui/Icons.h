// The program's small toolbar glyphs: the desktop theme's icon where the theme has one, else
// our own drawing.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

namespace ui {

// Names: print, font, wordwrap, cut, copy, paste, exit, sound, picture, app.
// The desktop's icon theme is asked first (for the names it defines, e.g. edit-cut); without a
// theme, or when the theme lacks the icon, our own SVG drawing is used. Unknown names: a null
// icon.
QIcon icon(const QString& name);
// Always our own drawing (null for an unknown name).
QIcon ownIcon(const QString& name);
// The freedesktop icon name that stands for name, or empty when the theme has none for it.
QString themeIconName(const QString& name);
QStringList iconNames();

}  // namespace ui
