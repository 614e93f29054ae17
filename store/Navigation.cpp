// Moving between entries.
#include "Navigation.h"

#include "EntryTable.h"
#include "platform/data/Table.h"

namespace store {

void useDescriptionOrder(data::Table& VelloTable) {
    VelloTable.setIndexName(kDescriptionIndex);
}

void showEntry(data::Table& VelloTable, const QString& description) {
    useDescriptionOrder(VelloTable);
    VelloTable.FindKey(description);  // not found: nothing moves, which is all the user needs
}

void nextEntry(data::Table& VelloTable) {
    VelloTable.Next();
}

void priorEntry(data::Table& VelloTable) {
    VelloTable.Prior();
}

}  // namespace store
