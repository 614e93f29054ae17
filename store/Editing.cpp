// The editing commands.
#include "Editing.h"

#include <QScopeGuard>

#include "EntryTable.h"
#include "platform/data/Table.h"

namespace store {
namespace {

const QString kAlreadyExists = QStringLiteral(" already exists. Enter a unique Description.");
constexpr qsizetype kShortTextLength = 255;

void refillAfterFailure(const EntryEditor& e) {
    try {
        e.refillDescriptionList();
    } catch (...) {
        // Something has already failed, and that failure is the one to report.
    }
}

}  // namespace

QString duplicateDescriptionMessage(const QString& description) {
    return (description + kAlreadyExists).left(kShortTextLength);
}

bool descriptionTaken(data::Table& VelloInitTable, const QString& description) {
    const auto closeAfter = qScopeGuard([&VelloInitTable] { VelloInitTable.Close(); });
    VelloInitTable.Open();
    VelloInitTable.setIndexName(kDescriptionIndex);
    // The index keys hold the description's bytes as stored, so a match is an exact one.
    return VelloInitTable.FindKey(description);
}

void newEntry(const EntryEditor& e) {
    e.showNewEntryButtons();
    e.focusDescriptionBox();
    try {
        e.VelloTable.Last();
        e.VelloTable.Insert();
    } catch (...) {
        e.showBrowseButtons();
        throw;
    }
}

void saveNewEntry(const EntryEditor& e) {
    // A refill hands the message loop a turn now and then, and a Save may run in one of them: the
    // check then moves and closes the read-only table under the refill's walk, so a fresh refill
    // has to follow, whatever happens; it takes over from the interrupted one.
    const bool interruptsRefill = e.VelloInitTable.Active();
    const QString description = e.descriptionBoxText();
    bool taken = false;
    try {
        taken = descriptionTaken(e.VelloInitTable, description);
    } catch (...) {
        if (interruptsRefill)
            refillAfterFailure(e);
        throw;
    }
    if (taken) {
        e.tell(duplicateDescriptionMessage(description));
        e.focusDescriptionBox();
        if (interruptsRefill)
            e.refillDescriptionList();
        return;
    }
    try {
        e.VelloTable.Edit();  // does nothing while the new entry is being inserted
        e.VelloTable.Post();
    } catch (...) {
        // The entry is still being typed: Save and Cancel stay, for a second Save once the
        // cause (a full disk, say) is put right.
        if (interruptsRefill)
            refillAfterFailure(e);
        throw;
    }
    e.showBrowseButtons();
    e.refillDescriptionList();
}

void cancelEntry(const EntryEditor& e) {
    try {
        e.VelloTable.Cancel();
    } catch (...) {
        e.showBrowseButtons();
        throw;
    }
    e.showBrowseButtons();
}

void deleteEntry(const EntryEditor& e) {
    if (e.askYesNoCancel(kDeleteQuestion)) {
        // On an empty table Edit begins an insert, which Delete drops again.
        e.VelloTable.Edit();
        e.VelloTable.Delete();
    }
    e.refillDescriptionList();
}

bool changePending(const data::Table& VelloTable) {
    return VelloTable.state() == data::State::Edit || VelloTable.state() == data::State::Insert;
}

void storeShownEntry(data::Table& VelloTable) {
    // Edit on a table showing no entry would begin an insert, and Post would store an entry with
    // every field empty.
    if (!changePending(VelloTable) &&
        (!VelloTable.CanModify() || VelloTable.RecNo() == 0 || VelloTable.RecordCount() == 0))
        return;
    VelloTable.Edit();  // does nothing while a change is pending
    VelloTable.Post();
}

void updateEntry(const EntryEditor& e) {
    storeShownEntry(e.VelloTable);
    e.refillDescriptionList();
}

}  // namespace store
