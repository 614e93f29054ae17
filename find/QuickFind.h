// Quick find: every change of the quick-find box selects the first description that begins with
// the typed text (only a to z folded) and shows that entry.
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace data {
class Table;
}
namespace ui {
class ListBox;
}

namespace find {

// Whether item begins with text when the letters a to z are taken as capitals on both sides;
// every other character must match exactly. An empty text never matches.
bool beginsWithFolded(QStringView item, QStringView text);

// The index of the first item, in list order, that begins with text, or -1: a plain pass.
int firstPrefixMatchScan(const std::vector<QString>& items, QStringView text);

// The same result for the items of list. On a sorted list it goes straight to the run of items
// whose start equals text ignoring case (where every match must lie) and tests only those.
int firstPrefixMatch(const ui::ListBox& list, QStringView text);

// The change handler's work: selects the first match (item 0 when none), without the list's
// click handler, and makes that description current in table on its description index. With
// an empty list it does nothing.
void QuickFind(ui::ListBox& list, data::Table& table, const QString& text);

}  // namespace find
