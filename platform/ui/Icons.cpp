// Glyph look-up: theme first, our SVG resources (icons.qrc) second.
#include "Icons.h"

#include <QFile>

#include <array>
#include <mutex>

// The resources live in a static library: nothing would pull them into the program unless
// their initialiser is referenced.
static void initIconResources() {
    Q_INIT_RESOURCE(icons);
}

namespace ui {
namespace {

struct Glyph {
    const char* name;
    const char* themeName;  // empty: the icon-naming standard has nothing that fits
};

constexpr std::array<Glyph, 10> kGlyphs{{
    {"print", "document-print"},
    {"font", "preferences-desktop-font"},
    {"wordwrap", ""},
    {"cut", "edit-cut"},
    {"copy", "edit-copy"},
    {"paste", "edit-paste"},
    {"exit", "application-exit"},
    {"sound", "audio-volume-high"},
    {"picture", "image-x-generic"},
    {"app", ""},  // the program's own sign
}};

const Glyph* find(const QString& name) {
    for (const Glyph& g : kGlyphs)
        if (name == QLatin1String(g.name))
            return &g;
    return nullptr;
}

void ensureResources() {
    static std::once_flag once;
    std::call_once(once, [] { initIconResources(); });
}

}  // namespace

QStringList iconNames() {
    QStringList names;
    for (const Glyph& g : kGlyphs) names.append(QLatin1String(g.name));
    return names;
}

QString themeIconName(const QString& name) {
    const Glyph* g = find(name);
    return g ? QLatin1String(g->themeName) : QString();
}

QIcon ownIcon(const QString& name) {
    if (!find(name))
        return {};
    ensureResources();
    const QString path = QStringLiteral(":/ui/icons/%1.svg").arg(name);
    if (!QFile::exists(path))
        return {};
    return QIcon(path);
}

QIcon icon(const QString& name) {
    const QString themeName = themeIconName(name);
    if (!themeName.isEmpty() && QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    return ownIcon(name);
}

}  // namespace ui
