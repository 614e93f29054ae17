// The main window's handlers for moving between entries and editing them: each hands the objects
// it works on to the store.
#include <QPushButton>

#include "Ruvar1.h"
#include "platform/ui/Application.h"
#include "store/Editing.h"
#include "store/Navigation.h"

namespace {

// The program's own boxes carry no icon, and the platform's icon list has no name for that: a
// value outside the list gives a box without one.
constexpr auto kNoIcon = static_cast<ui::MsgIcon>(-1);

store::EntryEditor editorOf(TRuvaForm& f) {
    return {f.VelloTable,
            f.VelloInitTable,
            [&f] { return f.DescriptionBox->text(); },
            [&f] { f.DescriptionBox->setFocus(); },
            [&f] { f.ShowNewEntryButtons(); },
            [&f] { f.ShowBrowseButtons(); },
            [&f] { f.RefillDescriptionList(); },
            [](const QString& text) {
                ui::messageBox(text, store::kMessageCaption, kNoIcon, ui::MsgButtons::Ok);
            },
            [](const QString& text) {
                return ui::messageBox(text, store::kMessageCaption, kNoIcon,
                                      ui::MsgButtons::YesNoCancel) == ui::MsgResult::Yes;
            }};
}

}  // namespace

void TRuvaForm::DescriptionListClick() {
    // The order first, which stores a pending change even when no item can be read.
    store::useDescriptionOrder(VelloTable);
    store::showEntry(VelloTable, DescriptionList->item(DescriptionList->ItemIndex()));
}

void TRuvaForm::NextButtonClick() {
    store::nextEntry(VelloTable);
}

void TRuvaForm::PrevButtonClick() {
    store::priorEntry(VelloTable);
}

void TRuvaForm::NewButtonClick() {
    store::newEntry(editorOf(*this));
}

void TRuvaForm::DeleteButtonClick() {
    store::deleteEntry(editorOf(*this));
}

void TRuvaForm::UpdateButtonClick() {
    store::updateEntry(editorOf(*this));
}

void TRuvaForm::SaveButtonClick() {
    store::saveNewEntry(editorOf(*this));
}

void TRuvaForm::CancelButtonClick() {
    store::cancelEntry(editorOf(*this));
}

void TRuvaForm::ShowNewEntryButtons() {
    for (QPushButton* b : {NewButton, DeleteButton, UpdateButton, NextButton, PrevButton})
        b->hide();
    SaveButton->show();
    CancelButton->show();
}

void TRuvaForm::ShowBrowseButtons() {
    for (QPushButton* b : {NewButton, DeleteButton, UpdateButton, NextButton, PrevButton})
        b->show();
    SaveButton->hide();
    CancelButton->hide();
}
