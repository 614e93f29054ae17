// The four file-browsing boxes of the attachment dialogs: a drive box, a directory box, a file
// list and a filter box. They are not linked to one another; the dialog's change handlers link
// them. Changing directory in the directory box or the file list changes the program's current
// directory, which stays changed afterwards.
//
// A "drive" here is a file system root or mounted volume as Qt reports it ("/", "/media/usb").
// What the user does to a box runs through the application's guard, so a failure (a directory
// that cannot be entered) is shown and the box stays as it was.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>

#include <functional>

namespace ui {

// The roots the drive box offers: "/" first, then every mounted volume, without duplicates.
QStringList driveRoots();
// The drive of roots that holds dir: the longest root that dir lies in.
QString driveOf(const QString& dir, const QStringList& roots);
// Makes dir the program's current directory, and the remembered directory of its drive; fails
// with "Cannot open the directory %s" when the directory cannot be entered.
void changeCurrentDirectory(const QString& dir, const QStringList& roots);
// The absolute, cleaned form of dir (relative to the current directory).
QString absoluteDirectory(const QString& dir);

class DriveComboBox : public QComboBox {
    Q_OBJECT
  public:
    // Starts on the drive of the current directory.
    explicit DriveComboBox(QWidget* parent = nullptr);
    void setRoots(const QStringList& roots);
    const QStringList& roots() const { return m_roots; }

    const QString& Drive() const { return m_drive; }
    // Another drive of the list raises OnChange; the same one, or one not listed, does nothing.
    void setDrive(const QString& root);
    // The drive changed (by the user or by setDrive).
    std::function<void()> OnChange;

  private:
    void chosen(int index);
    QStringList m_roots;
    QString m_drive;
    bool m_filling = false;
};

// The path from the drive's root down to the directory, then the directory's subdirectories.
// The directory changes when a line is opened (double click, or Enter on the selected line).
class DirectoryListBox : public QListWidget {
    Q_OBJECT
  public:
    // Starts on the current directory.
    explicit DirectoryListBox(QWidget* parent = nullptr);
    void setRoots(const QStringList& roots);

    const QString& Directory() const { return m_directory; }
    // Another directory becomes the current directory and raises OnChange; the same does nothing.
    void setDirectory(const QString& dir);
    QString Drive() const;
    // Another drive: moves to the directory last used on it (else its root) and raises OnChange.
    void setDrive(const QString& drive);
    // The directory a line stands for.
    QString directoryAt(int row) const;
    // Opens the selected line.
    void openSelected();
    std::function<void()> OnChange;

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void refill();
    QStringList m_roots;
    QString m_directory;
};

// The files of a directory that match a mask ("*.wav", or several patterns joined by ";"; case is
// ignored, and "*.*" matches every name). Reads its list when first shown and again whenever its
// directory or mask changes; each reading raises OnChange. A change of the selection by the user
// raises OnClick, then OnChange.
class FileListBox : public QListWidget {
    Q_OBJECT
  public:
    // Starts on the current directory with the mask "*.*".
    explicit FileListBox(QWidget* parent = nullptr);
    void setRoots(const QStringList& roots);

    const QString& Directory() const { return m_directory; }
    void setDirectory(const QString& dir);
    const QString& Mask() const { return m_mask; }
    // The same mask again does nothing.
    void setMask(const QString& mask);
    // The full path of the selected file; empty when none is selected.
    QString FileName() const;
    int ItemIndex() const;
    // Selects by program, without OnClick or OnChange.
    void setItemIndex(int index);
    QStringList fileNames() const;
    // Reads the list again now.
    void Update();
    static bool matchesMask(const QString& name, const QString& mask);

    std::function<void()> OnChange;
    std::function<void()> OnClick;

  protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void selectionMoved();
    QStringList m_roots;
    QString m_directory;
    QString m_mask = QStringLiteral("*.*");
    bool m_read = false;
    bool m_byProgram = false;
    int m_selected = -1;
};

// Entries "description|mask|description|mask...". The first entry is selected as soon as the
// filter is set, so the file list's first reading already sees the first mask.
class FilterComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit FilterComboBox(QWidget* parent = nullptr);
    void setFilter(const QString& filter);
    const QString& Filter() const { return m_filter; }
    // The selected entry's mask; with none selected the last entry is selected first; with no
    // entries at all "*.*".
    QString Mask();
    // The user chose another entry.
    std::function<void()> OnChange;

  private:
    QString m_filter;
    QStringList m_masks;
    bool m_byProgram = false;
};

}  // namespace ui
