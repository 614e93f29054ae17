// The sound attachment dialog; what it shares with the picture dialog (the placement rule, the
// linked browsing boxes, Clear and Cancel); and playing the current entry's sound.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include "platform/core/AsciiCase.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace audio {
class WaveDevice;
}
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

// Where a dialog of outer size dialogWidth x dialogHeight opens over a main window (outer
// bounds): its lower edge 20 pixels above the main window's, centred across it. Signed 16-bit
// arithmetic throughout, the halving truncated toward zero; nothing clamps to the screen.
QPoint placement(int mainLeft, int mainTop, int mainWidth, int mainHeight, int dialogWidth,
                 int dialogHeight);
// Moves dialog there (outer bounds of both).
void placeDialog(QWidget* mainWindow, QWidget* dialog);

// Letters A to Z become a to z; every other character stays as it is.
using plat::lowerAsciiLetters;
// The file a name means when letters A to Z may stand in either case (the dialogs show their
// paths lower-cased): the name itself when it exists, else the one existing path that differs
// from it only in such letters, else the name unchanged.
QString existingFileName(const QString& name);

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

// Plays the sound stored in table's current entry straight from memory (nothing of it is written to
// a file): stops the player, opens the stored bytes and plays them, and returns while they sound.
void playEntrySound(data::Table& table, audio::WaveDevice& player);

}  // namespace media

// The sound dialog.
class TSoundForm : public media::AttachmentForm {
    Q_OBJECT
  public:
    // player: the main window's sound player, also used for the preview.
    TSoundForm(QWidget* mainWindow, QLineEdit* descriptionBox, data::Table& table,
               audio::WaveDevice& player, QWidget* parent = nullptr);

    void FileBoxClick() override;
    void FileToSaveBoxChange() override;
    void PlayButtonClick();
    void SaveButtonClick() override;

    QPushButton* PlayButton = nullptr;

  private:
    audio::WaveDevice& m_player;
};
