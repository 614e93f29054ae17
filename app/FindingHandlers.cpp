// The main window's handlers for quick find and the search dialog.
#include "Ruvar1.h"

void TRuvaForm::QuickFindBoxChange() {}
void TRuvaForm::SearchButtonClick() {}
