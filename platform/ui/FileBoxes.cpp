// The file-browsing boxes.
#include "FileBoxes.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QStyle>
#include <QStyledItemDelegate>

#include <map>

#include "Application.h"
#include "platform/core/Error.h"

namespace ui {
namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kIndent = 8;

// Fixed line heights, and the directory box's indentation of each level.
class LineDelegate : public QStyledItemDelegate {
  public:
    LineDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(m_height);
        return s;
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem o(option);
        // Lines of the file list carry no level, so toInt() gives 0 and they stay unindented; a
        // directory line at level 3 starts 24 pixels further right.
        o.rect.setLeft(o.rect.left() + kIndent * index.data(kLevelRole).toInt());
        QStyledItemDelegate::paint(p, o, index);
    }

  private:
    int m_height;
};

// The directory each drive was last left in, as the program's current directory per drive.
std::map<QString, QString>& lastDirectories() {
    // One map serves the directory boxes and file lists alike: changeCurrentDirectory() writes it
    // under the drive's root, and DirectoryListBox::setDrive() reads it.
    static std::map<QString, QString> dirs;
    return dirs;
}

bool liesIn(const QString& dir, const QString& root) {
    if (root == QLatin1String("/"))
        return dir.startsWith(QLatin1Char('/'));
    // The slash is added before comparing so that "/media/usb2/x" does not count as lying in
    // "/media/usb"; a root that already ends in one, such as "C:/", is used as it is.
    return dir == root ||
           dir.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

std::string local(const QString& s) {
    return QDir::toNativeSeparators(s).toLocal8Bit().toStdString();
}

}  // namespace

QStringList driveRoots() {
    QStringList roots;
    // Both sources are cleaned to the same form, since contains() below finds duplicates by plain
    // text comparison.
    for (const QFileInfo& d : QDir::drives()) roots << QDir::cleanPath(d.absoluteFilePath());
    QStringList volumes;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady())
            volumes << QDir::cleanPath(v.rootPath());
    // Volumes are sorted on their own, so the drives keep their place at the front.
    volumes.sort(Qt::CaseInsensitive);
    for (const QString& v : volumes)
        if (!roots.contains(v))
            roots << v;
    if (roots.isEmpty())
        roots << QStringLiteral("/");
    return roots;
}

QString driveOf(const QString& dir, const QStringList& roots) {
    QString best;
    // "/media/usb/a" lies in both "/" (1 character) and "/media/usb" (10), and the longer one wins
    // whatever the order of roots.
    for (const QString& r : roots)
        if (liesIn(dir, r) && r.size() > best.size())
            best = r;
    // The fallback need not be one of roots, so callers looking it up in their list must expect to
    // miss.
    return best.isEmpty() ? QDir::rootPath() : best;
}

QString absoluteDirectory(const QString& dir) {
    // Setters compare directories as text, so "/a/b/../b/" has to become "/a/b" first. An empty
    // dir gives the current directory.
    return QDir::cleanPath(QDir(dir).absolutePath());
}

void changeCurrentDirectory(const QString& dir, const QStringList& roots) {
    const QFileInfo info(dir);
    // Throwing before the map is written keeps a directory that could not be entered from being
    // remembered for its drive.
    if (!info.isDir() || !QDir::setCurrent(dir))
        throw plat::IoError("Cannot open the directory " + local(dir));
    lastDirectories()[driveOf(dir, roots)] = dir;
}

// ---- drive box ---------------------------------------------------------------------------

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent) {
    // The activated signal comes from the user's choice and not from setCurrentIndex(), so filling
    // the box does not arrive here.
    connect(this, &QComboBox::activated, this,
            [this](int i) { Application::guard([&] { chosen(i); }); });
    setRoots(driveRoots());
}

void DriveComboBox::setRoots(const QStringList& roots) {
    m_roots = roots;
    m_filling = true;
    clear();
    for (const QString& r : roots) {
        const QString name = QStorageInfo(r).name();
        // A volume named "USB" at "/media/usb" shows as "/media/usb  [USB]"; the bare root is kept
        // as the entry's data.
        addItem(style()->standardIcon(QStyle::SP_DriveHDIcon),
                name.isEmpty() ? r : r + QStringLiteral("  [") + name + QLatin1Char(']'), r);
    }
    // The drive is taken anew from the current directory, without raising OnChange. If it is not
    // in the list, indexOf() gives -1 and no entry is selected.
    m_drive = driveOf(QDir::currentPath(), m_roots);
    setCurrentIndex(static_cast<int>(m_roots.indexOf(m_drive)));
    m_filling = false;
}

