// The settings file: read by scanning its lines, written by building the new bytes and replacing
// the file with a fresh one in the same directory.
//
// Choices where the initialisation-file format leaves room:
// - Lines are kept as raw bytes; only the line a write produces is new. Lines we write end in LF;
//   every other line, including a CR before its LF and bytes that are not valid UTF-8, stays as
//   it was. A missing LF on the last line is added when something is written after it.
// - A line is a section header when, blanks trimmed, it starts with '[' and has a ']'; the name
//   is what lies between them, trimmed; text after ']' is ignored. A '[' line without ']' is junk
//   and does not open a section. A line starting with ';' is a comment. Any other line with a
//   non-empty name before its first '=' is a key; everything else is kept and otherwise ignored.
//   Keys before the first section belong to no section and are never found.
// - Only the first section of a name is consulted, and in it only the first key of a name.
// - A leading UTF-8 byte order mark is ignored when matching and kept when writing.
// - A value loses its surrounding blanks and then one pair of surrounding double quotes; it is
//   cut to 255 UTF-16 code units (254 when the cut would split a surrogate pair) when read; a
//   longer value is written whole.
// - Numbers: an optional sign, then decimal digits, or "0x"/"0X" and hexadecimal digits, and
//   nothing after them ("12abc", "1.5" and "12 34" are not numbers and give the default). Decimal
//   must fit a signed 32-bit integer; hexadecimal may have up to eight significant digits taken as
//   the 32-bit pattern ("0xFFFFFFFF" gives -1, as on Windows); the sign negates that pattern. No
//   digits, or a number out of range, gives the default. The value goes through the same quote
//   stripping as a string.
// - A new key goes after the last key line of its section (the header when it has none), so
//   blank lines and comments that precede the next section stay before it. A new section goes at
//   the end of the file, after a blank line when the file does not already end in one.
// - A replaced key line keeps the spelling of the key as found in the file.
// - A written value is put in double quotes when it begins or ends with a blank or is itself
//   quoted, so that it reads back unchanged. CR and LF in names and values become spaces: a
//   value cannot span lines.
// - The new file is created owner-only (0600) beside the old one, synced and renamed over it, so
//   a read-only old file is replaced too (Windows would refuse). A file that exists but cannot
//   be read is not replaced, since its lines could not be kept. A symbolic link at the path is
//   followed and its target replaced. Missing directories are created owner-only (0700).

#include "platform/ini/ProfileFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>

#include <optional>
#include <utility>

#include "platform/core/Error.h"

namespace ini {

namespace {

constexpr qsizetype kMaxValueLength = 255;

enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    QString name;   // section or key name
    QString value;  // key value, blanks trimmed, quotes kept
};

// Splits into lines, each with its LF (the last one may lack it).
QList<QByteArray> splitLines(const QByteArray& bytes) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype nl = bytes.indexOf('\n', start);
        qsizetype end = nl < 0 ? bytes.size() : nl + 1;
        lines.append(bytes.mid(start, end - start));
        start = end;
    }
    return lines;
}

