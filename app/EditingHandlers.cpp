// The main window's handlers for moving between entries and editing them.
#include "Ruvar1.h"

void TRuvaForm::DescriptionListClick() {}
void TRuvaForm::NextButtonClick() {}
void TRuvaForm::PrevButtonClick() {}
void TRuvaForm::NewButtonClick() {}
void TRuvaForm::DeleteButtonClick() {}
void TRuvaForm::UpdateButtonClick() {}
void TRuvaForm::SaveButtonClick() {}
void TRuvaForm::CancelButtonClick() {}
void TRuvaForm::ShowNewEntryButtons() {}
void TRuvaForm::ShowBrowseButtons() {}
