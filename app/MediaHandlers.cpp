// The main window's handlers for sounds and pictures.
#include "Ruvar1.h"
#include "media/AttachmentCommands.h"
#include "media/EntrySound.h"
#include "media/Fullpic.h"
#include "media/Picture.h"
#include "media/Sound.h"
#include "platform/audio/WaveDevice.h"

// Connects the sound and picture commands of the window to the dialogs, the player and the current
// entry. The dialogs are opened only if they exist. The player is created while the window is
// being built, before a table is opened.
void TRuvaForm::EditSoundButtonClick() {
    if (SoundForm)
        SoundForm->ShowModal();
}

void TRuvaForm::EditPictureButtonClick() {
    if (PictureForm)
        PictureForm->ShowModal();
}

void TRuvaForm::PlaySoundButtonClick() {
    media::playEntrySound(VelloTable, *SoundPlayer);
}

void TRuvaForm::ShowPictureButtonClick() {
    if (FullPictureForm)
        FullPictureForm->showInFront();
}

// The field is ignored: buttons and menu items are set together from the table's current entry.
void TRuvaForm::VelloDataSourceDataChange(data::Field*) {
    media::enableAttachmentCommands(VelloTable, ShowPictureButton, Fullpicture1, PlaySoundButton,
                                    Playsound1);
}

// The player, which plays an entry's sound from memory.
void TRuvaForm::createMediaControls() {
    SoundPlayer = new audio::WaveDevice(this);
    SoundPlayer->setObjectName(QStringLiteral("SoundPlayer"));
}
