// Moving between entries on the browsing table: the choice of a description in the list, and
// the Next and Prev steps in the table's current order.
#pragma once

#include <QString>

namespace data {
class Table;
}

namespace store {

// Description order from now on; a pending change is stored or dropped first. Nothing ever sets
// the order back to natural order.
void useDescriptionOrder(data::Table& VelloTable);

// Description order, then the first entry in that order whose description is exactly this one.
// When there is none, the entry shown stays as it is.
void showEntry(data::Table& VelloTable, const QString& description);

// One step in the current order; at the last (first) entry the shown entry stays.
void nextEntry(data::Table& VelloTable);
void priorEntry(data::Table& VelloTable);

}  // namespace store
