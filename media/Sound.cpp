// The sound attachment dialog.
#include "Sound.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/audio/WaveDevice.h"
#include "platform/core/AsciiCase.h"
#include "platform/data/Table.h"
#include "platform/ui/FileBoxes.h"
#include "platform/ui/FormGeometry.h"
#include "store/EntryTable.h"

// Lets the user choose a sound file, try it and store it in the current entry. The name box drives
// everything: a click in the file list fills it, its text enables Save and Play, and both take
// their file from chosenFileName(). The preview borrows the main window's player, while Save loads
// the file straight into the sound field.
TSoundForm::TSoundForm(QWidget* mainWindow, QLineEdit* descriptionBox, data::Table& table,
                       audio::WaveDevice& player, QWidget* parent)
    : AttachmentForm(mainWindow, descriptionBox, table, store::kSoundField, parent),
      m_player(player) {
    setObjectName(QStringLiteral("SoundForm"));
    setWindowTitle(QStringLiteral("Ruva - Sound"));
    setFixedSize(398, 235);
    // Moves the window only; the size is the one fixed above, read back as outer bounds.
    ui::setFrameBounds(this, 374, 225, ui::frameWidth(this), ui::frameHeight(this));

    Label1 = makeLabel(QStringLiteral("Label1"), QStringLiteral("Sound file to save:"), 8, 40, 108,
                       13, true);
    Label2 =
        makeLabel(QStringLiteral("Label2"), QStringLiteral("Picture for:"), 8, 12, 64, 13, true);
    Label3 = makeLabel(QStringLiteral("Label3"), QStringLiteral("&Files:"), 8, 68, 37, 13, false);
    Label4 = makeLabel(QStringLiteral("Label4"), QStringLiteral("List files of &Type:"), 8, 188, 79,
                       13, false);
    Label5 = makeLabel(QStringLiteral("Label5"), QStringLiteral("&Directories:"), 160, 68, 53, 13,
                       false);
    Label6 =
        makeLabel(QStringLiteral("Label6"), QStringLiteral("Dri&ves:"), 160, 188, 33, 13, false);
    makeBrowsingBoxes(QStringLiteral("Wave files (*.wav)|*.wav|All files (*.*)|*.*"));
    CloseButton = makeButton(QStringLiteral("CloseButton"), QStringLiteral("&Cancel"), 316, 92);
    PlayButton = makeButton(QStringLiteral("PlayButton"), QStringLiteral("&Play"), 316, 36);
    // Play and Save both start off because the name box is still empty; FileToSaveBoxChange
    // switches them together.
    PlayButton->setEnabled(false);
    SaveButton = makeButton(QStringLiteral("SaveButton"), QStringLiteral("&Save"), 316, 8);
    SaveButton->setEnabled(false);
    FileToSaveBox = makeEdit(QStringLiteral("FileToSaveBox"), 120, 32, 185, 20);
    PictureForBox = makeEdit(QStringLiteral("PictureForBox"), 120, 8, 185, 20);
    PictureForBox->setText(QStringLiteral("PictureForBox"));
    PictureForBox->setEnabled(false);
    ClearButton = makeButton(QStringLiteral("ClearButton"), QStringLiteral("C&lear"), 316, 64);

    // Neighbours in this array become neighbours in the Tab order, so Play comes between Save and
    // Clear.
    QWidget* order[] = {FileBox,    DirectoryBox, FilterBox,   DriveBox,      SaveButton,
                        PlayButton, ClearButton,  CloseButton, FileToSaveBox, PictureForBox};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    connectCommon();
    // PlayButton is declared in this class and not in the base, so its click is connected here,
    // once the button exists.
    connect(PlayButton, &QPushButton::clicked, this,
            [this] { guarded([this] { PlayButtonClick(); }); });
}

void TSoundForm::FileBoxClick() {
    // Lower-cases A to Z only; other letters keep their case.
    FileToSaveBox->setText(plat::lowerAsciiLetters(FileBox->FileName()));
}

void TSoundForm::FileToSaveBoxChange() {
    // Any text counts: whether the file exists shows only when it is played or saved.
    const bool any = !FileToSaveBox->text().isEmpty();
    SaveButton->setEnabled(any);
    PlayButton->setEnabled(any);
}

void TSoundForm::PlayButtonClick() {
    // Stops a sound still playing, so a second click starts afresh; the player's Play returns
    // without effect while it is already playing.
    m_player.Close();
    m_player.setFileName(chosenFileName());
    m_player.Open();
    m_player.Play();
}

void TSoundForm::SaveButtonClick() {
    // Edit has to come before the field is loaded, and Post after it. If the file cannot be loaded
    // and an exception results, neither Post nor accept() is reached, so nothing is posted and the
    // dialog does not close.
    m_table.Edit();
    m_table.FieldByName(m_fieldName).LoadFromFile(chosenFileName());
    m_table.Post();
    accept();
}