void DriveComboBox::setDrive(const QString& root) {
    const int i = static_cast<int>(m_roots.indexOf(root));
    // After a user's choice the box already shows the new entry, so the comparison is with
    // m_drive, which still holds the old one. Stopping on an equal drive also ends the loop when
    // change handlers set each other's boxes.
    if (i < 0 || root == m_drive)
        return;
    m_filling = true;
    setCurrentIndex(i);
    m_filling = false;
    m_drive = root;
    if (OnChange)
        OnChange();
}

void DriveComboBox::chosen(int index) {
    if (m_filling || index < 0 || index >= m_roots.size())
        return;
    setDrive(m_roots.at(index));
}

// ---- directory box -----------------------------------------------------------------------

DirectoryListBox::DirectoryListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new LineDelegate(16, this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this] { Application::guard([this] { openSelected(); }); });
    m_roots = driveRoots();
    m_directory = absoluteDirectory(QDir::currentPath());
    refill();
}

void DirectoryListBox::setRoots(const QStringList& roots) {
    m_roots = roots;
    refill();
}

QString DirectoryListBox::Drive() const {
    return driveOf(m_directory, m_roots);
}

void DirectoryListBox::setDirectory(const QString& dir) {
    const QString target = absoluteDirectory(dir);
    if (target == m_directory)
        return;
    // This may throw, so it comes before m_directory and the lines are touched; on failure both
    // keep their old contents and OnChange is not raised.
    changeCurrentDirectory(target, m_roots);
    m_directory = target;
    refill();
    if (OnChange)
        OnChange();
}

void DirectoryListBox::setDrive(const QString& drive) {
    if (drive == Drive())
        return;
    auto it = lastDirectories().find(drive);
    QString target = drive;
    // The remembered directory may have been deleted or unmounted since, in which case the drive's
    // root is opened instead.
    if (it != lastDirectories().end() && QFileInfo(it->second).isDir())
        target = it->second;
    setDirectory(target);
}

QString DirectoryListBox::directoryAt(int row) const {
    const QListWidgetItem* it = item(row);
    return it ? it->data(kPathRole).toString() : QString();
}

void DirectoryListBox::openSelected() {
    const int row = currentRow();
    // The path is returned by value, which matters because setDirectory() ends in refill(), and
    // that deletes the item it came from. Opening the line of the directory already shown does
    // nothing.
    if (row >= 0)
        setDirectory(directoryAt(row));
}

void DirectoryListBox::keyPressEvent(QKeyEvent* e) {
    // Enter on the keypad carries the keypad flag, so that is masked out; with Shift, Control or
    // Alt the key goes on to the base class.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        Application::guard([this] { openSelected(); });
        e->accept();
        return;
    }
    QListWidget::keyPressEvent(e);
}

void DirectoryListBox::refill() {
    clear();
    const QString root = driveOf(m_directory, m_roots);
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    auto add = [&](const QString& text, const QString& path, int level, const QIcon& icon) {
        auto* it = new QListWidgetItem(icon, text, this);
        it->setData(kPathRole, path);
        it->setData(kLevelRole, level);
        it->setToolTip(QDir::toNativeSeparators(path));
    };
    add(QDir::toNativeSeparators(root), root, 0, open);
    int level = 1;
    QString path = root;
    // With root "/media/usb" and directory "/media/usb/a/b" this is "/a/b": the root gets level 0,
    // "a" 1, "b" 2, and the subdirectories 3. Skipping empty parts absorbs the leading slash,
    // which is absent when the root is "/".
    const QString below = m_directory.mid(root.size());
    for (const QString& part : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path = path.endsWith(QLatin1Char('/')) ? path + part : path + QLatin1Char('/') + part;
        add(part, path, level++, open);
    }
    // Taken before the subdirectories are added, so it is the row of the open directory itself,
    // which is then selected.
    const int current = count() - 1;
    const QDir dir(m_directory);
    for (const QString& sub :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        add(sub, dir.absoluteFilePath(sub), level, closed);
    setCurrentRow(current);
}

// ---- file list ---------------------------------------------------------------------------

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new LineDelegate(13, this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemSelectionChanged, this,
            [this] { Application::guard([this] { selectionMoved(); }); });
    m_roots = driveRoots();
    m_directory = absoluteDirectory(QDir::currentPath());
}

void FileListBox::setRoots(const QStringList& roots) {
    // Nothing is read again: the roots only decide under which drive setDirectory() remembers a
    // directory.
    m_roots = roots;
}

void FileListBox::setDirectory(const QString& dir) {
    const QString target = absoluteDirectory(dir);
    if (target == m_directory)
        return;
    changeCurrentDirectory(target, m_roots);
    m_directory = target;
    // Before the first reading the new directory is merely stored, so a dialog can set directory
    // and mask in turn and showEvent() reads once with both.
    if (m_read)
        Update();
}

