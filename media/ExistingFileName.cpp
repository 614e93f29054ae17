// Finding the file a name means when letters A to Z may stand in either case.
#include "ExistingFileName.h"

#include <QDir>
#include <QFileInfo>

#include "platform/core/AsciiCase.h"

namespace media {

// Resolves a name by walking its absolute path down from the root, one part at a time. A part that
// exists as written is taken directly; otherwise its directory is listed for the first entry equal
// to it after lower-casing.
QString existingFileName(const QString& name) {
    if (name.isEmpty() || QFileInfo::exists(name))
        return name;
    // Cleaning removes "." and "..", so each part below is a plain name to look up.
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(name));
    QString path = QStringLiteral("/");
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString direct = QDir(path).filePath(part);
        if (QFileInfo::exists(direct)) {
            path = direct;
            continue;
        }
        const QString wanted = plat::lowerAsciiLetters(part);
        QString found;
        for (const QString& entry : QDir(path).entryList(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot))
            if (plat::lowerAsciiLetters(entry) == wanted) {
                found = entry;
                break;
            }
        // One unmatched part ends the search, and the caller gets its own spelling back, not a
        // half-resolved path.
        if (found.isEmpty())
            return name;
        path = QDir(path).filePath(found);
    }
    return path;
}

}  // namespace media
