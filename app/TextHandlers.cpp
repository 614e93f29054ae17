// The main window's handlers for printing, font, word wrap, the clipboard, help and About.
#include "Ruvar1.h"

void TRuvaForm::PrintButtonClick() {}
void TRuvaForm::Print1Click() {}
void TRuvaForm::Printsetup1Click() {}
void TRuvaForm::FontButtonClick() {}
void TRuvaForm::WordWrapButtonClick() {}
void TRuvaForm::Wordwrap1Click() {}
void TRuvaForm::Cut1Click() {}
void TRuvaForm::Copy1Click() {}
void TRuvaForm::Paste1Click() {}
void TRuvaForm::HowtouseVello1Click() {}
void TRuvaForm::About2Click() {}