void FileListBox::setMask(const QString& mask) {
    if (mask == m_mask)
        return;
    m_mask = mask;
    if (m_read)
        Update();
}

bool FileListBox::matchesMask(const QString& name, const QString& mask) {
    for (QString pattern : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        pattern = pattern.trimmed();
        // As an ordinary wildcard "*.*" would demand a dot and miss names such as "README".
        if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))
            return true;
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                                        pattern, QRegularExpression::UnanchoredWildcardConversion),
                                    QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = re.match(name);
        // The expression is unanchored, so the match must cover the whole name: "*.wav" finds only
        // 5 of the 9 characters of "a.wav.bak", which is refused. An empty mask has no patterns
        // and matches nothing.
        if (m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == name.size())
            return true;
    }
    return false;
}

void FileListBox::Update() {
    m_read = true;
    // Keeps selectionMoved() from taking the clearing for a user's click. The flag is dropped
    // before OnChange, so the handler finds the full list with nothing selected.
    m_byProgram = true;
    clear();
    const QDir dir(m_directory);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase))
        if (matchesMask(name, m_mask))
            addItem(name);
    m_selected = -1;
    m_byProgram = false;
    if (OnChange)
        OnChange();
}

QString FileListBox::FileName() const {
    if (m_selected < 0 || m_selected >= count())
        return QString();
    const QString name = item(m_selected)->text();
    // In the root directory this gives "/a.txt" rather than "//a.txt".
    return m_directory.endsWith(QLatin1Char('/')) ? m_directory + name
                                                  : m_directory + QLatin1Char('/') + name;
}

int FileListBox::ItemIndex() const {
    return m_selected;
}

void FileListBox::setItemIndex(int index) {
    if (index < -1 || index >= count())
        throw plat::ListError("List index out of bounds");
    m_byProgram = true;
    if (index < 0)
        clearSelection();
    else
        setCurrentRow(index);
    // Set by hand, because selectionMoved(), which normally records it, returns early while
    // m_byProgram is on.
    m_selected = index;
    m_byProgram = false;
}

QStringList FileListBox::fileNames() const {
    QStringList names;
    for (int i = 0; i < count(); ++i) names << item(i)->text();
    return names;
}

void FileListBox::showEvent(QShowEvent* e) {
    QListWidget::showEvent(e);
    // Update() sets m_read, so showing the box again later keeps the list and its selection.
    if (!m_read)
        Application::guard([this] { Update(); });
}

// With nothing selected, the first arrow key selects the first file, as a list box does.
void FileListBox::keyPressEvent(QKeyEvent* e) {
    if (m_selected < 0 && count() > 0 &&
        (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up || e->key() == Qt::Key_Home)) {
        // m_byProgram is off here, so this counts as the user's selection and raises OnClick and
        // OnChange through selectionMoved().
        setCurrentRow(0);
        e->accept();
        return;
    }
    QListWidget::keyPressEvent(e);
}

void FileListBox::selectionMoved() {
    if (m_byProgram)
        return;
    const QList<QListWidgetItem*> sel = selectedItems();
    const int now = sel.isEmpty() ? -1 : row(sel.first());
    if (now == m_selected)
        return;
    // Stored before the handlers run, so FileName() and ItemIndex() already answer for the new
    // file inside them.
    m_selected = now;
    if (OnClick)
        OnClick();
    if (OnChange)
        OnChange();
}

// ---- filter box --------------------------------------------------------------------------

FilterComboBox::FilterComboBox(QWidget* parent) : QComboBox(parent) {
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        // This signal also follows changes made by code, so setFilter() and Mask() raise
        // m_byProgram around theirs.
        if (!m_byProgram && OnChange)
            Application::guard(OnChange);
    });
}

void FilterComboBox::setFilter(const QString& filter) {
    m_filter = filter;
    m_byProgram = true;
    clear();
    m_masks.clear();
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Parts are taken in pairs, keeping m_masks in step with the entries. "A|*.a|B" has 3 parts:
    // the pair at 0 is added, and "B", having no mask, is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        addItem(parts.at(i));
        m_masks << parts.at(i + 1);
    }
    setCurrentIndex(count() > 0 ? 0 : -1);
    m_byProgram = false;
}

QString FilterComboBox::Mask() {
    if (count() == 0)
        return QStringLiteral("*.*");
    if (currentIndex() < 0) {
        // Asking for the mask can thus change the selection, but without raising OnChange.
        m_byProgram = true;
        setCurrentIndex(count() - 1);
        m_byProgram = false;
    }
    return m_masks.value(currentIndex(), QStringLiteral("*.*"));
}

}  // namespace ui
