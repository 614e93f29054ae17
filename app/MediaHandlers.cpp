// The main window's handlers for sounds and pictures.
#include "Ruvar1.h"

void TRuvaForm::EditSoundButtonClick() {}
void TRuvaForm::EditPictureButtonClick() {}
void TRuvaForm::PlaySoundButtonClick() {}
void TRuvaForm::ShowPictureButtonClick() {}
void TRuvaForm::VelloDataSourceDataChange(data::Field*) {}
void TRuvaForm::createMediaControls() {}
