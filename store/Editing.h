// The editing commands on the browsing table: New, Save with the check that keeps a new entry's
// description unique, Cancel, Delete and Update.
#pragma once

#include <QString>

#include <functional>

namespace data {
class Table;
}

namespace store {

inline const QString kMessageCaption = QStringLiteral("Ruva");
inline const QString kDeleteQuestion = QStringLiteral("Delete entry. Are you sure?");

// What Save says when a stored entry already has the description: the description as typed,
// then the sentence, cut to 255 characters.
QString duplicateDescriptionMessage(const QString& description);

// Whether a stored entry has exactly this description, letter case counting (trailing blanks are
// not stored, so they do not count). Looks it up through the read-only table in description
// order and closes that table again however the look-up ends.
bool descriptionTaken(data::Table& VelloInitTable, const QString& description);

// Whether an entry is being changed or typed: what a move, the search dialog or Exit stores.
bool changePending(const data::Table& VelloTable);

// Stores the shown entry with what was typed into it; an entry shown unchanged is written back,
// through the key-word rule. Nothing is stored where nothing was typed and there is nothing to
// write back: no entry is shown (an empty table gains no entry whose fields are all empty), or
// the table takes no writes. A store that fails throws and leaves the change pending.
void storeShownEntry(data::Table& VelloTable);

// What the commands work on: the window's two table objects, and the window's own part in them
// handed in as actions, so that this library stays free of widgets.
struct EntryEditor {
    data::Table& VelloTable;
    data::Table& VelloInitTable;
    std::function<QString()> descriptionBoxText;  // the description as the box shows it
    std::function<void()> focusDescriptionBox;
    std::function<void()> showNewEntryButtons;
    std::function<void()> showBrowseButtons;
    std::function<void()> refillDescriptionList;
    // Message boxes captioned kMessageCaption: one with OK, and one with Yes, No and Cancel that
    // answers whether Yes was chosen.
    std::function<void(const QString& text)> tell;
    std::function<bool(const QString& text)> askYesNoCancel;
};

// New-entry mode, the focus in the description box, then a new, empty entry after the last one
// (a pending change of the shown entry is stored first). When no new entry could be begun, the
// browsing buttons come back: the mode always matches what the table is doing.
void newEntry(const EntryEditor& e);

// Stores the entry being typed unless a stored entry has its description; then it says so, puts
// the focus back in the description box and keeps everything as typed, in new-entry mode. Once
// past the check and stored, the browsing buttons come back and the list is refilled. A store that
// fails leaves the entry pending and the window in new-entry mode, so Save can be pressed again
// (a move or exit stores it too).
void saveNewEntry(const EntryEditor& e);

// Drops the entry being typed (or a pending change) and returns to browsing, whatever happens.
void cancelEntry(const EntryEditor& e);

// Asks first; on Yes deletes the shown entry (nothing at all on an empty table). The list is
// refilled whatever the answer.
void deleteEntry(const EntryEditor& e);

// Stores the shown entry (storeShownEntry: without the uniqueness check) and refills the list.
void updateEntry(const EntryEditor& e);

}  // namespace store
