// The part both attachment dialogs share: the placement rule, the linked browsing boxes, the
// file name and description boxes, and Save, Clear and Cancel.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace data {
class Table;
}
namespace ui {
class DirectoryListBox;
class DriveComboBox;
class FileListBox;
class FilterComboBox;
}  // namespace ui

namespace media {

// The part both attachment dialogs share: the four browsing boxes and their linking, the file
// name and description boxes, and Save, Clear and Cancel. The dialog is created once and only
// hidden between openings, so everything in it carries over to the next opening.
class AttachmentForm : public QDialog {
    Q_OBJECT
  public:
    // Applies the placement rule, then runs the dialog modally.
    void ShowModal();

    void FormActivate();
    void DriveBoxChange();
    void DirectoryBoxChange();
    void FileBoxChange();
    void FilterBoxChange();
    virtual void FileBoxClick() = 0;
    virtual void FileToSaveBoxChange() = 0;
    virtual void SaveButtonClick() = 0;
    void ClearButtonClick();
    void CloseButtonClick();

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    ui::FileListBox* FileBox = nullptr;
    ui::DirectoryListBox* DirectoryBox = nullptr;
    ui::DriveComboBox* DriveBox = nullptr;
    ui::FilterComboBox* FilterBox = nullptr;
    QPushButton* CloseButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* ClearButton = nullptr;
    QLineEdit* FileToSaveBox = nullptr;
    QLineEdit* PictureForBox = nullptr;

  protected:
    // mainWindow: whose outer bounds place the dialog; descriptionBox: the main window's box
    // whose text names the entry; table: the main window's browsing table; fieldName: the
    // field the dialog stores into and clears.
    AttachmentForm(QWidget* mainWindow, QLineEdit* descriptionBox, data::Table& table,
                   QString fieldName, QWidget* parent);

    QLabel* makeLabel(const QString& name, const QString& caption, int left, int top, int width,
                      int height, bool bold);
    QPushButton* makeButton(const QString& name, const QString& caption, int left, int top);
    QLineEdit* makeEdit(const QString& name, int left, int top, int width, int height);
    void makeBrowsingBoxes(const QString& filter);
    // Binds every handler through the application's guard (after all controls exist).
    void connectCommon();
    void guarded(const std::function<void()>& f);
    // The file the name in FileToSaveBox stands for.
    QString chosenFileName() const;

    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

    QWidget* m_mainWindow;
    QLineEdit* m_descriptionBox;
    data::Table& m_table;
    QString m_fieldName;
};

}  // namespace media