Parsed parseLine(const QByteArray& raw, bool firstLine) {
    QByteArray body = raw;
    if (body.endsWith('\n'))
        body.chop(1);
    if (body.endsWith('\r'))
        body.chop(1);
    if (firstLine && body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    const QString text = QString::fromUtf8(body).trimmed();

    Parsed p;
    if (text.startsWith(u'[')) {
        qsizetype close = text.indexOf(u']');
        if (close > 0) {
            p.kind = Kind::Section;
            p.name = text.mid(1, close - 1).trimmed();
        }
        return p;
    }
    if (text.startsWith(u';'))
        return p;
    qsizetype eq = text.indexOf(u'=');
    if (eq <= 0)
        return p;
    p.name = text.left(eq).trimmed();
    if (p.name.isEmpty())
        return p;
    p.kind = Kind::Key;
    p.value = text.mid(eq + 1).trimmed();
    return p;
}

bool sameName(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// Where a key is, or would go, in the lines of a file.
struct Place {
    qsizetype section = -1;  // the section's header line; -1: no such section
    qsizetype key = -1;      // the key's line; -1: not in the section
    qsizetype lastKey = -1;  // the section's last key line (its header when it has none)
    QString keyName;         // the key as spelled in the file
    QString value;
};

Place locate(const QList<QByteArray>& lines, const QString& section, const QString& key) {
    Place place;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        Parsed p = parseLine(lines[i], i == 0);
        if (place.section < 0) {
            if (p.kind == Kind::Section && sameName(p.name, section)) {
                place.section = i;
                place.lastKey = i;
            }
            continue;
        }
        if (p.kind == Kind::Section)
            break;
        if (p.kind != Kind::Key)
            continue;
        place.lastKey = i;
        if (place.key < 0 && sameName(p.name, key)) {
            place.key = i;
            place.keyName = p.name;
            place.value = p.value;
        }
    }
    return place;
}

// The file's bytes; nullopt when it exists but cannot be read. A missing file is empty.
std::optional<QByteArray> readBytes(const QString& path) {
    QFileInfo info(path);
    if (!info.exists())
        return QByteArray();
    QFile f(path);
    if (!info.isFile() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// The stored value of a key as the program sees it; nullopt when the key is missing.
std::optional<QString> lookUp(const QString& path, const QString& section, const QString& key) {
    std::optional<QByteArray> bytes = readBytes(path);
    if (!bytes)
        return std::nullopt;
    Place place = locate(splitLines(*bytes), section, key);
    if (place.key < 0)
        return std::nullopt;
    QString v = place.value;
    if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
        v = v.mid(1, v.size() - 2);
    if (v.size() > kMaxValueLength) {
        qsizetype n = kMaxValueLength;
        if (v.at(n - 1).isHighSurrogate())
            --n;
        v.truncate(n);
    }
    return v;
}

std::optional<int> parseInteger(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        i += 2;
        std::uint64_t pattern = 0;
        int digits = 0;  // significant ones: leading zeros do not count
        bool any = false;
        for (; i < text.size(); ++i) {
            int d = 0;
            char16_t c = text[i].unicode();
            if (c >= u'0' && c <= u'9')
                d = c - u'0';
            else if (c >= u'a' && c <= u'f')
                d = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                d = c - u'A' + 10;
            else
                break;
            any = true;
            if (pattern != 0 || d != 0)
                ++digits;
            if (digits > 8)
                return std::nullopt;
            pattern = pattern * 16 + static_cast<unsigned>(d);
        }
        if (!any || i != text.size())
            return std::nullopt;
        auto bits = static_cast<std::uint32_t>(pattern);
        if (negative)
            bits = 0u - bits;
        return static_cast<int>(static_cast<std::int32_t>(bits));
    }
    std::int64_t magnitude = 0;
    bool any = false;
    for (; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            break;
        any = true;
        magnitude = magnitude * 10 + (c - u'0');
        if (magnitude > std::int64_t{1} << 31)
            return std::nullopt;
    }
    if (!any || i != text.size())
        return std::nullopt;
    std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<int>(value);
}

QString oneLine(QString s) {
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s;
}

QString storedValue(const QString& value) {
    QString v = oneLine(value);
    bool quote = !v.isEmpty() && (v.front().isSpace() || v.back().isSpace());
    quote = quote || (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'));
    return quote ? u'"' + v + u'"' : v;
}

QByteArray withNewValue(const QByteArray& bytes, const QString& section, const QString& key,
                        const QString& value) {
    QList<QByteArray> lines = splitLines(bytes);
    const QString name = oneLine(key).trimmed();
    const QString sectionName = oneLine(section).trimmed();
    Place place = locate(lines, sectionName, name);
    auto terminate = [&](qsizetype i) {
        if (i >= 0 && !lines[i].endsWith('\n'))
            lines[i].append('\n');
    };

    if (place.key >= 0) {
        lines[place.key] = (place.keyName + u'=' + storedValue(value)).toUtf8() + '\n';
    } else if (place.section >= 0) {
        terminate(place.lastKey);
        lines.insert(place.lastKey + 1, (name + u'=' + storedValue(value)).toUtf8() + '\n');
    } else {
        if (!lines.isEmpty()) {
            terminate(lines.size() - 1);
            if (!QString::fromUtf8(lines.back()).trimmed().isEmpty())
                lines.append("\n");
        }
        lines.append((u'[' + sectionName + u']').toUtf8() + '\n');
        lines.append((name + u'=' + storedValue(value)).toUtf8() + '\n');
    }
    QByteArray out;
    for (const QByteArray& l : lines) out += l;
    return out;
}

// Creates dir and its missing parents, each owner-only.
bool makeDirectories(const QString& dir) {
    QFileInfo info(dir);
    if (info.isDir())
        return true;
    if (info.exists() || info.isSymLink())
        return false;
    QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !makeDirectories(parent))
        return false;
    QByteArray name = QFile::encodeName(info.absoluteFilePath());
    if (::mkdir(name.constData(), 0700) != 0)
        return errno == EEXIST && QFileInfo(dir).isDir();
    return ::chmod(name.constData(), 0700) == 0;
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Puts bytes at target by way of a fresh owner-only file in its directory.
bool replaceFile(const QString& target, const QByteArray& bytes) {
    QFileInfo info(target);
    const QString dir = info.absolutePath();
    if (!makeDirectories(dir))
        return false;
    QByteArray finalName = QFile::encodeName(info.absoluteFilePath());
    QByteArray tempName = finalName + ".XXXXXX";
    int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tempName.constData(), finalName.constData()) == 0;
    if (!ok) {
        ::unlink(tempName.constData());
        return false;
    }
    // The rename is durable once the directory is synced; failing that, the data is still whole.
    int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace

ProfileFile::ProfileFile(QString path) : m_path(std::move(path)) {}

QString ProfileFile::userConfigPath(const QString& fileName) {
    QString dir = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir)) {
        QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            home = QDir::homePath();
        dir = home + QStringLiteral("/.config");
    }
    return QDir::cleanPath(dir + u'/' + fileName);
}

int ProfileFile::ReadInteger(const QString& section, const QString& key, int def) const {
    std::optional<QString> text = lookUp(m_path, section, key);
    if (!text)
        return def;
    return parseInteger(*text).value_or(def);
}

QString ProfileFile::ReadString(const QString& section, const QString& key,
                                const QString& def) const {
    return lookUp(m_path, section, key).value_or(def);
}

void ProfileFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void ProfileFile::WriteString(const QString& section, const QString& key, const QString& value) {
    QString target = m_path;
    QFileInfo info(m_path);
    if (info.isSymLink()) {
        QString resolved = info.canonicalFilePath();
        target = resolved.isEmpty() ? info.symLinkTarget() : resolved;
    }
    std::optional<QByteArray> bytes = readBytes(target);
    if (!bytes || !replaceFile(target, withNewValue(*bytes, section, key, value)))
        throw plat::IoError("Unable to write to " + m_path.toStdString());
}

}  // namespace ini
