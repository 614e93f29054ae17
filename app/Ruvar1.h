// The main window: the description list, quick find, the current entry's boxes, its picture, the
// command buttons, the menu and the button bar; its creation sequence, the list refill, the
// layout rule and the one shutdown routine.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <optional>

#include "platform/data/Table.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/ListBox.h"

class QAbstractButton;
class QAction;
class QFrame;
class QMenu;
class TSearchForm;
class TAboutForm;
class THelpForm;
class TSoundForm;
class TPictureForm;
class TFullPictureForm;
namespace audio {
class WaveDevice;
}

class TRuvaForm : public QMainWindow {
    Q_OBJECT
  public:
    explicit TRuvaForm(QWidget* parent = nullptr);
    ~TRuvaForm() override;

    // The creation sequence: settings, the table (created or extended), the entry shown last,
    // the window shown and the description list filled.
    void FormCreate();
    void RefillDescriptionList();
    // Whether the list holds what a full refill of the table as it last stood gave, so that the
    // next refill may apply this process's changes since instead of reading every entry.
    bool listFollowsTable() const { return m_listMark.has_value(); }
    // Writes the settings, stores a pending change, closes the table and ends the program with
    // exit status 1.
    void SaveSettingsAndExit();

    void FormResize();
    void ExitButtonClick() { SaveSettingsAndExit(); }
    void ExitSpeedButtonClick() { SaveSettingsAndExit(); }
    void Exit1Click() { SaveSettingsAndExit(); }

    // Entry navigation and editing (app/EditingHandlers.cpp).
    void DescriptionListClick();
    void NextButtonClick();
    void PrevButtonClick();
    void NewButtonClick();
    void DeleteButtonClick();
    void UpdateButtonClick();
    void SaveButtonClick();
    void CancelButtonClick();
    void ShowNewEntryButtons();
    void ShowBrowseButtons();
    // The browsing buttons once the table is no longer inserting (run after every command).
    void followTableState();
    // Finding (app/FindingHandlers.cpp).
    void QuickFindBoxChange();
    void SearchButtonClick();
    // Attachments (app/MediaHandlers.cpp).
    void EditSoundButtonClick();
    void EditPictureButtonClick();
    void PlaySoundButtonClick();
    void ShowPictureButtonClick();
    void VelloDataSourceDataChange(data::Field* field);
    // Creates the hidden sound player (called once by the constructor).
    void createMediaControls();
    audio::WaveDevice* SoundPlayer = nullptr;
    // Text tools, help and About (app/TextHandlers.cpp).
    void PrintButtonClick();
    void Print1Click();
    void Printsetup1Click();
    void FontButtonClick();
    void WordWrapButtonClick();
    void Wordwrap1Click();
    void Cut1Click();
    void Copy1Click();
    void Paste1Click();
    void HowtouseVello1Click();
    void About2Click();

    // The other windows, created after this one by the entry routine (null until then: a command
    // that needs one does nothing before it exists).
    TSearchForm* SearchForm = nullptr;
    TAboutForm* AboutForm = nullptr;
    THelpForm* HelpForm = nullptr;
    TSoundForm* SoundForm = nullptr;
    TPictureForm* PictureForm = nullptr;
    TFullPictureForm* FullPictureForm = nullptr;

    // Where the program ends up: the default ends the process at once with the status, whenever
    // it is called (tests put a recorder in its place).
    std::function<void(int)> exitProgram;
    // The settings file; the default is ruva.ini in the user's configuration directory.
    QString settingsPath;
    // How long the list refill reads before it gives the message loop a turn (0: after every
    // entry).
    int refillSliceMs = 30;

    // Controls, named as the program names them.
    QWidget* Client = nullptr;
    QLabel* ListLabel = nullptr;
    QLabel* QuickLookLabel = nullptr;
    QLabel* DescriptionLabel = nullptr;
    QLabel* KeysLabel = nullptr;
    QLabel* InformationLabel = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* CancelButton = nullptr;
    ui::ListBox* DescriptionList = nullptr;
    QPushButton* SearchButton = nullptr;
    QLineEdit* QuickFindBox = nullptr;
    QPushButton* ExitButton = nullptr;
    ui::DBEdit* DescriptionBox = nullptr;
    ui::DBEdit* Key1Box = nullptr;
    ui::DBEdit* Key2Box = nullptr;
    ui::DBEdit* Key3Box = nullptr;
    ui::DBEdit* Key4Box = nullptr;
    ui::DBMemo* TextMemo = nullptr;
    ui::DBEdit* Key5Box = nullptr;
    QPushButton* NextButton = nullptr;
    QPushButton* PrevButton = nullptr;
    QPushButton* NewButton = nullptr;
    QPushButton* DeleteButton = nullptr;
    QPushButton* UpdateButton = nullptr;
    QFrame* LinePanel = nullptr;
    QWidget* ButtonBarPanel = nullptr;
    QPushButton* PlaySoundButton = nullptr;
    QPushButton* ShowPictureButton = nullptr;
    QPushButton* EditPictureButton = nullptr;
    QPushButton* EditSoundButton = nullptr;
    ui::DBImage* DBImage = nullptr;
    QToolButton* PrintButton = nullptr;
    QToolButton* FontButton = nullptr;
    QToolButton* WordWrapButton = nullptr;
    QToolButton* CutButton = nullptr;
    QToolButton* CopyButton = nullptr;
    QToolButton* PasteButton = nullptr;
    QToolButton* ExitSpeedButton = nullptr;

    QMenu* File2 = nullptr;
    QAction* Print1 = nullptr;
    QAction* Printsetup1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* Cut1 = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Paste1 = nullptr;
    QMenu* Settings1 = nullptr;
    QAction* Font1 = nullptr;
    QAction* Wordwrap1 = nullptr;
    QMenu* Multimedia1 = nullptr;
    QAction* Playsound1 = nullptr;
    QAction* Fullpicture1 = nullptr;
    QAction* Selectsound1 = nullptr;
    QAction* Selectpicture1 = nullptr;
    QMenu* About1 = nullptr;
    QAction* HowtouseVello1 = nullptr;
    QAction* About2 = nullptr;

    data::Table VelloTable;
    data::Table VelloInitTable;
    data::DataSource VelloDataSource;
    data::Query CreateTable, CreatePrimary, CreateIndexes1, CreateIndexes2, CreateIndexes3,
        CreateIndexes4, CreateIndexes5, CreateSound, CreatePicture;

    // Places the controls had when the window was designed (for tests of the layout rule).
    static QRect designedPlace(const QString& controlName);

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void buildControls();
    void buildMenu();
    void buildButtonBar();
    void readSettings(QString& description);
    void writeSettings();
    void openOrCreateTable();
    void reportSetAside(const std::vector<std::pair<QString, QString>>& kept, bool created);
    void addMissingFields();
    void announceReadOnly();
    // Shutdown's store of a pending change; false when it failed and the user keeps the program
    // running to keep the change.
    bool storePendingChange();
    void runGuarded(const std::function<void()>& f);
    // The list refill's two ways (app/DescriptionRefill.cpp): the changes this process made
    // since the last full refill applied to the list, when nothing else wrote the table since;
    // false when they cannot be.
    bool applyOwnChanges();
    // Runs a handler of this window, through the guard, when the button is clicked.
    void onClick(QAbstractButton* button, void (TRuvaForm::*handler)());
    void applyStoredFrame();

    bool m_exiting = false;
    int m_refillGeneration = 0;
    // The table as the list shows it, when the list holds exactly what a full refill of the table
    // at that point gives.
    std::optional<db::JournalMark> m_listMark;
    int m_storedState = 0;
};
