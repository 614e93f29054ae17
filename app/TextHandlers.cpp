// The main window's handlers for printing, font, word wrap, the clipboard, help and About.
#include "Ruvar1.h"
#include "help/About.h"
#include "help/Helpshow.h"
#include "text/Clipboard.h"
#include "text/Components.h"
#include "text/FontDialog.h"
#include "text/Printing.h"
#include "text/WordWrap.h"

void TRuvaForm::PrintButtonClick() {
    text::PrintButtonClick(text::Components::of(this), VelloTable);
}

void TRuvaForm::Print1Click() {
    PrintButtonClick();
}

void TRuvaForm::Printsetup1Click() {
    text::Printsetup1Click(text::Components::of(this));
}

void TRuvaForm::FontButtonClick() {
    text::FontButtonClick(text::Components::of(this).fontDialog(), *TextMemo);
}

void TRuvaForm::WordWrapButtonClick() {
    text::WordWrapButtonClick(*TextMemo, *WordWrapButton, *Wordwrap1);
}

void TRuvaForm::Wordwrap1Click() {
    text::Wordwrap1Click(*TextMemo, *WordWrapButton, *Wordwrap1);
}

// The controls sit on the client area, which stands for the window here: its direct children
// are the boxes the commands act on.
void TRuvaForm::Cut1Click() {
    text::sendToFocusedBox(*Client, VelloDataSource, text::ClipboardCommand::Cut);
}

void TRuvaForm::Copy1Click() {
    text::sendToFocusedBox(*Client, VelloDataSource, text::ClipboardCommand::Copy);
}

void TRuvaForm::Paste1Click() {
    text::sendToFocusedBox(*Client, VelloDataSource, text::ClipboardCommand::Paste);
}

void TRuvaForm::HowtouseVello1Click() {
    if (HelpForm)
        HelpForm->showInFront();
}

void TRuvaForm::About2Click() {
    if (AboutForm)
        AboutForm->exec();
}
